// wren-cli station firmware|agps|rom-agps: services every receiver that is plugged in while it
// runs. It watches for new ports (udev, and new entries in the ports folder), finds each new
// receiver's rate with Auto's probe (or takes --rate), runs the task on it in a session of its own
// and prints a line as each ends, with the running count. A port is serviced once while it stays
// plugged in; the ports there when the station starts are left alone, and a port whose entry or
// device was removed is a new receiver when it is back, however quickly. Ctrl-C (SIGTERM, SIGHUP,
// SIGQUIT) ends it, as that signal, refused while any receiver is being written, as for one port.
//
// Each session's resources (its thread, its port and receiver) are released when its receiver
// has been reported: the station holds what it needs for the receivers in service only.
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "cli/command.h"
#include "cli/confirmation.h"
#include "cli/console_view.h"
#include "cli/json_view.h"
#include "cli/messages.h"
#include "cli/port_list.h"
#include "cli/port_session.h"
#include "cli/service_log.h"
#include "process/signal_watch.h"
#include "receiver/rates.h"
#include "scan/port_scan.h"
#include "serial/com_ports.h"
#include "serial/port_watch.h"
#include "serial/wake_fd.h"

namespace wren {

namespace {

struct StationOptions {
    std::string task;
    int rate = 0;  // 0: found by the probe
    bool yes = false;
    std::string logPath;
    std::set<int> ports;                 // --port: only these; empty: every port
    std::string usageError;              // the global options as given do not go with the station
    AliveMode alive = AliveMode::Check;  // --verify, --no-verify
};

// The command's own action for the task, as its subcommand defines it.
Command TaskCommand(const std::string& task, AliveMode alive) {
    CLI::App app;
    Command command;
    AddFirmwareCommand(app, command);
    AddAidingCommands(app, command);
    std::vector<std::string> args = {task};
    app.parse(args);
    command.alive = alive;
    return command;
}

// Whether a ports-folder entry's name is COM number n's ("COM5", "com5").
bool EntryOf(const std::string& name, int n) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "com" + std::to_string(n);
}

// The tty COM n reaches now, links resolved as the port list resolves them; empty when none.
std::string DeviceNow(int n) {
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(ComDevicePath(n), ec);
    return ec ? std::string() : device.string();
}

// How many times the ports are listed again while notices keep coming during the listing.
constexpr int kMaxRelists = 5;

// The ports now, and in *removed what was removed before that listing. A notice that comes while
// the ports are listed may tell of a removal before the listing or after it, and one taken after
// a listing that already shows the port plugged in again would have it serviced twice: the ports
// are listed again until no notice came meanwhile.
std::vector<ComPortInfo> ListAfterRemovals(CPortWatch& watch, CPortWatch::Removals* removed) {
    *removed = watch.TakeRemovals();
    std::vector<ComPortInfo> now = ListComPorts();
    for (int i = 0; i < kMaxRelists && watch.Wait(0, -1); ++i) {
        CPortWatch::Removals more = watch.TakeRemovals();
        removed->entries.merge(more.entries);
        removed->nodes.merge(more.nodes);
        now = ListComPorts();
    }
    return now;
}

class Station {
public:
    Station(const StationOptions& options, JsonOut* json)
        : m_options(options),
          m_json(json),
          m_out(json),
          m_command(TaskCommand(options.task, options.alive)) {}

    // The exit status; a granted stop's signal in *signal.
    int Run(SignalWatch& signals, int* signal);

private:
    void Service(PortSession& session);
    void Report(PortSession& session, const std::string& result);
    void TakeSignal(int sig);
    // The new ports in now (by number and device), each given a session; the gone forgotten.
    void Compare(const std::vector<ComPortInfo>& now, const CPortWatch::Removals& removed,
                 bool first);
    // The sessions whose receiver was reported: their threads joined, their ports closed, their
    // lines off the board.
    void Reap();
    // The board's last line, with m_lock held.
    void UpdateFooter();

