/*
 * Loads and saves the window's and the station's settings as values under HKEY_LOCAL_MACHINE.
 * Loading opens an existing key and otherwise returns the struct's own defaults; saving creates
 * the key first. Numbers are limited in both directions, as the file may hold values stored by
 * another tool.
 */
#include "settings/window_settings.h"

#include <algorithm>

#include "settings/registry.h"

namespace wren {

namespace {

constexpr int kMaxPixels = 1 << 15;  // a stored size beyond any screen is not taken

// 0 stands for no usable size: 32768 is taken, while 32769 and -5 give 0.
int Pixels(int32_t stored) {
    return stored > 0 && stored <= kMaxPixels ? stored : 0;
}

}  // namespace

WindowSettings LoadWindowSettings() {
    WindowSettings settings;
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Opened without create, so loading never adds a key.
    if (!reg.SetKey(kWindowKeyPath, false)) return settings;
    settings.viewOpen = reg.ReadInt("view", 1) != 0;
    settings.width = Pixels(reg.ReadInt("width", 0));
    settings.height = Pixels(reg.ReadInt("height", 0));
    settings.maximised = reg.ReadInt("maximised", 0) != 0;
    return settings;
}

void SaveWindowSettings(const WindowSettings& settings) {
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey(kWindowKeyPath, true)) return;
    reg.WriteInt("view", settings.viewOpen ? 1 : 0);
    // Clamped rather than dropped: 40000 is saved as 32768, which Pixels accepts on loading.
    reg.WriteInt("width", std::clamp(settings.width, 0, kMaxPixels));
    reg.WriteInt("height", std::clamp(settings.height, 0, kMaxPixels));
    reg.WriteInt("maximised", settings.maximised ? 1 : 0);
}

StationSettings LoadStationSettings() {
    StationSettings settings;
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey(kStationKeyPath, false)) return settings;
    settings.filter = reg.ReadString("filter", "");
    settings.feedback = reg.ReadInt("feedback", 1) != 0;
    settings.logPath = reg.ReadString("log", "");
    settings.expected = std::clamp(reg.ReadInt("expected", 0), 0, kMaxExpected);
    return settings;
}

void SaveStationSettings(const StationSettings& settings) {
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey(kStationKeyPath, true)) return;
    // Each write stands alone: a refused text leaves the one stored earlier, and the writes after
    // it still run.
    reg.WriteString("filter", settings.filter);  // refused when too long
    reg.WriteInt("feedback", settings.feedback ? 1 : 0);
    reg.WriteString("log", settings.logPath);
    reg.WriteInt("expected", std::clamp(settings.expected, 0, kMaxExpected));
}

}  // namespace wren
