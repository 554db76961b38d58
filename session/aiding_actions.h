#pragma once
// The assisted-GPS tasks: agps (fetch the ephemeris by FTP and upload it), status (how many days
// of aiding the receiver holds) and rom-agps (PC time and the current ephemeris set), and the
// firmware update (firmware_action.cpp). Each runs its task on the connected dialog and decides
// the outcome from the status codes: exit 0 when the task succeeded (agps, rom-agps: the receiver
// took the ephemeris; status: the aiding days shown; firmware: the update completed), else 1 with
// what failed and what to check in an error; a stop granted during the task says what was and
// was not done.
#include <string>
#include <vector>

#include "session/task.h"

namespace wren {

class CReceiver;

Outcome AgpsAction(Session& s);
Outcome RomAgpsAction(Session& s);
Outcome StatusAction(Session& s);
// Replaces the receiver's firmware with ./prom.bin, once the dialog's warning was answered.
Outcome FirmwareAction(Session& s);

// What went wrong, from the last AGPS status code of a download or upload and the cause the
// receiver recorded beside it, and what to check.
std::string ExplainAgpsCode(int code, const CReceiver& receiver);

// Why FTP.ini here or in the system folder was not read, one line each ("wren-cli: FTP.ini in the
// current directory is not read: ..."); none when both were read or are simply absent.
std::vector<std::string> FtpSettingsNotes(const CReceiver& receiver);

}  // namespace wren