    const StationOptions& m_options;
    JsonOut* m_json;
    BatchOutput m_out;
    const Command m_command;
    ServiceLog m_log;
    bool m_confirmed = false;
    std::atomic<int> m_stopSignal{0};
    std::optional<SessionShared> m_shared;
    AskFunction m_ask;
    WakeFd m_wake;                                         // a granted stop, or a receiver reported
    std::mutex m_lock;                                     // guards the sessions and the counts
    std::vector<std::unique_ptr<PortSession>> m_sessions;  // the receivers in service
    std::vector<PortSession*> m_reported;                  // of those, the ones reported
    std::map<int, std::string> m_present;                  // COM number -> device, while plugged in
    int m_done = 0;
    int m_failed = 0;
};

int Station::Run(SignalWatch& signals, int* signal) {
    std::unique_ptr<View> view;
    if (m_json) {
        view = std::make_unique<JsonView>(*m_json);
    } else {
        view = std::make_unique<ConsoleView>(false);
    }
    if (!m_options.logPath.empty()) {
        std::string error;
        if (!m_log.Open(m_options.logPath, &error)) {
            std::fprintf(stderr, "wren-cli: %s\n", error.c_str());
            return kExitUsage;
        }
        m_log.SetFailureReport([this](const std::string& port, const std::string& text) {
            m_out.LogFailed(port, text);
        });
    }
    if (m_options.task == "firmware") {
        // Asked once, before any receiver is touched: the answer holds for every one.
        Confirmation prompt(*view, m_options.yes);
        m_confirmed =
            prompt.Answer(kFirmwareWarning, MessageButtons::OkCancel) == MessageResult::Ok;
        if (!m_confirmed) {
            std::fprintf(stderr, "wren-cli: cancelled; nothing was sent to any receiver.\n");
            return kExitFailed;
        }
    }
    m_ask = [this](const std::string& text, MessageButtons buttons, View& portView) {
        if (buttons == MessageButtons::Ok) {
            portView.Error(text);
            return MessageResult::Ok;
        }
        return m_confirmed ? MessageResult::Ok : MessageResult::Cancel;
    };
    m_shared.emplace(SessionShared{m_command, m_options.task, m_confirmed, m_stopSignal,
                                   m_log.IsOpen() ? &m_log : nullptr});

    // The sessions come and go for as long as the station runs and allocate little: one malloc
    // arena for all of them keeps its address space to what it uses (every arena of its own
    // would reserve 64 MiB, kept when the thread that made it is gone).
    ::mallopt(M_ARENA_MAX, 1);

    CPortWatch watch;
    if (watch.Fd() < 0 || !m_wake.Valid()) {
        std::fprintf(stderr, "wren-cli: cannot watch for serial ports (out of descriptors).\n");
        return kExitFailed;
    }
    watch.TakeRemovals();  // from now on the watch keeps them
    signals.Start([this](int sig) { TakeSignal(sig); });
    for (bool first = true;; first = false) {
        const bool changed = first || watch.Wait(-1, m_wake.Get());
        m_wake.Drain();
        Reap();
        if (m_stopSignal.load() != 0) break;
        if (!changed) continue;
        CPortWatch::Removals removed;
        Compare(ListAfterRemovals(watch, &removed), removed, first);
    }
    signals.Stop();
    // Only this thread adds or removes sessions; theirs report under the lock, so it is not held.
    for (auto& session : m_sessions) session->Join();
    Reap();
    m_out.SetFooter({});
    std::fprintf(stderr, "wren-cli: station ended: %d done, %d failed.\n", m_done, m_failed);
    *signal = m_stopSignal.load();
    if (m_failed > 0) return kExitFailed;
    return m_log.Failed() ? kExitLogFailed : kExitOk;
}

void Station::Compare(const std::vector<ComPortInfo>& now, const CPortWatch::Removals& removed,
                      bool first) {
    std::map<int, std::string> present;
    for (const ComPortInfo& p : now) {
        const bool asked = m_options.ports.empty() || m_options.ports.count(p.number) > 0;
        if (p.Present() && asked) present[p.number] = p.device;
    }
    std::vector<PortSession*> unstarted;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (first) {
            m_present = present;
            std::fprintf(stderr,
                         "wren-cli: station (%s): %zu port%s already there left alone; plug in "
                         "the receivers (or link them in %s); Ctrl-C ends.\n",
                         m_options.task.c_str(), present.size(), present.size() == 1 ? "" : "s",
                         PortsDir().c_str());
            m_out.Begin();
            UpdateFooter();
            return;
        }
        for (const auto& [number, device] : present) {
            const auto known = m_present.find(number);
            const bool replugged =
                removed.nodes.count(device) > 0 ||
                std::any_of(removed.entries.begin(), removed.entries.end(),
                            [n = number](const std::string& e) { return EntryOf(e, n); });
            if (known != m_present.end() && known->second == device && !replugged) continue;
            if (m_stopSignal.load() != 0) break;
            m_sessions.push_back(
                std::make_unique<PortSession>(m_out, number, m_ask, m_options.rate));
            PortSession* s = m_sessions.back().get();
            s->found = device;
            try {
                s->thread = std::thread([this, s] { Service(*s); });
            } catch (const std::system_error&) {
                unstarted.push_back(s);
            }
        }
        m_present = std::move(present);
        UpdateFooter();
    }
    // Out of threads: those ports are counted as failed, untouched.
    for (PortSession* s : unstarted) Report(*s, "failed");
}

