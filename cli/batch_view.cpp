#include "cli/batch_view.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/json_view.h"

namespace wren {

namespace {

constexpr int kStageWidth = 34;  // the stage text's column on a terminal line
constexpr int kBarWidth = 20;
constexpr auto kRedrawPeriod = std::chrono::milliseconds(250);

std::string Clock(double seconds) {
    const int s = static_cast<int>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
    return text;
}

std::string Fit(const std::string& text, size_t width) {
    if (text.size() > width) return text.substr(0, width - 3) + "...";
    return text + std::string(width - text.size(), ' ');
}

double Since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

BatchOutput::BatchOutput(JsonOut* json)
    : m_terminal(json == nullptr && ::isatty(STDOUT_FILENO) == 1), m_json(json) {
    if (m_terminal) m_ticker = std::thread([this] { Tick(); });
}

BatchOutput::~BatchOutput() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_done = true;
    }
    m_wake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
}

Json PortReportJson(const char* event, const PortReport& report) {
    return {{"event", event},
            {"port", report.port},
            {"device", report.device.empty() ? Json(nullptr) : Json(report.device)},
            {"result", report.result},
            {"status", report.status.empty() ? Json(nullptr) : Json(report.status)}};
}

int BatchOutput::AddPort(const std::string& port) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lines.emplace_back();
    m_lines.back().report.port = port;
    return static_cast<int>(m_lines.size()) - 1;
}

void BatchOutput::Show(int index, const Event& event) {
    std::lock_guard<std::mutex> g(m_lock);
    Line* line = index >= 0 ? &m_lines[static_cast<size_t>(index)] : nullptr;
    const std::string tag = line ? line->report.port : std::string("all");
    if (line) {
        PortReport& r = line->report;
        if (const auto* s = std::get_if<StatusEvent>(&event)) {
            if (s->code != 0 && (r.codes.empty() || r.codes.back() != s->code)) {
                r.codes.push_back(s->code);
            }
            if (!s->text.empty()) r.status = s->text;
            const auto sized = m_stageBytes.find(s->code);
            const long long stageBytes = s->stageBytes > 0             ? s->stageBytes
                                         : sized != m_stageBytes.end() ? sized->second
                                                                       : 0;
            if (stageBytes > 0) {
                r.bytesSent += line->stageBytes * line->percent / 100;
                line->stageBytes = stageBytes;
                line->percent = 0;
            }
        } else if (const auto* p = std::get_if<ProgressEvent>(&event)) {
            // The bar goes back to 0 as the task closes; what the stage reached was sent.
            line->percent = std::max(line->percent, std::clamp(p->percent, 0, 100));
        } else if (const auto* port = std::get_if<PortEvent>(&event)) {
            r.device = port->device;
        } else if (const auto* rate = std::get_if<RateEvent>(&event)) {
            line->baud = rate->baud;
        }
    }
    if (m_json) {
        const auto* message = std::get_if<MessageEvent>(&event);
        if (message) {
            std::fprintf(stderr, "%s: %s\n", tag.c_str(), message->text.c_str());
            std::fflush(stderr);
            return;
        }
        if (std::holds_alternative<ResultEvent>(event)) return;  // the run's own comes last
        const Json object = EventJson(event);
        Json tagged = {{"event", object["event"]}, {"port", line ? Json(tag) : Json(nullptr)}};
        for (const auto& [key, value] : object.items()) tagged[key] = value;
        m_json->Write(tagged);
        return;
    }
    if (const auto* message = std::get_if<MessageEvent>(&event)) {
        std::string text = message->text;
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        PrintText(message->note ? stdout : stderr, tag + ": " + text);
    } else if (const auto* s = std::get_if<StatusEvent>(&event)) {
        if (!m_terminal && !s->text.empty()) PrintText(stdout, tag + ": " + s->text);
        if (m_terminal && !line && !s->text.empty()) PrintText(stdout, tag + ": " + s->text);
    }
    if (m_terminal) Redraw();
}

