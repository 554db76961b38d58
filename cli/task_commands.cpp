// wren-cli firmware, agps, status and rom-agps: the tasks whose actions are the session's own
// (session/aiding_actions.h), chosen by their row of the task table.
#include "cli/command.h"
#include "i18n/words.h"

namespace wren {

namespace {

void AddTaskCommand(CLI::App& app, Command& chosen, TaskId id, const std::string& help) {
    const Task& task = TaskOf(id);
    app.add_subcommand(task.name, help)->callback([&chosen, &task] { chosen.task = task; });
}

}  // namespace

void AddFirmwareCommand(CLI::App& app, Command& chosen) {
    AddTaskCommand(app, chosen, TaskId::Firmware,
                   N_("replace the receiver's firmware with ./prom.bin"));
}

void AddAidingCommands(CLI::App& app, Command& chosen) {
    AddTaskCommand(
        app, chosen, TaskId::Agps,
        N_("fetch the ephemeris file named in FTP.ini by FTP and upload it to the receiver"));
    AddTaskCommand(app, chosen, TaskId::Status,
                   N_("show how many days of aiding data the receiver holds"));
    AddTaskCommand(app, chosen, TaskId::RomAgps,
                   N_("send the PC time and the current ephemeris set (downloaded when stale)"));
}

}  // namespace wren
