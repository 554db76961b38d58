// wren-cli: the dialog's device tasks from a terminal. A thin shell over the same dialog logic
// the window uses: it selects the entries, clicks the buttons, answers the message boxes and
// prints what the window would show.
//
// Signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are taken on a thread of their own, started before
// any file is read. While the receiver is being written they are refused with a warning: from the
// firmware task's first byte to the end of its last loader stage (a stop would leave the receiver
// without firmware), and in the assisted-GPS commands and auto's assisted-GPS step during each
// rate change, the upload and the ROM records (a stop would leave the receiver at another rate or
// half-updated). At any other time (the y/N prompt, the task before it sends anything, monitor,
// auto's search, which only probes, the ephemeris download, which writes nothing to the receiver)
// they end the program: a download is ended, the receiver put back at its rate and the port
// closed, and wren-cli ends as that signal. status changes neither the rate nor the receiver's
// data, so a signal ends it at once.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "cli/command.h"
#include "cli/confirmation.h"
#include "cli/console_view.h"
#include "cli/port_list.h"
#include "i18n/language.h"
#include "i18n/words.h"
#include "process/signal_watch.h"
#include "receiver/rates.h"
#include "receiver/status_codes.h"
#include "resources/version.h"
#include "serial/com_ports.h"
#include "serial/serial_port.h"
#include "session/json_view.h"
#include "session/messages.h"
#include "session/runner.h"
#include "session/service_log.h"
#include "settings/settings.h"

namespace {

using namespace wren;

// The options before the command, which every command that connects shares.
struct GlobalOptions {
    int port = 0;  // 0: the saved one
    int baud = 0;
    bool yes = false;
    bool json = false;
    bool verify = false;
    bool noVerify = false;
};

// One of the dialog's rates, or 0.
int ParseBaud(const std::string& text) {
    int baud = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), baud);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    for (const ReceiverRate& r : DialogRates()) {
        if (r.baud == baud) return baud;
    }
    return 0;
}

constexpr const char* kExitStatusHelp =
    N_("Exit status: 0 success; 1 a task failed; 2 usage error; 3 a port (log-csv: its file) could "
       "not be opened; 4 the receivers were serviced but a line of the --log file could not be "
       "written; 128 + N ended by signal N.");

constexpr const char* kJsonHelp =
    N_("write one JSON object per line on stdout (the events and the result), the messages on "
       "stderr");

constexpr const char* kVerifyHelp =
    N_("after firmware, agps and rom-agps: a receiver that does not send its sentences again at "
       "the rate (within 15 s after firmware, 5 s after aiding) fails the run");
constexpr const char* kNoVerifyHelp =
    N_("after firmware, agps and rom-agps: do not listen for the receiver's sentences");

// Whether the command line asks for JSON, when it could not be parsed.
bool JsonAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--json") return true;
    }
    return false;
}

// The help's own headings and flags in the user's language; before any command is added, which
// takes its option group and help flag from here. The placeholders (COM, RATE, FILE) stay.
void SayHelpInTheUsersLanguage(CLI::App& app) {
    const auto formatter = app.get_formatter();
    formatter->label("Usage", Shown(N_("Usage")));
    formatter->label("OPTIONS", Shown(N_("OPTIONS")));
    formatter->label("SUBCOMMAND", Shown(N_("SUBCOMMAND")));
    formatter->label("Positionals", Shown(N_("Positionals")));
    formatter->label("REQUIRED", Shown(N_("REQUIRED")));
    app.option_defaults()->group(Shown(N_("Options")));
    app.set_help_flag("-h,--help", Shown(N_("Print this help message and exit")));
}

// Every command's and option's description, made in English where it is added, in the user's
// language.
void SayDescriptionsInTheUsersLanguage(CLI::App& app) {
    app.description(Shown(app.get_description()));
    app.footer(Shown(app.get_footer()));
    for (CLI::Option* option : app.get_options([](CLI::Option*) { return true; })) {
        option->description(Shown(option->get_description()));
        // A command's own help flag takes the group it was made with, before the defaults.
        if (option->get_group() == "Options") option->group(Shown(N_("Options")));
    }
    for (CLI::App* sub : app.get_subcommands({})) SayDescriptionsInTheUsersLanguage(*sub);
}

