#include "aiding/ftp_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "aiding/ini.h"
#include "loader/firmware_image.h"

namespace wren {

namespace {

// Case folded and trailing dots dropped, as a FAT or NTFS volume compares names.
std::string FoldedName(std::string name) {
    while (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

bool SameFileAs(const struct stat& a, const std::filesystem::path& other) {
    struct stat b {};
    return ::stat(other.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The settings from ini, in the order FTP.ini is read; a key that ini lacks (every key, when it
// names no file) takes its default. Records how the system folder's FTP.ini was found, and a TLS
// value that is neither yes nor no with the file that gave it.
void TakeFtpSettings(CFtpSettings& r, const CIni& ini, FtpSettingsFiles* files) {
    const DeploymentDefaults deployment = ReadSystemFolderDefaults();
    r.ftpHost = ini.GetString(kFtpSection, "HOST", deployment.host.c_str());
    r.ftpPort = ini.GetInt(kFtpSection, "PORT", kDefaultFtpPort, 10);
    r.ftpUser = ini.GetString(kFtpSection, "USER", kDefaultFtpUser);
    r.ftpPassword = ini.GetString(kFtpSection, "PASSWORD", deployment.password.c_str());
    r.ephemerisFile = ini.GetString(kFtpSection, "EPHEMERIS", kDefaultEphemerisFile);
    r.ftpCaFile = ini.GetString(kFtpSection, "CAFILE", deployment.caFile.c_str());
    files->system = deployment.file;
    files->badTls.clear();
    files->badTlsFile.clear();
    r.ftpTls = false;
    std::optional<std::string> tls = deployment.tls;
    std::string from = (SystemDir() / kFtpIniName).string();
    if (ini.Has(kFtpSection, "TLS")) {
        tls = ini.GetString(kFtpSection, "TLS", "");
        from = ini.GetPathName();
    }
    if (tls && !ParseTlsValue(*tls, &r.ftpTls)) {
        files->badTls = *tls;
        files->badTlsFile = from;
    }
}

}  // namespace

int FtpControlPort(int32_t ftpPort) {
    const int port = static_cast<int>(static_cast<uint32_t>(ftpPort) & 0xFFFFu);
    return port == 0 ? kDefaultFtpPort : port;
}

std::string RemoteEphemerisPath(const std::string& name) {
    return "ephemeris//" + name;
}

std::filesystem::path SystemDir() {
    const char* dir = std::getenv("WREN_SYSTEM_DIR");
    return (dir && *dir) ? std::filesystem::path(dir) : std::filesystem::path(kSystemDirDefault);
}

DeploymentDefaults ReadSystemFolderDefaults() {
    CIni ini;
    ini.SetPathName((SystemDir() / kFtpIniName).c_str());
    DeploymentDefaults d{ini.GetString(kFtpSection, "HOST", ""),
                         ini.GetString(kFtpSection, "PASSWORD", ""),
                         std::nullopt,
                         ini.GetString(kFtpSection, "CAFILE", ""),
                         {ini.Check(), ini.Error(), ini.Mode(), false}};
    d.file.holdsPassword = !d.password.empty();
    if (ini.Has(kFtpSection, "TLS")) d.tls = ini.GetString(kFtpSection, "TLS", "");
    if (!d.caFile.empty() && std::filesystem::path(d.caFile).is_relative()) {
        d.caFile = (SystemDir() / d.caFile).string();
    }
    return d;
}

bool ParseTlsValue(const std::string& text, bool* tls) {
    std::string folded;
    for (char c : text) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    if (folded != "yes" && folded != "no") return false;
    *tls = folded == "yes";
    return true;
}

bool PasswordExposed(const IniFileState& state, bool systemFile) {
    const mode_t readers = systemFile ? S_IROTH : (S_IRGRP | S_IROTH);
    return state.Read() && state.holdsPassword && (state.mode & readers) != 0;
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxEphemerisName && name != "." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool NamesFile(const std::filesystem::path& path, const std::filesystem::path& dir,
               const std::string& name) {
    if (FoldedName(path.filename().string()) == FoldedName(name)) {
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        struct stat a {};
        if (::stat(folder.c_str(), &a) == 0 && SameFileAs(a, dir.empty() ? "." : dir)) return true;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && SameFileAs(st, dir / name);
}

const char* OwnFileNamed(const std::string& name) {
    for (const char* own : {kFtpIniName, kFirmwareImageName}) {
        if (NamesFile(name, ".", own)) return own;
    }
    if (NamesFile(name, SystemDir(), kFtpIniName)) return kFtpIniName;
    return nullptr;
}

std::string MaskUserInfo(std::string text) {
    constexpr std::string_view kMask = "***";
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        // The user-info runs back from the "@" to the start of its word or its URL's "//".
        size_t start = text.find_last_of(" \t\r\n\"'<(", at);
        start = start == std::string::npos ? 0 : start + 1;
        const size_t scheme = text.rfind("//", at);
        if (scheme != std::string::npos && scheme + 2 > start) start = scheme + 2;
        const size_t colon = text.find(':', start);
        if (colon == std::string::npos || colon > at) continue;
        if (std::string_view(text).substr(colon + 1, at - colon - 1) == kMask) continue;
        text.replace(colon + 1, at - colon - 1, kMask);
        at = colon + 1 + kMask.size();
    }
    return text;
}

bool CFtpSettings::ReadFtpSettings(const char* path) {
    if (!path) return false;
    CIni ini;
    ini.SetPathName(path);
    m_files.local = {ini.Check(), ini.Error(), ini.Mode(),
                     !ini.GetString(kFtpSection, "PASSWORD", "").empty()};
    // A folder, a device or FIFO, an unreadable or oversized file: no settings file, as when none
    // is there; FtpSettingsRead() tells the two apart.
    if (!m_files.local.Read()) return false;
    TakeFtpSettings(*this, ini, &m_files);
    return true;
}

void CFtpSettings::ReadFtpSettingsOrDefaults() {
    // The whole current directory, however long, rather than a fixed buffer's worth of it.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const std::filesystem::path path = ec ? std::filesystem::path(kFtpIniName) : cwd / kFtpIniName;
    if (ReadFtpSettings(path.c_str())) return;
    // No file: every key takes its default, as a missing key does.
    TakeFtpSettings(*this, CIni(), &m_files);
}

}  // namespace wren
