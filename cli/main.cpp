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
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "app/dialog.h"
#include "app/open_error.h"
#include "app/signal_watch.h"
#include "app/window_model.h"
#include "cli/aiding_commands.h"
#include "cli/auto_command.h"
#include "cli/console_view.h"
#include "cli/messages.h"
#include "cli/ports_command.h"
#include "cli/prompt.h"
#include "receiver/rates.h"
#include "receiver/status_codes.h"
#include "resources/loader_images.h"
#include "resources/version.h"
#include "serial/com_ports.h"
#include "serial/serial_port.h"

namespace {

using namespace wren;
using Clock = std::chrono::steady_clock;

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2, kPortNotOpened = 3 };

constexpr double kMaxSeconds = 365.0 * 24 * 3600;     // --seconds: a year at most
constexpr auto kQuietHint = std::chrono::seconds(5);  // monitor: "nothing received" after this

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

// A finite number of seconds above 0 and at most a year, or nullopt.
std::optional<double> ParseSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0 || value > kMaxSeconds)
        return std::nullopt;
    return value;
}

// Wakes the main thread's wait from the threads that end a run: the signal watcher, the reader
// (device gone) and the view (output gone).
class Waker {
public:
    void Wake() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_woken = true;
        }
        m_cv.notify_all();
    }
    // Until woken or the time (none: no limit); the wake-up is used up.
    void WaitUntil(std::optional<Clock::time_point> until) {
        std::unique_lock<std::mutex> g(m_lock);
        if (until) {
            m_cv.wait_until(g, *until, [this] { return m_woken; });
        } else {
            m_cv.wait(g, [this] { return m_woken; });
        }
        m_woken = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_woken = false;
};

