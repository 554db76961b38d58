#pragma once
// Draws the dialog's window model on a terminal: each status-line change as a line on stdout,
// the progress bar on stderr (only when stderr is a terminal), received records on stdout when
// asked to, and message boxes as text on stderr.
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

    // Tells, from a status text that starts a transfer stage, how many bytes the stage's progress
    // counts (0 when the text starts none); the bar shows bytes/s and time left from it.
    using StageSizer = std::function<long long(const std::string& status)>;
    void SetStageSizer(StageSizer sizer) { m_sizer = std::move(sizer); }
    // Prints a line to stderr without tearing the progress bar.
    void Error(const std::string& text);

private:
    void OnChange(WindowModel::Change change, int id);
    void ClearBar();
    void DrawBar(int percent);

    WindowModel& m_model;
    const bool m_showRecords;
    const bool m_barOnTerminal;
    std::mutex m_lock;
    bool m_barShown = false;
    int m_lastPercent = -1;
    long long m_stageBytes = 0;
    StageSizer m_sizer;
    std::chrono::steady_clock::time_point m_stageStart;
};

}  // namespace wren