int Usage(const std::string& text) {
    std::fprintf(stderr, "wren-cli: %s\n", Shown(text).c_str());
    return kExitUsage;
}

// The options as given, checked: a usage error's text, or empty.
std::string CheckOptions(bool portGiven, const std::string& portText, const CLI::Option& baudOption,
                         const std::string& baudText, const Command& command, GlobalOptions& opt) {
    if (portGiven && (opt.port = ParseComName(portText, ComNameForm::Given)) == 0) {
        return Words("--port {}: give a COM number from 1 to {}, as COM7 or 7",
                     ShownValue(portText), kMaxComNumber);
    }
    if (baudOption.count() > 0 && (opt.baud = ParseBaud(baudText)) == 0) {
        return Words("--baud {}: pick one of {}", ShownValue(baudText), DialogRatesText());
    }
    if (command.check) {
        if (std::string error = command.check(); !error.empty()) return error;
    }
    if (!command.refusesPortAndRate.empty() && (portGiven || baudOption.count() > 0))
        return command.refusesPortAndRate;
    return {};
}

// Several ports, or a service log: each port a session of its own (cli/batch_command.h).
Outcome Batch(SignalWatch& signals, const std::vector<std::string>& portTexts,
              const CLI::Option& baudOption, const std::string& baudText,
              const std::string& logPath, const std::string& name, const Command& command,
              GlobalOptions& opt, JsonOut* json, View& view) {
    if (!command.task.severalPorts) {
        return {Usage(Words("{}: one port at a time; several ports and --log are for firmware, "
                            "agps, rom-agps, status and fix",
                            name)),
                0};
    }
    std::string error;
    BatchRequest request;
    request.ports = ParsePortList(portTexts, &error);
    if (error.empty()) error = SameDeviceTwice(request.ports);
    if (error.empty() && request.ports.empty()) {
        // No --port: the saved one, as for one port.
        SettingsRecord saved;
        LoadSettings(saved);
        request.ports.push_back(saved.comport + 1);
    }
    if (error.empty()) error = CheckOptions(false, {}, baudOption, baudText, command, opt);
    if (!error.empty()) return {Usage(error), 0};
    ServiceLog log;
    if (!logPath.empty()) {
        if (!log.Open(logPath, &error)) return {Usage(error), 0};
        request.log = &log;
    }
    request.baud = opt.baud;
    request.yes = opt.yes;
    request.json = json;
    return RunBatch(signals, request, command.task, view);
}

}  // namespace