// What main learns from the receiver's events beside the dialog: the byte count of each transfer
// stage as it starts (for the progress bar) and the device going away.
class EventWatch {
public:
    EventWatch(ConsoleView& view, Waker& waker) : m_view(view), m_waker(waker) {}
    void SetDialog(const CwrenDlg* dlg) { m_dlg = dlg; }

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

// Stops the signal thread before what its handler uses is destroyed.
struct StopWatching {
    SignalWatch& signals;
    ~StopWatching() { signals.Stop(); }
};

struct Options {
    int port = 0;
    int baud = 0;
    bool yes = false;
    bool monitor = false;
    bool firmware = false;
    const AidingCommands* aiding = nullptr;   // set when an assisted-GPS command was given
    const AutoCommand* autoDetect = nullptr;  // set for auto
    std::optional<double> seconds;
};

struct Outcome {
    int exitCode = kOk;
    int signal = 0;  // the signal that ended the run before anything was sent, or 0
};

Outcome Monitor(CwrenDlg& dlg, WindowModel& model, ConsoleView& view, Waker& waker,
                const std::atomic<int>& stopSignal, std::optional<double> seconds) {
    const CSerialPort& port = dlg.Port();
    const std::string& name = dlg.ConnectedPortName();
    view.Error("wren-cli: listening on " + name + " at " + std::to_string(port.BaudRate()) +
               " baud; Ctrl-C ends.");
    const auto start = Clock::now();
    std::optional<Clock::time_point> end;
    if (seconds) {
        end = start +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    }
    std::optional<Clock::time_point> hintAt = start + kQuietHint;
    for (;;) {
        if (stopSignal.load() != 0 || view.OutputLost()) return {};
        if (dlg.DeviceGone()) {
            view.Error("wren-cli: " + DeviceGoneText(name) +
                       ". Plug it in again and run wren-cli again.");
            return {kFailed, 0};
        }
        const auto now = Clock::now();
        if (end && now >= *end) return {};
        if (hintAt && now >= *hintAt) {
            if (model.GetListCount() == 0) {
                // Bytes without one whole record are what a line at the wrong rate gives.
                view.Error(NothingArrived(name, port,
                                          port.BytesReceived() == 0
                                              ? "nothing received in 5 s"
                                              : "only unreadable bytes in 5 s"));
            }
            hintAt.reset();
        }
        std::optional<Clock::time_point> until = end;
        if (hintAt && (!until || *hintAt < *until)) until = hintAt;
        waker.WaitUntil(until);
    }
}

Outcome Firmware(CwrenDlg& dlg, WindowModel& model, ConsoleView& view,
                 const std::atomic<int>& stopSignal, const bool& confirmed) {
    const uint64_t heardBefore = dlg.Port().BytesReceived();
    dlg.OnFirmwareClicked();
    if (!confirmed) {
        if (int sig = stopSignal.load()) {
            view.Error("wren-cli: stopped by " + SignalName(sig) +
                       "; nothing was sent to the receiver.");
            return {kFailed, sig};
        }
        view.Error("wren-cli: cancelled; nothing was sent to the receiver.");
        return {kFailed, 0};
    }
    dlg.WaitForTask();
    if (const int error = dlg.TaskStartError()) {
        view.Error("wren-cli: " + TaskStartFailedText(error) +
                   " Nothing was sent to the receiver.");
        return {kFailed, 0};
    }
    const int code = dlg.LastFirmwareCode();
    if (code == kFirmwareDone) return {};
    if (code == 0) {  // the task ended before it sent anything
        const std::string problem = ImageProblem(dlg.ImageChecked());
        if (!problem.empty()) {
            view.Error("wren-cli: " + problem + " Nothing was sent to the receiver.");
            return {kFailed, 0};
        }
        const int sig = stopSignal.load();
        view.Error("wren-cli: stopped" + (sig ? " by " + SignalName(sig) : std::string()) +
                   "; nothing was sent to the receiver.");
        return {kFailed, sig};
    }

    const CSerialPort& port = dlg.Port();
    if (port.IsGone() || !port.IsOpen()) {
        view.Error("wren-cli: " + DeviceGoneText(dlg.ConnectedPortName()) + ".");
    } else if (port.BytesReceived() == heardBefore) {
        view.Error(NothingArrived(dlg.ConnectedPortName(), port, "no reply at all"));
    }
    const std::string status = model.Text(IDC_STATUS);
    view.Error("wren-cli: the firmware update did not complete (last status: " +
               (status.empty() ? std::string("none") : status) +
               "). Check the connection and run it again before powering the receiver off.");
    return {kFailed, 0};
}

// Why a signal is refused now: the receiver is being written, and by what.
std::string RefusedText(const Options& opt, int sig) {
    const std::string refused = "wren-cli: " + SignalName(sig) + " refused: ";
    if (opt.firmware) {
        return refused + "the firmware update cannot be stopped safely; wait for it to end.";
    }
    const char* what = opt.aiding && opt.aiding->romAgps->parsed()
                           ? "the PC time and the ephemeris records"
                           : "a rate change or the ephemeris upload";
    return refused + "the receiver is being written (" + what +
           ") and cannot be stopped safely; it ends on its own within its time limits.";
}

Outcome Run(SignalWatch& signals, const Options& opt) {
    WindowModel model;
    ConsoleView view(model, opt.monitor);
    Waker waker;
    EventWatch events(view, waker);
    view.SetOutputLostHandler([&] { waker.Wake(); });
    const bool interactive = ::isatty(STDIN_FILENO) == 1;
    bool confirmed = false;
    WakeFd promptWake;
    model.SetMessageHandler([&](const std::string& text, MessageButtons buttons) {
        view.Error(text);
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (opt.yes) {
            confirmed = true;
        } else if (interactive) {
            std::fprintf(stderr, "Continue? [y/N] ");
            std::fflush(stderr);
            const auto answer = ReadAnswer(STDIN_FILENO, promptWake);
            confirmed = answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
            if (!answer) std::fputc('\n', stderr);
        } else {
            view.Error("wren-cli: no terminal to confirm on; pass --yes to go ahead.");
        }
        return confirmed ? MessageResult::Ok : MessageResult::Cancel;
    });

    CwrenDlg dlg(model);
    dlg.OnInitDialog();
    // Only monitor prints what the receiver sends; the other commands go straight to their task,
    // which then need not wait for a reader to stop, at its start or at the close.
    dlg.SetReaderWanted(opt.monitor);
    events.SetDialog(&dlg);
    // After the dialog's own handlers, so the status line is printed before a stage starts.
    dlg.Receiver().BinaryMsgEvent.AddHandler(&events, &EventWatch::OnFirmwareCode);
    dlg.Receiver().PortGoneEvent.AddHandler(&events, &EventWatch::OnPortGone);
    if (opt.port != 0) model.SelectComboIndex(IDC_PORT, opt.port - 1);
    if (opt.baud != 0) dlg.SelectComboEntry(std::to_string(opt.baud), IDC_BAUD);

    std::atomic<int> stopSignal{0};
    signals.Start([&](int sig) {
        if (opt.aiding && opt.aiding->status->parsed()) {
            view.Error("wren-cli: stopped by " + SignalName(sig) +
                       "; the status query changes nothing on the receiver.");
            SignalWatch::EndAs(sig);
        }
        // The signal is recorded before the stop takes effect: a search ends at once, and the
        // run it ends must find why.
        if (!dlg.RequestStop([&] { stopSignal.store(sig); })) {
            view.Error(RefusedText(opt, sig));
            return;
        }
        promptWake.Signal();
        waker.Wake();
    });
    StopWatching stopWatching{signals};

    // The commands that use the FTP settings say why a settings file was not read.
    if ((opt.aiding && !opt.aiding->status->parsed()) || opt.autoDetect) {
        for (const std::string& note : FtpSettingsNotes(dlg.Receiver())) view.Error(note);
    }
    if (opt.autoDetect) {
        const int code = RunAutoCommand(*opt.autoDetect, dlg, view, stopSignal);
        dlg.OnCloseClicked();
        // A stop granted during the found receiver's download ends the run as that signal too;
        // one granted once its ephemeris was sent changed nothing.
        const bool updated = code == kOk && dlg.LastAgpsCode() == kSetEphemerisDone;
        return {code, updated ? 0 : stopSignal.load()};
    }
    dlg.OnConnectClicked();
    if (!dlg.Port().IsOpen()) {
        view.Error("wren-cli: " + DescribeOpenFailure(dlg.Port()));
        return {kPortNotOpened, 0};
    }
    Outcome outcome;
    if (opt.monitor) {
        outcome = Monitor(dlg, model, view, waker, stopSignal, opt.seconds);
    } else if (opt.firmware) {
        outcome = Firmware(dlg, model, view, stopSignal, confirmed);
    } else if (opt.aiding) {
        const int code = RunAidingCommand(*opt.aiding, dlg, view, stopSignal);
        outcome = {code, code == kOk ? 0 : stopSignal.load()};
    }
    dlg.OnCloseClicked();
    return outcome;
}

int Usage(const std::string& text) {
    std::fprintf(stderr, "wren-cli: %s\n", text.c_str());
    return kUsage;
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
    std::string portText, baudText, secondsText;
    Options opt;
    auto* portOption = app.add_option("--port", portText,
                                      "COM number to use, as COM7 or 7 (default: the saved one)");
    auto* baudOption = app.add_option("--baud", baudText,
                                      "rate: " + DialogRatesText() + " (default: the saved one)");
    app.add_flag("--yes", opt.yes, "answer OK to the firmware warning");
    const PortsCommand ports = AddPortsCommand(app);
    auto* monitor =
        app.add_subcommand("monitor", "connect and print every record the receiver sends");
    auto* secondsOption = monitor->add_option(
        "--seconds", secondsText, "stop after this many seconds (default: until Ctrl-C)");
    auto* firmware =
        app.add_subcommand("firmware", "replace the receiver's firmware with ./prom.bin");
    const AidingCommands aiding = AddAidingCommands(app);
    const AutoCommand autoCommand = AddAutoCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? kOk : kUsage;
    }

