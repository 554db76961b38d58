#pragma once
// How the window was left: whether the receiver view was open, its size and whether it was
// maximised, kept in the registry file under kWindowKeyPath. Loaded as the window opens, saved as
// it closes and when the view is opened or closed, on the GUI thread. Failures are silent: the
// window then opens as on the first start.
#include <cstdint>

namespace wren {

inline constexpr const char* kWindowKeyPath = "Software\\Velmora\\GPS\\Window";

struct WindowSettings {
    bool viewOpen = true;  // the first start shows the view
    int width = 0;         // pixels; 0: the smallest size
    int height = 0;
    bool maximised = false;

    bool operator==(const WindowSettings&) const = default;
};

WindowSettings LoadWindowSettings();
void SaveWindowSettings(const WindowSettings& settings);

}  // namespace wren
