#pragma once
// firmware, agps, rom-agps, status and fix on several ports at once (or with --log): the run of
// many sessions (session/runner.h) drawn on wren-cli's board of lines (cli/batch_view.h), its
// firmware warning asked on the terminal or answered by --yes.
#include <string>
#include <vector>

#include "session/task.h"

namespace wren {

class JsonOut;
class ServiceLog;
class SignalWatch;
class View;

struct BatchRequest {
    std::vector<int> ports;
    int baud = 0;  // 0: the saved rate
    bool yes = false;
    JsonOut* json = nullptr;
    ServiceLog* log = nullptr;  // null: no --log
};

// view: the run's own view, for the firmware warning and the result.
Outcome RunBatch(SignalWatch& signals, const BatchRequest& request, const Task& task, View& view);

}  // namespace wren
