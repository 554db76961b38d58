#pragma once
// How a session ended. The words ("done", "not opened", ...) are what the summary table, the
// JSON lines and the service log say: they are made here and nowhere else.
#include <string>

namespace wren {

enum class SessionResult {
    Running,     // not ended yet
    Done,        // the task succeeded
    Failed,      // the task failed (or never began: out of threads, a failed download)
    Stopped,     // a granted stop kept it from its task or ended it
    NotOpened,   // the port did not open (or the device went before it could)
    NoReceiver,  // the station's probe found none on a new port
};

// "done", "failed", "stopped", "not opened", "no receiver"; empty while running.
const char* ResultText(SessionResult result);

}  // namespace wren
