#pragma once
// firmware, agps, rom-agps and status on several ports at once. Each port is a session of its
// own (its dialog, window model, event stream and threads) running the command's own action, all
// at the same time; agps and rom-agps fetch the ephemeris once for all of them. A signal is taken
// for every port at once: refused while any receiver is being written, else each session stops
// as the one-port rules say.
//
// Exit status: 0 when every port succeeded; 1 when any task failed (the summary names them);
// else 4 when a line of the service log could not be written; else 3 when a port could not be
// opened (the others ran).
#include <string>
#include <vector>

#include "cli/command.h"

namespace wren {

class JsonOut;
class ServiceLog;
class SignalWatch;
class View;

struct BatchRequest {
    std::string task;  // the command's name
    std::vector<int> ports;
    int baud = 0;  // 0: the saved rate
    bool yes = false;
    JsonOut* json = nullptr;
    ServiceLog* log = nullptr;  // null: no --log
};

// view: the run's own view, for the firmware warning and the result.
Outcome RunBatch(SignalWatch& signals, const BatchRequest& request, const Command& command,
                 View& view);

}  // namespace wren
