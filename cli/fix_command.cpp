// wren-cli fix: connects, waits for the receiver's first fix and prints it with the time to first
// fix from the connect. Exit 0 with a fix, 1 without one in time (saying what was seen), 3 when
// the port does not open. It only listens: nothing is sent to the receiver.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/dialog.h"
#include "cli/command.h"
#include "cli/console_view.h"
#include "i18n/words.h"
#include "receiver/first_fix.h"
#include "receiver/nmea_state.h"
#include "session/decoded.h"
#include "session/messages.h"
#include "session/view.h"

namespace wren {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kDefaultTimeout = 120;
constexpr double kMaxTimeout = 24 * 3600;                // --timeout: a day at most
constexpr auto kSlice = std::chrono::milliseconds(250);  // the live line's pace
// The rest of the fix's epoch and the next whole one: a second each at most.
constexpr auto kEpochRest = std::chrono::milliseconds(2200);

std::optional<double> ParseTimeout(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(value) || value <= 0 ||
        value > kMaxTimeout)
        return std::nullopt;
    return value;
}

std::string Coordinate(double value, char positive, char negative) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5f %c", std::fabs(value), value < 0 ? negative : positive);
    return text;
}

// "3D fix at 48.11730 N, 11.51667 E, 545.4 m; 8 satellites used, 12 in view; HDOP 0.9"
std::string FixText(const ReceiverState& s) {
    std::string text = s.fixMode == FixMode::TwoD     ? "2D fix"
                       : s.fixMode == FixMode::ThreeD ? "3D fix"
                                                      : "fix";
    if (s.latitude && s.longitude) {
        text +=
            " at " + Coordinate(*s.latitude, 'N', 'S') + ", " + Coordinate(*s.longitude, 'E', 'W');
        if (s.altitude) {
            char alt[32];
            std::snprintf(alt, sizeof alt, ", %.1f m", *s.altitude);
            text += alt;
        }
    }
    const int used = s.satellitesUsed ? *s.satellitesUsed : UsedCount(s);
    text += "; " + std::to_string(used) + " satellites used, " + std::to_string(s.satelliteCount) +
            " in view";
    if (s.hdop) {
        char hdop[32];
        std::snprintf(hdop, sizeof hdop, "; HDOP %.1f", *s.hdop);
        text += hdop;
    }
    return text;
}

// "waiting for a fix: 9 satellites in view, 4 used, best SNR 41 dB-Hz, 12 s"
std::string LiveText(const ReceiverState& s, double elapsed) {
    int best = -1;
    for (const SatelliteInView& sat : s.Satellites()) {
        if (sat.snr && *sat.snr > best) best = *sat.snr;
    }
    char text[160];
    std::snprintf(
        text, sizeof text, "waiting for a fix: %d satellites in view, %d used, %s, %.0f s",
        s.satelliteCount, UsedCount(s),
        best < 0 ? "no signal" : ("best SNR " + std::to_string(best) + " dB-Hz").c_str(), elapsed);
    return text;
}

