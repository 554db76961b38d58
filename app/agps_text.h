#pragma once
// The words for what went wrong in an assisted-GPS operation, from the facts the receiver keeps
// (AgpsCause) and the way its settings files were found. Toolkit-neutral, so that wren-cli prints
// them and the window can show them beside its status line.
//
// Threads: pure functions; any thread.
#include <string>

#include "aiding/agps_cause.h"
#include "aiding/ftp_settings.h"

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

// "FTP server ftp.example.com port 21": the server the receiver's settings name.
std::string FtpServerName(const CReceiver& receiver);
// The system folder's FTP.ini, which holds the default HOST and PASSWORD.
std::string SystemFtpIni();
// Where the FTP settings are given: "FTP.ini in the current directory (or HOST and PASSWORD in
// /etc/wren/FTP.ini)".
std::string FtpIniPlaces();
// "no FTP server is set: ...", with where to give one: for settings without a HOST.
std::string NoFtpServerText(const CReceiver& receiver);
// What to check when the connection or the login failed.
std::string FtpConnectCheck();
// Which FTP.ini the settings were read from (and which gave the defaults), or that none was found
// and where wren looked: a sentence.
std::string FtpSettingsSource(const CReceiver& receiver);
// Why the FTP client's connection error concerns the server FTP.ini names: that server (or that
// none is set), the file read, and what to check. Sentences, for below the client's own text.
std::string FtpConnectFailureText(const CReceiver& receiver);

// What TLS had to do with the receiver's last failure, with what to do about it, as a clause
// ("the server's certificate does not name HOST 127.0.0.1 (it is for other.example); ..."); empty
// when TLS had nothing to do with it.
std::string TlsFaultText(const CReceiver& receiver);
// Whether the last failure is a TLS setting of FTP.ini that kept the download from starting (a
// TLS value that is neither yes nor no, or a CAFILE that cannot be used).
bool TlsSettingFault(const CReceiver& receiver);

// The warning for every FTP.ini the settings were read from that holds the FTP password and can
// be read by more users than it should, with the command that fixes it; empty when there is none.
std::string SecretFileWarning(const CReceiver& receiver);

// What went wrong, as a clause ("the server said \"550 No such file.\""), for the receiver's last
// cause; empty when it has none. portName names the receiver's port ("COM7 (/dev/ttyUSB0)");
// empty: "COMn".
std::string AgpsCauseText(const CReceiver& receiver, const std::string& portName = {});

// What went wrong in the assisted-GPS operation that raised code (its last status code), as a
// clause without its stop: the receiver's cause in words, with the FTP server named where the
// connection failed or timed out, else what the code alone says. The one reading of code and
// cause: the window's last line leads with the code's text, wren-cli follows with its advice.
std::string AgpsFailureClause(int code, const CReceiver& receiver,
                              const std::string& portName = {});

// The last line after an assisted-GPS operation failed (code: the last status code it raised):
// that code's text, or, where that text reads as a download still running or there is none, that
// the download failed, then the cause in brief. Empty when the receiver recorded no failure, or
// when no code was raised since the run began (code 0).
std::string AgpsFailureText(int code, const CReceiver& receiver, const std::string& portName = {});

}  // namespace wren