void Station::Service(PortSession& session) {
    if (m_options.rate == 0) {
        // Auto's probe on this port alone; its status lines are the port's.
        CPortScan& scan = session.dlg.Scan();
        scan.ScanPorts({session.com});
        const PortScanEntry* found = scan.FirstFound();
        if (!found) {
            const PortScanEntry* busy = scan.FirstBusy();
            std::string result = "no receiver";
            if (const int sig = m_stopSignal.load()) {
                session.view.Error("wren-cli: stopped by " + SignalName(sig) +
                                   " during the probe; nothing was sent.");
                result = "stopped";
            } else if (busy) {
                session.view.Error("wren-cli: " + ProbeBusyText(*busy) +
                                   " Close that program, then plug the receiver in again.");
                result = "not opened";
            } else if (DeviceNow(session.com) != session.found) {
                session.view.Error("wren-cli: " +
                                   GoneBeforeServiceText(session.com, session.found));
                result = "not opened";
            } else {
                session.view.Error("wren-cli: no receiver answered at any rate.");
            }
            Report(session, result);
            return;
        }
        session.dlg.SelectComboEntry(std::to_string(found->rate), IDC_BAUD);
    }
    if (!session.Connect(*m_shared)) {
        Report(session, {});
        return;
    }
    session.Run(*m_shared);
    Report(session, {});
}

void Station::Report(PortSession& session, const std::string& result) {
    if (!result.empty()) session.Finish(*m_shared, result);
    const PortReport r = m_out.Report(session.index);
    int done, failed;
    {
        std::lock_guard<std::mutex> g(m_lock);
        (r.result == "done" ? m_done : m_failed) += 1;
        done = m_done;
        failed = m_failed;
    }
    if (m_json) {
        Json serviced = PortReportJson("serviced", r);
        serviced["seconds"] = r.seconds;
        serviced["done"] = done;
        serviced["failed"] = failed;
        m_json->Write(serviced);
    } else {
        char tail[64];
        std::snprintf(tail, sizeof tail, " (%.1f s); %d done, %d failed", r.seconds, done, failed);
        m_out.Show(session.index,
                   MessageEvent{r.result + (r.status.empty() ? "" : ": " + r.status) + tail, true});
    }
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_reported.push_back(&session);
    }
    m_wake.Signal();
}

void Station::Reap() {
    std::vector<std::unique_ptr<PortSession>> ended;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (PortSession* s : m_reported) {
            const auto at = std::find_if(m_sessions.begin(), m_sessions.end(),
                                         [s](const auto& mine) { return mine.get() == s; });
            if (at == m_sessions.end()) continue;
            ended.push_back(std::move(*at));
            m_sessions.erase(at);
        }
        m_reported.clear();
        UpdateFooter();
    }
    for (auto& s : ended) {
        const int index = s->index;
        s.reset();  // joins its thread, closes its port
        m_out.Remove(index);
    }
}

