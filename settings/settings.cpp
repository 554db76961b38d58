#include "settings/settings.h"

#include <filesystem>
#include <system_error>

#include "settings/registry.h"

namespace wren {

namespace {

// Joined as plain text, so a current directory of any length is kept whole. When the current
// directory cannot be read (it was removed) the result is "/prom.bin".
std::string DefaultFirmwarePath() {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return (ec ? std::string() : cwd.string()) + "/prom.bin";
}

}  // namespace

void LoadSettings(SettingsRecord& record) {
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey(kSettingsKeyPath, true)) return;
    // Only the low 8 bits count: 256 selects entry 0.
    record.comport = static_cast<uint8_t>(reg.ReadInt("comport", 0));
    record.baudrate = static_cast<uint8_t>(reg.ReadInt("baudrate", 0));
    record.comport_string = reg.ReadString("comport_string", "COM1");
    record.firmware = reg.ReadString("firmware", "");
    if (record.firmware.empty()) record.firmware = DefaultFirmwarePath();
}

void SaveSettings(const SettingsRecord& record) {
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey(kSettingsKeyPath, true)) return;
    reg.WriteInt("comport", record.comport);
    reg.WriteInt("baudrate", record.baudrate);
    reg.WriteString("comport_string", record.comport_string);
    if (!record.firmware.empty()) reg.WriteString("firmware", record.firmware);
}

void SaveListSelection(int portIndex, int baudIndex) {
    SettingsRecord record;
    record.comport = static_cast<uint8_t>(portIndex);
    record.baudrate = static_cast<uint8_t>(baudIndex);
    SaveSettings(record);
}

}  // namespace wren
