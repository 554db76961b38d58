#include "cli/batch_command.h"

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "aiding/diagnostics.h"
#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "app/agps_text.h"
#include "app/dialog.h"
#include "app/open_error.h"
#include "app/window_model.h"
#include "cli/aiding_commands.h"
#include "cli/batch_view.h"
#include "cli/confirmation.h"
#include "cli/event_stream.h"
#include "cli/messages.h"
#include "cli/port_session.h"
#include "cli/service_log.h"
#include "cli/waker.h"
#include "process/signal_watch.h"
#include "receiver/status_codes.h"

namespace wren {

namespace {

// The one ephemeris download of the run: its status lines belong to no port.
class EphemerisFetch {
public:
    explicit EphemerisFetch(BatchOutput& out) : m_out(out) {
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
    BatchOutput& m_out;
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
    if (ports == 1) return failed.front() + " failed.";
    return std::to_string(failed.size()) + " of " + std::to_string(ports) +
           " ports failed: " + Names(failed) + ".";
}

}  // namespace

Outcome RunBatch(SignalWatch& signals, const BatchRequest& rq, const Command& command, View& view) {
    BatchOutput out(rq.json);

    // The firmware warning is asked once, for every port; the other boxes are a port's message.
    Confirmation prompt(view, rq.yes);
    std::mutex answerLock;
    bool asked = false;
    MessageResult answer = MessageResult::Cancel;
    bool confirmed = false;
    AskFunction ask = [&](const std::string& text, MessageButtons buttons, View& portView) {
        if (buttons == MessageButtons::Ok) {
            portView.Error(text);
            return MessageResult::Ok;
        }
        std::lock_guard<std::mutex> g(answerLock);
        if (!asked) {
            answer = prompt.Answer(text, buttons);
            confirmed = answer == MessageResult::Ok;
            asked = true;
        }
        return answer;
    };
    // A lost log line is said as it happens; the receivers' work goes on.
    if (rq.log) {
        rq.log->SetFailureReport([&out](const std::string& port, const std::string& text) {
            out.LogFailed(port, text);
        });
    }
    // The receivers' "PC time" lines say whose they are.
    TagDiagnosticsWithPort(rq.ports.size() > 1);
    std::vector<std::unique_ptr<PortSession>> runs;
    for (int com : rq.ports) runs.push_back(std::make_unique<PortSession>(out, com, ask, rq.baud));

    // Signals, for every port at once.
    std::atomic<int> stopSignal{0};
    std::atomic<bool> fetchStop{false};
    const SessionShared shared{command, rq.task, confirmed, stopSignal, rq.log};
    std::mutex signalLock;
    signals.Start([&](int sig) {
        if (!command.endsAtOnce.empty()) {
            view.Error("wren-cli: stopped by " + SignalName(sig) + "; " + command.endsAtOnce);
            view.Show(ResultEvent{SignalExitStatus(sig), sig});
            SignalWatch::EndAs(sig);
        }
        std::lock_guard<std::mutex> g(signalLock);
        if (!StopSessions(runs, sig, command.refusal, stopSignal, out)) return;
        fetchStop.store(true);
        prompt.Interrupt();
    });
    struct StopWatching {
        SignalWatch& signals;
        ~StopWatching() { signals.Stop(); }
    } stopWatching{signals};

    if (rq.task == "firmware") {
        // Asked before any port is opened: the answer holds for all of them.
        ask(kFirmwareWarning, MessageButtons::OkCancel, view);
        if (!confirmed) {
            const int sig = stopSignal.load();
            out.Show(-1, MessageEvent{sig ? "wren-cli: stopped by " + SignalName(sig) +
                                                "; nothing was sent to the receivers."
                                          : "wren-cli: cancelled; nothing was sent to the "
                                            "receivers."});
            return {kExitFailed, sig};
        }
    }
    // The board and the ports' clocks start once the question was answered.
    out.Begin();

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
            if (!opened && stopSignal.load() != 0) r->Finish(shared, "stopped");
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
                r->Skip(shared, stopSignal.load() ? "stopped" : "failed");
            }
        };
        try {
            r->thread = std::thread(body);
        } catch (const std::system_error&) {
            // Out of threads: this port is not touched.
            r->Finish(shared, "failed");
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
    const bool rom = rq.task == "rom-agps";
    bool go = stopSignal.load() == 0;
    if (go && anyOpened && (rq.task == "agps" || rom)) {
        fetch = std::make_unique<EphemerisFetch>(out);
        CReceiver& fetcher = fetch->Receiver();
        for (const std::string& note : FtpSettingsNotes(fetcher)) out.Show(-1, MessageEvent{note});
        // The one download of the run: its warning once, as a single receiver's window says it.
        const std::string warning = SecretFileWarning(fetcher);
        if (!warning.empty()) out.Show(-1, MessageEvent{"wren-cli: " + warning});
        fetcher.SetStopCheck([&fetchStop] { return fetchStop.load(); });
        go = rom ? fetcher.RefreshEphemerisIfStale() : fetcher.DownloadEphemeris();
        if (go) {
            // What each receiver is sent, for its bytes in the summary: the one file fetched,
            // or a ROM record message per satellite.
            struct stat st {};
            if (rom) {
                out.SetStageBytes(kSetEphemeris, kAidedSatellites * kEphemerisRecordMessageBytes);
            } else if (::stat(fetcher.ephemerisFile.c_str(), &st) == 0) {
                out.SetStageBytes(kSetEphemeris, st.st_size);
            }
            for (auto& r : runs) {
                r->dlg.SetEphemerisSource([&fetcher, rom](CReceiver& to) {
                    if (!rom) fetcher.ShareFetchedEphemeris(to);
                    return true;
                });
            }
        } else if (stopSignal.load() == 0) {
            fetchFailure = std::string("wren-cli: ") +
                           (rom ? "ROM aiding failed: " : "AGPS update failed: ") +
                           ExplainAgpsCode(fetch->LastCode(), fetcher);
        }
    }
    {
        std::lock_guard<std::mutex> g(gate.lock);
        gate.decided = true;
        gate.go = go;
    }
    gate.changed.notify_all();
    for (auto& r : runs) r->Join();
    if (!fetchFailure.empty()) out.Show(-1, MessageEvent{fetchFailure});

    out.Summary();
    std::vector<std::string> failed, notOpened;
    bool stopped = false;
    for (auto& r : runs) {
        const PortReport report = out.Report(r->index);
        if (report.result == "not opened") {
            notOpened.push_back(report.port);
        } else if (report.result == "stopped") {
            stopped = true;
        } else if (report.result != "done") {
            failed.push_back(report.port);
        }
    }
    // Ports a granted stop kept from their task: the run ends as that signal.
    const int signal = stopped ? stopSignal.load() : 0;
    if (!failed.empty()) view.Error("wren-cli: " + FailedText(failed, runs.size()));
    if (!notOpened.empty()) {
        view.Error("wren-cli: could not open " + Names(notOpened) + ".");
    }
    if (!failed.empty() || stopped) return {kExitFailed, signal};
    if (rq.log && rq.log->Failed()) return {kExitLogFailed, 0};
    if (!notOpened.empty()) return {kExitPortNotOpened, 0};
    return {kExitOk, 0};
}

}  // namespace wren
