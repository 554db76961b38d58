// wren-cli monitor: connects and prints every record the receiver sends, until a signal, the
// time given, a closed stdout or the device going away.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "app/dialog.h"
#include "app/window_model.h"
#include "cli/command.h"
#include "cli/messages.h"
#include "cli/view.h"
#include "cli/waker.h"

namespace wren {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxSeconds = 365.0 * 24 * 3600;     // --seconds: a year at most
constexpr auto kQuietHint = std::chrono::seconds(5);  // "nothing received" after this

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

Outcome Monitor(Session& s, std::optional<double> seconds) {
    const CSerialPort& port = s.dlg.Port();
    const std::string& name = s.dlg.ConnectedPortName();
    s.view.Error("wren-cli: listening on " + name + " at " + std::to_string(port.BaudRate()) +
                 " baud; Ctrl-C ends.");
    const auto start = Clock::now();
    std::optional<Clock::time_point> end;
    if (seconds) {
        end = start +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    }
    std::optional<Clock::time_point> hintAt = start + kQuietHint;
    for (;;) {
        if (s.stopSignal.load() != 0 || s.view.OutputLost()) return {};
        if (s.dlg.DeviceGone()) {
            s.view.Error("wren-cli: " + DeviceGoneText(name) +
                         ". Plug it in again and run wren-cli again.");
            return {kExitFailed, 0};
        }
        const auto now = Clock::now();
        if (end && now >= *end) return {};
        if (hintAt && now >= *hintAt) {
            if (s.model.GetListCount() == 0) {
                // Bytes without one whole record are what a line at the wrong rate gives.
                s.view.Error(NothingArrived(name, port,
                                            port.BytesReceived() == 0
                                                ? "nothing received in 5 s"
                                                : "only unreadable bytes in 5 s"));
            }
            hintAt.reset();
        }
        std::optional<Clock::time_point> until = end;
        if (hintAt && (!until || *hintAt < *until)) until = hintAt;
        s.waker.WaitUntil(until);
    }
}

}  // namespace

void AddMonitorCommand(CLI::App& app, Command& chosen) {
    struct Options {
        std::string secondsText;
        CLI::Option* secondsGiven = nullptr;
        std::optional<double> seconds;
    };
    auto o = std::make_shared<Options>();
    auto* command =
        app.add_subcommand("monitor", "connect and print every record the receiver sends");
    o->secondsGiven = command
                          ->add_option("--seconds", o->secondsText,
                                       "stop after this many seconds (default: until Ctrl-C)")
                          ->type_name("S");
    command->callback([&chosen, o] {
        chosen.showsRecords = true;
        chosen.check = [o]() -> std::string {
            if (o->secondsGiven->count() == 0 || (o->seconds = ParseSeconds(o->secondsText))) {
                return {};
            }
            return "--seconds " + o->secondsText +
                   ": give a number of seconds above 0 and at most " +
                   std::to_string(static_cast<long long>(kMaxSeconds)) + " (a year)";
        };
        chosen.run = [o](Session& s) { return Monitor(s, o->seconds); };
    });
}

}  // namespace wren
