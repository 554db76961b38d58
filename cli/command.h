#pragma once
// A wren-cli command: what it asks of a run (a connection, the notes on the FTP settings, how
// signals are taken) and its action. Each command is defined in one place, a file of its own:
// its subcommand, its options and the Command its callback chooses once the line is parsed.
#include <CLI/CLI.hpp>
#include <atomic>
#include <functional>
#include <string>

#include "session/exit_codes.h"
#include "session/task.h"

namespace wren {

class JsonOut;
class SignalWatch;

struct Command {
    // The task's row of the table (session/task.h), its action and the run's --verify.
    Task task;
    // Set: --port and --baud are usage errors, and this says why.
    std::string refusesPortAndRate;
    // stdout carries the received records and nothing else.
    bool showsRecords = false;
    // monitor --decoded: on a terminal, the decoded state in place of the records.
    bool decodedTable = false;
    // The command's own options, checked after the global ones: a usage error's text, or empty.
    std::function<std::string()> check;
    // For a command without a receiver (task.run empty), its action, which writes JSON lines to
    // json when it is given.
    std::function<int(SignalWatch&, JsonOut* json)> runAlone;
};

// Each adds its subcommand and options to app; its callback sets chosen when it is parsed.
void AddPortsCommand(CLI::App& app, Command& chosen);
void AddMonitorCommand(CLI::App& app, Command& chosen);
void AddFixCommand(CLI::App& app, Command& chosen);
void AddFirmwareCommand(CLI::App& app, Command& chosen);
void AddAidingCommands(CLI::App& app, Command& chosen);  // agps, status and rom-agps
void AddAutoCommand(CLI::App& app, Command& chosen);
// station firmware|agps|rom-agps (cli/station_command.cpp)
void AddStationCommand(CLI::App& app, Command& chosen);
// log-csv FILE (cli/log_csv_command.cpp)
void AddLogCsvCommand(CLI::App& app, Command& chosen);

}  // namespace wren
