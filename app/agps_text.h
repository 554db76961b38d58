#pragma once
// The words for what went wrong in an assisted-GPS operation, from the facts the receiver keeps
// (AgpsCause) and the way its settings files were found. Toolkit-neutral, so that wren-cli prints
// them and the window can show them beside its status line.
//
// Threads: pure functions; any thread.
#include <string>

#include "aiding/ftp_settings.h"
#include "receiver/agps_cause.h"

namespace wren {

class CReceiver;

// Longest setting shown back to the user; a longer one is cut, with its length said.
inline constexpr size_t kMaxShownChars = 80;

// A value from FTP.ini as it may be shown: a URL's password masked, control characters
// replaced, at most kMaxShownChars of it.
std::string ShownSetting(const std::string& value);

// Why an FTP.ini was taken for no file ("is not a regular file (a folder, device or pipe)"), or
// empty when it was read or is simply absent.
std::string IniFileProblem(const IniFileState& state);

// What went wrong, as a clause ("the server said \"550 No such file.\""), for the receiver's last
// cause; empty when it has none. portName names the receiver's port ("COM7 (/dev/ttyUSB0)");
// empty: "COMn".
std::string AgpsCauseText(const CReceiver& receiver, const std::string& portName = {});

}  // namespace wren
