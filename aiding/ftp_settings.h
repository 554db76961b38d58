#pragma once
// The FTP settings of the aiding functions: which server, which account, which file. They come
// from FTP.ini in the current directory, read each time a receiver object is constructed, with
// the defaults below for what it lacks. The default server and password are deployment settings:
// they live in FTP.ini (same section and keys) in the system folder, never in the program.
#include <cstddef>
#include <filesystem>
#include <string>

namespace wren {

inline constexpr const char* kFtpIniName = "FTP.ini";
inline constexpr const char* kFtpSection = "FTP";
inline constexpr const char* kDefaultFtpUser = "velmora";
inline constexpr int kDefaultFtpPort = 21;
inline constexpr const char* kDefaultEphemerisFile = "Eph.dat";
inline constexpr const char* kSystemDirDefault = "/etc/wren";
// Longest ephemeris file name taken; the name is also the last part of the remote path.
inline constexpr size_t kMaxEphemerisName = 100;

// The download's time limits: how the five time-outs of the FTP session map onto libcurl.
//   connect 30 s         -> CURLOPT_CONNECTTIMEOUT_MS (name lookup and TCP connect);
//   control receive 30 s -> CURLOPT_SERVER_RESPONSE_TIMEOUT, for every reply on the control
//                           connection: the greeting, the login, and the answer to RETR;
//   control send 30 s    -> the same: each command sent is followed by the wait for its reply;
//   data receive 180 s   -> CURLOPT_LOW_SPEED_LIMIT 1 byte/s over CURLOPT_LOW_SPEED_TIME 180 s
//                           (libcurl averages the speed over its last few seconds, so a stall
//                           right after a burst of data is noticed several seconds later);
//   data send 30 s       -> nothing: a download sends no data.
// No limit is set on the whole transfer, as the session had none.
struct FtpTimeouts {
    long connectMs = 30000;
    long responseSeconds = 30;
    long stallSeconds = 180;
};

// $WREN_SYSTEM_DIR when set, else /etc/wren.
std::filesystem::path SystemDir();

// HOST and PASSWORD from FTP.ini in the system folder; empty texts for what is missing there.
struct DeploymentDefaults {
    std::string host;
    std::string password;
};
DeploymentDefaults ReadDeploymentDefaults();

// Whether name may stand for the ephemeris file: a plain name of at most kMaxEphemerisName
// bytes that stays in the current directory (no "/" or "\", no "..", no NUL, not empty or ".").
// The download refuses any other name before it writes anything; the uploads treat it as missing.
bool IsPlainFileName(const std::string& name);

}  // namespace wren
