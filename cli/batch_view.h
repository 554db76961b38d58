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

#include "cli/json_view.h"
#include "cli/view.h"

namespace wren {

// What one port did, for the summary table, the JSON summary and the service log.
struct PortReport {
    std::string port;        // "COM3"
    std::string device;      // the device behind it, once connected
    std::string result;      // "done", "failed", "not opened", "stopped"; empty while it runs
    std::string status;      // the last status text
    std::vector<int> codes;  // the status codes raised, in order (a repeat kept only apart)
    long long bytesSent = 0;
    double seconds = 0;
    int verified = -1;  // proof of life: 1 heard, 0 not heard, -1 not checked
};

// The start of a JSON object about one port's run: the event's kind, the port, its device, the
// result and the last status text; the caller adds what its event says besides.
Json PortReportJson(const char* event, const PortReport& report);

class BatchOutput {
public:
    explicit BatchOutput(JsonOut* json);
    ~BatchOutput();
    BatchOutput(const BatchOutput&) = delete;
    BatchOutput& operator=(const BatchOutput&) = delete;

    // A port's line; returns its index.
    int AddPort(const std::string& port);
    // From now on the board is drawn and the ports' clocks run (until then a question may wait
    // for its answer on the terminal: that time is no port's).
    void Begin();
    // The port's line leaves the board and the summary (a station's receiver, once reported).
    void Remove(int index);
    // A last line of the board, under the ports' (empty: none).
    void SetFooter(const std::string& text);
    // An event of port index, or of the whole run (-1).
    void Show(int index, const Event& event);
    // The port's task ended with result: its line is final, its time stops.
    void Finish(int index, const std::string& result);
    PortReport Report(int index) const;
    // The bytes the stage that status code begins sends, when its events do not say (the
    // ephemeris upload, whose file the run fetched). Call before the sessions start.
    void SetStageBytes(int code, long long bytes);
    // A port's line of the service log was lost (port empty: no port's): text on stderr, and with
    // --json a "log_failed" event too.
    void LogFailed(const std::string& port, const std::string& text);
    // Ends the redrawing and prints the summary (JSON: one object per port).
    void Summary();

private:
    struct Line {
        PortReport report;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        long long stageBytes = 0;
        int percent = 0;
        int baud = 0;  // the line's rate now, 0 before the port is open
    };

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
    std::map<int, long long> m_stageBytes;  // status code -> bytes its stage sends
    bool m_done = false;
    std::thread m_ticker;
};

// The view of one port's session.
class PortView : public View {
public:
    PortView(BatchOutput& out, int index) : m_out(out), m_index(index) {}
    void Show(const Event& event) override { m_out.Show(m_index, event); }

private:
    BatchOutput& m_out;
    const int m_index;
};

}  // namespace wren
