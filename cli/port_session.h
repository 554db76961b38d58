#pragma once
// One port's session when wren-cli services several receivers (several ports at once, or the
// station): a dialog, its window model and event stream of its own, and the command's action on
// its own thread. Nothing in it is shared with another port's session.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog.h"
#include "app/window_model.h"
#include "cli/batch_view.h"
#include "cli/command.h"
#include "cli/event_stream.h"
#include "cli/service_log.h"
#include "cli/waker.h"

namespace wren {

class ServiceLog;

// How a session's message boxes are answered: the text, its buttons, the port's view.
using AskFunction = std::function<MessageResult(const std::string&, MessageButtons, View&)>;

// What every session of a run shares: the command, its name, the answer to the firmware warning,
// the signal granted a stop (0: none) and the log.
struct SessionShared {
    const Command& command;
    std::string task;
    const bool& confirmed;
    const std::atomic<int>& stopSignal;
    ServiceLog* log = nullptr;
};

// The members are made in the order each needs the one before.
struct PortSession {
    PortSession(BatchOutput& out, int number, const AskFunction& ask, int baud);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Opens the port at the chosen rate (0 given: the saved one); false, and the port's line
    // says why, when it does not open.
    bool Connect(const SessionShared& shared);
    // Runs the command's action, then closes the port and records the result (and the log line).
    void Run(const SessionShared& shared);
    // Run on a thread of its own.
    void Start(const SessionShared& shared);
    // The port is closed without its task (a failed download, a stop): result recorded.
    void Skip(const SessionShared& shared, const std::string& result);
    void Join() {
        if (thread.joinable()) thread.join();
    }

    BatchOutput& out;
    const int com;
    const int index;
    WindowModel model;
    PortView view;
    EventStream events{model, view};
    Waker waker;
    CwrenDlg dlg{model};
    std::thread thread;
    Outcome outcome;
    bool opened = false;
    // The device the run found behind the number (the station's listing); empty: none. A device
    // gone before the open is named by it, not by what the number leads to once it is gone.
    std::string found;
    ImageRecord image;  // the prom.bin this port's task sent (firmware only)

    // Records the result (and the log line).
    void Finish(const SessionShared& shared, const std::string& result);
};

// A signal taken for every session at once: refused, and said so, while any receiver is being
// written; else sig is recorded in stopSignal (unless one was) and each session asked to stop
// (one that began writing since goes on to its end, and says so). True when granted.
bool StopSessions(const std::vector<std::unique_ptr<PortSession>>& sessions, int sig,
                  const std::string& refusal, std::atomic<int>& stopSignal, BatchOutput& out);

// "COM5 (/dev/ttyUSB0) is gone: the receiver was unplugged or switched off before it could be
// serviced. ...": a receiver a station found that went away before its task began.
std::string GoneBeforeServiceText(int com, const std::string& device);

// "done", "failed" or "stopped" for a session's outcome.
std::string ResultOf(const Outcome& outcome);

}  // namespace wren
