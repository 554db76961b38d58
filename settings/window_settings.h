#pragma once
// How the window was left: whether the receiver view was open, its size and whether it was
// maximised, kept in the registry file under kWindowKeyPath. Loaded as the window opens, saved as
// it closes and when the view is opened or closed, on the GUI thread. Failures are silent: the
// window then opens as on the first start.
#include <cstdint>
#include <string>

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

// What the station window keeps, under kStationKeyPath: the devices it may touch (one pattern a
// line, as the filter field shows them), whether a receiver's end is sounded and flashed, the
// service log's path ("" : the default) and the number of receivers expected in a batch. A text
// longer than the store holds (kMaxStringBytes) is not saved: the one saved before stays, whole,
// as a cut filter would match other devices than the one typed.
inline constexpr const char* kStationKeyPath = "Software\\Velmora\\GPS\\Window\\Station";
inline constexpr int kMaxExpected = 9999;

struct StationSettings {
    std::string filter;
    bool feedback = true;
    std::string logPath;
    int expected = 0;

    bool operator==(const StationSettings&) const = default;
};

StationSettings LoadStationSettings();
void SaveStationSettings(const StationSettings& settings);

}  // namespace wren
