#pragma once
// CwrenApp: the program. It shows the dialog modally and ends when the dialog ends; a termination
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) is a close request to the dialog.
//
// Threads: construct and run on the GUI thread, after the QApplication. The SignalWatch must have
// been made in main before any thread was started.
#include <QString>

#include "process/signal_watch.h"
#include "session/task.h"

namespace wren {

class CwrenApp {
public:
    explicit CwrenApp(SignalWatch& signals) : m_signals(signals) {}

    // Sets the application's name and version; needs no application object.
    static void Describe();
    // Sets the application's icon, once the QApplication exists.
    static void SetIcon();
    // Runs the dialog until it ends (or the station, when the dialog ended for it); returns the
    // exit status.
    int Run();
    // Runs the station window with task chosen until it is closed; returns the exit status.
    int RunStation(TaskId task);
    // Draws the window as it starts, writes it to path as a PNG and ends. False (with a message on
    // stderr) when the file cannot be written.
    bool Screenshot(const QString& path);

private:
    SignalWatch& m_signals;
};

}  // namespace wren
