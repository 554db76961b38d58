#pragma once
// One port's session: a dialog, its window model and event stream of its own, and a task's
// action on its own thread. Nothing in it is shared with another port's session. Its events go
// to the view a front end gives it (a console, JSON lines, a line of a board, a station's tile),
// and are tallied on the way into its report.
//
// Threads: Connect, Run and Skip run on the session's thread (or the run's, for one port); its
// view is shown from the reader, task and signal threads too; Report may be called from any.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog.h"
#include "app/window_model.h"
#include "session/event_stream.h"
#include "session/port_report.h"
#include "session/result.h"
#include "session/service_log.h"
#include "session/task.h"
#include "session/waker.h"

namespace wren {

// How a session's message boxes are answered: the text, its buttons, the port's view.
using AskFunction = std::function<MessageResult(const std::string&, MessageButtons, View&)>;

// What every session of a run shares: the task, the answer to the firmware warning, the signal
// granted a stop (0: none) and the log (null: none).
struct SessionShared {
    const Task& task;
    const bool& confirmed;
    const std::atomic<int>& stopSignal;
    ServiceLog* log = nullptr;
};

struct SessionOptions {
    int com = 0;   // 0: the saved port
    int baud = 0;  // 0: the saved rate
    // Hands on what the receiver sends (monitor; with decoded, its fix and sky events too).
    bool showsRecords = false;
    // The connection is saved as the window saves it (one port at a time only).
    bool savesConnection = false;
};

class PortSession {
public:
    // front: where the session's events go; it outlives the session.
    PortSession(View& front, const SessionOptions& options, const AskFunction& ask);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Called with the result as the session ends, before its log line is written (a board's
    // line is made final by it); set before the session runs.
    void SetFinishedHandler(std::function<void(SessionResult)> handler) {
        m_onFinished = std::move(handler);
    }
    // Called as the proof of life begins to listen; set before the session runs.
    void SetVerifyingHandler(std::function<void()> handler) { m_verifying = std::move(handler); }
    // The clock of its report starts again (the run began once a question was answered).
    void RestartClock();

    // Opens the port at the chosen rate; false, and its view says why, when it does not open
    // (the result is then recorded: not opened).
    bool Connect(const SessionShared& shared);
    // Runs the task's action, then closes the port and records the result (and the log line).
    void Run(const SessionShared& shared);
    // The port is closed without its task (a failed download, a stop): result recorded.
    void Skip(const SessionShared& shared, SessionResult result);
    // Records the result (and the log line).
    void Finish(const SessionShared& shared, SessionResult result);
    void Join() {
        if (thread.joinable()) thread.join();
    }

    PortReport Report() const;
    // The view its events go through (tallied, then to the front end).
    View& EventView() { return m_view; }

    const int com;
    WindowModel model;

private:
    // Tallies each event into the report, then hands it to the front end.
    class TallyView : public View {
    public:
        explicit TallyView(View& front) : m_front(front) {}
        void Show(const Event& event) override;
        bool NamesPort() const override { return m_front.NamesPort(); }
        bool IsConsole() const override { return m_front.IsConsole(); }
        bool OutputLost() const override { return m_front.OutputLost(); }
        PortLine Line() const;
        void Restart();
        void Finish(SessionResult result);
        void SetStageBytes(int code, long long bytes);

    private:
        View& m_front;
        PortLine m_line;
        StageBytes m_stageBytes;
    };

    TallyView m_view;
    std::function<void(SessionResult)> m_onFinished;
    std::function<void()> m_verifying;

public:
    EventStream events{model, m_view};
    Waker waker;
    CwrenDlg dlg{model};
    std::thread thread;
    Outcome outcome;
    bool opened = false;
    // The device the run found behind the number (the station's listing); empty: none. A device
    // gone before the open is named by it, not by what the number leads to once it is gone.
    std::string found;
    ImageRecord image;  // the prom.bin this port's task sent (firmware with a log only)

    // The bytes a stage sends where its events do not say (see RunOutput::SetStageBytes).
    void SetStageBytes(int code, long long bytes) { m_view.SetStageBytes(code, bytes); }
};

// "COM5 (/dev/ttyUSB0) is gone: the receiver was unplugged or switched off before it could be
// serviced. ...": a receiver a station found that went away before its task began.
std::string GoneBeforeServiceText(int com, const std::string& device);

// The result of a session's outcome: done, failed, or stopped.
SessionResult ResultOf(const Outcome& outcome);

}  // namespace wren