    if (ports.Parsed()) return RunPortsCommand(ports, signals);

    if (portOption->count() > 0 && (opt.port = ParsePort(portText)) == 0) {
        return Usage("--port " + portText + ": give a COM number from 1 to " +
                     std::to_string(kMaxComNumber) + ", as COM7 or 7");
    }
    if (baudOption->count() > 0 && (opt.baud = ParseBaud(baudText)) == 0) {
        return Usage("--baud " + baudText + ": pick one of " + DialogRatesText());
    }
    if (secondsOption->count() > 0 && !(opt.seconds = ParseSeconds(secondsText))) {
        return Usage("--seconds " + secondsText +
                     ": give a number of seconds above 0 and at most " +
                     std::to_string(static_cast<long long>(kMaxSeconds)) + " (a year)");
    }
    opt.monitor = monitor->parsed();
    opt.firmware = firmware->parsed();
    if (aiding.Parsed()) opt.aiding = &aiding;
    if (autoCommand.Parsed()) {
        if (portOption->count() > 0 || baudOption->count() > 0) {
            return Usage("auto searches every port at every rate; leave out --port and --baud");
        }
        opt.autoDetect = &autoCommand;
    }

    const Outcome outcome = Run(signals, opt);
    // Ended by a signal with the receiver as it was: end as the signal would have, now that the
    // port is closed, so a calling shell sees it.
    if (outcome.signal != 0) SignalWatch::EndAs(outcome.signal);
    return outcome.exitCode;
}
