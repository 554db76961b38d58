#pragma once
// The dialog's layout and initial contents: what the window shows before any logic runs.
// Positions are in dialog units (x, y, width, height).
#include <string>
#include <vector>

#include "resources/version.h"

namespace wren {

enum class ControlKind { Static, Combo, Button, Progress, List, StatusText };

struct ControlTemplate {
    int id;  // 0 for the two labels
    ControlKind kind;
    const char* text;
    int x, y, width, height;
    bool visible;
};

inline constexpr int kDialogWidth = 256;  // dialog units
inline constexpr int kDialogHeight = 172;
inline constexpr const char* kTemplateCaption = "wren";
inline constexpr const char* kAboutMenuText = "&About wren...";
inline constexpr const char* kAboutCaption = "About wren";
inline constexpr const char* kAboutVersion = "wren Version 1.0";

// "Firmware Update 1.11": the title names the project's version, as every --version does.
inline std::string WindowTitle() {
    return std::string("Firmware Update ") + kWrenVersion;
}

const std::vector<ControlTemplate>& DialogControls();
// "COM1" .. "COM100"
const std::vector<std::string>& PortEntries();
// "4800" .. "115200"
const std::vector<std::string>& BaudEntries();

}  // namespace wren
