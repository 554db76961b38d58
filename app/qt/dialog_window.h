#pragma once
// The dialog as a Qt window: the controls of the template at their places, drawn from the window
// model, with the toolkit-neutral CwrenDlg behind the buttons.
//
// The model's listener runs on whichever thread made a change and never blocks there: it posts one
// repaint to the GUI thread, and every change that comes before that repaint runs rides along
// with it, so a burst of list lines or progress steps becomes one repaint. A change a person waits
// for (buttons, status, progress) is drawn at most kRepaintIntervalMs after the last repaint; new
// list lines alone wait kListRepaintIntervalMs from the first of them, so the receiver's sentences,
// which come as one burst a second (the reader takes one every 100 ms), cost one repaint a second
// rather than one each: each repaint of the list's scroll bar alone wakes Qt's drawing threads.
// Message boxes go through MessageBoxBridge.
//
// While a task runs and has reported no progress yet, the progress bar shows that it is busy.
// A button that has just appeared (Close in the place of Connect) ignores mouse presses for the
// double-click interval, so the second click of a double click does not press it.
//
// Keys: Enter presses the push button that has the focus; elsewhere Enter and Escape end the
// dialog. Closing (close box, Alt+F4, Escape, Enter, a close request) ends the dialog only while no
// task runs; otherwise it is refused with a note, and the status line stays as the task set it.
//
// Threads: PostCloseRequest may be called from any thread; everything else on the GUI thread.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <map>

#include "app/dialog.h"
#include "app/qt/message_box.h"
#include "app/qt/message_list.h"
#include "app/qt/status_line.h"
#include "app/window_model.h"

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;

namespace wren {

inline constexpr int kRepaintIntervalMs = 20;
inline constexpr int kListRepaintIntervalMs = 500;
inline constexpr int kRefusalNoteMs = 5000;
inline constexpr const char* kTaskRunningNote =
    "A task is working with the receiver. Wait until it has ended, then close wren.";

class DialogWindow : public QDialog {
public:
    explicit DialogWindow(QWidget* parent = nullptr);
    ~DialogWindow() override;

    CwrenDlg& Logic() { return m_logic; }
    WindowModel& Model() { return m_model; }
    MessageBoxBridge& Boxes() { return m_boxes; }
    // The widget of a control id (IDC_...), or nullptr.
    QWidget* Control(int id) const;
    MessageListView* List() const { return m_list; }

    // Any thread: a request to close, as from the close box (a termination signal).
    void PostCloseRequest();
    // How many times closing was refused so far.
    int Refusals() const { return m_refusals; }
    // True while the button of this id has just appeared and ignores mouse presses.
    bool IgnoresPresses(int id) const;
    // Brings every control up to date with the model at once.
    void SyncNow();
    void OpenAbout();
    // The context menu, its entries enabled as the current state allows.
    QMenu* ContextMenu();

    // Ends the dialog, unless a task runs or a box is up.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void OnModelChange(WindowModel::Change change, int id);
    void ScheduleSync();
    void Call(void (CwrenDlg::*handler)());
    bool TasksAllowed();
    bool InNestedLoop() const { return m_handlerDepth > 0 || m_boxes.Showing(); }
    bool MayEnd();
    bool JustAppeared(const QObject* button) const;
    void Refuse(const QString& note);
    void HandleCloseRequest();
    void EndSession();

    WindowModel m_model;
    MessageBoxBridge m_boxes;
    CwrenDlg m_logic;

    std::map<int, QWidget*> m_controls;
    QComboBox* m_ports = nullptr;
    QComboBox* m_bauds = nullptr;
    QProgressBar* m_progress = nullptr;
    StatusLine* m_status = nullptr;
    MessageListView* m_list = nullptr;
    MessageListModel* m_listModel = nullptr;
    QMenu* m_menu = nullptr;

    std::atomic<bool> m_syncPosted{false};
    std::atomic<bool> m_urgent{false};  // a change beside new list lines awaits the repaint
    QElapsedTimer m_sinceSync;
    QTimer m_syncTimer;
    std::map<const QObject*, QElapsedTimer> m_appeared;  // buttons, since they were last shown
    int m_handlerDepth = 0;  // handlers of the logic running on this thread (a box may be up)
    int m_refusals = 0;
    bool m_ended = false;
};

}  // namespace wren
