/*
 * Takes one port through its whole session: open it, run the command's action, close it and record
 * the result. Connect comes first and records its own failure; after it succeeds, the session goes
 * on with Start, Run or Skip, and the last two close the port before Finish. StopSessions is the
 * one function here that works across sessions, applying a signal to all of them or to none if a
 * transfer is under way.
 */
#include "cli/port_session.h"

#include <system_error>

#include "app/open_error.h"
#include "cli/messages.h"
#include "cli/service_log.h"

namespace wren {

std::string GoneBeforeServiceText(int com, const std::string& device) {
    return DeviceGoneText(PortName(com, device)) +
           " before it could be serviced. Plug it in again to service it.";
}

std::string ResultOf(const Outcome& outcome) {
    // The exit code is looked at first: work that ended well is "done" even if a signal is
    // recorded in its outcome.
    if (outcome.exitCode == kExitOk) return "done";
    return outcome.signal != 0 ? "stopped" : "failed";
}

bool StopSessions(const std::vector<std::unique_ptr<PortSession>>& sessions, int sig,
                  const std::string& refusal, std::atomic<int>& stopSignal, BatchOutput& out) {
    const std::string refused = "wren-cli: " + SignalName(sig) + " refused: " + refusal;
    // A pass of its own, before anything is changed: one port transferring refuses the signal
    // while no session has yet been asked to stop.
    for (const auto& s : sessions) {
        if (s->dlg.Transferring()) {
            out.Show(-1, MessageEvent{refused});
            return false;
        }
    }
    int none = 0;
    // Stores sig only while the value is still 0, so a second signal does not replace the first.
    stopSignal.compare_exchange_strong(none, sig);
    for (const auto& s : sessions) {
        if (!s->dlg.RequestStop()) out.Show(s->index, MessageEvent{refused});
    }
    return true;
}

PortSession::PortSession(BatchOutput& output, int number, const AskFunction& ask, int baud)
    : out(output),
      com(number),
      index(output.AddPort("COM" + std::to_string(number))),
      view(output, index) {
    // ask is copied because the handler outlives the constructor's parameter; view is reached
    // through this, so the session must stay where it was built.
    model.SetMessageHandler([ask, this](const std::string& text, MessageButtons buttons) {
        return ask(text, buttons, view);
    });
    events.InitDialog(dlg);
    // No session shows what its receiver sends: no task waits for a reader to stop.
    dlg.SetReaderWanted(false);
    dlg.SetSavesConnection(false);
    dlg.SetImageSentHook([this](int fd, long long size) { image = RecordImage(fd, size); });
    // Entries count from 0: COM5 is entry 4.
    model.SelectComboIndex(IDC_PORT, com - 1);
    if (baud != 0) dlg.SelectComboEntry(std::to_string(baud), IDC_BAUD);
}

PortSession::~PortSession() {
    // Destroying a std::thread that is still joinable ends the program, and the thread uses the
    // members about to go.
    Join();
}

bool PortSession::Connect(const SessionShared& shared) {
    dlg.OnConnectClicked();
    opened = dlg.Port().IsOpen();
    if (!opened) {
        const bool gone = !found.empty() && NoSuchDevice(dlg.Port().LastOpenError());
        view.Error("wren-cli: " +
                   (gone ? GoneBeforeServiceText(com, found) : DescribeOpenFailure(dlg.Port())));
        Finish(shared, "not opened");
        return false;
    }
    events.Follow();
    return true;
}

void PortSession::Run(const SessionShared& shared) {
    Session s{dlg, model, view, waker, shared.stopSignal, shared.confirmed, shared.command.alive};
    outcome = shared.command.run(s);
    dlg.OnCloseClicked();
    Finish(shared, ResultOf(outcome));
}

void PortSession::Start(const SessionShared& shared) {
    // shared is captured by reference, so it must live until the thread has been joined.
    auto body = [this, &shared] { Run(shared); };
    try {
        thread = std::thread(body);
    } catch (const std::system_error&) {
        body();  // out of threads: this port runs before the next begins
    }
}

void PortSession::Skip(const SessionShared& shared, const std::string& result) {
    dlg.OnCloseClicked();
    outcome = {kExitFailed, shared.stopSignal.load()};
    Finish(shared, result);
}

void PortSession::Finish(const SessionShared& shared, const std::string& result) {
    // The result goes to out first because the log line is built from its report.
    out.Finish(index, result);
    if (shared.log) shared.log->Append(ServiceLogLine(out.Report(index), shared.task, image));
}

}  // namespace wren
