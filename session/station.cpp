/*
 * Watches the serial ports and gives receivers plugged in after the start a session and thread
 * each. The watch thread alone adds and destroys receivers: Compare sets the new port list against
 * the last one and starts sessions, and Reap removes those that Report has listed. A session's
 * thread runs Service, which finds the rate when none is set, connects, runs the task and ends in
 * Report. m_lock guards the lists and counts, and each receiver's stateLock its state. Once
 * m_stopSignal is set, the watch starts nothing new, joins the sessions and lets Wait return.
 */
#include "session/station.h"

#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/dialog.h"
#include "scan/port_scan.h"
#include "serial/com_ports.h"
#include "serial/port_watch.h"
#include "session/messages.h"
#include "session/port_session.h"
#include "session/service_log.h"

namespace wren {

namespace {

// Whether a ports-folder entry's name is COM number n's ("COM5", "com5").
bool EntryOf(const std::string& name, int n) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The whole name has to match, so COM 5 does not take "com50" for its own.
    return lower == "com" + std::to_string(n);
}

// The tty COM n reaches now, links resolved as the port list resolves them; empty when none.
std::string DeviceNow(int n) {
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(ComDevicePath(n), ec);
    return ec ? std::string() : device.string();
}

StationPort PortOf(const ComPortInfo& info, int id) {
    StationPort port;
    port.id = id;
    port.com = info.number;
    port.device = info.device;
    port.byId = info.hardware.byId;
    port.byPath = info.hardware.byPath;
    port.position = port.byPath.empty() ? ComName(info.number) : port.byPath;
    return port;
}

// Why a receiver failed, in one line: the last error said about it, else its last status.
std::string CauseOf(const PortReport& report) {
    std::string cause = !report.error.empty()    ? report.error
                        : !report.status.empty() ? report.status
                                                 : std::string(ResultText(report.result));
    // "wren-cli: no receiver answered at any rate." becomes "no receiver answered at any rate.";
    // the same words further in are kept.
    const std::string own = "wren-cli: ";
    if (cause.rfind(own, 0) == 0) cause.erase(0, own.size());
    return cause;
}

StationState InPhase(StationPhase phase) {
    StationState state;
    state.phase = phase;
    return state;
}

// The station's own texts (a stop refused) to the observer.
class SaidView : public View {
public:
    explicit SaidView(StationObserver& observer) : m_observer(observer) {}
    void Show(const Event& event) override {
        if (const auto* m = std::get_if<MessageEvent>(&event)) m_observer.Said(m->text);
    }

private:
    StationObserver& m_observer;
};

}  // namespace

// A receiver's session, its view and the state last told.
struct StationEngine::Receiver {
    StationPort port;
    std::unique_ptr<ReceiverView> front;
    std::unique_ptr<PortSession> session;
    std::mutex stateLock;
    StationState state;
};

// A receiver's events to the observer; its progress while writing as its state.
class StationEngine::ReceiverView : public View {
public:
    ReceiverView(StationEngine& engine, Receiver& receiver)
        : m_engine(engine), m_receiver(receiver) {}
    void Show(const Event& event) override {
        m_engine.m_observer.SessionEvent(m_receiver.port, event);
        const auto* progress = std::get_if<ProgressEvent>(&event);
        if (!progress) return;
        StationState state;
        {
            std::lock_guard<std::mutex> g(m_receiver.stateLock);
            // Progress changes the state only while writing, and a repeated figure is dropped: a
            // second 41 percent sets no new state, though the event itself was passed on above.
            if (m_receiver.state.phase != StationPhase::Writing ||
                m_receiver.state.percent == progress->percent) {
                return;
            }
            state = m_receiver.state;
        }
        // Set on the copy, with stateLock released, because SetState takes that lock again.
        state.percent = progress->percent;
        m_engine.SetState(m_receiver, state);
    }
    bool NamesPort() const override { return true; }

private:
    StationEngine& m_engine;
    Receiver& m_receiver;
};

StationEngine::StationEngine(StationObserver& observer) : m_observer(observer) {}

