// wren-cli station firmware|agps|rom-agps: the station engine (session/station.h) with a line
// for each receiver in service, as the board of several ports draws them, a line as each ends,
// with the running count, and --only for the devices it may touch. Ctrl-C (SIGTERM, SIGHUP,
// SIGQUIT) ends it, as that signal, refused while any receiver is being written, as for one port.
#include <malloc.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/open_error.h"
#include "cli/batch_view.h"
#include "cli/command.h"
#include "cli/confirmation.h"
#include "cli/console_view.h"
#include "cli/port_list.h"
#include "i18n/number.h"
#include "i18n/words.h"
#include "process/signal_watch.h"
#include "receiver/rates.h"
#include "scan/port_scan.h"
#include "serial/com_ports.h"
#include "session/device_filter.h"
#include "session/json_view.h"
#include "session/messages.h"
#include "session/service_log.h"
#include "session/station.h"

namespace wren {

namespace {

struct StationOptions {
    std::string task;
    int rate = 0;  // 0: found by the probe
    bool yes = false;
    std::string logPath;
    std::set<int> ports;                 // --port: only these; empty: every port
    DeviceFilter only;                   // --only
    std::string usageError;              // the global options as given do not go with the station
    AliveMode alive = AliveMode::Check;  // --verify, --no-verify
};

// The station's lines, as the board of a run of several ports draws them, its messages on
// stderr and, with --json, a "serviced" object as each receiver ends.
class StationFront : public StationObserver {
public:
    StationFront(const StationOptions& options, JsonOut* json)
        : m_options(options), m_json(json), m_out(json) {}

    void Started(size_t already) override {
        const std::string text =
            already == 1
                ? Words(
                      "wren-cli: station ({}): {} port already there left alone; plug in the "
                      "receivers (or link them in {}); Ctrl-C ends.",
                      m_options.task, already, PortsDir())
                : Words(
                      "wren-cli: station ({}): {} ports already there left alone; plug in the "
                      "receivers (or link them in {}); Ctrl-C ends.",
                      m_options.task, already, PortsDir());
        std::fprintf(stderr, "%s\n", Shown(text).c_str());
        m_out.Begin();
    }
    void Appeared(const StationPort& port) override {
        const int index = m_out.AddPort(ComName(port.com));
        std::lock_guard<std::mutex> g(m_lock);
        m_index[port.id] = index;
    }
    void LeftAlone(const StationPort& port) override {
        m_out.Say(Shown(Words("wren-cli: {} left alone: it does not match --only",
                              PortName(port.com, port.device))));
    }
    void StateChanged(const StationPort& port, const StationState& state) override {
        if (state.phase == StationPhase::Done || state.phase == StationPhase::Failed) {
            m_out.Finish(Index(port), state.result);
        }
    }
    void SessionEvent(const StationPort& port, const Event& event) override {
        m_out.Show(Index(port), event);
    }
    void Serviced(const StationPort& port, const PortReport& r,
                  const StationCounts& counts) override {
        const int index = Index(port);
        if (m_json) {
            Json serviced = PortReportJson("serviced", r);
            serviced["seconds"] = r.seconds;
            serviced["done"] = counts.done;
            serviced["failed"] = counts.failed;
            m_json->Write(serviced);
        } else {
            const std::string result =
                Shown(ResultText(r.result)) + (r.status.empty() ? "" : ": " + Shown(r.status));
            m_out.Show(index, MessageEvent{Shown(Words("{} ({} s); {} done, {} failed", result,
                                                       ShownNumber(r.seconds, 1), counts.done,
                                                       counts.failed)),
                                           true});
        }
        // Its line leaves the board: the station holds the receivers in service only.
        m_out.Remove(index);
        std::lock_guard<std::mutex> g(m_lock);
        m_index.erase(port.id);
    }
    void CountsChanged(const StationCounts& c) override {
        m_out.SetFooter(Shown(Words("station {}: {} in service; {} done, {} failed; Ctrl-C ends",
                                    m_options.task, c.serving, c.done, c.failed)));
    }
    void Said(const std::string& text) override { m_out.Show(-1, MessageEvent{text}); }
    void LogFailed(const std::string& port, const std::string& text) override {
        m_out.LogFailed(port, text);
    }
    void End() { m_out.SetFooter({}); }

private:
    int Index(const StationPort& port) {
        std::lock_guard<std::mutex> g(m_lock);
        const auto found = m_index.find(port.id);
        // A receiver no longer on the board: an index no line has, so its events are dropped.
        return found == m_index.end() ? std::numeric_limits<int>::max() : found->second;
    }

