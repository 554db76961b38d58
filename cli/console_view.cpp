#include "cli/console_view.h"

#include <unistd.h>

#include <algorithm>

namespace wren {

namespace {
constexpr int kBarWidth = 30;
}

std::string EscapeRecord(const std::string& record) {
    std::string text = record;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string ProgressLine(int percent, long long totalBytes, double elapsedSeconds, int width) {
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * width / 100;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(width - filled), '.') + "]";
    char tail[96];
    std::snprintf(tail, sizeof tail, " %3d%%", percent);
    line += tail;
    if (totalBytes > 0 && elapsedSeconds > 0.05 && percent > 0) {
        const double done = static_cast<double>(totalBytes) * percent / 100.0;
        const double rate = done / elapsedSeconds;
        const double left = percent >= 100 ? 0.0 : (static_cast<double>(totalBytes) - done) / rate;
        const int secs = static_cast<int>(left + 0.5);
        std::snprintf(tail, sizeof tail, "  %.1f kB/s  %d:%02d left", rate / 1000.0, secs / 60,
                      secs % 60);
        line += tail;
    }
    return line;
}

ConsoleView::ConsoleView(WindowModel& model, bool showRecords)
    : m_model(model), m_showRecords(showRecords), m_barOnTerminal(::isatty(STDERR_FILENO) == 1) {
    m_stageStart = std::chrono::steady_clock::now();
    m_model.SetListener([this](WindowModel::Change change, int id) { OnChange(change, id); });
}

ConsoleView::~ConsoleView() {
    std::lock_guard<std::mutex> g(m_lock);
    ClearBar();
}

void ConsoleView::Error(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    ClearBar();
    std::string lines = text;  // message texts break lines with CR LF, as the window does
    for (size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
    std::fprintf(stderr, "%s\n", lines.c_str());
    std::fflush(stderr);
}

void ConsoleView::Print(const std::string& text) {
    std::lock_guard<std::mutex> g(m_lock);
    ClearBar();
    PrintLine(text);
}

void ConsoleView::StartStage(long long bytes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_stageBytes = bytes;
    m_stageStart = std::chrono::steady_clock::now();
}

bool ConsoleView::OutputLost() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_outputLost;
}

void ConsoleView::PrintLine(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
    if (m_outputLost || !std::ferror(stdout)) return;
    m_outputLost = true;
    if (m_onOutputLost) m_onOutputLost();
}

void ConsoleView::ClearBar() {
    if (!m_barShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_barShown = false;
}

void ConsoleView::DrawBar(int percent) {
    if (!m_barOnTerminal) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stageStart).count();
    std::fprintf(stderr, "\r\033[K%s",
                 ProgressLine(percent, m_stageBytes, elapsed, kBarWidth).c_str());
    std::fflush(stderr);
    m_barShown = true;
}

void ConsoleView::OnChange(WindowModel::Change change, int id) {
    std::lock_guard<std::mutex> g(m_lock);
    switch (change) {
        case WindowModel::Change::Text: {
            if (id != IDC_STATUS) break;
            // stdout carries the records alone while they are shown; wren-cli reports on stderr.
            if (m_showRecords) break;
            std::string status = m_model.Text(IDC_STATUS);
            // Repeats are printed too: a repeated stage start is a retry the user should see.
            if (status.empty()) break;
            ClearBar();
            PrintLine(status);
            if (m_lastPercent > 0 && m_lastPercent < 100) DrawBar(m_lastPercent);
            break;
        }
        case WindowModel::Change::Progress: {
            const int percent = m_model.Progress();
            m_lastPercent = percent;
            DrawBar(percent);
            break;
        }
        case WindowModel::Change::ListInsert:
            if (!m_showRecords) break;
            ClearBar();
            PrintLine(EscapeRecord(m_model.ListLine(id)));
            break;
        default:
            break;
    }
}

}  // namespace wren
