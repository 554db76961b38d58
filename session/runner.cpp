#include "session/runner.h"

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "aiding/diagnostics.h"
#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "app/agps_text.h"
#include "i18n/words.h"
#include "process/signal_watch.h"
#include "receiver/status_codes.h"
#include "serial/com_ports.h"
#include "session/aiding_actions.h"
#include "session/messages.h"
#include "session/service_log.h"

namespace wren {

namespace {

// Stops the signal thread before what its handler uses is destroyed.
struct StopWatching {
    SignalWatch& signals;
    ~StopWatching() { signals.Stop(); }
};

// The view outlives the run (its result comes after): what the run gave it to call goes first.
struct Unhook {
    View& view;
    ~Unhook() { view.SetOutputLostHandler({}); }
};

AskFunction AskThrough(AskOnce& once) {
    return [&once](const std::string& text, MessageButtons buttons, View& view) {
        return once.Ask(text, buttons, view);
    };
}

// The one ephemeris download of the run: its status lines belong to no port.
class EphemerisFetch {
public:
    explicit EphemerisFetch(RunOutput& out) : m_out(out) {
        m_receiver.AgpsMsgEvent.AddHandler(this, &EphemerisFetch::OnAgpsMsg);
    }
    CReceiver& Receiver() { return m_receiver; }
    int LastCode() const { return m_lastCode; }
    void OnAgpsMsg(int code) {
        m_lastCode = code;
        const char* text = AgpsStatusText(code);
        m_out.Show(-1, StatusEvent{text ? text : "", code});
    }

private:
    RunOutput& m_out;
    CReceiver m_receiver;
    int m_lastCode = 0;
};

std::string Names(const std::vector<std::string>& ports) {
    std::string text;
    for (const std::string& port : ports) text += (text.empty() ? "" : ", ") + port;
    return text;
}

// "COM4 failed." (the one port of the run), "2 of 4 ports failed: COM4, COM5."
std::string FailedText(const std::vector<std::string>& failed, size_t ports) {
    if (ports == 1) return Words("{} failed.", failed.front());
    return Words("{} of {} ports failed: {}.", failed.size(), ports, Names(failed));
}

}  // namespace

Outcome RunOne(SignalWatch& signals, const Task& task, const SessionOptions& options, View& view,
               Asker& asker) {
    AskOnce ask(asker);
    std::atomic<int> stopSignal{0};
    PortSession s(view, options, AskThrough(ask));
    const std::vector<PortSession*> sessions = {&s};
    view.SetOutputLostHandler([&s] { s.waker.Wake(); });
    Unhook unhook{view};
    signals.Start([&](int sig) {
        EndAtOnceIfSafe(task.endsAtOnce, sig, view);
        if (!StopSessions(sessions, sig, task.refusal, stopSignal, view)) return;
        ask.Interrupt();
        s.waker.Wake();
    });
    StopWatching stopWatching{signals};
    const SessionShared shared{task, ask.Confirmed(), stopSignal, nullptr};
    // The tasks that use the FTP settings say why a settings file was not read.
    if (task.notesFtpSettings) {
        for (const std::string& note : FtpSettingsNotes(s.dlg.Receiver()))
            s.EventView().Error(note);
    }
    if (task.connects) {
        if (!s.Connect(shared)) return {kExitPortNotOpened, 0};
    } else {
        s.events.Follow();
    }
    s.Run(shared);
    return s.outcome;
}

Outcome RunMany(SignalWatch& signals, const Task& task, const ManyRequest& rq, RunOutput& out,
                View& view, Asker& asker) {
    AskOnce ask(asker);
    PortView runView(out, -1);
    // A lost log line is said as it happens; the receivers' work goes on.
    if (rq.log) {
        rq.log->SetFailureReport([&out](const std::string& port, const std::string& text) {
            out.LogFailed(port, text);
        });
    }
    // The receivers' "PC time" lines say whose they are.
    TagDiagnosticsWithPort(rq.ports.size() > 1);
    std::vector<std::unique_ptr<PortView>> fronts;  // outlive the sessions
    std::vector<std::unique_ptr<PortSession>> runs;
    std::atomic<int> stopSignal{0};
    const SessionShared shared{task, ask.Confirmed(), stopSignal, rq.log};
    for (int com : rq.ports) {
        const int index = out.AddPort(ComName(com));
        fronts.push_back(std::make_unique<PortView>(out, index));
        runs.push_back(std::make_unique<PortSession>(*fronts.back(), SessionOptions{com, rq.baud},
                                                     AskThrough(ask)));
        runs.back()->SetFinishedHandler([&out, index](SessionResult r) { out.Finish(index, r); });
    }

    // Signals, for every port at once.
    std::atomic<bool> fetchStop{false};
    std::mutex signalLock;
    std::vector<PortSession*> sessions;
    for (auto& r : runs) sessions.push_back(r.get());
    signals.Start([&](int sig) {
        EndAtOnceIfSafe(task.endsAtOnce, sig, view);
        std::lock_guard<std::mutex> g(signalLock);
        if (!StopSessions(sessions, sig, task.refusal, stopSignal, runView)) return;
        fetchStop.store(true);
        ask.Interrupt();
    });
    StopWatching stopWatching{signals};

    if (task.id == TaskId::Firmware) {
        // Asked before any port is opened: the answer holds for all of them.
        ask.Ask(kFirmwareWarning, MessageButtons::OkCancel, view);
        if (!ask.Confirmed()) {
            const int sig = stopSignal.load();
            runView.Error(
                sig ? Words("wren-cli: stopped by {}; nothing was sent to the receivers.",
                            SignalName(sig))
                    : std::string(N_("wren-cli: cancelled; nothing was sent to the receivers.")));
            return {kExitFailed, sig};
        }
    }
    // The board and the ports' clocks start once the question was answered.
    out.Begin();
    for (auto& r : runs) r->RestartClock();

    // Every port is opened on its session's thread at once (an open settles for a while, and the
    // dialog saves the port after it); each task waits there until the ephemeris, when there is
    // one to fetch, has been fetched.
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        size_t connecting = 0;
        int opened = 0;
        bool decided = false;
        bool go = false;
    } gate;
    gate.connecting = runs.size();
    for (auto& run : runs) {
        PortSession* r = run.get();
        auto body = [&gate, &shared, &stopSignal, r] {
            const bool opened = stopSignal.load() == 0 && r->Connect(shared);
            if (!opened && stopSignal.load() != 0) r->Finish(shared, SessionResult::Stopped);
            std::unique_lock<std::mutex> g(gate.lock);
            --gate.connecting;
            gate.opened += opened ? 1 : 0;
            gate.changed.notify_all();
            if (!opened) return;
            gate.changed.wait(g, [&gate] { return gate.decided; });
            const bool go = gate.go && stopSignal.load() == 0;
            g.unlock();
            if (go) {
                r->Run(shared);
            } else {
                r->Skip(shared, stopSignal.load() ? SessionResult::Stopped : SessionResult::Failed);
            }
        };
        try {
            r->thread = std::thread(body);
        } catch (const std::system_error&) {
            // Out of threads: this port is not touched.
            r->Finish(shared, SessionResult::Failed);
            std::lock_guard<std::mutex> g(gate.lock);
            --gate.connecting;
        }
    }
    bool anyOpened;
    {
        std::unique_lock<std::mutex> g(gate.lock);
        gate.changed.wait(g, [&gate] { return gate.opened > 0 || gate.connecting == 0; });
        anyOpened = gate.opened > 0;
    }

