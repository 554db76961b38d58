/*
 * Supplies the fixed control table and the combo box entries from which the dialog starts. Each
 * list is built on first use and handed out by const reference, so callers share one copy that
 * lasts until the program ends.
 */
#include "app/dialog_template.h"

#include "app/window_ops.h"
#include "receiver/rates.h"
#include "serial/com_ports.h"

namespace wren {

// Close and Connect have the same rectangle (6, 36, 60, 18); move one and the other must follow to
// keep overlaying it.
const std::vector<ControlTemplate>& DialogControls() {
    static const std::vector<ControlTemplate> controls = {
        {0, ControlKind::Static, "Port", 12, 12, 36, 8, true},
        {IDC_PORT, ControlKind::Combo, "", 48, 12, 66, 30, true},
        {0, ControlKind::Static, "Baudrate", 126, 12, 36, 8, true},
        {IDC_BAUD, ControlKind::Combo, "", 174, 12, 66, 30, true},
        {IDC_CLOSE, ControlKind::Button, "Close", 6, 36, 60, 18, true},
        {IDC_CONNECT, ControlKind::Button, "Connect", 6, 36, 60, 18, true},
        {IDC_AUTO, ControlKind::Button, "Auto", 147, 44, 60, 18, false},
        {IDC_PROGRESS, ControlKind::Progress, "", 6, 72, 244, 8, true},
        {IDC_LIST, ControlKind::List, "", 6, 84, 244, 81, true},
        {IDC_STATUS, ControlKind::StatusText, "", 7, 58, 233, 12, true},
        {IDC_AGPS, ControlKind::Button, "AGPS", 149, 41, 60, 18, false},
        {IDC_STATUS_QUERY, ControlKind::Button, "Status", 149, 35, 60, 18, false},
        {IDC_FIRMWARE, ControlKind::Button, "Firmware D/L", 78, 36, 60, 18, true},
        {IDC_ROM_AGPS, ControlKind::Button, "ROM AGPS", 147, 30, 60, 18, false},
    };
    return controls;
}

// Entries run in port order from 1, so index i holds port i + 1: index 6 is COM7.
const std::vector<std::string>& PortEntries() {
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> v;
        for (int n = 1; n <= kMaxComNumber; ++n) v.push_back(ComName(n));
        return v;
    }();
    return entries;
}

// Keeps the order of DialogRates(). FirmwareTask selects an entry by std::to_string of the rate,
// so the entries must stay plain decimal text.
const std::vector<std::string>& BaudEntries() {
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> v;
        for (const auto& r : DialogRates()) v.push_back(std::to_string(r.baud));
        return v;
    }();
    return entries;
}

}  // namespace wren