int main(int argc, char** argv) {
    // The user's language for what a person reads; numbers keep their '.' (i18n/language.h).
    UseUserLanguage();
    SignalWatch signals;  // before any thread exists, so every thread inherits the mask
    // Until the dialog takes them over nothing is open and nothing sent: a signal ends the
    // program at once, even inside a read of FTP.ini that does not return.
    signals.Start([](int sig) { SignalWatch::EndAs(sig); });
    // A reader that went away (a closed pipe) must not end an update: writes fail, it goes on.
    ::signal(SIGPIPE, SIG_IGN);
    // Nor a log grown past the file-size limit: its write fails, is said, and the update goes on.
    ::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{N_("wren-cli: service a GPS logger on a serial port")};
    SayHelpInTheUsersLanguage(app);
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("wren-cli ") + kWrenVersion,
                         Shown(N_("Display program version information and exit")));
    app.fallthrough();
    std::vector<std::string> portTexts;
    std::string baudText, logPath;
    GlobalOptions opt;
    app.add_option("--port", portTexts,
                   N_("COM number to use, as COM7 or 7 (default: the saved one); several at once "
                      "as COM3,COM5-COM8 or --port repeated (firmware, agps, rom-agps, status)"))
        ->type_name("COM")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    auto* baudOption = app.add_option("--baud", baudText,
                                      Words("rate: {} (default: the saved one)", DialogRatesText()))
                           ->type_name("RATE");
    app.add_flag("--yes", opt.yes, N_("answer OK to the firmware warning"));
    auto* logOption =
        app.add_option("--log", logPath,
                       N_("append one JSON line per receiver serviced to this file (firmware, "
                          "agps, rom-agps, status)"))
            ->type_name("FILE");
    Command command;
    AddPortsCommand(app, command);
    AddMonitorCommand(app, command);
    AddFixCommand(app, command);
    AddFirmwareCommand(app, command);
    AddAidingCommands(app, command);
    AddAutoCommand(app, command);
    AddStationCommand(app, command);
    AddLogCsvCommand(app, command);
    for (CLI::App* sub : app.get_subcommands({})) sub->group(Shown(N_("Subcommands")));
    // Every command takes --json, before it or after it.
    app.add_flag("--json", opt.json, kJsonHelp);
    for (CLI::App* sub : app.get_subcommands({})) {
        sub->add_flag("--json", opt.json, kJsonHelp);
        sub->add_flag("--verify", opt.verify, kVerifyHelp);
        sub->add_flag("--no-verify", opt.noVerify, kNoVerifyHelp);
    }
    app.add_flag("--verify", opt.verify, kVerifyHelp);
    app.add_flag("--no-verify", opt.noVerify, kNoVerifyHelp);
    app.footer(kExitStatusHelp);
    SayDescriptionsInTheUsersLanguage(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e) == 0 ? kExitOk : kExitUsage;
        if (code != kExitOk && JsonAsked(argc, argv)) JsonOut().Write(EventJson(ResultEvent{code}));
        return code;
    }
    if (opt.verify && opt.noVerify) {
        const int code = Usage(N_("--verify and --no-verify: give one of them"));
        if (opt.json) JsonOut().Write(EventJson(ResultEvent{code}));
        return code;
    }
    if (command.decodedTable && opt.json) {
        const int code =
            Usage(N_("monitor: --decoded draws a table for people and does not go with --json; "
                     "the JSON lines carry the same as fix and sky events"));
        JsonOut().Write(EventJson(ResultEvent{code}));
        return code;
    }
    // The table takes stdout's place on a terminal; elsewhere stdout keeps the records.
    if (command.decodedTable && ::isatty(STDOUT_FILENO) != 1) command.decodedTable = false;
    command.task.alive = opt.verify     ? AliveMode::Require
                         : opt.noVerify ? AliveMode::Skip
                                        : AliveMode::Check;
    // An empty name is a mistake (an unset variable), never a way to turn the log off.
    if (logOption->count() > 0 && logPath.empty()) {
        const int code = Usage(N_("--log: give a file name, as --log service.log"));
        if (opt.json) JsonOut().Write(EventJson(ResultEvent{code}));
        return code;
    }

    std::optional<JsonOut> json;
    if (opt.json) json.emplace();
    std::unique_ptr<View> view;
    if (json) {
        view = std::make_unique<JsonView>(*json);
    } else {
        view = std::make_unique<ConsoleView>(command.showsRecords && !command.decodedTable);
    }
    const std::string portText = portTexts.empty() ? std::string() : portTexts.front();
    const bool severalPorts =
        portTexts.size() > 1 || portText.find_first_of(",-") != std::string::npos;
    Outcome outcome;
    if (command.runAlone) {
        outcome.exitCode = command.runAlone(signals, json ? &*json : nullptr);
    } else if (severalPorts || !logPath.empty()) {
        outcome = Batch(signals, portTexts, *baudOption, baudText, logPath,
                        app.get_subcommands().front()->get_name(), command, opt,
                        json ? &*json : nullptr, *view);
    } else if (const std::string error =
                   CheckOptions(!portTexts.empty(), portText, *baudOption, baudText, command, opt);
               !error.empty()) {
        outcome.exitCode = Usage(error);
    } else {
        Confirmation prompt(*view, opt.yes);
        outcome =
            RunOne(signals, command.task,
                   SessionOptions{opt.port, opt.baud, command.showsRecords, true}, *view, prompt);
    }
    view->Show(ResultEvent{
        outcome.signal != 0 ? SignalExitStatus(outcome.signal) : outcome.exitCode, outcome.signal});
    // Ended by a signal with the receiver as it was: end as the signal would have, now that the
    // port is closed, so a calling shell sees it.
    if (outcome.signal != 0) SignalWatch::EndAs(outcome.signal);
    return outcome.exitCode;
}
