#pragma once
// The runs of sessions: one port, or several at once. The station, which adds and removes
// sessions as receivers come and go, is session/station.h.
//
// One port: the task runs in one session on the calling thread, its events on the run's view;
// the exit code is the task's (3 when the port did not open).
//
// Several ports: each port is a session of its own (its dialog, window model, event stream and
// threads) running the task's action, all at the same time; agps and rom-agps fetch the
// ephemeris once for all of them. A signal is taken for every port at once (run_policy.h).
// Exit status: 0 when every port succeeded; 1 when any task failed (the run's view names them);
// else 4 when a line of the service log could not be written; else 3 when a port could not be
// opened (the others ran).
//
// Threads: both are called on the run's own thread and return once every session ended; the
// signal watch's handler is theirs until then.
#include <vector>

#include "session/port_session.h"
#include "session/run_output.h"
#include "session/run_policy.h"
#include "session/task.h"

namespace wren {

class ServiceLog;
class SignalWatch;

// view: the run's view (its events; a stop's refusal; the firmware warning is asked through
// asker). options.com 0: the saved port.
Outcome RunOne(SignalWatch& signals, const Task& task, const SessionOptions& options, View& view,
               Asker& asker);

struct ManyRequest {
    std::vector<int> ports;
    int baud = 0;               // 0: the saved rate
    ServiceLog* log = nullptr;  // null: no --log
};

// out: the ports' lines and the run's messages; view: the run's own view (the firmware warning,
// the failed ports and the result).
Outcome RunMany(SignalWatch& signals, const Task& task, const ManyRequest& request, RunOutput& out,
                View& view, Asker& asker);

}  // namespace wren
