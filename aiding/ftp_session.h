#pragma once
// What the receiver keeps of its FTP session beside the settings fields: how FTP.ini was found
// where the settings were read, and the download's time limits.
#include <sys/types.h>

#include <string>

#include "files/local_file.h"

namespace wren {

// How an FTP.ini was found when the settings were read: Usable or Empty when its values were
// read, Missing when there was none, else why it was taken for no file (a folder, device or FIFO;
// more than kMaxIniBytes; unreadable, with the errno). Its values are then the defaults.
struct IniFileState {
    FileCheck check = FileCheck::Missing;
    int error = 0;
    mode_t mode = 0;             // its permission bits, when it was read
    bool holdsPassword = false;  // it gives a PASSWORD that is not empty
    bool Read() const { return check == FileCheck::Usable || check == FileCheck::Empty; }
};

// Where the receiver's settings came from: FTP.ini in the current directory and in the system
// folder.
struct FtpSettingsFiles {
    IniFileState local;
    IniFileState system;
    // A TLS value that is neither yes nor no, and the FTP.ini that gave it (empty when TLS is
    // fine): the download refuses to run rather than guess whether the password may cross the
    // network in the clear.
    std::string badTls;
    std::string badTlsFile;
};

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

}  // namespace wren
