#include "app/qt/dialog_window.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolTip>
#include <vector>

#include "app/dialog_template.h"
#include "app/qt/about_box.h"
#include "app/qt/dialog_units.h"
#include "app/qt/port_list.h"
#include "app/qt/progress_bar.h"
#include "resources/icon/program_icon.h"

namespace wren {

namespace {

// The buttons and the handlers they call. The tasks whose buttons the dialog keeps hidden are
// reached from the context menu instead: such a line names its menu text, and the entry is
// offered while the current button set would allow a task.
struct ButtonEntry {
    int id;
    void (CwrenDlg::*handler)();
    const char* menuText;  // nullptr: the button is shown when it can be used
};
constexpr ButtonEntry kButtons[] = {
    {IDC_CONNECT, &CwrenDlg::OnConnectClicked, nullptr},
    {IDC_CLOSE, &CwrenDlg::OnCloseClicked, nullptr},
    {IDC_FIRMWARE, &CwrenDlg::OnFirmwareClicked, nullptr},
    {IDC_AUTO, &CwrenDlg::OnAutoClicked, "A&uto"},
    {IDC_AGPS, &CwrenDlg::OnAgpsClicked, "A&GPS"},
    {IDC_STATUS_QUERY, &CwrenDlg::OnStatusClicked, "&Status"},
    {IDC_ROM_AGPS, &CwrenDlg::OnRomAgpsClicked, "&ROM AGPS"},
};

constexpr const char* kAnswerFirstNote = "Answer the open message first.";
constexpr int kCloseRetryMs = 50;  // after dismissing an open box for a close request
constexpr int kListRowPadding = 4;
constexpr int kComboRows = 12;  // a dropped-down list shows at most this many entries

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Drop-down lists that open below their box and hold at most kComboRows entries, scrolled: some
// styles open a list as tall as the screen over the box instead, and ignore the row limit.
class DropDownStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

const ControlTemplate& TemplateOf(int id) {
    for (const ControlTemplate& c : DialogControls()) {
        if (c.id == id) return c;
    }
    return DialogControls().front();
}

// One for the program; the application owns it, so it outlives every window that uses it.
QStyle* ComboStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new DropDownStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent), m_boxes(this), m_logic(m_model) {
    setWindowIcon(ProgramIcon());
    BuildControls();
    // Marks the numbers that have a device, as they come and go.
    m_portList = new PortListView(static_cast<PortCombo*>(m_ports), this);

    m_syncTimer.setSingleShot(true);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { SyncNow(); });
    // Before any other thread can touch the model.
    m_model.SetListener([this](WindowModel::Change change, int id) { OnModelChange(change, id); });
    m_model.SetDetailedMessageHandler(
        [this](const std::string& text, MessageButtons buttons, const std::string& detail) {
            return m_boxes.Ask(text, buttons, detail);
        });

    m_logic.OnInitDialog();
    SyncNow();
}

DialogWindow::~DialogWindow() {
    EndSession();
    // No thread but this one is left to change the model.
    m_model.SetListener(nullptr);
    m_model.SetDetailedMessageHandler(nullptr);
    // The list reads the window model, which goes before QDialog deletes its children.
    delete m_list;
}

void DialogWindow::BuildControls() {
    const DialogUnits units = DialogUnits::For(font());
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));
    // A fixed frame: minimise and close, no maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    std::vector<QLabel*> labels;
    for (const ControlTemplate& c : DialogControls()) {
        QRect place = units.Rect(c.x, c.y, c.width, c.height);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::Static: {
                auto* label = new QLabel(QString::fromUtf8(c.text), this);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                labels.push_back(label);
                widget = label;
                break;
            }
            case ControlKind::StatusText: {
                m_status = new StatusLine(this);
                // Two lines fit between the buttons and the progress bar; a long text wraps into
                // them, and one that is longer still ends in an ellipsis with a tooltip.
                const ControlTemplate& buttons = TemplateOf(IDC_CONNECT);
                place.setTop(units.Y(buttons.y + buttons.height));
                place.setBottom(units.Y(TemplateOf(IDC_PROGRESS).y) - 1);
                widget = m_status;
                break;
            }
            case ControlKind::Combo: {
                QComboBox* combo = c.id == IDC_PORT ? new PortCombo(this) : new QComboBox(this);
                for (const auto& entry : m_model.ComboEntries(c.id)) combo->addItem(Text(entry));
                combo->setStyle(ComboStyle());
                combo->setMaxVisibleItems(kComboRows);
                // The template's height counts the dropped-down list; the closed box is one line.
                widget = combo;
                widget->setGeometry(place.x(), place.y(), place.width(),
                                    combo->sizeHint().height());
                const int id = c.id;
                connect(combo, &QComboBox::activated, this,
                        [this, id](int index) { m_model.SelectComboIndex(id, index); });
                (c.id == IDC_PORT ? m_ports : m_bauds) = combo;
                break;
            }
            case ControlKind::Button: {
                auto* button = new QPushButton(QString::fromUtf8(c.text), this);
                // No default button: Enter presses the focused one (keyPressEvent), else ends
                // the dialog.
                button->setAutoDefault(false);
                button->installEventFilter(this);
                for (const ButtonEntry& entry : kButtons) {
                    if (entry.id != c.id) continue;
                    connect(button, &QPushButton::clicked, this,
                            [this, handler = entry.handler] { Call(handler); });
                }
                widget = button;
                break;
            }
            case ControlKind::Progress: {
                m_progress = new ProgressBar(this);
                widget = m_progress;
                break;
            }
            case ControlKind::List: {
                m_list = new MessageListView(this);
                m_listModel = new MessageListModel(m_model, m_list);
                m_list->setModel(m_listModel);
                m_list->SetRowHeight(m_list->fontMetrics().height() + kListRowPadding);
                widget = m_list;
                break;
            }
        }
        if (c.kind != ControlKind::Combo) widget->setGeometry(place);
        widget->setVisible(c.visible);
        if (c.id != 0) {
            widget->setObjectName(QStringLiteral("control%1").arg(c.id));
            m_controls[c.id] = widget;
        }
    }
    // "Port" and "Baudrate" share the combo boxes' band, so their text sits level with the
    // boxes' text rather than above it.
    for (QLabel* label : labels) {
        label->setGeometry(label->x(), m_ports->y(), label->width(), m_ports->height());
    }
}

