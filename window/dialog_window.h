#pragma once
// The dialog as a Qt window: the controls of the template at their places, drawn from the window
// model, with the toolkit-neutral CwrenDlg behind the buttons.
//
// The model's listener runs on whichever thread made a change and never blocks there: it posts one
// repaint to the GUI thread, and every change that comes before that repaint runs rides along
// with it, so a burst of list lines or progress steps becomes one repaint. A change a person waits
// for (buttons, status, progress) is drawn at most kRepaintIntervalMs after the last repaint; new
// list lines alone wait kListRepaintIntervalMs from the first of them, so the receiver's sentences,
// which come as one burst a second (the reader hands each on as it comes), cost one repaint a
// second rather than one each: each repaint of the list's scroll bar alone wakes Qt's drawing
// threads. Message boxes go through MessageBoxBridge.
//
// While a task runs and has reported no progress yet, the progress bar shows that it is busy.
// A button that has just appeared (Close in the place of Connect) ignores mouse presses for the
// double-click interval, so the second click of a double click does not press it.
//
// Keys: Enter presses the push button that has the focus and does nothing more on a drop-down list;
// elsewhere Enter ends the dialog, once the person has agreed to drop the connection when one is
// open. Escape ends it. Closing (close box, Alt+F4, Escape, Enter, a close request) ends the
// dialog only while no task runs; otherwise it is refused with a note, and the status line stays
// as the task set it.
//
// Focus: a button that had the focus and goes keeps it for the button that takes its place
// (Connect and Close swap) or, when a task hides or disables every button, for itself once it is
// back, so that Return presses a button again rather than ending the dialog from the list.
//
// Threads: PostCloseRequest may be called from any thread; everything else on the GUI thread.
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <map>
#include <string>

#include "app/dialog.h"
#include "app/receiver_view_text.h"
#include "app/sentence_file.h"
#include "app/window_model.h"
#include "window/message_box.h"
#include "window/message_list.h"
#include "window/progress_bar.h"
#include "window/status_line.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;

namespace wren {
class PortListView;
class ReceiverView;
}  // namespace wren

namespace wren {

inline constexpr int kRepaintIntervalMs = 20;
inline constexpr int kListRepaintIntervalMs = 500;
inline constexpr int kRefusalNoteMs = 5000;
// The status line takes up to this many lines before a longer text ends in an ellipsis (its whole
// in the tooltip): the template's two, and more from the list's room for a long cause; a German
// cause runs to five lines where the English takes four.
inline constexpr int kStatusMaxLines = 6;
// The receiver view is drawn once a burst of sentences (the receiver's epoch) has gone quiet, and
// at the latest a while after its first sentence: once an epoch, soon after it. Both depend on the
// line: quiet means the time of two long sentences went by without one (at least kViewQuietMs), and
// the latest is when the line could have carried a large epoch (at least kViewLagMs). At 115200
// baud a receiver of ten epochs a second is drawn within 80 ms of each epoch's first sentence; at
// 9600 an epoch of eight sentences fills most of a second of the line and is drawn once, as it
// ends.
inline constexpr int kViewQuietMs = 20;
inline constexpr int kViewLagMs = 80;
inline constexpr int kViewQuietBytes = 2 * 82;
inline constexpr int kViewEpochBytes = 800;
inline constexpr int kViewMaxQuietMs = 250;
inline constexpr int kViewMaxLagMs = 1000;

struct ViewPacing {
    int quietMs = kViewQuietMs;
    int lagMs = kViewLagMs;
};
inline ViewPacing ViewPacingAt(int baud) {
    if (baud <= 0) return {};
    auto lineMs = [baud](int bytes) { return static_cast<int>(bytes * 10LL * 1000 / baud); };
    return {std::clamp(lineMs(kViewQuietBytes), kViewQuietMs, kViewMaxQuietMs),
            std::clamp(lineMs(kViewEpochBytes), kViewLagMs, kViewMaxLagMs)};
}
// While connected, the waiting clock and the link's notes move on once a second.
inline constexpr int kViewClockMs = 1000;
// The window's words, in English here and translated where they are shown.
inline constexpr const char* kStationMenuText =
    QT_TRANSLATE_NOOP("wren::DialogWindow", "S&tation...");
inline constexpr const char* kTaskRunningNote = QT_TRANSLATE_NOOP(
    "wren::DialogWindow",
    "A task is working with the receiver. Wait until it has ended, then close wren.");
// The question before Enter ends the dialog while a port is open, in the user's language.
inline std::string QuitWhileConnectedText(const std::string& portName) {
    return QCoreApplication::translate(
               "wren::DialogWindow", "wren is connected to %1. Close the connection and quit wren?")
        .arg(QString::fromStdString(portName))
        .toStdString();
}

class DialogWindow : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(wren::DialogWindow)

public:
    explicit DialogWindow(QWidget* parent = nullptr);
    ~DialogWindow() override;

