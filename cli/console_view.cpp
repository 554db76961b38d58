/*
 * Prints one session's events as lines and keeps a progress bar on stderr below them. Show takes
 * the lock and sorts the events; what prints a line calls ClearBar first, so that text does not
 * run into the bar. ShowStatus notes the stage's size and start, from which DrawBar later works
 * out the rate and the time left.
 */
#include "cli/console_view.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "i18n/number.h"
#include "i18n/words.h"
#include "session/alive.h"

namespace wren {

namespace {
constexpr int kBarWidth = 30;
}

// At 50% of 161000 bytes after 7 seconds, 80500 are done, the rate is 11.5 kB/s and 0:07 is left.
std::string ProgressLine(int percent, long long totalBytes, double elapsedSeconds, int width) {
    percent = std::clamp(percent, 0, 100);
    const int filled = percent * width / 100;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(width - filled), '.') + "]";
    char tail[96];
    std::snprintf(tail, sizeof tail, " %3d%%", percent);
    line += tail;
    // At 0% or with no time elapsed the rate would be zero or undefined, so the line then ends
    // after the percentage.
    if (totalBytes > 0 && elapsedSeconds > 0.05 && percent > 0) {
        const double done = static_cast<double>(totalBytes) * percent / 100.0;
        const double rate = done / elapsedSeconds;
        const double left = percent >= 100 ? 0.0 : (static_cast<double>(totalBytes) - done) / rate;
        const int secs = static_cast<int>(left + 0.5);
        std::snprintf(tail, sizeof tail, "%d:%02d", secs / 60, secs % 60);
        line += "  " + Shown(Words("{} kB/s  {} left", ShownNumber(rate / 1000.0, 1), tail));
    }
    return line;
}

ConsoleView::ConsoleView(bool showRecords)
    : m_showRecords(showRecords),
      m_barOnTerminal(::isatty(STDERR_FILENO) == 1),
      m_stageStart(std::chrono::steady_clock::now()) {}

ConsoleView::~ConsoleView() {
    std::lock_guard<std::mutex> g(m_lock);
    // Leaves the terminal's line empty for whatever is written next.
    ClearBar();
}

void ConsoleView::Show(const Event& event) {
    std::lock_guard<std::mutex> g(m_lock);
    if (const auto* status = std::get_if<StatusEvent>(&event)) {
        ShowStatus(*status);
    } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
        ShowProgress(progress->percent);
    } else if (const auto* record = std::get_if<RecordEvent>(&event)) {
        if (!m_showRecords) return;
        ClearBar();
        PrintLine(record->text);
    } else if (const auto* message = std::get_if<MessageEvent>(&event)) {
        ClearBar();
        if (message->note) {
            PrintLine(ShownLines(message->text));
        } else {
            std::fprintf(stderr, "%s\n", Unix(ShownLines(message->text)).c_str());
            std::fflush(stderr);
        }
    } else if (const auto* alive = std::get_if<AliveEvent>(&event)) {
        ClearBar();
        // A line of its own beside the status lines; stderr while stdout carries records.
        const std::string line =
            alive->port + ": " + Shown(AliveText(*alive, ShownNumber(alive->seconds, 1)));
        if (m_showRecords) {
            std::fprintf(stderr, "%s\n", line.c_str());
            std::fflush(stderr);
        } else {
            PrintLine(line);
        }
    } else if (std::holds_alternative<ResultEvent>(event)) {
        ClearBar();
    }
    // The port and the rate: the status lines and messages say them to people.
}

void ConsoleView::ShowStatus(const StatusEvent& e) {
    // Only an event with a size starts a new stage; other status texts leave the clock running, so
    // the rate still covers the whole stage.
    if (e.stageBytes > 0) {
        m_stageBytes = e.stageBytes;
        m_stageStart = std::chrono::steady_clock::now();
    }
    // stdout carries the records alone while they are shown; wren-cli reports on stderr.
    // Repeats are printed too: a repeated stage start is a retry the user should see.
    if (m_showRecords || e.text.empty()) return;
    ClearBar();
    PrintLine(Shown(e.text));
    // The line above wiped the bar, so it is drawn again, but only in mid-stage: at 0, at 100 or
    // before the first progress (-1) it stays away.
    if (m_lastPercent > 0 && m_lastPercent < 100) DrawBar(m_lastPercent);
}

void ConsoleView::ShowProgress(int percent) {
    m_lastPercent = percent;
    DrawBar(percent);
}

void ConsoleView::PrintLine(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
    // Checked after the flush, since a buffered write shows a closed pipe or a full disk only
    // then.
    if (std::ferror(stdout)) OutputFailed();
}

void ConsoleView::ClearBar() {
    if (!m_barShown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_barShown = false;
}

void ConsoleView::DrawBar(int percent) {
    // Without a terminal m_barShown stays false, so ClearBar sends no control sequences into a
    // redirected stderr either.
    if (!m_barOnTerminal) return;
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_stageStart).count();
    std::fprintf(stderr, "\r\033[K%s",
                 ProgressLine(percent, m_stageBytes, elapsed, kBarWidth).c_str());
    std::fflush(stderr);
    m_barShown = true;
}

}  // namespace wren