    const StationOptions& m_options;
    JsonOut* m_json;
    BatchOutput m_out;
    std::mutex m_lock;
    std::map<int, int> m_index;  // receiver's id -> its line
};

// The exit status; a granted stop's signal in *signal.
int RunStation(SignalWatch& signals, const StationOptions& options, JsonOut* json, int* signal) {
    std::unique_ptr<View> view;
    if (json) {
        view = std::make_unique<JsonView>(*json);
    } else {
        view = std::make_unique<ConsoleView>(false);
    }
    StationConfig config;
    config.task = FindTask(options.task)->id;  // the parser took only the station's tasks
    config.rate = options.rate;
    config.ports = options.ports;
    config.only = options.only;
    config.alive = options.alive;
    ServiceLog log;
    if (!options.logPath.empty()) {
        std::string error;
        if (!log.Open(options.logPath, &error)) {
            std::fprintf(stderr, "wren-cli: %s\n", Shown(error).c_str());
            return kExitUsage;
        }
        config.log = &log;
    }
    if (config.task == TaskId::Firmware) {
        // Asked once, before any receiver is touched: the answer holds for every one.
        Confirmation prompt(*view, options.yes);
        config.confirmed =
            prompt.Answer(kFirmwareWarning, MessageButtons::OkCancel) == MessageResult::Ok;
        if (!config.confirmed) {
            std::fprintf(
                stderr, "%s\n",
                Shown(N_("wren-cli: cancelled; nothing was sent to any receiver.")).c_str());
            return kExitFailed;
        }
    }
    // The sessions come and go for as long as the station runs and allocate little: one malloc
    // arena for all of them keeps its address space to what it uses (every arena of its own
    // would reserve 64 MiB, kept when the thread that made it is gone).
    ::mallopt(M_ARENA_MAX, 1);

    StationFront front(options, json);
    StationCounts counts;
    {
        StationEngine engine(front);
        std::string error;
        if (!engine.Start(config, &error)) {
            std::fprintf(stderr, "wren-cli: %s\n", Shown(error).c_str());
            return kExitFailed;
        }
        signals.Start([&engine](int sig) { engine.Stop(sig); });
        counts = engine.Wait();
        signals.Stop();
        *signal = engine.StopSignal();
    }
    front.End();
    std::fprintf(
        stderr, "%s\n",
        Shown(Words("wren-cli: station ended: {} done, {} failed.", counts.done, counts.failed))
            .c_str());
    if (counts.failed > 0) return kExitFailed;
    return log.Failed() ? kExitLogFailed : kExitOk;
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
        return Words("--baud {}: pick one of {}", ShownValue(text), DialogRatesText());
    }
    if (options.rate != 0 && options.rate != rate) {
        return Words("station: --baud {} and --rate {} differ; give the receivers' rate once", text,
                     options.rate);
    }
    options.rate = rate;
    return {};
}

}  // namespace

void AddStationCommand(CLI::App& app, Command& chosen) {
    auto* command = app.add_subcommand(
        "station",
        N_("service every receiver plugged in from now on with one task, until Ctrl-C: firmware, "
           "agps or rom-agps"));
    auto options = std::make_shared<StationOptions>();
    command->add_option("task", options->task, N_("firmware, agps or rom-agps"))
        ->required()
        ->check(CLI::IsMember({"firmware", "agps", "rom-agps"}));
    command
        ->add_option("--rate", options->rate,
                     Words("the receivers' rate: {} (default: found on each new port by the "
                           "probe auto uses)",
                           DialogRatesText()))
        ->type_name("RATE");
    auto only = std::make_shared<std::vector<std::string>>();
    command
        ->add_option("--only", *only,
                     N_("service only these devices: a USB vendor:product (067b:2303) or a "
                        "pattern of a /dev/serial/by-id name ('usb-FTDI*'); repeatable"))
        ->type_name("ID")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->callback([&app, &chosen, options, only] {
        options->yes = app.get_option("--yes")->count() > 0;
        if (app.get_option("--log")->count() > 0) {
            options->logPath = app.get_option("--log")->as<std::string>();
        }
        options->usageError = TakeGlobalOptions(app, *options);
        for (const std::string& pattern : *only) {
            if (!options->usageError.empty()) break;
            options->only.Add(pattern, &options->usageError);
        }
        chosen.runAlone = [options, &chosen](SignalWatch& signals, JsonOut* json) {
            options->alive = chosen.task.alive;  // set once the whole line is parsed
            if (!options->usageError.empty()) {
                std::fprintf(stderr, "wren-cli: %s\n", Shown(options->usageError).c_str());
                return static_cast<int>(kExitUsage);
            }
            if (options->rate != 0 && !KnownRate(options->rate)) {
                std::fprintf(
                    stderr, "wren-cli: %s\n",
                    Shown(Words("--rate {}: pick one of {}", options->rate, DialogRatesText()))
                        .c_str());
                return static_cast<int>(kExitUsage);
            }
            int signal = 0;
            const int code = RunStation(signals, *options, json, &signal);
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
