#include "aiding/ftp_settings.h"

#include <cstdlib>
#include <system_error>

#include "aiding/ini.h"
#include "receiver/receiver.h"

namespace wren {

std::filesystem::path SystemDir() {
    const char* dir = std::getenv("WREN_SYSTEM_DIR");
    return (dir && *dir) ? std::filesystem::path(dir) : std::filesystem::path(kSystemDirDefault);
}

DeploymentDefaults ReadDeploymentDefaults() {
    CIni ini;
    ini.SetPathName((SystemDir() / kFtpIniName).c_str());
    return {ini.GetString(kFtpSection, "HOST", ""), ini.GetString(kFtpSection, "PASSWORD", "")};
}

bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name.size() <= kMaxEphemerisName && name != "." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

bool CReceiver::ReadFtpSettings(const char* path) {
    std::error_code ec;
    if (!path || !std::filesystem::exists(path, ec)) return false;
    const DeploymentDefaults deployment = ReadDeploymentDefaults();
    CIni ini;
    ini.SetPathName(path);
    ftpHost = ini.GetString(kFtpSection, "HOST", deployment.host.c_str());
    ftpPort = ini.GetInt(kFtpSection, "PORT", kDefaultFtpPort, 10);
    ftpUser = ini.GetString(kFtpSection, "USER", kDefaultFtpUser);
    ftpPassword = ini.GetString(kFtpSection, "PASSWORD", deployment.password.c_str());
    ephemerisFile = ini.GetString(kFtpSection, "EPHEMERIS", kDefaultEphemerisFile);
    return true;
}

void CReceiver::LoadFtpSettings() {
    // The whole current directory, however long, rather than a fixed buffer's worth of it.
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    const std::filesystem::path path = ec ? std::filesystem::path(kFtpIniName) : cwd / kFtpIniName;
    if (ReadFtpSettings(path.c_str())) return;
    const DeploymentDefaults deployment = ReadDeploymentDefaults();
    ftpUser = kDefaultFtpUser;
    ftpPassword = deployment.password;
    ftpHost = deployment.host;
    ftpPort = kDefaultFtpPort;
    ephemerisFile = kDefaultEphemerisFile;
}

}  // namespace wren
