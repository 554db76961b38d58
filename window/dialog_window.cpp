#include "window/dialog_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <vector>

#include "app/dialog_template.h"
#include "resources/icon/program_icon.h"
#include "settings/window_settings.h"
#include "window/about_box.h"
#include "window/dialog_units.h"
#include "window/port_list.h"
#include "window/progress_bar.h"
#include "window/receiver_view.h"
#include "window/shown_text.h"
#include "window/template_text.h"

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
    {IDC_AUTO, &CwrenDlg::OnAutoClicked, QT_TRANSLATE_NOOP("wren::DialogTemplate", "A&uto")},
    {IDC_AGPS, &CwrenDlg::OnAgpsClicked, QT_TRANSLATE_NOOP("wren::DialogTemplate", "A&GPS")},
    {IDC_STATUS_QUERY, &CwrenDlg::OnStatusClicked,
     QT_TRANSLATE_NOOP("wren::DialogTemplate", "&Status")},
    {IDC_ROM_AGPS, &CwrenDlg::OnRomAgpsClicked,
     QT_TRANSLATE_NOOP("wren::DialogTemplate", "&ROM AGPS")},
};

constexpr const char* kAnswerFirstNote =
    QT_TRANSLATE_NOOP("wren::DialogWindow", "Answer the open message first.");
constexpr int kCloseRetryMs = 50;  // after dismissing an open box for a close request
constexpr int kListRowPadding = 4;
constexpr int kComboRows = 12;  // a dropped-down list shows at most this many entries

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

