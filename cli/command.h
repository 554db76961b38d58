#pragma once
// A wren-cli command: what it asks of a run (a connection, the notes on the FTP settings, how
// signals are taken) and its action. Each command is defined in one place, a file of its own:
// its subcommand, its options and the Command its callback chooses once the line is parsed.
#include <CLI/CLI.hpp>
#include <atomic>
#include <functional>
#include <string>

#include "cli/exit_codes.h"

namespace wren {

class CwrenDlg;
class JsonOut;
struct PortScanEntry;
class SignalWatch;
class View;
class Waker;
class WindowModel;

// Proof of life after a write: listened for and said (Check), also a failure when the receiver
// does not come back (Require, --verify), or not listened for (Skip, --no-verify).
enum class AliveMode { Check, Require, Skip };

struct Outcome {
    int exitCode = kExitOk;
    int signal = 0;  // the signal that ended the run before anything was sent, or 0
};

// What an action works with: the dialog (connected, unless the command connects itself), its
// window model and the view of its events, the wake-up of the main thread's waits, the signal
// granted a stop (0: none) and whether the dialog's message box was answered OK.
struct Session {
    CwrenDlg& dlg;
    WindowModel& model;
    View& view;
    Waker& waker;
    const std::atomic<int>& stopSignal;
    const bool& confirmed;
    AliveMode alive = AliveMode::Check;
};

// Why a signal is refused while the receiver is being written by an assisted-GPS step, after
// "wren-cli: SIGINT refused: ".
inline std::string WritingRefusal(const std::string& what) {
    return "the receiver is being written (" + what +
           ") and cannot be stopped safely; it ends on its own within its time limits.";
}

struct Command {
    // Connects to the port and rate given (or saved) first; auto finds its own.
    bool connects = true;
    // Set: --port and --baud are usage errors, and this says why.
    std::string refusesPortAndRate;
    // stdout carries the received records and nothing else.
    bool showsRecords = false;
    // monitor --decoded: on a terminal, the decoded state in place of the records.
    bool decodedTable = false;
    // Says why a FTP.ini was not read (the commands that download).
    bool notesFtpSettings = false;
    // Set: a signal ends the run at once, and this says why that is safe.
    std::string endsAtOnce;
    // Why a signal is refused while the receiver is being written.
    std::string refusal = WritingRefusal("a rate change or the ephemeris upload");
    // --verify, --no-verify: the proof of life after a write.
    AliveMode alive = AliveMode::Check;
    // The command's own options, checked after the global ones: a usage error's text, or empty.
    std::function<std::string()> check;
    // The action on a session; or, for a command without a receiver, runAlone, which writes
    // JSON lines to json when it is given.
    std::function<Outcome(Session&)> run;
    std::function<int(SignalWatch&, JsonOut* json)> runAlone;
};

// Each adds its subcommand and options to app; its callback sets chosen when it is parsed.
void AddPortsCommand(CLI::App& app, Command& chosen);
void AddMonitorCommand(CLI::App& app, Command& chosen);
void AddFixCommand(CLI::App& app, Command& chosen);
void AddFirmwareCommand(CLI::App& app, Command& chosen);
void AddAidingCommands(CLI::App& app, Command& chosen);  // agps, status and rom-agps
void AddAutoCommand(CLI::App& app, Command& chosen);
// "COM1 (/dev/ttyUSB0) was busy at 38400, held by another program (wren-cli, pid 4242), and did
// not answer at the other rates.": a port the probe found held (cli/auto_command.cpp).
std::string ProbeBusyText(const PortScanEntry& entry);
// station firmware|agps|rom-agps (cli/station_command.cpp)
void AddStationCommand(CLI::App& app, Command& chosen);

}  // namespace wren
