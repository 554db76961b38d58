#pragma once
// What wren-cli shows of a run, as events: the dialog's status line, progress bar, port and baud
// lists and message list (session/event_stream.h draws them from the window model), wren-cli's own
// messages, and the result. One stream of them feeds one view: the console view for people, or
// JSON lines (--json) for programs.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "receiver/nmea_state.h"

namespace wren {

// The status line changed, or a status code without a text of its own was raised.
struct StatusEvent {
    std::string text;          // empty: the code has no text, and the line kept what it showed
    int code = 0;              // the firmware or AGPS status code that set it; 0: the dialog's own
    long long stageBytes = 0;  // a transfer stage begins: how many bytes it sends
};

struct ProgressEvent {
    int percent = 0;
};

// The port the dialog is connected to: at the connect, and when Auto found a receiver.
struct PortEvent {
    int com = 0;
    std::string device;  // the device behind the number
};

// The rate the baud list shows changed while connected.
struct RateEvent {
    int baud = 0;
};

// A record the receiver sent, as one printable line (EscapeRecord).
struct RecordEvent {
    std::string text;
};

// A text for people: an error, a message box's text (stderr), or a line of wren-cli's own
// beside the status lines (note: stdout in the console view).
struct MessageEvent {
    std::string text;
    bool note = false;
};

// Proof of life after a write: whether the receiver was heard at the user's rate, and how soon.
struct AliveEvent {
    std::string port;       // "COM7 (/dev/ttyUSB0)", for the line people read
    std::string text;       // "the receiver is back: NMEA at 9600 baud 2.1 s after the update"
    bool verified = false;  // a whole sentence came at baud
    int baud = 0;
    double seconds = 0;  // to that sentence, or the time waited
    int limitSeconds = 0;
    int otherBaud = 0;  // not heard at baud but at this rate (0: at none)
    std::string after;  // "firmware update", "ephemeris upload", "rom aiding"
};

// The fix data of one epoch, as the receiver's sentences gave it; absent: not sent.
struct FixRecord {
    std::optional<int> mode;  // 1 no fix, 2 two-dimensional, 3 three-dimensional
    std::optional<int> quality;
    std::optional<UtcDate> date;
    std::optional<TimeOfDay> time;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> altitude;
    std::optional<double> speed;
    std::optional<double> course;
    std::optional<double> hdop;
    std::optional<double> pdop;
    std::optional<double> vdop;
    std::optional<int> used;

    bool operator==(const FixRecord&) const = default;
};

// An epoch whose fix data changed, with the time to first fix once it came.
struct FixEvent {
    FixRecord fix;
    std::optional<double> ttffSeconds;
    std::string since;  // "connect", "ephemeris upload", ...
};

// A whole GSV cycle: the satellites in view of every system, as the receiver last listed them.
struct SkyEvent {
    std::vector<SatelliteInView> satellites;
};

// The end of the run: the exit status the shell sees, and the signal it ends as (or 0).
struct ResultEvent {
    int exitCode = 0;
    int signal = 0;
};

using Event = std::variant<StatusEvent, ProgressEvent, PortEvent, RateEvent, RecordEvent,
                           MessageEvent, AliveEvent, FixEvent, SkyEvent, ResultEvent>;

// The status a run that ends as signal sig shows its shell: 128 + the signal's number.
inline int SignalExitStatus(int sig) {
    return 128 + sig;
}

}  // namespace wren
