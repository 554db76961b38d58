#pragma once
// The dialog's buttons and the sets it shows, in one order, for the tests of the dialog logic and
// of the window.
#include <vector>

#include "app/window_model.h"

namespace wren::test {

inline constexpr int kDialogButtons[] = {IDC_CONNECT,      IDC_CLOSE,    IDC_AUTO,    IDC_AGPS,
                                         IDC_STATUS_QUERY, IDC_FIRMWARE, IDC_ROM_AGPS};
inline const std::vector<int> kIdleButtons = {IDC_CONNECT, IDC_FIRMWARE};
inline const std::vector<int> kConnectedButtons = {IDC_CLOSE, IDC_FIRMWARE};

// The buttons the window model shows, in the order above.
inline std::vector<int> VisibleButtons(const WindowModel& model) {
    std::vector<int> shown;
    for (int id : kDialogButtons) {
        if (model.IsVisible(id)) shown.push_back(id);
    }
    return shown;
}

}  // namespace wren::test
