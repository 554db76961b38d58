/*
 * Builds the table of tasks once and looks rows up in it, by name or by id. Each row starts from
 * Row with the defaults and sets only what differs; the rows for monitor, fix and auto get no run
 * here. Callers receive references and pointers into the one table.
 */
#include "session/task.h"

#include "i18n/words.h"
#include "session/aiding_actions.h"

namespace wren {

std::string WritingRefusal(const std::string& what) {
    return Words(
        "the receiver is being written ({}) and cannot be stopped safely; it ends on its own "
        "within its time limits.",
        what);
}

namespace {

Task Row(TaskId id, const char* name) {
    Task task;
    task.id = id;
    task.name = name;
    return task;
}

}  // namespace

const std::vector<Task>& TaskTable() {
    // The first call builds the table, once even with several threads, and it never changes after
    // that, so a row's address stays valid until the program's statics are destroyed.
    static const std::vector<Task> table = [] {
        // Composed once and copied into the rows that share it; firmware and rom-agps have
        // refusals of their own.
        const std::string rateOrUpload =
            WritingRefusal(N_("a rate change or the ephemeris upload"));
        std::vector<Task> t;
        Task monitor = Row(TaskId::Monitor, "monitor");
        monitor.refusal = rateOrUpload;
        t.push_back(monitor);

        Task fix = Row(TaskId::Fix, "fix");
        fix.severalPorts = true;
        fix.refusal = rateOrUpload;
        fix.endsAtOnce = N_("fix sends nothing to the receiver.");
        t.push_back(fix);

        Task firmware = Row(TaskId::Firmware, "firmware");
        firmware.severalPorts = firmware.station = true;
        firmware.refusal = N_("the firmware update cannot be stopped safely; wait for it to end.");
        firmware.run = FirmwareAction;
        t.push_back(firmware);

        Task agps = Row(TaskId::Agps, "agps");
        agps.severalPorts = agps.station = agps.fetchesEphemerisOnce = true;
        agps.notesFtpSettings = true;
        agps.refusal = rateOrUpload;
        agps.run = AgpsAction;
        t.push_back(agps);

        Task status = Row(TaskId::Status, "status");
        status.severalPorts = true;
        status.refusal = rateOrUpload;
        status.endsAtOnce = N_("the status query changes nothing on the receiver.");
        status.run = StatusAction;
        t.push_back(status);

        Task rom = Row(TaskId::RomAgps, "rom-agps");
        rom.severalPorts = rom.station = rom.fetchesEphemerisOnce = true;
        rom.notesFtpSettings = true;
        rom.refusal = WritingRefusal(N_("the PC time and the ephemeris records"));
        rom.run = RomAgpsAction;
        t.push_back(rom);

        Task autoTask = Row(TaskId::Auto, "auto");
        autoTask.connects = false;
        autoTask.notesFtpSettings = true;
        autoTask.refusal = rateOrUpload;
        t.push_back(autoTask);
        return t;
    }();
    return table;
}

// The match is exact, case included, and the caller must handle null.
const Task* FindTask(std::string_view name) {
    for (const Task& task : TaskTable()) {
        if (task.name == name) return &task;
    }
    return nullptr;
}

// Each TaskId has a row, so the fallback to the first one, monitor, is reached only by a value
// outside the enum; the reference is valid either way.
const Task& TaskOf(TaskId id) {
    for (const Task& task : TaskTable()) {
        if (task.id == id) return task;
    }
    return TaskTable().front();
}

}  // namespace wren
