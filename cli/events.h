#pragma once
// What wren-cli shows of a run, as events: the dialog's status line, progress bar, port and baud
// lists and message list (cli/event_stream.h draws them from the window model), wren-cli's own
// messages, and the result. One stream of them feeds one view: the console view for people, or
// JSON lines (--json) for programs.
#include <string>
#include <variant>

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

// The end of the run: the exit status the shell sees, and the signal it ends as (or 0).
struct ResultEvent {
    int exitCode = 0;
    int signal = 0;
};

using Event = std::variant<StatusEvent, ProgressEvent, PortEvent, RateEvent, RecordEvent,
                           MessageEvent, ResultEvent>;

// The status a run that ends as signal sig shows its shell: 128 + the signal's number.
inline int SignalExitStatus(int sig) {
    return 128 + sig;
}

}  // namespace wren
