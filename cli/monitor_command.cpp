// wren-cli monitor: connects and prints every record the receiver sends, until a signal, the
// time given, a closed stdout or the device going away.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialog.h"
#include "app/window_model.h"
#include "cli/command.h"
#include "cli/decoded_table.h"
#include "i18n/words.h"
#include "session/messages.h"
#include "session/view.h"
#include "session/waker.h"

namespace wren {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMaxSeconds = 365.0 * 24 * 3600;     // --seconds: a year at most
constexpr auto kQuietHint = std::chrono::seconds(5);  // "nothing received" after this
constexpr auto kTablePace = std::chrono::seconds(1);  // the receiver's epoch, at most

// A finite number of seconds above 0 and at most a year, or nullopt.
std::optional<double> ParseSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale value would refuse a good
    // number.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The end check refuses "10s". strtod also reads "nan", which would slip through both range
    // comparisons, hence isfinite.
    if (errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0 || value > kMaxSeconds)
        return std::nullopt;
    return value;
}

// The decoded table, drawn over the one drawn before (lines: its height) on stdout.
void DrawTable(Session& s, int* lines) {
    winsize size{};
    const int rows =
        ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 ? size.ws_row : 24;
    // One row stays free because each line ends in a newline: 24 table lines on 24 rows would
    // scroll the first out of the cursor's reach, so 23 is the limit there.
    const std::vector<std::string> table =
        DecodedTable(s.dlg.Receiver().Snapshot(), s.dlg.ConnectedPortName(), std::max(rows - 1, 5));
    std::string text;
    // Moves the cursor up to the first line of the last table; skipped on the first draw, when
    // there is none. The clear that follows keeps a shorter table from leaving old rows below it.
    if (*lines > 0) text = "\033[" + std::to_string(*lines) + "F";
    text += "\033[J";
    for (const std::string& line : table) text += line + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    *lines = static_cast<int>(table.size());
}

// Does not print the records itself: each pass checks for a reason to end, gives the hint or
// redraws the table when due, then sleeps until the nearest of those times.
Outcome Monitor(Session& s, std::optional<double> seconds, bool table) {
    const CSerialPort& port = s.dlg.Port();
    const std::string& name = s.dlg.ConnectedPortName();
    s.view.Error(
        Words("wren-cli: listening on {} at {} baud; Ctrl-C ends.", name, port.BaudRate()));
    const auto start = Clock::now();
    std::optional<Clock::time_point> end;
    if (seconds) {
        end = start +
              std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds));
    }
    std::optional<Clock::time_point> hintAt = start + kQuietHint;
    int tableLines = 0;
    Clock::time_point nextTable = start;
    for (;;) {
        if (s.stopSignal.load() != 0 || s.view.OutputLost()) return {};
        if (s.dlg.DeviceGone()) {
            s.view.Error(Words("wren-cli: {}. Plug it in again and run wren-cli again.",
                               DeviceGoneText(name)));
            return {kExitFailed, 0};
        }
        const auto now = Clock::now();
        // Tested before the hint, so with --seconds 5, where both fall due together, the run ends
        // without it.
        if (end && now >= *end) return {};
        if (hintAt && now >= *hintAt) {
            if (s.model.GetListCount() == 0) {
                // Bytes without one whole record are what a line at the wrong rate gives.
                s.view.Error(NothingArrived(name, port,
                                            port.BytesReceived() == 0
                                                ? N_("nothing received in 5 s")
                                                : N_("only unreadable bytes in 5 s")));
            }
            // Given or not, the hint is considered once. Left set, its past time would remain the
            // nearest deadline and the wait below would no longer pace the loop.
            hintAt.reset();
        }
        if (table && now >= nextTable) {
            DrawTable(s, &tableLines);
            // Counted from this pass, not from the last due time, so a late pass is not followed
            // by a burst of redraws.
            nextTable = now + kTablePace;
        }
        // The earliest pending time wins: two seconds into --seconds 60 with a table, the
        // candidates are 60, 5 and 3, so it waits until 3. With none pending, until stays empty.
        std::optional<Clock::time_point> until = end;
        if (hintAt && (!until || *hintAt < *until)) until = hintAt;
        if (table && (!until || nextTable < *until)) until = nextTable;
        s.waker.WaitUntil(until);
    }
}

}  // namespace

void AddMonitorCommand(CLI::App& app, Command& chosen) {
    struct Options {
        std::string secondsText;
        CLI::Option* secondsGiven = nullptr;
        std::optional<double> seconds;
        bool decoded = false;
    };
    // Shared, since the parser and the lambdas use these fields after this function has returned.
    auto o = std::make_shared<Options>();
    auto* command =
        app.add_subcommand("monitor", N_("connect and print every record the receiver sends"));
    o->secondsGiven = command
                          ->add_option("--seconds", o->secondsText,
                                       N_("stop after this many seconds (default: until Ctrl-C)"))
                          ->type_name("S");
    command->add_flag("--decoded", o->decoded,
                      N_("on a terminal, show the decoded state (fix, position, DOPs, "
                         "satellites) redrawn in place instead of the records"));
    command->callback([&chosen, o] {
        chosen.task = TaskOf(TaskId::Monitor);
        chosen.showsRecords = true;
        chosen.decodedTable = o->decoded;
        chosen.check = [o]() -> std::string {
            // Tests whether the option was given, not whether its text is empty, so --seconds ""
            // is refused instead of running without a limit. The assignment also stores the parsed
            // value for the run.
            if (o->secondsGiven->count() == 0 || (o->seconds = ParseSeconds(o->secondsText))) {
                return {};
            }
            return "--seconds " + o->secondsText +
                   ": give a number of seconds above 0 and at most " +
                   std::to_string(static_cast<long long>(kMaxSeconds)) + " (a year)";
        };
        // Reads chosen.decodedTable when the task runs, not o->decoded, because main clears it
        // after parsing if stdout is not a terminal. chosen is held by reference and must outlive
        // the task.
        chosen.task.run = [o, &chosen](Session& s) {
            return Monitor(s, o->seconds, chosen.decodedTable);
        };
    });
}

}  // namespace wren
