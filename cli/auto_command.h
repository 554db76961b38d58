#pragma once
// wren-cli auto: finds the port and rate at which a receiver answers, connects to it and brings
// its ephemeris up to date, as Auto does in the window; then saves that port and rate, so the
// next command that connects uses them.
#include <CLI/CLI.hpp>
#include <atomic>

namespace wren {

class CwrenDlg;
class ConsoleView;

struct AutoCommand {
    CLI::App* command = nullptr;
    CLI::Option* linkedOnly = nullptr;  // only the ports folder's entries

    bool Parsed() const { return command->parsed(); }
};

AutoCommand AddAutoCommand(CLI::App& app);

// Runs Auto on a dialog that is not connected and returns the exit code: 0 when a receiver was
// found (stdout's last lines say where, at what rate, and how the assisted-GPS update went), 1
// when none answered, the search could not start or a signal (stopSignal) ended it, 3 when the
// port it was found on could not be opened again, or when none answered and another program
// held a port (the receiver may be there). Says why on stderr.
int RunAutoCommand(const AutoCommand& command, CwrenDlg& dlg, ConsoleView& view,
                   const std::atomic<int>& stopSignal);

}  // namespace wren
