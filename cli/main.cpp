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
#include <string>

#include "app/dialog.h"
#include "app/signal_watch.h"
#include "app/window_model.h"
#include "cli/aiding_commands.h"
#include "cli/command.h"
#include "cli/console_view.h"
#include "cli/messages.h"
#include "cli/open_error.h"
#include "cli/prompt.h"
#include "cli/waker.h"
#include "receiver/rates.h"
#include "receiver/status_codes.h"
#include "resources/loader_images.h"
#include "resources/version.h"
#include "serial/com_ports.h"
#include "serial/serial_port.h"

namespace {

using namespace wren;

// The options before the command, which every command that connects shares.
struct GlobalOptions {
    int port = 0;  // 0: the saved one
    int baud = 0;
    bool yes = false;
};

int ParsePort(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 3 &&
        (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0)) {
        digits = digits.substr(3);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 3) {
        return 0;
    }
    int n = std::stoi(digits);
    return (n >= 1 && n <= kMaxComNumber) ? n : 0;
}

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

// What main learns from the receiver's events beside the dialog: the byte count of each transfer
// stage as it starts (for the progress bar) and the device going away.
class EventWatch {
public:
    EventWatch(ConsoleView& view, Waker& waker) : m_view(view), m_waker(waker) {}

    // After the dialog's own handlers, so the status line is printed before a stage starts.
    void Attach(CwrenDlg& dlg) {
        m_dlg = &dlg;
        dlg.Receiver().BinaryMsgEvent.AddHandler(this, &EventWatch::OnFirmwareCode);
        dlg.Receiver().PortGoneEvent.AddHandler(this, &EventWatch::OnPortGone);
    }
    void OnFirmwareCode(int code) {
        if (long long bytes = StageBytes(code)) m_view.StartStage(bytes);
    }
    void OnPortGone(int) { m_waker.Wake(); }

private:
    long long StageBytes(int code) const {
        switch (code) {
            case kStartSrec:
                return static_cast<long long>(SrecLoaderImage().size);
            case kStartPreLoader:
                return static_cast<long long>(PreLoaderImage().size);
            case kStartFirmware:  // on the task thread, which checked the image before
                return m_dlg ? m_dlg->ImageChecked().size : 0;
            default:
                return 0;
        }
    }

    ConsoleView& m_view;
    Waker& m_waker;
    const CwrenDlg* m_dlg = nullptr;
};

// The prompt policy: the dialog's message boxes are printed on stderr; one that asks (the
// firmware warning) is answered by --yes, else by y on a terminal, else Cancel.
class Confirmation {
public:
    Confirmation(ConsoleView& view, bool yes)
        : m_view(view), m_yes(yes), m_interactive(::isatty(STDIN_FILENO) == 1) {}

    MessageResult Answer(const std::string& text, MessageButtons buttons) {
        m_view.Error(text);
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (m_yes) {
            m_confirmed = true;
        } else if (m_interactive) {
            std::fprintf(stderr, "Continue? [y/N] ");
            std::fflush(stderr);
            const auto answer = ReadAnswer(STDIN_FILENO, m_wake);
            m_confirmed = answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
            if (!answer) std::fputc('\n', stderr);
        } else {
            m_view.Error("wren-cli: no terminal to confirm on; pass --yes to go ahead.");
        }
        return m_confirmed ? MessageResult::Ok : MessageResult::Cancel;
    }
    // Ends a question waiting for its answer, unanswered.
    void Interrupt() { m_wake.Signal(); }
    const bool& Confirmed() const { return m_confirmed; }

private:
    ConsoleView& m_view;
    const bool m_yes;
    const bool m_interactive;
    bool m_confirmed = false;
    WakeFd m_wake;
};

// The signal policy while a command runs: a command that changes nothing on the receiver ends at
// once; any other is asked to stop, which is refused while the receiver is being written.
void TakeSignals(SignalWatch& signals, const Command& command, CwrenDlg& dlg, ConsoleView& view,
                 std::atomic<int>& stopSignal, Confirmation& prompt, Waker& waker) {
    signals.Start([&](int sig) {
        if (!command.endsAtOnce.empty()) {
            view.Error("wren-cli: stopped by " + SignalName(sig) + "; " + command.endsAtOnce);
            SignalWatch::EndAs(sig);
        }
        if (!dlg.RequestStop()) {
            view.Error("wren-cli: " + SignalName(sig) + " refused: " + command.refusal);
            return;
        }
        stopSignal.store(sig);
        prompt.Interrupt();
        waker.Wake();
    });
}