Outcome Fix(Session& s, double timeoutSeconds) {
    CSerialPort& port = s.dlg.Port();
    const std::string& name = s.dlg.ConnectedPortName();
    // A live line only for a person at a terminal with one port: not in JSON, nor on a board.
    const bool live = ::isatty(STDOUT_FILENO) == 1 && s.view.IsConsole();
    auto decoder = std::make_unique<CNmeaDecoder>();  // some 60 KB: not on the stack
    CFirstFixClock clock;
    const auto start = Clock::now();
    clock.Start(FixStart::Connect, start);
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(timeoutSeconds));
    uint64_t sentences = 0;
    int seenInView = 0;
    uint8_t record[kRecordSize];
    port.Purge();
    auto nextDraw = start;
    // Once the fix came, its epoch is read to the end and the next one whole, so that what is
    // printed has the mode, the DOPs and the satellites, whichever sentence brought the fix.
    std::optional<Clock::time_point> epochEnd;
    std::optional<TimeOfDay> fixTime;
    int epochsSeen = 0;
    for (;;) {
        if (const int sig = s.stopSignal.load()) return {kExitFailed, sig};
        const auto now = Clock::now();
        if (now >= (epochEnd ? *epochEnd : end)) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            (epochEnd ? *epochEnd : end) - now);
        std::memset(record, 0, sizeof record);
        const int last =
            port.ReadLine(record, sizeof record, Deadline::After(std::min(left, kSlice)));
        if (last > 0) {
            const FeedResult fed = decoder->Feed(std::string_view(
                reinterpret_cast<const char*>(record), static_cast<size_t>(last + 1)));
            if (fed.use != SentenceUse::Rejected) ++sentences;
            if (fed.use == SentenceUse::Decoded && decoder->State().fixValid && !epochEnd) {
                clock.OnValidFix(Clock::now());
                epochEnd = Clock::now() + kEpochRest;
                fixTime = decoder->State().time;
                continue;
            }
            if (epochEnd && decoder->State().time != fixTime) {
                // The fix may have come at an epoch's last sentence: the next is read whole.
                if (++epochsSeen == 2) break;
                fixTime = decoder->State().time;
            }
        } else if (port.IsGone()) {
            if (live) std::fputs("\r\033[K", stdout);
            s.view.Error(Words("wren-cli: {}. Plug it in again and run wren-cli again.",
                               DeviceGoneText(name)));
            return {kExitFailed, 0};
        }
        const ReceiverState& state = decoder->State();
        seenInView = std::max(seenInView, state.satelliteCount);
        if (live && !epochEnd && Clock::now() >= nextDraw) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("\r\033[K%s", LiveText(state, elapsed).c_str());
            std::fflush(stdout);
            nextDraw = Clock::now() + kSlice;
        }
    }
    if (live) {
        std::fputs("\r\033[K", stdout);
        std::fflush(stdout);
    }
    const ReceiverState& state = decoder->State();
    if (!clock.Seconds()) {
        const long long limit = std::llround(timeoutSeconds);
        if (sentences == 0) {
            s.view.Error(NothingArrived(
                name, port,
                (port.BytesReceived() == 0 ? Words("no fix within {} s: nothing received", limit)
                                           : Words("no fix within {} s: no whole sentence", limit))
                    .c_str()));
        } else if (seenInView == 0) {
            s.view.Error(
                Words("wren-cli: no fix within {} s from {}: its sentences name no satellite in "
                      "view. Take it where it sees the open sky, or give it aiding (agps, "
                      "rom-agps).",
                      limit, name));
        } else {
            s.view.Error(
                Words("wren-cli: no fix within {} s from {}: {} satellites in view but no fix. "
                      "Give it more time (--timeout) or the open sky, or give it aiding (agps, "
                      "rom-agps).",
                      limit, name, seenInView));
        }
        return {kExitFailed, 0};
    }
    const double ttff = *clock.Seconds();
    s.view.Show(FixEvent{FixRecordOf(state), ttff, FixStartText(FixStart::Connect)});
    // A port's lines on a board of several carry its name already.
    const std::string who = s.view.NamesPort() ? "" : name + ": ";
    s.view.Print(who + FixText(state));
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", ttff);
    s.view.Print(s.view.NamesPort() ? Words("first fix {} s after the connect", seconds)
                                    : Words("{}: first fix {} s after the connect", name, seconds));
    return {};
}

}  // namespace

void AddFixCommand(CLI::App& app, Command& chosen) {
    struct Options {
        std::string timeoutText;
        double timeout = kDefaultTimeout;
    };
    auto o = std::make_shared<Options>();
    auto* command = app.add_subcommand(
        "fix", N_("connect, wait for the receiver's first fix and print it with the time it took"));
    command
        ->add_option("--timeout", o->timeoutText,
                     N_("give up after this many seconds (default 120)"))
        ->type_name("S");
    command->callback([&chosen, o] {
        chosen.task = TaskOf(TaskId::Fix);
        chosen.check = [o]() -> std::string {
            if (o->timeoutText.empty()) return {};
            if (auto value = ParseTimeout(o->timeoutText)) {
                o->timeout = *value;
                return {};
            }
            return "--timeout " + o->timeoutText +
                   ": give a number of seconds above 0 and at most 86400 (a day)";
        };
        chosen.task.run = [o](Session& s) { return Fix(s, o->timeout); };
    });
}

}  // namespace wren