StationEngine::~StationEngine() {
    if (!m_started.load()) return;
    {
        // Ends whatever runs: a receiver being written goes on to its end first.
        std::lock_guard<std::mutex> g(m_lock);
        int none = 0;
        // An earlier signal is kept: SIGTERM goes in only where the value is still 0.
        m_stopSignal.compare_exchange_strong(none, SIGTERM);
        for (PortSession* s : SessionsLocked()) s->dlg.RequestStop();
    }
    m_wake.Signal();
    Wait();
}

bool StationEngine::Start(const StationConfig& config, std::string* error) {
    const Task& task = TaskOf(config.task);
    if (!task.station || !task.run) {
        *error = "the station runs firmware, agps or rom-agps, not " + task.name;
        return false;
    }
    if (m_started.load()) {
        *error = "the station runs already";
        return false;
    }
    auto watch = std::make_unique<CPortWatch>();
    if (watch->Fd() < 0 || !m_wake.Valid()) {
        *error = "cannot watch for serial ports (out of descriptors).";
        return false;
    }
    m_config = config;
    m_task = task;
    m_task.alive = config.alive;
    m_answer.ok = config.confirmed;
    if (m_config.log) {
        // Set before the watch thread exists, so no session can append a line without it.
        m_config.log->SetFailureReport([this](const std::string& port, const std::string& text) {
            m_observer.LogFailed(port, text);
        });
    }
    m_portWatch = std::move(watch);
    try {
        m_watch = std::thread([this] { Watch(); });
    } catch (const std::system_error&) {
        *error = "cannot start the station's watch (out of threads).";
        return false;
    }
    // Set last: after a failed Start the destructor and Wait see false and wait for no thread.
    m_started.store(true);
    return true;
}

// The caller holds m_lock. The pointers stay good while it is held, or for longer on the watch
// thread, since Reap runs there and is what destroys sessions.
std::vector<PortSession*> StationEngine::SessionsLocked() const {
    std::vector<PortSession*> sessions;
    for (const auto& r : m_receivers) sessions.push_back(r->session.get());
    return sessions;
}

bool StationEngine::AnyWriting() const {
    std::lock_guard<std::mutex> g(m_lock);
    for (const auto& r : m_receivers) {
        if (r->session->dlg.Transferring()) return true;
    }
    return false;
}

bool StationEngine::Stop(int sig) {
    std::lock_guard<std::mutex> g(m_lock);
    SaidView said(m_observer);
    if (!StopSessions(SessionsLocked(), sig, m_task.refusal, m_stopSignal, said)) return false;
    m_wake.Signal();
    return true;
}

StationCounts StationEngine::Wait() {
    if (!m_started.load()) return Counts();
    {
        std::unique_lock<std::mutex> g(m_lock);
        // Watch sets m_ended after its last Reap, so the counts returned are final.
        m_endedChanged.wait(g, [this] { return m_ended; });
    }
    if (m_watch.joinable() && m_watch.get_id() != std::this_thread::get_id()) m_watch.join();
    return Counts();
}

StationCounts StationEngine::Counts() const {
    std::lock_guard<std::mutex> g(m_lock);
    return CountsLocked();
}

StationCounts StationEngine::CountsLocked() const {
    // Receivers reported but not yet reaped no longer count as being serviced: 5 held with 2
    // reported gives 3, and still 3 once Reap has dropped both.
    return {static_cast<int>(m_receivers.size() - m_reported.size()), m_done, m_failed};
}

void StationEngine::Watch() {
    WatchPorts(
        *m_portWatch, m_wake,
        [this] {
            // Each turn first clears away the receivers that finished; returning false, once a
            // stop is set, ends the watching.
            Reap();
            return m_stopSignal.load() == 0;
        },
        [this](const std::vector<ComPortInfo>& now, const CPortWatch::Removals& removed,
               bool first) {
            Compare(now, removed.entries, removed.nodes, first);
            return true;
        });
    // Only this thread adds or removes receivers; theirs report under the lock, so it is not held.
    std::vector<PortSession*> sessions;
    {
        std::lock_guard<std::mutex> g(m_lock);
        sessions = SessionsLocked();
    }
    for (PortSession* s : sessions) s->Join();
    // Each thread lists its receiver in m_reported before it ends, so after the joins this clears
    // every one.
    Reap();
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_ended = true;
    }
    m_endedChanged.notify_all();
}