QWidget* DialogWindow::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void DialogWindow::OnModelChange(WindowModel::Change change, int id) {
    m_listModel->Note(change, id);
    const bool listOnly =
        change == WindowModel::Change::ListInsert || change == WindowModel::Change::Scroll;
    // The first change a person waits for posts again, to bring a list-paced repaint forward.
    const bool hurry = !listOnly && !m_urgent.exchange(true);
    if (!m_syncPosted.exchange(true) || hurry) {
        QMetaObject::invokeMethod(
            this, [this] { ScheduleSync(); }, Qt::QueuedConnection);
    }
}

void DialogWindow::ScheduleSync() {
    const int interval = m_urgent.load() ? kRepaintIntervalMs : kListRepaintIntervalMs;
    const qint64 since = m_sinceSync.isValid() ? m_sinceSync.elapsed() : interval;
    if (m_urgent.load() && since >= interval) {
        SyncNow();
        return;
    }
    // New lines alone wait the whole interval from the first of them, so the rest of the
    // receiver's burst joins them.
    const int wait = m_urgent.load() ? static_cast<int>(interval - since) : interval;
    if (!m_syncTimer.isActive() || m_syncTimer.remainingTime() > wait) m_syncTimer.start(wait);
}

void DialogWindow::SyncNow() {
    m_syncTimer.stop();
    // Changes from here on post the next repaint.
    m_syncPosted.store(false);
    m_urgent.store(false);
    m_sinceSync.restart();

    setWindowTitle(Text(m_model.Text(kWindow)));
    QWidget* focused = focusWidget();
    for (const auto& [id, widget] : m_controls) {
        const bool visible = m_model.IsVisible(id);
        if (visible && widget->isHidden()) m_appeared[widget].start();
        widget->setVisible(visible);
        widget->setEnabled(m_model.IsEnabled(id));
    }
    KeepButtonFocus(focused);
    // A device can go without a notice (a pty's node goes with its other side): once the
    // reader or a task has found it gone, its entry shows it.
    const bool gone = m_logic.DeviceGone();
    if (gone && !m_goneShown) m_portList->Refresh();
    m_goneShown = gone;
    for (QComboBox* combo : {m_ports, m_bauds}) {
        const int selection = m_model.GetComboSelection(combo == m_ports ? IDC_PORT : IDC_BAUD);
        if (combo->currentIndex() != selection) combo->setCurrentIndex(selection);
    }
    m_status->SetWholeText(Text(m_model.StatusLine()));
    // A task that waits before its first percentage shows that it is busy, not an empty bar.
    m_progress->Show(m_logic.Busy() && m_model.Progress() == 0, m_model.Progress());

    const bool follow = m_list->AtEnd();
    const MessageListModel::Synced rows = m_listModel->Sync();
    if (rows.replaced || rows.firstChanged >= 0) {
        m_list->RowsChanged(rows.firstChanged, rows.replaced, follow);
    }
}

void DialogWindow::Call(void (CwrenDlg::*handler)()) {
    ++m_handlerDepth;
    {
        // A handler may wait for the reader or a task; a box they ask for meanwhile must not wait
        // for this thread.
        MessageBoxBridge::GuiWait wait(m_boxes);
        (m_logic.*handler)();
    }
    --m_handlerDepth;
    // Whether Connect opened the port or not, the list shows what the machine has now.
    if (handler == &CwrenDlg::OnConnectClicked) m_portList->Refresh();
    SyncNow();
}

QWidget* DialogWindow::Partner(const QWidget* button) const {
    if (button == Control(IDC_CONNECT)) return Control(IDC_CLOSE);
    if (button == Control(IDC_CLOSE)) return Control(IDC_CONNECT);
    return nullptr;
}

