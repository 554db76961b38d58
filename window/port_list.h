#pragma once
// The port combo's entries as the machine has them: COM1 to COM100 stay as they are (the logic
// and the saved entries know them by index and text), and each number with a device behind it
// gets a marker, its device beside the number in the dropped-down list, and the details in a
// tooltip. Kept up to date as devices are plugged in or out, as the ports folder changes and as
// the list drops down.
//
// Threads: GUI thread only.
#include <QComboBox>
#include <QObject>
#include <QTimer>
#include <functional>

#include "serial/port_watch.h"

class QSocketNotifier;

namespace wren {

// The role that holds the text drawn beside the number ("GPS Logger · /dev/ttyACM0").
inline constexpr int kPortDeviceRole = Qt::UserRole + 1;

// The port combo box. It lists the ports again as it drops down: a device can go without a
// notice (a pty's node goes with its last holder, and neither the ports folder nor udev says so),
// and the list must not offer it as present.
class PortCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    void SetBeforePopup(std::function<void()> beforePopup) {
        m_beforePopup = std::move(beforePopup);
    }
    void showPopup() override;

private:
    std::function<void()> m_beforePopup;
};

class PortListView : public QObject {
public:
    // Decorates combo's entries now, whenever the ports change and as it drops down. combo
    // outlives this object (make it a child of the combo or of the window).
    PortListView(PortCombo* combo, QObject* parent);

    // Lists the ports again and redraws the entries.
    void Refresh();

private:
    void OnNotice();

    PortCombo* m_combo;
    CPortWatch m_watch;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_settle;
};

}  // namespace wren
