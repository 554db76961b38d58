#pragma once
// The dialog's buttons as the window model shows them, for the tests of the device tasks.
#include <set>

#include "app/window_model.h"

namespace wren::test {

inline constexpr int kDialogButtons[] = {IDC_CONNECT,      IDC_CLOSE,    IDC_AUTO,    IDC_AGPS,
                                         IDC_STATUS_QUERY, IDC_FIRMWARE, IDC_ROM_AGPS};
inline const std::set<int> kIdleButtons = {IDC_CONNECT, IDC_FIRMWARE};
inline const std::set<int> kConnectedButtons = {IDC_CLOSE, IDC_FIRMWARE};

inline std::set<int> VisibleButtons(const WindowModel& model) {
    std::set<int> shown;
    for (int id : kDialogButtons) {
        if (model.IsVisible(id)) shown.insert(id);
    }
    return shown;
}

}  // namespace wren::test