// Finds what changed since the last list. A port counts as new when it was absent, when its device
// differs, or when a removal was seen in between, which catches a receiver pulled and put back so
// fast that both lists look the same. The observer is called here with m_lock held, so it must not
// call Stop, Counts or AnyWriting from those calls.
void StationEngine::Compare(const std::vector<ComPortInfo>& now,
                            const std::set<std::string>& removedEntries,
                            const std::set<std::string>& removedNodes, bool first) {
    std::map<int, const ComPortInfo*> present;
    for (const ComPortInfo& p : now) {
        const bool asked = m_config.ports.empty() || m_config.ports.count(p.number) > 0;
        if (p.Present() && asked) present[p.number] = &p;
    }
    const auto replugged = [&](int number, const std::string& device) {
        return removedNodes.count(device) > 0 ||
               std::any_of(removedEntries.begin(), removedEntries.end(),
                           [number](const std::string& e) { return EntryOf(e, number); });
    };
    std::vector<Receiver*> unstarted;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::map<int, std::string> devices;
        for (const auto& [number, info] : present) devices[number] = info->device;
        // The first list is only the baseline: a receiver already plugged in is not serviced until
        // it is pulled and comes back.
        if (first) {
            m_present = std::move(devices);
            m_observer.Started(m_present.size());
            m_observer.CountsChanged(CountsLocked());
            return;
        }
        // The receivers unplugged: their positions wait again.
        for (auto it = m_ports.begin(); it != m_ports.end();) {
            const auto now = devices.find(it->first);
            if (now != devices.end() && now->second == it->second.device &&
                !replugged(it->first, now->second)) {
                ++it;
                continue;
            }
            // Only the position is given up here; the session stays in m_receivers until it has
            // reported. A port that was left alone is not in m_ports and gets no Removed call.
            m_observer.Removed(it->second);
            it = m_ports.erase(it);
        }
        for (const auto& [number, info] : present) {
            const auto known = m_present.find(number);
            if (known != m_present.end() && known->second == info->device &&
                !replugged(number, info->device)) {
                continue;
            }
            // Stop and the destructor hold m_lock too, so a stop comes either before this check or
            // after the new session is in m_receivers, where it is reached.
            if (m_stopSignal.load() != 0) break;
            if (!m_config.only.Matches(*info)) {
                m_observer.LeftAlone(PortOf(*info, 0));
                continue;
            }
            StartReceiver(*info, &unstarted);
        }
        m_present = std::move(devices);
        m_observer.CountsChanged(CountsLocked());
    }
    // Out of threads: those ports are counted as failed, untouched.
    for (Receiver* r : unstarted) Report(*r, SessionResult::Failed);
}

// The caller holds m_lock. Everything the session's thread uses is in place before the thread
// starts, and the Receiver lies on the heap, so r stays good when m_receivers moves its pointers.
// A port whose thread cannot start goes into unstarted, because Report takes m_lock and has to
// wait until the caller lets go.
void StationEngine::StartReceiver(const ComPortInfo& info, std::vector<Receiver*>* unstarted) {
    auto owned = std::make_unique<Receiver>();
    Receiver* r = owned.get();
    r->port = PortOf(info, m_nextId++);
    m_ports[info.number] = r->port;
    m_observer.Appeared(r->port);
    r->front = std::make_unique<ReceiverView>(*this, *r);
    r->session = std::make_unique<PortSession>(
        *r->front, SessionOptions{info.number, m_config.rate},
        [this](const std::string& text, MessageButtons buttons, View& view) {
            return m_ask.Ask(text, buttons, view);
        });
    // Kept for Service, which compares it with the port's device when a probe finds nothing.
    r->session->found = info.device;
    r->session->SetFinishedHandler([this, r](SessionResult result) {
        StationState state;
        state.phase = result == SessionResult::Done ? StationPhase::Done : StationPhase::Failed;
        state.result = result;
        if (result != SessionResult::Done) state.cause = CauseOf(r->session->Report());
        SetState(*r, state);
    });
    r->session->SetVerifyingHandler([this, r] { SetState(*r, InPhase(StationPhase::Verifying)); });
    m_receivers.push_back(std::move(owned));
    try {
        r->session->thread = std::thread([this, r] { Service(*r); });
    } catch (const std::system_error&) {
        unstarted->push_back(r);
    }
}

