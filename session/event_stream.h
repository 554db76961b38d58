#pragma once
// The one stream of a run's events: it draws them from what the dialog shows (the window model's
// status line, progress bar, port and baud lists and message list), pairs each status text with
// the status code that set it, and hands them to a view. A session of its own (a dialog, its
// model and its stream) can serve each port of a run; the stream is where an event would learn
// its port.
//
// Threads: the model's listener and the receiver's handlers run on the reader, task and main
// threads; the stream's state is guarded by one lock, and events reach the view outside it, in
// the order each thread made them.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/window_model.h"
#include "receiver/first_fix.h"
#include "session/view.h"

namespace wren {

class CwrenDlg;

// A record as one printable line: the trailing CR dropped, other bytes outside printable ASCII
// written as \xNN.
std::string EscapeRecord(const std::string& record);

class EventStream {
public:
    // Becomes the model's listener: construct it before the dialog and before any other thread.
    EventStream(WindowModel& model, View& view);
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // Initialises the dialog (OnInitDialog) with the stream's handlers of the receiver's status
    // codes around the dialog's own, so each status text is shown with the code that set it.
    void InitDialog(CwrenDlg& dlg);
    // From now on each epoch whose fix data changed is shown as a FixEvent and each whole GSV
    // cycle as a SkyEvent (monitor). Call before the connect.
    void ShowDecoded() { m_showDecoded = true; }
    // Called on the reader thread when the device goes away.
    void SetPortGoneHandler(std::function<void()> handler) { m_onPortGone = std::move(handler); }
    // From now on the port and rate are shown: at once when the port is open, then as they
    // change (the lists: a task's rate change, the port Auto found; the port's own rate, which
    // the firmware task changes for the loader without the list).
    void Follow();

private:
    void OnChange(WindowModel::Change change, int id);
    void OnCodeRaised(int code);
    void OnCodeShown(int code);
    void OnDecoded(int flags);
    void OnPortGone(int) {
        if (m_onPortGone) m_onPortGone();
    }
    // The port event, when the dialog's port is open and another than last shown; on the
    // thread that owns the port.
    bool PortChanged(PortEvent* event);
    bool RateChanged(RateEvent* event);
    bool PortRateChanged(RateEvent* event);
    long long StageBytes(int code) const;

    WindowModel& m_model;
    View& m_view;
    CwrenDlg* m_dlg = nullptr;
    std::function<void()> m_onPortGone;
    std::mutex m_lock;
    // The code each thread is raising, until its status text has been shown.
    std::map<std::thread::id, int> m_raising;
    bool m_following = false;
    PortEvent m_port;  // last shown
    int m_baud = 0;
    int m_percent = -1;
    // The decoded state (reader thread): the epoch being received and the fix last shown.
    bool m_showDecoded = false;
    FixRecord m_epoch;
    std::optional<double> m_epochTtff;
    FixStart m_epochSince = FixStart::Connect;
    std::optional<FixRecord> m_fixShown;
};

}  // namespace wren