    CwrenDlg& Logic() { return m_logic; }
    WindowModel& Model() { return m_model; }
    MessageBoxBridge& Boxes() { return m_boxes; }
    // The widget of a control id (IDC_...), or nullptr.
    QWidget* Control(int id) const;
    MessageListView* List() const { return m_list; }
    ReceiverView* View() const { return m_view; }

    // The receiver view beside the list: opened and closed by its menu entry (Ctrl+R) or its
    // Hide button; the window widens or narrows by the view, and the choice is remembered.
    bool ViewOpen() const;
    void SetViewOpen(bool open);
    QAction* ViewAction() const { return m_viewAction; }
    // The smallest the window may be: the dialog template's size, and the view beside it.
    QSize SmallestSize() const;
    // Brings the receiver view and the link's note up to date with the receiver now.
    // clockTick: the once-a-second tick, which leaves the view be while the receiver's epochs
    // draw it.
    void RefreshView(bool clockTick = false);
    // The number of times the view was brought up to date with a new snapshot.
    int ViewRefreshes() const { return m_viewRefreshes; }

    // The list's lines, one sentence a line, to a file: what the list holds now, or (recording)
    // every line from now until StopRecording. False with a text that says what to do.
    bool SaveSentences(const QString& path, QString* error);
    bool StartRecording(const QString& path, QString* error);
    void StopRecording();
    bool Recording() const;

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
    // The dialog ended for the station (its menu entry): the program goes on with the station.
    bool StationChosen() const { return m_stationChosen; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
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
    // Whether Enter may end the dialog: at once, unless a port is open; then the person says.
    bool ConfirmQuit();
    void KeepButtonFocus(QWidget* before);
    // Connect for Close and back; nullptr for the other buttons.
    QWidget* Partner(const QWidget* button) const;
    bool JustAppeared(const QObject* button) const;
    void Refuse(const QString& note);
    void HandleCloseRequest();
    void EndSession();
    // The template's controls at their places; the list, bar and status line widened (the list
    // heightened too) by the room the window has beyond the template, the view on the right.
    void LayOut();
    // Widens each label and button whose text needs more room than the template gives it (a
    // translation longer than the English), moving what stands right of it along; returns how
    // much wider the window must be for it. English keeps the template's places.
    int MakeRoomForTexts();
    int ViewWidth() const;  // 0 while the view is closed
    void SaveWindow();
    void OnRecordInserted();
    void CheckView();
    // The status line: the dialog's own text, else what the link watch has to say.
    void ShowStatus();
    void AskSaveFile(bool record);
    void CopySelection();

    WindowModel m_model;
    MessageBoxBridge m_boxes;
    CwrenDlg m_logic;

    std::map<int, QWidget*> m_controls;
    QComboBox* m_ports = nullptr;
    QComboBox* m_bauds = nullptr;
    ProgressBar* m_progress = nullptr;
    StatusLine* m_status = nullptr;
    MessageListView* m_list = nullptr;
    MessageListModel* m_listModel = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_stationAction = nullptr;  // the station: allowed when the tasks are
    PortListView* m_portList = nullptr;

    std::atomic<bool> m_syncPosted{false};
    std::atomic<bool> m_urgent{false};  // a change beside new list lines awaits the repaint
    QElapsedTimer m_sinceSync;
    QTimer m_syncTimer;
    std::map<const QObject*, QElapsedTimer> m_appeared;  // buttons, since they were last shown
    QPointer<QWidget> m_focusOwner;    // a button that lost the focus by going away
    QPointer<QWidget> m_focusMovedTo;  // where the focus went then
    bool m_goneShown = false;          // the port list was refreshed for the device gone
    int m_handlerDepth = 0;  // handlers of the logic running on this thread (a box may be up)
    int m_refusals = 0;
    bool m_ended = false;
    bool m_stationChosen = false;

    ReceiverView* m_view = nullptr;
    QAction* m_viewAction = nullptr;
    QAction* m_copyAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_recordAction = nullptr;
    QSize m_templateSize;
    std::map<QWidget*, QRect> m_places;  // the template's places of the controls that grow
    int m_statusLines = 0;               // the status text's lines as last laid out
    CLinkWatch m_link;
    std::string m_linkNote;
    bool m_watching = false;  // connected and no task running, as the view last knew
    std::atomic<bool> m_viewCheckPosted{false};
    std::atomic<long long> m_lastRecordNs{0};   // steady clock, the latest record's arrival
    std::atomic<long long> m_firstRecordNs{0};  // the first record after a firmware update
    std::atomic<bool> m_returnArmed{false};
    QElapsedTimer m_burst;  // since the first record not yet shown
    ViewPacing m_pacing;    // at the line's rate as the burst began
    QTimer m_viewTimer;
    QTimer m_clockTimer;
    QElapsedTimer m_sinceEpochShown;  // since the view was drawn for anything but the clock
    int m_viewRefreshes = 0;
    SentenceRecorder m_recorder;
};

}  // namespace wren
