#pragma once
// wren-cli's assisted-GPS commands: agps (fetch the ephemeris by FTP and upload it), status (how
// many days of aiding the receiver holds) and rom-agps (PC time and the current ephemeris set).
// Each runs its task on the connected dialog and decides the outcome from the status codes.
#include <CLI/CLI.hpp>
#include <atomic>
#include <string>
#include <vector>

namespace wren {

class CwrenDlg;
class CReceiver;
class ConsoleView;

struct AidingCommands {
    CLI::App* agps = nullptr;
    CLI::App* status = nullptr;
    CLI::App* romAgps = nullptr;

    bool Parsed() const { return agps->parsed() || status->parsed() || romAgps->parsed(); }
};

AidingCommands AddAidingCommands(CLI::App& app);

// Runs the parsed command on a connected dialog and returns the exit code: 0 when the task
// succeeded (agps, rom-agps: the receiver took the ephemeris; status: the aiding days shown),
// else 1 with what failed and what to check on stderr. stopSignal is the signal that was granted
// a stop during the task (0: none); the run then says what was and was not done.
int RunAidingCommand(const AidingCommands& commands, CwrenDlg& dlg, ConsoleView& view,
                     const std::atomic<int>& stopSignal);

// What went wrong, from the last AGPS status code of a download or upload and the cause the
// receiver recorded beside it, and what to check.
std::string ExplainAgpsCode(int code, const CReceiver& receiver);

// Why FTP.ini here or in the system folder was not read, one line each ("wren-cli: FTP.ini in the
// current directory is not read: ..."); none when both were read or are simply absent.
std::vector<std::string> FtpSettingsNotes(const CReceiver& receiver);

}  // namespace wren