void DialogWindow::KeepButtonFocus(QWidget* before) {
    const auto takes = [](const QWidget* w) { return w && !w->isHidden() && w->isEnabled(); };
    if (qobject_cast<QPushButton*>(before) && !takes(before)) {
        m_focusOwner = before;
        m_focusMovedTo = focusWidget();
    }
    if (!m_focusOwner) return;
    if (focusWidget() != m_focusMovedTo) {
        m_focusOwner = nullptr;  // the person has put it elsewhere since
        return;
    }
    QWidget* heir = takes(m_focusOwner) ? m_focusOwner.data() : Partner(m_focusOwner);
    if (!takes(heir)) return;  // a task has them all: once one is back
    heir->setFocus(Qt::OtherFocusReason);
    m_focusOwner = nullptr;
}

bool DialogWindow::ConfirmQuit() {
    // A running task refuses to end in done(); with nothing connected there is nothing to lose.
    if (m_logic.Busy() || !m_logic.PortUsable()) return true;
    ++m_handlerDepth;
    const MessageResult answer =
        m_boxes.Ask(QuitWhileConnectedText(m_logic.ConnectedPortName()), MessageButtons::OkCancel);
    --m_handlerDepth;
    return answer == MessageResult::Ok;
}

bool DialogWindow::TasksAllowed() {
    // Firmware D/L is shown in every set but the one of a running task.
    return m_model.IsVisible(IDC_FIRMWARE) && !m_logic.Busy();
}

QMenu* DialogWindow::ContextMenu() {
    if (!m_menu) {
        m_menu = new QMenu(this);
        for (const ButtonEntry& entry : kButtons) {
            if (!entry.menuText) continue;
            QAction* action = m_menu->addAction(QString::fromUtf8(entry.menuText));
            action->setData(entry.id);
            connect(action, &QAction::triggered, this,
                    [this, handler = entry.handler] { Call(handler); });
        }
        if (!m_menu->isEmpty()) m_menu->addSeparator();
        QAction* about = m_menu->addAction(QString::fromUtf8(kAboutMenuText));
        connect(about, &QAction::triggered, this, [this] { OpenAbout(); });
    }
    const bool allowed = TasksAllowed();
    for (QAction* action : m_menu->actions()) {
        if (action->data().isValid()) action->setEnabled(allowed);
    }
    return m_menu;
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    ContextMenu()->popup(event->globalPos());
}

bool DialogWindow::JustAppeared(const QObject* button) const {
    auto it = m_appeared.find(button);
    return it != m_appeared.end() && it->second.isValid() &&
           it->second.elapsed() < QApplication::doubleClickInterval();
}

bool DialogWindow::IgnoresPresses(int id) const {
    return JustAppeared(Control(id));
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press && JustAppeared(watched)) return true;
    return QDialog::eventFilter(watched, event);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                // A focused button reaches here with the key it does not take itself.
                auto* button = qobject_cast<QPushButton*>(focusWidget());
                if (button && button->isVisible() && button->isEnabled()) {
                    button->click();
                    return;
                }
                // On a closed drop-down list Return confirms the entry chosen, nothing more.
                if (qobject_cast<QComboBox*>(focusWidget())) return;
                if (ConfirmQuit()) accept();
                return;
            }
            break;
        case Qt::Key_F1:
            OpenAbout();
            return;
        case Qt::Key_Menu: {
            QWidget* at = focusWidget() ? focusWidget() : this;
            ContextMenu()->popup(at->mapToGlobal(at->rect().center()));
            return;
        }
        default:
            break;
    }
    QDialog::keyPressEvent(event);
}

void DialogWindow::OpenAbout() {
    ++m_handlerDepth;
    CAboutDlg about(this);
    about.exec();
    --m_handlerDepth;
}

void DialogWindow::PostCloseRequest() {
    QMetaObject::invokeMethod(
        this, [this] { HandleCloseRequest(); }, Qt::QueuedConnection);
}

void DialogWindow::HandleCloseRequest() {
    if (InNestedLoop() && !m_logic.Busy()) {
        // A box is up on this thread: dismiss it (its default answer) and close once whatever
        // opened it has returned.
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
            modal->close();
        }
        QTimer::singleShot(kCloseRetryMs, this, [this] { HandleCloseRequest(); });
        return;
    }
    close();
}

bool DialogWindow::MayEnd() {
    if (!m_logic.CanClose()) {
        Refuse(QString::fromUtf8(kTaskRunningNote));
        return false;
    }
    if (InNestedLoop()) {
        Refuse(QString::fromUtf8(kAnswerFirstNote));
        return false;
    }
    return true;
}

void DialogWindow::Refuse(const QString& note) {
    ++m_refusals;
    QApplication::beep();
    QToolTip::showText(mapToGlobal(rect().center()), note, this, QRect(), kRefusalNoteMs);
}

void DialogWindow::done(int result) {
    if (!MayEnd()) return;
    QDialog::done(result);
    EndSession();
}

void DialogWindow::EndSession() {
    if (m_ended) return;
    m_ended = true;
    MessageBoxBridge::GuiWait wait(m_boxes);
    m_logic.OnDestroy();
}

}  // namespace wren
