#pragma once
// The port-list and baud-list entries last connected with, kept under HKEY_LOCAL_MACHINE
// "Software\Velmora\GPS" in the registry file. Loaded once as the dialog starts, saved after
// each successful Connect, on the dialog's thread. Failures are silent.
#include <cstdint>
#include <string>

namespace wren {

inline constexpr const char* kSettingsKeyPath = "Software\\Velmora\\GPS";

struct SettingsRecord {
    uint8_t comport = 0;   // port-list index: 0 is "COM1" ... 99 is "COM100"
    uint8_t baudrate = 0;  // baud-list index: 0 is 4800 ... 5 is 115200
    std::string comport_string;
    std::string firmware;

    bool operator==(const SettingsRecord&) const = default;
};

// Fills the record from the key, with defaults for what is missing or unreadable. When the key
// cannot be created or opened the record is left as the caller made it.
void LoadSettings(SettingsRecord& record);

// Writes both indexes and comport_string, and firmware only when it is not empty. Nothing is
// written when the key cannot be created or opened.
void SaveSettings(const SettingsRecord& record);

// What a connect saves: the port-list and baud-list indexes it used (comport_string empty, the
// firmware name left as it stands).
void SaveListSelection(int portIndex, int baudIndex);

}  // namespace wren
