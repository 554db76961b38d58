/*
 * Shows in a port combo box what the machine has behind each number: a marker icon, a text beside
 * the number and a tooltip. Refresh lists the numbers anew and writes all three into the item
 * data; the delegate reads the text back through kPortDeviceRole when the dropped-down list is
 * drawn. Refresh runs at construction, before each popup through the combo's callback, and once a
 * burst of watch notices has settled.
 */
#include "window/port_list.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyledItemDelegate>
#include <filesystem>

#include "serial/com_ports.h"
#include "window/shown_text.h"

namespace wren {

namespace {

constexpr int kMarkerSize = 10;
const QColor kPresentColor(0x2e, 0x9d, 0x44);
constexpr const char* kGap = "   ";

// An absent port gets a transparent pixmap of the same size rather than no icon, so the texts of
// all entries start at the same place.
QIcon Marker(bool present) {
    QPixmap pixmap(kMarkerSize, kMarkerSize);
    pixmap.fill(Qt::transparent);
    if (present) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPresentColor);
        // One pixel stays free on each side, a circle 8 wide in a pixmap of 10, so the smoothed
        // edge isn't cut off.
        painter.drawEllipse(1, 1, kMarkerSize - 2, kMarkerSize - 2);
    }
    return QIcon(pixmap);
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// "GPS Logger · /dev/ttyACM0"; "(not plugged in)" for the number of an unplugged device.
QString Beside(const ComPortInfo& p) {
    if (p.device.empty()) {
        return p.fromEntry ? QCoreApplication::translate("wren::PortList", "(not plugged in)")
                           : QString();
    }
    // The product name wins, then the manufacturer, then the driver; with none of them the device
    // path stands alone. A port that doubles number 3 ends in " (= COM3)".
    std::string what = p.hardware.product.empty() ? p.hardware.manufacturer : p.hardware.product;
    if (what.empty()) what = p.driver;
    std::string text = what.empty() ? p.device : what + " \u00b7 " + p.device;
    if (p.sameAs != 0) text += " (= COM" + std::to_string(p.sameAs) + ")";
    return Text(text);
}

QString Details(const ComPortInfo& p) {
    if (p.device.empty()) {
        return p.fromEntry ? QCoreApplication::translate("wren::PortList",
                                                         "Nothing behind it now; linked to %1")
                                 .arg(Text(p.entryLink))
                           : QString();
    }
    QStringList lines = {Text(p.device)};
    const SerialDevice& h = p.hardware;
    const std::string description = PortDescription(p);
    if (!description.empty()) lines << ShownText(description);
    if (!h.serial.empty()) {
        lines << QCoreApplication::translate("wren::PortList", "serial number %1")
                     .arg(Text(h.serial));
    }
    if (!h.byId.empty()) lines << Text(h.byId);
    if (!p.driver.empty() && h.usb) {
        lines << QCoreApplication::translate("wren::PortList", "driver %1").arg(Text(p.driver));
    }
    if (p.sameAs != 0) {
        lines << QCoreApplication::translate("wren::PortList", "the same device as %1")
                     .arg(Text(ComName(p.sameAs)));
    }
    return lines.join(QLatin1Char('\n'));
}

// Draws the device beside the number; the entry's own text stays "COMn".
class PortItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString beside = index.data(kPortDeviceRole).toString();
        // The delegate's size hint goes through this method too, so the width that Refresh asks
        // the view for includes the added text.
        if (!beside.isEmpty()) option->text += QString::fromUtf8(kGap) + beside;
    }
};

}  // namespace

void PortCombo::showPopup() {
    // The callback runs before the base class opens the list, so the list is measured and drawn
    // with fresh entries. Without a callback it opens as it stands.
    if (m_beforePopup) m_beforePopup();
    QComboBox::showPopup();
}

PortListView::PortListView(PortCombo* combo, QObject* parent) : QObject(parent), m_combo(combo) {
    m_combo->setItemDelegate(new PortItemDelegate(m_combo));
    m_combo->SetBeforePopup([this] { Refresh(); });
    m_settle.setSingleShot(true);
    m_settle.setInterval(kPortSettleMs);
    connect(&m_settle, &QTimer::timeout, this, [this] { Refresh(); });
    // Without a descriptor there is no notifier, and the entries are then renewed only as the list
    // drops down.
    if (m_watch.Fd() >= 0) {
        m_notifier = new QSocketNotifier(m_watch.Fd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnNotice(); });
    }
    Refresh();
}

void PortListView::OnNotice() {
    // Starting a running timer begins its interval again, so the refresh comes kPortSettleMs after
    // the last notice that brought a change.
    if (m_watch.TakeChanges()) m_settle.start();  // a burst ends in one refresh
}

void PortListView::Refresh() {
    const std::vector<ComPortInfo> numbers = ListComNumbers();
    for (int i = 0; i < m_combo->count(); ++i) {
        // The number comes from the text, not from the index: "COM7" gives 7 and so numbers[6]. A
        // text without a number gives 0, which the range test below turns into no port.
        const int n = m_combo->itemText(i).mid(3).toInt();  // "COM7"
        const ComPortInfo* p =
            n >= 1 && n <= static_cast<int>(numbers.size()) ? &numbers[n - 1] : nullptr;
        // All three values are written for each entry, with empty ones where there is no port, so
        // nothing is left over from a device that has gone.
        m_combo->setItemIcon(i, Marker(p && p->Present()));
        m_combo->setItemData(i, p ? Beside(*p) : QString(), kPortDeviceRole);
        m_combo->setItemData(i, p ? Details(*p) : QString(), Qt::ToolTipRole);
    }
    // The dropped-down list is as wide as its longest line beside the scroll bar it has.
    QAbstractItemView* view = m_combo->view();
    const int scrollBar =
        m_combo->count() > m_combo->maxVisibleItems()
            ? view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view)
            : 0;
    // This has to follow the loop, because the column's width depends on the texts just written.
    // It is set on each refresh, so the list also gets narrower again when a long name goes.
    view->setMinimumWidth(view->sizeHintForColumn(0) + view->frameWidth() * 2 + scrollBar);
}

}  // namespace wren
