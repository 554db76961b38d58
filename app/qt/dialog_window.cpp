#include "app/qt/dialog_window.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>

#include "app/dialog_template.h"
#include "app/qt/about_box.h"
#include "app/qt/dialog_units.h"
#include "app/qt/port_list.h"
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

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent), m_boxes(this), m_logic(m_model) {
    setWindowIcon(ProgramIcon());
    BuildControls();
    new PortListView(m_ports, this);  // marks the numbers that have a device, as they come and go

    m_syncTimer.setSingleShot(true);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] { SyncNow(); });
    // Before any other thread can touch the model.
    m_model.SetListener([this](WindowModel::Change change, int id) { OnModelChange(change, id); });
    m_model.SetMessageHandler([this](const std::string& text, MessageButtons buttons) {
        return m_boxes.Ask(text, buttons);
    });

    m_logic.OnInitDialog();
    SyncNow();
}

DialogWindow::~DialogWindow() {
    EndSession();
    // No thread but this one is left to change the model.
    m_model.SetListener(nullptr);
    m_model.SetMessageHandler(nullptr);
    // The list reads the window model, which goes before QDialog deletes its children.
    delete m_list;
}

void DialogWindow::BuildControls() {
    const DialogUnits units = DialogUnits::For(font());
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));

    for (const ControlTemplate& c : DialogControls()) {
        const QRect place = units.Rect(c.x, c.y, c.width, c.height);
        QWidget* widget = nullptr;
        switch (c.kind) {
            case ControlKind::Static:
            case ControlKind::StatusText: {
                auto* label = new QLabel(QString::fromUtf8(c.text), this);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                if (c.kind == ControlKind::StatusText) m_status = label;
                widget = label;
                break;
            }
            case ControlKind::Combo: {
                auto* combo = new QComboBox(this);
                for (const auto& entry : m_model.ComboEntries(c.id)) combo->addItem(Text(entry));
                combo->setMaxVisibleItems(12);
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
                // Enter ends the dialog, whichever button has the focus.
                button->setAutoDefault(false);
                for (const ButtonEntry& entry : kButtons) {
                    if (entry.id != c.id) continue;
                    connect(button, &QPushButton::clicked, this,
                            [this, handler = entry.handler] { Call(handler); });
                }
                widget = button;
                break;
            }
            case ControlKind::Progress: {
                m_progress = new QProgressBar(this);
                m_progress->setRange(0, 100);
                m_progress->setTextVisible(false);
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
}

QWidget* DialogWindow::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void DialogWindow::OnModelChange(WindowModel::Change change, int id) {
    m_listModel->Note(change, id);
    if (!m_syncPosted.exchange(true)) {
        QMetaObject::invokeMethod(
            this, [this] { ScheduleSync(); }, Qt::QueuedConnection);
    }
}

void DialogWindow::ScheduleSync() {
    const qint64 since = m_sinceSync.isValid() ? m_sinceSync.elapsed() : kRepaintIntervalMs;
    if (since >= kRepaintIntervalMs) {
        SyncNow();
    } else if (!m_syncTimer.isActive()) {
        m_syncTimer.start(static_cast<int>(kRepaintIntervalMs - since));
    }
}

void DialogWindow::SyncNow() {
    m_syncTimer.stop();
    // Changes from here on post the next repaint.
    m_syncPosted.store(false);
    m_sinceSync.restart();

    setWindowTitle(Text(m_model.Text(kWindow)));
    for (const auto& [id, widget] : m_controls) {
        widget->setVisible(m_model.IsVisible(id));
        widget->setEnabled(m_model.IsEnabled(id));
    }
    for (QComboBox* combo : {m_ports, m_bauds}) {
        const int selection = m_model.GetComboSelection(combo == m_ports ? IDC_PORT : IDC_BAUD);
        if (combo->currentIndex() != selection) combo->setCurrentIndex(selection);
    }
    m_status->setText(Text(m_model.Text(IDC_STATUS)));
    m_progress->setValue(m_model.Progress());

    const bool replaced = m_listModel->Sync();
    const int scrollY = m_model.ScrollY();
    // Clearing the list starts its scrolling over at the top.
    const int dy = replaced ? scrollY : scrollY - m_shownScrollY;
    m_shownScrollY = scrollY;
    if (dy != 0) m_list->ScrollBy(0, dy);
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
    SyncNow();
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

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
                accept();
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
