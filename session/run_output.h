#pragma once
// What a run of several sessions shows, as its front end draws it (wren-cli's board of lines,
// cli/batch_view.h): each port's events tagged with its index, the run's own (index -1), each
// port's end and the summary.
//
// Threads: every member is called from the sessions' threads and the run's own thread at once;
// an output serialises itself.
#include <string>

#include "session/events.h"
#include "session/result.h"
#include "session/view.h"

namespace wren {

class RunOutput {
public:
    virtual ~RunOutput() = default;

    // A port's line; returns its index.
    virtual int AddPort(const std::string& port) = 0;
    // From now on the ports' clocks run (until then a question may wait for its answer).
    virtual void Begin() = 0;
    // An event of port index, or of the whole run (-1).
    virtual void Show(int index, const Event& event) = 0;
    // The port's task ended with result.
    virtual void Finish(int index, SessionResult result) = 0;
    // The bytes the stage that status code begins sends, when its events do not say (the
    // ephemeris upload, whose file the run fetched). Called before the sessions' tasks start.
    virtual void SetStageBytes(int code, long long bytes) = 0;
    // A port's line of the service log was lost (port empty: no port's).
    virtual void LogFailed(const std::string& port, const std::string& text) = 0;
    // The run's ports ended: what each did.
    virtual void Summary() = 0;
};

// The view of one port of a run: its events go to the run's output, tagged with its index.
class PortView : public View {
public:
    PortView(RunOutput& out, int index) : m_out(out), m_index(index) {}
    void Show(const Event& event) override { m_out.Show(m_index, event); }
    bool NamesPort() const override { return true; }

private:
    RunOutput& m_out;
    const int m_index;
};

}  // namespace wren