void BatchOutput::Finish(int index, const std::string& result) {
    std::lock_guard<std::mutex> g(m_lock);
    Line& line = m_lines[static_cast<size_t>(index)];
    line.report.bytesSent += line.stageBytes * line.percent / 100;
    line.stageBytes = 0;
    line.report.result = result;
    line.report.seconds = Since(line.start);
    if (!m_terminal && !m_json) {
        std::fprintf(stdout, "%s: %s\n", line.report.port.c_str(), result.c_str());
        std::fflush(stdout);
    }
    if (m_terminal) Redraw();
}

PortReport BatchOutput::Report(int index) const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lines[static_cast<size_t>(index)].report;
}

void BatchOutput::SetStageBytes(int code, long long bytes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_stageBytes[code] = bytes;
}

void BatchOutput::LogFailed(const std::string& port, const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_json) {
        m_json->Write({{"event", "log_failed"},
                       {"port", port.empty() ? Json(nullptr) : Json(port)},
                       {"text", text}});
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        return;
    }
    PrintText(stderr, text);
    if (m_terminal && !m_done) Redraw();
}

void BatchOutput::Summary() {
    std::unique_lock<std::mutex> g(m_lock);
    m_done = true;
    g.unlock();
    m_wake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
    g.lock();
    if (m_json) {
        for (const Line& line : m_lines) {
            Json summary = PortReportJson("summary", line.report);
            summary["bytes"] = line.report.bytesSent;
            summary["seconds"] = line.report.seconds;
            m_json->Write(summary);
        }
        return;
    }
    if (m_terminal) Redraw();
    m_drawn = 0;
    size_t deviceWidth = 6;
    size_t statusWidth = 11;
    for (const Line& line : m_lines) {
        deviceWidth = std::max(deviceWidth, line.report.device.size());
        statusWidth = std::max(statusWidth, line.report.status.size());
    }
    std::string table = Fit("PORT", 6) + " " + Fit("DEVICE", deviceWidth) + " " +
                        Fit("RESULT", 10) + " " + Fit("LAST STATUS", statusWidth) +
                        "      BYTES   TIME\n";
    for (const Line& line : m_lines) {
        const PortReport& r = line.report;
        char tail[48];
        std::snprintf(tail, sizeof tail, " %10lld %6s\n", r.bytesSent, Clock(r.seconds).c_str());
        table += Fit(r.port, 6) + " " + Fit(r.device.empty() ? "-" : r.device, deviceWidth) + " " +
                 Fit(r.result, 10) + " " + Fit(r.status.empty() ? "-" : r.status, statusWidth) +
                 tail;
    }
    std::fputs(table.c_str(), stdout);
    std::fflush(stdout);
}

std::string BatchOutput::LineText(const Line& line) const {
    const PortReport& r = line.report;
    const double elapsed = r.result.empty() ? Since(line.start) : r.seconds;
    std::string text = Fit(r.port, 6) + " " +
                       Fit(r.result.empty() ? r.status : r.result + ": " + r.status, kStageWidth);
    const int filled = line.percent * kBarWidth / 100;
    text += " [" + std::string(static_cast<size_t>(filled), '#') +
            std::string(static_cast<size_t>(kBarWidth - filled), '.') + "]";
    char tail[64];
    const std::string baud = line.baud > 0 ? std::to_string(line.baud) + " baud" : "";
    std::snprintf(tail, sizeof tail, " %3d%%  %11s  %s", line.percent, baud.c_str(),
                  Clock(elapsed).c_str());
    return text + tail;
}

void BatchOutput::ClearLines() {
    if (m_drawn > 0) std::fprintf(stdout, "\033[%dA", m_drawn);
    std::fputs("\r\033[J", stdout);
    m_drawn = 0;
}

void BatchOutput::Redraw() {
    ClearLines();
    for (const Line& line : m_lines) std::fprintf(stdout, "%s\n", LineText(line).c_str());
    m_drawn = static_cast<int>(m_lines.size());
    std::fflush(stdout);
}

void BatchOutput::PrintText(FILE* to, const std::string& text) {
    if (m_terminal) {
        ClearLines();
        std::fflush(stdout);
    }
    std::fprintf(to, "%s\n", text.c_str());
    std::fflush(to);
}

void BatchOutput::Tick() {
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_done) {
        Redraw();
        m_wake.wait_for(g, kRedrawPeriod, [this] { return m_done; });
    }
}

}  // namespace wren