    // agps and rom-agps: the ephemeris is fetched once and each receiver sent that one file,
    // once a port is open (none open: nothing is fetched).
    std::unique_ptr<EphemerisFetch> fetch;
    std::string fetchFailure;
    const bool rom = task.id == TaskId::RomAgps;
    bool go = stopSignal.load() == 0;
    if (go && anyOpened && task.fetchesEphemerisOnce) {
        fetch = std::make_unique<EphemerisFetch>(out);
        CReceiver& fetcher = fetch->Receiver();
        for (const std::string& note : FtpSettingsNotes(fetcher)) runView.Error(note);
        // The one download of the run: its warning once, as a single receiver's window says it.
        const std::string warning = SecretFileWarning(fetcher);
        if (!warning.empty()) runView.Error(Words("wren-cli: {}", warning));
        fetcher.SetStopCheck([&fetchStop] { return fetchStop.load(); });
        go = rom ? fetcher.RefreshEphemerisIfStale() : fetcher.DownloadEphemeris();
        if (go) {
            // What each receiver is sent, for its bytes in the summary: the one file fetched,
            // or a ROM record message per satellite.
            long long bytes = -1;
            struct stat st {};
            if (rom) {
                bytes = kAidedSatellites * kEphemerisRecordMessageBytes;
            } else if (::stat(fetcher.ephemerisFile.c_str(), &st) == 0) {
                bytes = st.st_size;
            }
            if (bytes >= 0) {
                out.SetStageBytes(kSetEphemeris, bytes);
                for (auto& r : runs) r->SetStageBytes(kSetEphemeris, bytes);
            }
            for (auto& r : runs) {
                r->dlg.SetEphemerisSource([&fetcher, rom](CReceiver& to) {
                    if (!rom) fetcher.ShareFetchedEphemeris(to);
                    return true;
                });
            }
        } else if (stopSignal.load() == 0) {
            fetchFailure = Words(rom ? N_("wren-cli: ROM aiding failed: {}")
                                     : N_("wren-cli: AGPS update failed: {}"),
                                 ExplainAgpsCode(fetch->LastCode(), fetcher));
        }
    }
    {
        std::lock_guard<std::mutex> g(gate.lock);
        gate.decided = true;
        gate.go = go;
    }
    gate.changed.notify_all();
    for (auto& r : runs) r->Join();
    if (!fetchFailure.empty()) runView.Error(fetchFailure);

    out.Summary();
    std::vector<std::string> failed, notOpened;
    bool stopped = false;
    for (auto& r : runs) {
        const PortReport report = r->Report();
        if (report.result == SessionResult::NotOpened) {
            notOpened.push_back(report.port);
        } else if (report.result == SessionResult::Stopped) {
            stopped = true;
        } else if (report.result != SessionResult::Done) {
            failed.push_back(report.port);
        }
    }
    // Ports a granted stop kept from their task: the run ends as that signal.
    const int signal = stopped ? stopSignal.load() : 0;
    if (!failed.empty()) view.Error(Words("wren-cli: {}", FailedText(failed, runs.size())));
    if (!notOpened.empty()) {
        view.Error(Words("wren-cli: could not open {}.", Names(notOpened)));
    }
    if (!failed.empty() || stopped) return {kExitFailed, signal};
    if (rq.log && rq.log->Failed()) return {kExitLogFailed, 0};
    if (!notOpened.empty()) return {kExitPortNotOpened, 0};
    return {kExitOk, 0};
}

}  // namespace wren
