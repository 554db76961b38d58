#pragma once
// The tasks a session runs on its receiver, in one table: what each asks of a run (a connection,
// the notes on the FTP settings, several ports, the station, one ephemeris download for all) and
// how a signal is taken while it runs. A task's action works on a connected session.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "session/exit_codes.h"

namespace wren {

class CwrenDlg;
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

// What an action works with: the dialog (connected, unless the task connects itself), its
// window model and the view of its events, the wake-up of the run's waits, the signal granted a
// stop (0: none) and whether the dialog's message box was answered OK.
struct Session {
    CwrenDlg& dlg;
    WindowModel& model;
    View& view;
    Waker& waker;
    const std::atomic<int>& stopSignal;
    const bool& confirmed;
    AliveMode alive = AliveMode::Check;
    // Called as the proof of life begins to listen (the station shows "verifying"); may be empty.
    std::function<void()> verifying;
};

using TaskAction = std::function<Outcome(Session&)>;

// Why a signal is refused while the receiver is being written by an assisted-GPS step, after
// "wren-cli: SIGINT refused: ".
std::string WritingRefusal(const std::string& what);

enum class TaskId { Monitor, Fix, Firmware, Agps, Status, RomAgps, Auto };

struct Task {
    TaskId id = TaskId::Monitor;
    std::string name;
    // Runs on several ports at once, and with --log.
    bool severalPorts = false;
    // The station can run it on every receiver plugged in.
    bool station = false;
    // Several ports share one ephemeris download (agps: always; rom-agps: when stale).
    bool fetchesEphemerisOnce = false;
    // Says why a FTP.ini was not read (the tasks that download).
    bool notesFtpSettings = false;
    // Connects to the port and rate given (or saved) first; auto finds its own.
    bool connects = true;
    // Why a signal is refused while the receiver is being written.
    std::string refusal;
    // Set: a signal ends the run at once, and this says why that is safe.
    std::string endsAtOnce;
    // The action; empty in the table where the front end gives it (monitor, fix, auto: they
    // draw on the terminal).
    TaskAction run;
    // --verify, --no-verify: chosen for each run.
    AliveMode alive = AliveMode::Check;
};

// Every task, in the order of wren-cli's help.
const std::vector<Task>& TaskTable();
// The task called name ("rom-agps"); null when there is none.
const Task* FindTask(std::string_view name);
// The task id's row.
const Task& TaskOf(TaskId id);

}  // namespace wren
