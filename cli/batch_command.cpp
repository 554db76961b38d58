/*
 * Hands the request's ports, rate and log to RunMany, with one BatchOutput and one Confirmation
 * that live for the whole call.
 */
#include "cli/batch_command.h"

#include "cli/batch_view.h"
#include "cli/confirmation.h"
#include "session/runner.h"

namespace wren {

Outcome RunBatch(SignalWatch& signals, const BatchRequest& rq, const Task& task, View& view) {
    BatchOutput out(rq.json);
    Confirmation prompt(view, rq.yes);
    return RunMany(signals, task, ManyRequest{rq.ports, rq.baud, rq.log}, out, view, prompt);
}

}  // namespace wren