// Stops the signal thread before what its handler uses is destroyed.
struct StopWatching {
    SignalWatch& signals;
    ~StopWatching() { signals.Stop(); }
};

// Connects (unless the command finds its own port), runs the command and closes the port.
Outcome Dispatch(const Command& command, Session& s) {
    // The commands that use the FTP settings say why a settings file was not read.
    if (command.notesFtpSettings) {
        for (const std::string& note : FtpSettingsNotes(s.dlg.Receiver())) s.view.Error(note);
    }
    if (command.connects) {
        s.dlg.OnConnectClicked();
        if (!s.dlg.Port().IsOpen()) {
            s.view.Error("wren-cli: " + DescribeOpenFailure(s.dlg.Port()));
            return {kExitPortNotOpened, 0};
        }
    }
    const Outcome outcome = command.run(s);
    s.dlg.OnCloseClicked();
    return outcome;
}

Outcome Run(SignalWatch& signals, const GlobalOptions& opt, const Command& command) {
    WindowModel model;
    ConsoleView view(model, command.showsRecords);
    Waker waker;
    EventWatch events(view, waker);
    view.SetOutputLostHandler([&] { waker.Wake(); });
    Confirmation prompt(view, opt.yes);
    model.SetMessageHandler([&](const std::string& text, MessageButtons buttons) {
        return prompt.Answer(text, buttons);
    });

    CwrenDlg dlg(model);
    dlg.OnInitDialog();
    events.Attach(dlg);
    if (opt.port != 0) model.SelectComboIndex(IDC_PORT, opt.port - 1);
    if (opt.baud != 0) dlg.SelectComboEntry(std::to_string(opt.baud), IDC_BAUD);

    std::atomic<int> stopSignal{0};
    TakeSignals(signals, command, dlg, view, stopSignal, prompt, waker);
    StopWatching stopWatching{signals};
    Session session{dlg, model, view, waker, stopSignal, prompt.Confirmed()};
    return Dispatch(command, session);
}

int Usage(const std::string& text) {
    std::fprintf(stderr, "wren-cli: %s\n", text.c_str());
    return kExitUsage;
}

// The options as given, checked: a usage error's text, or empty.
std::string CheckOptions(const CLI::Option& portOption, const std::string& portText,
                         const CLI::Option& baudOption, const std::string& baudText,
                         const Command& command, GlobalOptions& opt) {
    if (portOption.count() > 0 && (opt.port = ParsePort(portText)) == 0) {
        return "--port " + portText + ": give a COM number from 1 to " +
               std::to_string(kMaxComNumber) + ", as COM7 or 7";
    }
    if (baudOption.count() > 0 && (opt.baud = ParseBaud(baudText)) == 0) {
        return "--baud " + baudText + ": pick one of " + DialogRatesText();
    }
    if (command.check) {
        if (std::string error = command.check(); !error.empty()) return error;
    }
    if (!command.refusesPortAndRate.empty() && (portOption.count() > 0 || baudOption.count() > 0))
        return command.refusesPortAndRate;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    SignalWatch signals;  // before any thread exists, so every thread inherits the mask
    // Until the dialog takes them over nothing is open and nothing sent: a signal ends the
    // program at once, even inside a read of FTP.ini that does not return.
    signals.Start([](int sig) { SignalWatch::EndAs(sig); });
    // A reader that went away (a closed pipe) must not end an update: writes fail, it goes on.
    ::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"wren-cli: service a GPS logger on a serial port"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("wren-cli ") + kWrenVersion);
    app.fallthrough();
    std::string portText, baudText;
    GlobalOptions opt;
    auto* portOption = app.add_option("--port", portText,
                                      "COM number to use, as COM7 or 7 (default: the saved one)");
    auto* baudOption = app.add_option("--baud", baudText,
                                      "rate: " + DialogRatesText() + " (default: the saved one)");
    app.add_flag("--yes", opt.yes, "answer OK to the firmware warning");
    Command command;
    AddPortsCommand(app, command);
    AddMonitorCommand(app, command);
    AddFirmwareCommand(app, command);
    AddAidingCommands(app, command);
    AddAutoCommand(app, command);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    if (command.runAlone) return command.runAlone(signals);
    const std::string error =
        CheckOptions(*portOption, portText, *baudOption, baudText, command, opt);
    if (!error.empty()) return Usage(error);

    const Outcome outcome = Run(signals, opt, command);
    // Ended by a signal with the receiver as it was: end as the signal would have, now that the
    // port is closed, so a calling shell sees it.
    if (outcome.signal != 0) SignalWatch::EndAs(outcome.signal);
    return outcome.exitCode;
}