long long SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    m_viewTimer.setSingleShot(true);
    connect(&m_viewTimer, &QTimer::timeout, this, [this] { CheckView(); });
    m_clockTimer.setInterval(kViewClockMs);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { RefreshView(true); });
    // Before any other thread can touch the model.
    m_model.SetListener([this](WindowModel::Change change, int id) { OnModelChange(change, id); });
    m_model.SetDetailedMessageHandler(
        [this](const std::string& text, MessageButtons buttons, const std::string& detail) {
            return m_boxes.Ask(text, buttons, detail);
        });

    m_logic.OnInitDialog();
    SyncNow();

    const WindowSettings saved = LoadWindowSettings();
    {
        const QSignalBlocker quiet(m_viewAction);
        m_viewAction->setChecked(saved.viewOpen);
    }
    m_view->setVisible(saved.viewOpen);
    setMinimumSize(SmallestSize());
    resize(SmallestSize().expandedTo(QSize(saved.width, saved.height)));
    if (saved.maximised) setWindowState(windowState() | Qt::WindowMaximized);
    LayOut();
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
    m_templateSize = QSize(units.X(kDialogWidth), units.Y(kDialogHeight));
    resize(m_templateSize);
    // A window to work in: it can be made larger and maximised, never smaller than the template.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    std::vector<QLabel*> labels;
    for (const ControlTemplate& c : DialogControls()) {
        QRect place = units.Rect(c.x, c.y, c.width, c.height);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::Static: {
                auto* label = new QLabel(TemplateText(c.text), this);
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
                auto* button = new QPushButton(TemplateText(c.text), this);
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
    const int grown = MakeRoomForTexts();
    m_templateSize.rwidth() += grown;
    for (QWidget* grows : {static_cast<QWidget*>(m_list), static_cast<QWidget*>(m_progress),
                           static_cast<QWidget*>(m_status)}) {
        QRect place = grows->geometry();
        place.setWidth(place.width() + grown);
        m_places[grows] = place;
    }
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_view = new ReceiverView(this);
    m_viewAction = new QAction(tr("Receiver &view"), this);
    m_viewAction->setCheckable(true);
    m_viewAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(m_viewAction);
    connect(m_viewAction, &QAction::toggled, this, [this](bool open) { SetViewOpen(open); });
    connect(m_view->HideButton(), &QPushButton::clicked, this, [this] { SetViewOpen(false); });
    m_copyAction = new QAction(tr("&Copy"), this);
    m_copyAction->setShortcut(QKeySequence::Copy);
    m_copyAction->setShortcutContext(Qt::WidgetShortcut);
    m_list->installEventFilter(this);
    connect(m_copyAction, &QAction::triggered, this, [this] { CopySelection(); });
    m_saveAction = new QAction(tr("Sav&e sentences..."), this);
    connect(m_saveAction, &QAction::triggered, this, [this] { AskSaveFile(false); });
    m_recordAction = new QAction(tr("Recor&d sentences..."), this);
    connect(m_recordAction, &QAction::triggered, this, [this] {
        if (Recording()) {
            StopRecording();
        } else {
            AskSaveFile(true);
        }
    });
}

int DialogWindow::MakeRoomForTexts() {
    // Left to right, so that a control moved along by one before it is measured where it stands.
    std::vector<QWidget*> row;
    for (const auto& [id, widget] : m_controls) {
        if (widget != m_status) row.push_back(widget);
    }
    for (QObject* child : children()) {
        if (auto* label = qobject_cast<QLabel*>(child); label && label != m_status) {
            row.push_back(label);
        }
    }
    std::sort(row.begin(), row.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    std::map<QWidget*, QRect> placed;
    for (QWidget* widget : row) placed[widget] = widget->geometry();
    for (QWidget* widget : row) {
        if (!qobject_cast<QPushButton*>(widget) && !qobject_cast<QLabel*>(widget)) continue;
        const int need = widget->sizeHint().width() - widget->width();
        if (need <= 0) continue;
        widget->resize(widget->width() + need, widget->height());
        // What stands right of it on its band keeps the template's gap to its new right edge.
        const QRect was = placed[widget];
        for (QWidget* other : row) {
            const QRect o = placed[other];
            if (other == widget || o.left() <= was.right() || o.bottom() < was.top() ||
                o.top() > was.bottom()) {
                continue;
            }
            const int left = widget->geometry().right() + (o.left() - was.right());
            if (left > other->x()) other->move(left, other->y());
        }
    }
    int reach = 0;
    int templateReach = 0;
    for (QWidget* widget : row) {
        reach = std::max(reach, widget->geometry().right());
        templateReach = std::max(templateReach, placed[widget].right());
    }
    // The window widens by as much as its furthest control moved, keeping its right margin.
    return std::max(0, reach - templateReach);
}

QWidget* DialogWindow::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void DialogWindow::OnModelChange(WindowModel::Change change, int id) {
    m_listModel->Note(change, id);
    if (change == WindowModel::Change::ListInsert) OnRecordInserted();
    // The firmware update's end is told on the task's thread before the reader starts again:
    // the first record from then on is the receiver's return.
    if (change == WindowModel::Change::Text && m_logic.LastFirmwareCode() == kFirmwareDone &&
        !m_returnArmed.exchange(true)) {
        m_firstRecordNs.store(0);
    }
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

    setWindowTitle(ShownText(m_model.Text(kWindow)));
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
    ShowStatus();
    // A task that waits before its first percentage shows that it is busy, not an empty bar.
    m_progress->Show(m_logic.Busy() && m_model.Progress() == 0, m_model.Progress());

    const bool follow = m_list->AtEnd();
    const MessageListModel::Synced rows = m_listModel->Sync();
    if (rows.replaced || rows.firstChanged >= 0) {
        m_list->RowsChanged(rows.firstChanged, rows.replaced, follow);
    }
    if (m_recorder.IsOpen() && (rows.replaced || rows.firstChanged >= 0)) {
        std::string error;
        if (!m_recorder.Take(
                m_model.GetListCount(), [this](int i) { return m_model.ListLine(i); },
                rows.replaced, &error)) {
            m_model.SetStatusNote(error);
        }
    }
    // A new firmware update forgets the last one's return.
    if (m_logic.Busy() && m_logic.LastFirmwareCode() != kFirmwareDone) m_returnArmed.store(false);
    const bool watching = m_logic.PortUsable() && !m_logic.Busy();
    if (watching != m_watching) RefreshView();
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
            QAction* action = m_menu->addAction(TemplateText(entry.menuText));
            action->setData(entry.id);
            connect(action, &QAction::triggered, this,
                    [this, handler = entry.handler] { Call(handler); });
        }
        if (!m_menu->isEmpty()) m_menu->addSeparator();
        for (QAction* action : {m_viewAction, m_copyAction, m_saveAction, m_recordAction}) {
            m_menu->addAction(action);
        }
        m_menu->addSeparator();
        // The station services many receivers in a window of its own: this one ends first, so
        // that its port is closed and no two windows drive one receiver.
        m_stationAction = m_menu->addAction(tr(kStationMenuText));
        connect(m_stationAction, &QAction::triggered, this, [this] {
            m_stationChosen = true;
            done(QDialog::Accepted);
            if (isVisible()) m_stationChosen = false;  // closing was refused
        });
        QAction* about = m_menu->addAction(TemplateText(kAboutMenuText));
        connect(about, &QAction::triggered, this, [this] { OpenAbout(); });
    }
    const bool allowed = TasksAllowed();
    for (QAction* action : m_menu->actions()) {
        if (action->data().isValid()) action->setEnabled(allowed);
    }
    m_stationAction->setEnabled(allowed);
    m_copyAction->setEnabled(m_list->selectionModel()->hasSelection());
    m_saveAction->setEnabled(m_model.GetListCount() > 0);
    m_recordAction->setText(Recording() ? tr("Stop recor&ding") : tr("Recor&d sentences..."));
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
    // The list copies every selected line, not only the current one.
    if (watched == m_list &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
            event->accept();
            if (event->type() == QEvent::KeyPress) CopySelection();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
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
        Refuse(tr(kTaskRunningNote));
        return false;
    }
    if (InNestedLoop()) {
        Refuse(tr(kAnswerFirstNote));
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
    SaveWindow();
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

namespace wren {

bool DialogWindow::ViewOpen() const {
    return m_viewAction->isChecked();
}

int DialogWindow::ViewWidth() const {
    return m_view->isHidden() ? 0 : m_view->sizeHint().width();
}

QSize DialogWindow::SmallestSize() const {
    if (m_view->isHidden()) return m_templateSize;
    return {m_templateSize.width() + ViewWidth(),
            std::max(m_templateSize.height(), m_view->minimumSizeHint().height())};
}

void DialogWindow::SetViewOpen(bool open) {
    if (m_viewAction->isChecked() != open) {
        m_viewAction->setChecked(open);  // comes back here through toggled
        return;
    }
    if (m_view->isHidden() != open) return;
    const bool focusInView = m_view->isAncestorOf(focusWidget());
    const int width = m_view->sizeHint().width();
    const QSize smallestBefore = SmallestSize();
    m_view->setVisible(open);
    setMinimumSize(SmallestSize());
    if (!isMaximized() && !isFullScreen()) {
        // A window at its smallest stays at its smallest: the template's, once the view is shut.
        const int height = this->height() <= smallestBefore.height() ? 0 : this->height();
        resize(QSize(this->width() + (open ? width : -width), height).expandedTo(SmallestSize()));
    }
    LayOut();
    if (open) RefreshView();
    if (focusInView) m_list->setFocus(Qt::OtherFocusReason);
    SaveWindow();
}

void DialogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void DialogWindow::LayOut() {
    if (!m_view) return;
    const int viewWidth = ViewWidth();
    const int extraWidth = std::max(0, width() - viewWidth - m_templateSize.width());
    const int extraHeight = std::max(0, height() - m_templateSize.height());
    // A status text longer than the template's lines (a long cause, a translation longer than
    // the English) takes more lines, the bar and the list moving down for them.
    const QRect statusPlace = m_places[m_status];
    const int lineHeight = m_status->fontMetrics().lineSpacing();
    const int templateLines = std::max(1, statusPlace.height() / lineHeight);
    const int lines = m_status->LinesNeeded(statusPlace.width() + extraWidth, kStatusMaxLines);
    const int statusExtra = std::max(0, lines - templateLines) * lineHeight;
    for (const auto& [widget, place] : m_places) {
        QRect r = place;
        r.setWidth(place.width() + extraWidth);
        if (widget == m_status) r.setHeight(place.height() + statusExtra);
        if (widget == m_progress) r.translate(0, statusExtra);
        if (widget == m_list) {
            r.setTop(place.top() + statusExtra);
            r.setBottom(place.bottom() + extraHeight);
        }
        widget->setGeometry(r);
    }
    m_statusLines = lines;
    if (viewWidth > 0) m_view->setGeometry(width() - viewWidth, 0, viewWidth, height());
}

void DialogWindow::SaveWindow() {
    WindowSettings settings;
    settings.viewOpen = ViewOpen();
    settings.maximised = isMaximized();
    const QSize size = settings.maximised ? normalGeometry().size() : this->size();
    settings.width = size.width();
    settings.height = size.height();
    SaveWindowSettings(settings);
}

void DialogWindow::OnRecordInserted() {
    const long long now = SteadyNs();
    m_lastRecordNs.store(now);
    long long none = 0;
    if (m_returnArmed.load()) m_firstRecordNs.compare_exchange_strong(none, now);
    if (!m_viewCheckPosted.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_burst.start();
                m_pacing = ViewPacingAt(m_logic.Port().BaudRate());
                m_viewTimer.start(m_pacing.quietMs);
            },
            Qt::QueuedConnection);
    }
}

void DialogWindow::CheckView() {
    const long long quietMs = (SteadyNs() - m_lastRecordNs.load()) / 1000000;
    const qint64 lag = m_burst.elapsed();
    // The rest of the receiver's burst is still coming: wait for it, but not for long.
    const ViewPacing& p = m_pacing;
    if (quietMs < p.quietMs && lag < p.lagMs) {
        m_viewTimer.start(static_cast<int>(
            std::max<long long>(1, std::min<long long>(p.quietMs - quietMs, p.lagMs - lag))));
        return;
    }
    m_viewCheckPosted.store(false);
    RefreshView();
}

void DialogWindow::RefreshView(bool clockTick) {
    const bool connected = m_logic.PortUsable();
    const bool busy = m_logic.Busy();
    const bool watching = connected && !busy;
    const auto now = std::chrono::steady_clock::now();
    if (watching && !m_watching) {
        m_link.Start(m_logic.ConnectedPortName(), m_logic.Port().BaudRate(), now);
    }
    if (!connected && !busy) m_link.Stop();
    m_watching = watching;
    if (connected != m_clockTimer.isActive()) {
        if (connected) {
            m_clockTimer.start();
        } else {
            m_clockTimer.stop();
        }
    }
    if (!connected && !busy) {
        m_view->Clear();
        m_linkNote.clear();
        ShowStatus();
        return;
    }
    // A task has the receiver: its reader is stopped, and what it decoded is from before.
    if (busy) return;
    const long long nowNs = SteadyNs();
    const ReceiverSnapshot snap = m_logic.Receiver().Snapshot();
    m_linkNote = m_link.Note(snap, now);
    ShowStatus();
    if (m_view->isHidden()) return;
    // The receiver's epochs draw the view while they come; the clock moves it on when they stop.
    if (clockTick && m_sinceEpochShown.isValid() &&
        m_sinceEpochShown.elapsed() < kViewClockMs * 3 / 2) {
        return;
    }
    if (!clockTick) m_sinceEpochShown.start();
    UpdateReturn back;
    const long long first = m_firstRecordNs.load();
    if (snap.since == FixStart::FirmwareUpdate && snap.received > 0 && first > 0) {
        const double startNs = static_cast<double>(nowNs) - snap.secondsSinceStart * 1e9;
        back.backAfter = std::max(0.0, (static_cast<double>(first) - startNs) / 1e9);
    }
    m_view->Show(snap, back);
    // Its texts may need more room than it had: the window widens for them.
    if (m_view->sizeHint().width() > m_view->width()) {
        setMinimumSize(SmallestSize());
        LayOut();
    }
    ++m_viewRefreshes;
}

void DialogWindow::ShowStatus() {
    const std::string own = m_model.StatusLine();
    m_status->SetWholeText(ShownText(own.empty() ? m_linkNote : own));
    const QRect place = m_places[m_status];
    const int extraWidth = std::max(0, width() - ViewWidth() - m_templateSize.width());
    if (m_status->LinesNeeded(place.width() + extraWidth, kStatusMaxLines) != m_statusLines) {
        LayOut();
    }
}

void DialogWindow::CopySelection() {
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& row : rows) text += row.data().toString() + QLatin1Char('\n');
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

bool DialogWindow::SaveSentences(const QString& path, QString* error) {
    std::string why;
    const std::vector<std::string> lines = m_model.ListLines();
    if (!WriteSentences(path.toStdString(), lines, &why)) {
        if (error) *error = ShownText(why);
        return false;
    }
    const QString count = QLocale().toString(static_cast<qulonglong>(lines.size()));
    m_model.SetStatusNote(
        (lines.size() == 1 ? tr("Saved %1 sentence to %2") : tr("Saved %1 sentences to %2"))
            .arg(count, path)
            .toStdString());
    return true;
}

bool DialogWindow::StartRecording(const QString& path, QString* error) {
    std::string why;
    if (!m_recorder.Open(path.toStdString(), m_model.GetListCount(), &why)) {
        if (error) *error = ShownText(why);
        return false;
    }
    m_model.SetStatusNote(tr("Recording the sentences to %1").arg(path).toStdString());
    return true;
}

void DialogWindow::StopRecording() {
    if (!m_recorder.IsOpen()) return;
    std::string error;
    if (!m_recorder.Take(
            m_model.GetListCount(), [this](int i) { return m_model.ListLine(i); }, false, &error)) {
        m_model.SetStatusNote(error);
        return;
    }
    const long lines = m_recorder.Close();
    m_model.SetStatusNote(
        (lines == 1 ? tr("Recorded %1 sentence to %2") : tr("Recorded %1 sentences to %2"))
            .arg(QLocale().toString(static_cast<qlonglong>(lines)),
                 QString::fromStdString(m_recorder.Path()))
            .toStdString());
}

bool DialogWindow::Recording() const {
    return m_recorder.IsOpen();
}

void DialogWindow::AskSaveFile(bool record) {
    QFileDialog ask(this, record ? tr("Record the sentences to") : tr("Save the sentences as"));
    ask.setAcceptMode(QFileDialog::AcceptSave);
    ask.setOption(QFileDialog::DontUseNativeDialog);
    ask.setNameFilters({tr("NMEA sentences (*.nmea *.txt)"), tr("All files (*)")});
    ask.setDefaultSuffix(QStringLiteral("nmea"));
    ask.selectFile(record ? QStringLiteral("recording.nmea") : QStringLiteral("sentences.nmea"));
    ++m_handlerDepth;
    const bool chosen = ask.exec() == QDialog::Accepted && !ask.selectedFiles().isEmpty();
    --m_handlerDepth;
    if (!chosen) return;
    QString error;
    const QString path = ask.selectedFiles().front();
    if (record ? StartRecording(path, &error) : SaveSentences(path, &error)) return;
    ++m_handlerDepth;
    m_boxes.Ask(error.toStdString(), MessageButtons::Ok);
    --m_handlerDepth;
}

}  // namespace wren
