#pragma once
// What a run over several receivers shows. Each port's session has a PortView that hands its
// events, tagged with the port, to the run's one BatchOutput:
// - on a terminal (stdout), one line per port redrawn in place: port, stage text, progress bar,
//   baud rate and elapsed time; messages above the lines; a summary table at the end;
// - else each status line on stdout and each message on stderr, prefixed with its port, and the
//   same summary table;
// - with --json, each event's object carries its port, and each port ends with a "summary"
//   object; a service log line that could not be written is a "log_failed" object.
// Events of the run as a whole (the one ephemeris download) have no port.
//
// On a terminal the lines form a board below what was printed: nothing is drawn before Begin()
// (a question asked first stays on the screen), a redraw writes only the lines that changed, a
// line is cut to the terminal's width, and the board takes at most the terminal's rows but one
// (the ports that do not fit are counted on its last line), so nothing scrolls into the
// terminal's history but the messages and, at the end, the summary.
//
// Threads: Show is called from every session's threads and the main thread; one lock serialises
// the state and the output. On a terminal a thread of its own moves the running clocks.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/json_view.h"
#include "session/port_report.h"
#include "session/run_output.h"

namespace wren {

class BatchOutput : public RunOutput {
public:
    explicit BatchOutput(JsonOut* json);
    ~BatchOutput();
    BatchOutput(const BatchOutput&) = delete;
    BatchOutput& operator=(const BatchOutput&) = delete;

    int AddPort(const std::string& port) override;
    // From now on the board is drawn and the ports' clocks run (until then a question may wait
    // for its answer on the terminal: that time is no port's).
    void Begin() override;
    // The port's line leaves the board and the summary (a station's receiver, once reported).
    void Remove(int index);
    // A last line of the board, under the ports' (empty: none).
    void SetFooter(const std::string& text);
    void Show(int index, const Event& event) override;
    // The port's line is final, its time stops.
    void Finish(int index, SessionResult result) override;
    PortReport Report(int index) const;
    void SetStageBytes(int code, long long bytes) override;
    // Text on stderr, and with --json a "log_failed" event too.
    void LogFailed(const std::string& port, const std::string& text) override;
    // Ends the redrawing and prints the summary (JSON: one object per port).
    void Summary() override;

private:
    using Line = PortLine;

    // With m_lock held: the board's lines now, fitted to the terminal, and their drawing.
    std::vector<std::string> Board(int rows, int columns) const;
    void Redraw();
    void ClearLines();
    std::string LineText(const Line& line, int columns) const;
    void PrintText(FILE* to, const std::string& text);
    void Tick();

    const bool m_terminal;
    JsonOut* m_json;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<int, Line> m_lines;  // by index, in the order they were added
    int m_nextIndex = 0;
    std::string m_footer;
    bool m_begun = false;
    // The board on the screen, the cursor at the start of the line below it, and the terminal's
    // size it was drawn for.
    std::vector<std::string> m_shown;
    int m_rows = 0;
    int m_columns = 0;
    StageBytes m_stageBytes;
    bool m_done = false;
    std::thread m_ticker;
};

}  // namespace wren
