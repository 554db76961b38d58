#pragma once
// wren-cli ports: the COM numbers and the serial devices behind them, as a table; --all also the
// numbers with nothing behind them; --watch a line per device added or removed until a signal.
#include <CLI/CLI.hpp>

namespace wren {

class SignalWatch;

struct PortsCommand {
    CLI::App* command = nullptr;
    CLI::Option* all = nullptr;
    CLI::Option* watch = nullptr;

    bool Parsed() const { return command->parsed(); }
};

PortsCommand AddPortsCommand(CLI::App& app);

// Prints the table (or watches) and returns the exit code: 0, or 1 when the ports cannot be
// watched. A watch ends at SIGINT, SIGTERM or SIGHUP, or when stdout is closed, with 0.
int RunPortsCommand(const PortsCommand& command, SignalWatch& signals);

}  // namespace wren
