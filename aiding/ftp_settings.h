#pragma once
// The FTP settings of the aiding functions: which server, which account, which file, and
// whether over TLS (TLS = yes or no, CAFILE = a CA certificate to trust). They come
// from FTP.ini in the current directory, read each time a receiver object is constructed, with
// the defaults below for what it lacks. The default server and password are deployment settings:
// they live in FTP.ini (same section and keys) in the system folder, never in the program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "aiding/ftp_session.h"

namespace wren {

inline constexpr const char* kFtpIniName = "FTP.ini";
inline constexpr const char* kFtpSection = "FTP";
inline constexpr const char* kDefaultFtpUser = "velmora";
inline constexpr int kDefaultFtpPort = 21;
inline constexpr const char* kDefaultEphemerisFile = "Eph.dat";
inline constexpr const char* kSystemDirDefault = "/etc/wren";
// Longest ephemeris file name taken; the name is also the last part of the remote path.
inline constexpr size_t kMaxEphemerisName = 100;

// The FTP settings of one receiver, from FTP.ini in the current directory. The fields keep the
// names the front ends show and tests set.
class CFtpSettings {
public:
    std::string ftpUser;
    std::string ftpPassword;
    std::string ftpHost;
    int32_t ftpPort = 0;  // the connection uses its low 16 bits; 0 is the FTP default
    std::string ephemerisFile;
    // TLS = yes: the login and the data over explicit TLS, or no download at all; the server's
    // certificate checked against ftpCaFile (CAFILE), or the system's store when that is empty.
    bool ftpTls = false;
    std::string ftpCaFile;

    // Fills the seven fields from the INI file at path; false, touching nothing, when none is there
    // (or what is there is no settings file: a folder, device or FIFO, unreadable, or larger than
    // kMaxIniBytes).
    bool ReadFtpSettings(const char* path);
    // How FTP.ini here and in the system folder were found when the settings were read.
    const FtpSettingsFiles& FtpSettingsRead() const { return m_files; }
    // ReadFtpSettings of FTP.ini in the current directory; without one, every field's default
    // (the system folder's for HOST and PASSWORD). Whoever keeps a receiver across tasks does it
    // again before each download, as FTP.ini may have been written since.
    void ReadFtpSettingsOrDefaults();

private:
    FtpSettingsFiles m_files;
};

// The control port the connection uses: ftpPort's low 16 bits, the FTP default when they are 0.
int FtpControlPort(int32_t ftpPort);

// The ephemeris file's path on the server: "ephemeris//NAME", two slashes, as the server expects.
std::string RemoteEphemerisPath(const std::string& name);

// $WREN_SYSTEM_DIR when set, else /etc/wren.
std::filesystem::path SystemDir();

// The defaults of HOST, PASSWORD, TLS and CAFILE: FTP.ini in the system folder; empty texts for
// what is missing there (no TLS value at all when it lacks the key). A relative CAFILE there is
// taken from the system folder.
struct DeploymentDefaults {
    std::string host;
    std::string password;
    std::optional<std::string> tls;
    std::string caFile;
    IniFileState file;
};
DeploymentDefaults ReadSystemFolderDefaults();

// TLS's value as FTP.ini gives it: "yes" or "no" in any case, blanks around it dropped; false for
// anything else, which the download refuses.
bool ParseTlsValue(const std::string& text, bool* tls);

// Whether a file that holds the FTP password can be read by more than it should: by anyone but
// its owner, or, for the system folder's FTP.ini (systemFile), by anyone but its owner and group,
// so that a group of wren's users may share it.
bool PasswordExposed(const IniFileState& state, bool systemFile);

// Whether name may stand for the ephemeris file: a plain name of at most kMaxEphemerisName
// bytes that stays in the current directory (no "/" or "\", no "..", no NUL, not empty or ".").
bool IsPlainFileName(const std::string& name);

// Whether path stands for the file name in folder dir: its last part is name as a case-insensitive
// file system compares names (case and trailing dots ignored) and its folder is dir itself, or it
// is that very file (a link to it, another spelling a case-insensitive file system takes). By
// name, it holds before either file exists.
bool NamesFile(const std::filesystem::path& path, const std::filesystem::path& dir,
               const std::string& name);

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
