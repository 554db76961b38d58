#pragma once
// The port combo's entries as the machine has them: COM1 to COM100 stay as they are (the logic
// and the saved entries know them by index and text), and each number with a device behind it
// gets a marker, its device beside the number in the dropped-down list, and the details in a
// tooltip. Kept up to date as devices are plugged in or out and as the ports folder changes.
//
// Threads: GUI thread only.
#include <QObject>
#include <QTimer>

#include "serial/port_watch.h"

class QComboBox;
class QSocketNotifier;

namespace wren {

// The role that holds the text drawn beside the number ("GPS Logger · /dev/ttyACM0").
inline constexpr int kPortDeviceRole = Qt::UserRole + 1;

class PortListView : public QObject {
public:
    // Decorates combo's entries now and whenever the ports change. combo outlives this object
    // (make it a child of the combo or of the window).
    PortListView(QComboBox* combo, QObject* parent);

    // Lists the ports again and redraws the entries.
    void Refresh();

private:
    void OnNotice();

    QComboBox* m_combo;
    CPortWatch m_watch;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_settle;
};

}  // namespace wren