void StationEngine::SetState(Receiver& receiver, StationState state) {
    {
        std::lock_guard<std::mutex> g(receiver.stateLock);
        receiver.state = state;
    }
    m_observer.StateChanged(receiver.port, state);
}

void StationEngine::Service(Receiver& receiver) {
    PortSession& session = *receiver.session;
    const SessionShared shared{m_task, m_ask.Confirmed(), m_stopSignal, m_config.log};
    if (m_config.rate == 0) {
        SetState(receiver, InPhase(StationPhase::FindingRate));
        // Auto's probe on this port alone; its status lines are the port's.
        CPortScan& scan = session.dlg.Scan();
        scan.ScanPorts({session.com});
        const PortScanEntry* found = scan.FirstFound();
        if (!found) {
            const PortScanEntry* busy = scan.FirstBusy();
            SessionResult result = SessionResult::NoReceiver;
            // The order of the cases matters: a stop may have cut the probe short, so it is looked
            // at before a busy port, and only a port still on the same device is said to have no
            // answering receiver.
            if (const int sig = m_stopSignal.load()) {
                session.EventView().Error("wren-cli: stopped by " + SignalName(sig) +
                                          " during the probe; nothing was sent.");
                result = SessionResult::Stopped;
            } else if (busy) {
                session.EventView().Error("wren-cli: " + ProbeBusyText(*busy) +
                                          " Close that program, then plug the receiver in again.");
                result = SessionResult::NotOpened;
            } else if (DeviceNow(session.com) != session.found) {
                session.EventView().Error("wren-cli: " +
                                          GoneBeforeServiceText(session.com, session.found));
                result = SessionResult::NotOpened;
            } else {
                session.EventView().Error("wren-cli: no receiver answered at any rate.");
            }
            Report(receiver, result);
            return;
        }
        session.dlg.SelectComboEntry(std::to_string(found->rate), IDC_BAUD);
    }
    SetState(receiver, InPhase(StationPhase::Writing));
    if (session.Connect(shared)) session.Run(shared);
    // Running tells Report to take the result the session already holds and not to call Finish.
    // This covers a Connect that returned false, too.
    Report(receiver, SessionResult::Running);
}

// Runs on the receiver's thread, or on the watch thread for a port whose thread did not start;
// m_lock must not be held. A result other than Running is settled through Finish first.
void StationEngine::Report(Receiver& receiver, SessionResult result) {
    PortSession& session = *receiver.session;
    if (result != SessionResult::Running) {
        const SessionShared shared{m_task, m_ask.Confirmed(), m_stopSignal, m_config.log};
        session.Finish(shared, result);
    }
    const PortReport report = session.Report();
    StationCounts counts;
    {
        std::lock_guard<std::mutex> g(m_lock);
        (report.result == SessionResult::Done ? m_done : m_failed) += 1;
        counts = CountsLocked();
    }
    m_observer.Serviced(receiver.port, report, counts);
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Listed only after Serviced returns: Reap joins the thread of a listed receiver, so
        // listing it earlier would make the watch wait for the observer.
        m_reported.push_back(&receiver);
    }
    m_wake.Signal();
}

// Runs on the watch thread. Ended receivers are moved out under m_lock and destroyed after its
// release, so closing ports holds up neither Stop nor Counts.
void StationEngine::Reap() {
    std::vector<std::unique_ptr<Receiver>> ended;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (Receiver* r : m_reported) {
            const auto at = std::find_if(m_receivers.begin(), m_receivers.end(),
                                         [r](const auto& mine) { return mine.get() == r; });
            if (at == m_receivers.end()) continue;
            ended.push_back(std::move(*at));
            m_receivers.erase(at);
        }
        m_reported.clear();
        m_observer.CountsChanged(CountsLocked());
    }
    // Done by hand because members are destroyed in reverse order: state and stateLock would be
    // gone before the session had joined the thread that may use them.
    for (auto& r : ended) r->session.reset();  // joins its thread, closes its port
}

}  // namespace wren
