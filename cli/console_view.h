#pragma once
// The run's events on a terminal: each status-line change as a line on stdout, the progress bar
// on stderr (only when stderr is a terminal), messages on stderr and wren-cli's own lines on
// stdout. With showRecords (monitor) stdout carries the received records, and only them.
#include <chrono>
#include <string>

#include "session/view.h"

namespace wren {

// "[#####.....]  50%  11.5 kB/s  0:07 left" for done of total bytes after elapsed seconds; the
// rate and the time left in the user's language.
std::string ProgressLine(int percent, long long totalBytes, double elapsedSeconds, int width);

class ConsoleView : public View {
public:
    explicit ConsoleView(bool showRecords);
    ~ConsoleView() override;

    void Show(const Event& event) override;
    bool IsConsole() const override { return true; }

private:
    void ShowStatus(const StatusEvent& e);
    void ShowProgress(int percent);
    void ClearBar();
    void DrawBar(int percent);
    void PrintLine(const std::string& text);

    const bool m_showRecords;
    const bool m_barOnTerminal;
    bool m_barShown = false;
    int m_lastPercent = -1;
    long long m_stageBytes = 0;
    std::chrono::steady_clock::time_point m_stageStart;
};

}  // namespace wren
