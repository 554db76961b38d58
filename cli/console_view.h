#pragma once
// Draws the dialog's window model on a terminal: each status-line change as a line on stdout,
// the progress bar on stderr (only when stderr is a terminal), and message boxes as text on
// stderr. Asked to show the received records, it prints them, and only them, on stdout.
//
// Output that fails (a closed pipe, a terminal that hung up) is dropped; it never ends the
// program: an update must go on whoever stopped reading.
//
// Threads: the model calls it from the reader and task threads; output is serialised by one lock.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/window_model.h"

namespace wren {

// A record as one printable line: the trailing CR dropped, other bytes outside printable ASCII
// written as \xNN.
std::string EscapeRecord(const std::string& record);

// "[#####.....]  50%  11.5 kB/s  0:07 left" for done of total bytes after elapsed seconds.
std::string ProgressLine(int percent, long long totalBytes, double elapsedSeconds, int width);

class ConsoleView {
public:
    ConsoleView(WindowModel& model, bool showRecords);
    ~ConsoleView();

    // A transfer stage of this many bytes begins; the bar shows bytes/s and time left from it.
    void StartStage(long long bytes);
    // Prints a line to stderr without tearing the progress bar.
    void Error(const std::string& text);
    // Prints a line of wren-cli's own to stdout, beside the status lines.
    void Print(const std::string& text);
    // Called once, on the thread that printed, when stdout stops taking output. Set it before
    // any other thread uses the model.
    void SetOutputLostHandler(std::function<void()> handler) {
        m_onOutputLost = std::move(handler);
    }
    bool OutputLost() const;

private:
    void OnChange(WindowModel::Change change, int id);
    void ClearBar();
    void DrawBar(int percent);
    void PrintLine(const std::string& text);

    WindowModel& m_model;
    const bool m_showRecords;
    const bool m_barOnTerminal;
    mutable std::mutex m_lock;
    bool m_barShown = false;
    int m_lastPercent = -1;
    long long m_stageBytes = 0;
    bool m_outputLost = false;
    std::function<void()> m_onOutputLost;
    std::chrono::steady_clock::time_point m_stageStart;
};

}  // namespace wren