void Station::UpdateFooter() {
    const size_t serving = m_sessions.size() - m_reported.size();
    m_out.SetFooter("station " + m_options.task + ": " + std::to_string(serving) + " in service; " +
                    std::to_string(m_done) + " done, " + std::to_string(m_failed) +
                    " failed; Ctrl-C ends");
}

void Station::TakeSignal(int sig) {
    std::lock_guard<std::mutex> g(m_lock);
    if (StopSessions(m_sessions, sig, m_command.refusal, m_stopSignal, m_out)) m_wake.Signal();
}

bool KnownRate(int rate) {
    for (const ReceiverRate& r : DialogRates()) {
        if (r.baud == rate) return true;
    }
    return false;
}

// --port limits the station to those numbers; --baud is its --rate. A usage error's text, or
// empty.
std::string TakeGlobalOptions(CLI::App& app, StationOptions& options) {
    const CLI::Option* port = app.get_option("--port");
    if (port->count() > 0) {
        std::string error;
        const std::vector<int> numbers =
            ParsePortList(port->as<std::vector<std::string>>(), &error);
        if (!error.empty()) return error;
        options.ports.insert(numbers.begin(), numbers.end());
    }
    const CLI::Option* baud = app.get_option("--baud");
    if (baud->count() == 0) return {};
    const std::string text = baud->as<std::string>();
    int rate = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (ec != std::errc() || end != text.data() + text.size() || !KnownRate(rate)) {
        return "--baud " + ShownValue(text) + ": pick one of " + DialogRatesText();
    }
    if (options.rate != 0 && options.rate != rate) {
        return "station: --baud " + text + " and --rate " + std::to_string(options.rate) +
               " differ; give the receivers' rate once";
    }
    options.rate = rate;
    return {};
}

}  // namespace

void AddStationCommand(CLI::App& app, Command& chosen) {
    auto* command = app.add_subcommand(
        "station",
        "service every receiver plugged in from now on with one task, until Ctrl-C: firmware, "
        "agps or rom-agps");
    auto options = std::make_shared<StationOptions>();
    command->add_option("task", options->task, "firmware, agps or rom-agps")
        ->required()
        ->check(CLI::IsMember({"firmware", "agps", "rom-agps"}));
    command
        ->add_option("--rate", options->rate,
                     "the receivers' rate: " + DialogRatesText() +
                         " (default: found on each new port by the probe auto uses)")
        ->type_name("RATE");
    command->callback([&app, &chosen, options] {
        options->yes = app.get_option("--yes")->count() > 0;
        if (app.get_option("--log")->count() > 0) {
            options->logPath = app.get_option("--log")->as<std::string>();
        }
        options->usageError = TakeGlobalOptions(app, *options);
        chosen.runAlone = [options, &chosen](SignalWatch& signals, JsonOut* json) {
            options->alive = chosen.alive;  // set once the whole line is parsed
            if (!options->usageError.empty()) {
                std::fprintf(stderr, "wren-cli: %s\n", options->usageError.c_str());
                return static_cast<int>(kExitUsage);
            }
            if (options->rate != 0 && !KnownRate(options->rate)) {
                std::fprintf(stderr, "wren-cli: --rate %d: pick one of %s\n", options->rate,
                             DialogRatesText().c_str());
                return static_cast<int>(kExitUsage);
            }
            int signal = 0;
            int code;
            {
                Station station(*options, json);
                code = station.Run(signals, &signal);
            }
            if (signal != 0) {
                // Ended by a signal, every port closed: as that signal, as a one-port run ends.
                if (json) json->Write(EventJson(ResultEvent{SignalExitStatus(signal), signal}));
                SignalWatch::EndAs(signal);
            }
            return code;
        };
    });
}

}  // namespace wren
