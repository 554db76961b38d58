/*
 * Carries one port's session from its open to its log line. Events pass through TallyView, which
 * tallies them under its lock and then hands them to the front end. Run and Skip both close the
 * dialog and end in Finish, which settles the report, tells the handler and appends the log line.
 * A failed Connect has already called Finish, so neither Run nor Skip may follow it.
 */
#include "session/port_session.h"

#include <system_error>

#include "app/open_error.h"
#include "serial/com_ports.h"
#include "session/messages.h"
#include "session/service_log.h"

namespace wren {

std::string GoneBeforeServiceText(int com, const std::string& device) {
    return DeviceGoneText(PortName(com, device)) +
           " before it could be serviced. Plug it in again to service it.";
}

namespace {

// The result of a session's outcome: done, failed, or stopped.
SessionResult ResultOf(const Outcome& outcome) {
    // The exit code is looked at first: a task that succeeded is Done even if a signal is noted in
    // its outcome.
    if (outcome.exitCode == kExitOk) return SessionResult::Done;
    return outcome.signal != 0 ? SessionResult::Stopped : SessionResult::Failed;
}

}  // namespace

void PortSession::TallyView::Show(const Event& event) {
    {
        // The lock covers the tally only. The front end is called after it is released, so it may
        // ask for the report from within Show without a deadlock.
        std::lock_guard<std::mutex> g(m_lock);
        TallyEvent(m_line, event, m_stageBytes);
    }
    m_front.Show(event);
}

PortLine PortSession::TallyView::Line() const {
    // Returns a copy, so the caller reads it without the lock while events go on changing the
    // original.
    std::lock_guard<std::mutex> g(m_lock);
    return m_line;
}

void PortSession::TallyView::Restart() {
    std::lock_guard<std::mutex> g(m_lock);
    m_line.start = std::chrono::steady_clock::now();
}

void PortSession::TallyView::Finish(SessionResult result) {
    std::lock_guard<std::mutex> g(m_lock);
    FinishLine(m_line, result);
}

void PortSession::TallyView::SetStageBytes(int code, long long bytes) {
    std::lock_guard<std::mutex> g(m_lock);
    m_stageBytes[code] = bytes;
}

PortSession::PortSession(View& front, const SessionOptions& options, const AskFunction& ask)
    : com(options.com), m_view(front) {
    // The question is passed m_view, not the front end's view, so an error shown in answer to it
    // is tallied into the report too.
    model.SetMessageHandler([ask, this](const std::string& text, MessageButtons buttons) {
        return ask(text, buttons, m_view);
    });
    events.InitDialog(dlg);
    events.SetPortGoneHandler([this] { waker.Wake(); });
    // Only what shows the receiver's sentences reads them; the other tasks need not wait for a
    // reader to stop, at their start or at the close.
    dlg.SetReaderWanted(options.showsRecords);
    if (options.showsRecords) events.ShowDecoded();
    dlg.SetSavesConnection(options.savesConnection);
    // The list counts from 0, so COM3 is entry 2. With com 0 no entry is chosen and the saved port
    // stands.
    if (com != 0) model.SelectComboIndex(IDC_PORT, com - 1);
    if (options.baud != 0) dlg.SelectComboEntry(std::to_string(options.baud), IDC_BAUD);
}

PortSession::~PortSession() {
    // The thread uses the members, so it must end before they are destroyed; destroying a joinable
    // std::thread would also end the process.
    Join();
}

void PortSession::RestartClock() {
    m_view.Restart();
}

PortReport PortSession::Report() const {
    PortReport report = m_view.Line().report;
    // TallyEvent fills in the device but not the port's name, so the name is made from com here.
    // It stays empty when com is 0.
    if (report.port.empty() && com != 0) report.port = ComName(com);
    return report;
}

bool PortSession::Connect(const SessionShared& shared) {
    dlg.OnConnectClicked();
    if (!dlg.Port().IsOpen()) {
        // Said to be gone only if a device was found earlier and the open failed for want of one;
        // other failures get the general description.
        const bool gone = !found.empty() && NoSuchDevice(dlg.Port().LastOpenError());
        m_view.Error("wren-cli: " +
                     (gone ? GoneBeforeServiceText(com, found) : DescribeOpenFailure(dlg.Port())));
        Finish(shared, SessionResult::NotOpened);
        return false;
    }
    events.Follow();
    return true;
}

void PortSession::Run(const SessionShared& shared) {
    // The hook must be set before the task runs, as the image is sent during it. Without a log
    // nobody needs the record.
    if (shared.log && shared.task.id == TaskId::Firmware) {
        dlg.SetImageSentHook([this](int fd, long long size) { image = RecordImage(fd, size); });
    }
    Session s{
        dlg,        model, m_view, waker, shared.stopSignal, shared.confirmed, shared.task.alive,
        m_verifying};
    outcome = shared.task.run(s);
    // Closed before Finish, so that events raised by the close are tallied before the bytes and
    // the time are settled.
    dlg.OnCloseClicked();
    Finish(shared, ResultOf(outcome));
}

void PortSession::Skip(const SessionShared& shared, SessionResult result) {
    dlg.OnCloseClicked();
    outcome = {kExitFailed, shared.stopSignal.load()};
    Finish(shared, result);
}

void PortSession::Finish(const SessionShared& shared, SessionResult result) {
    // Settled first, because Report copies this tally: the log line then has the final result,
    // seconds and bytes.
    m_view.Finish(result);
    if (m_onFinished) m_onFinished(result);
    if (shared.log) shared.log->Append(ServiceLogLine(Report(), shared.task.name, image));
}

}  // namespace wren
