#pragma once
// The FTP settings of the aiding functions: which server, which account, which file. They come
// from FTP.ini in the current directory, read each time a receiver object is constructed, with
// the defaults below for what it lacks. The default server and password are deployment settings:
// they live in FTP.ini (same section and keys) in the system folder, never in the program.
#include <cstddef>
#include <filesystem>
#include <string>

#include "loader/local_file.h"

namespace wren {

inline constexpr const char* kFtpIniName = "FTP.ini";
inline constexpr const char* kFtpSection = "FTP";
inline constexpr const char* kDefaultFtpUser = "velmora";
inline constexpr int kDefaultFtpPort = 21;
inline constexpr const char* kDefaultEphemerisFile = "Eph.dat";
inline constexpr const char* kSystemDirDefault = "/etc/wren";
// The firmware image, read from the current directory like FTP.ini.
inline constexpr const char* kFirmwareImageName = "prom.bin";
// Longest ephemeris file name taken; the name is also the last part of the remote path.
inline constexpr size_t kMaxEphemerisName = 100;

// The download's time limits: how the five time-outs of the FTP session map onto libcurl, and
// one more for the whole download.
//   connect 30 s         -> CURLOPT_CONNECTTIMEOUT_MS (name lookup and TCP connect);
//   control receive 30 s -> CURLOPT_SERVER_RESPONSE_TIMEOUT, for every reply on the control
//                           connection: the greeting, the login, and the answer to RETR;
//   control send 30 s    -> the same: each command sent is followed by the wait for its reply;
//   data receive 180 s   -> CURLOPT_LOW_SPEED_LIMIT 1 byte/s over CURLOPT_LOW_SPEED_TIME 180 s
//                           (libcurl averages the speed over its last few seconds, so a stall
//                           right after a burst of data is noticed several seconds later);
//   data send 30 s       -> nothing: a download sends no data;
//   the whole download   -> CURLOPT_TIMEOUT 300 s, from the connect to the last byte. A data
//                           channel that trickles just above the stall limit (2 bytes/s) would
//                           otherwise take hours over a file that arrives in seconds; five
//                           minutes leaves room for every limit above to run out first.
// Each limit that passes once logged in is a time-out (515).
struct FtpTimeouts {
    long connectMs = 30000;
    long responseSeconds = 30;
    long stallSeconds = 180;
    long totalSeconds = 300;
};

// $WREN_SYSTEM_DIR when set, else /etc/wren.
std::filesystem::path SystemDir();

// How an FTP.ini was found when the settings were read: Usable or Empty when its values were
// read, Missing when there was none, else why it was taken for no file (a folder, device or FIFO;
// more than kMaxIniBytes; unreadable, with the errno). Its values are then the defaults.
struct IniFileState {
    FileCheck check = FileCheck::Missing;
    int error = 0;
    bool Read() const { return check == FileCheck::Usable || check == FileCheck::Empty; }
};

// HOST and PASSWORD from FTP.ini in the system folder; empty texts for what is missing there.
struct DeploymentDefaults {
    std::string host;
    std::string password;
    IniFileState file;
};
DeploymentDefaults ReadDeploymentDefaults();

// Where the receiver's settings came from: FTP.ini in the current directory and in the system
// folder.
struct FtpSettingsFiles {
    IniFileState local;
    IniFileState system;
};

// Whether name may stand for the ephemeris file: a plain name of at most kMaxEphemerisName
// bytes that stays in the current directory (no "/" or "\", no "..", no NUL, not empty or ".").
bool IsPlainFileName(const std::string& name);

// The file wren itself reads that name would stand for in the current directory, or nullptr:
// FTP.ini or prom.bin by name, compared as a case-insensitive file system compares (case and
// trailing dots ignored), or any name that resolves to the same file as one of them or as the
// system folder's FTP.ini (a link to it, or a case-insensitive file system's other spelling).
// Writing the download there would overwrite the settings or the firmware image, and the upload
// would then delete it.
const char* OwnFileNamed(const std::string& name);

// text with the password of every URL's user-info ("ftp://user:secret@host") masked. A password
// given to the FTP client as a credential of its own appears in no text the client makes; a
// user-info is the one place a secret can stand in a host name or a URL.
std::string MaskUserInfo(std::string text);

}  // namespace wren
