#pragma once
// wren-cli's assisted-GPS commands: agps (fetch the ephemeris by FTP and upload it), status (how
// many days of aiding the receiver holds) and rom-agps (PC time and the current ephemeris set).
// Each runs its task on the connected dialog and decides the outcome from the status codes.
#include <CLI/CLI.hpp>
#include <string>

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
// else 1 with what failed and what to check on stderr.
int RunAidingCommand(const AidingCommands& commands, CwrenDlg& dlg, ConsoleView& view);

// What went wrong, from the last AGPS status code of a download or upload, and what to check.
std::string ExplainAgpsCode(int code, const CReceiver& receiver);

}  // namespace wren
