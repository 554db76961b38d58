#pragma once
// The rules every run shares, one port or many, wren-cli or a window:
// - the firmware warning is asked once, before any receiver is written, and its answer holds for
//   every session of the run; a box that only tells (OK) is its session's error;
// - a signal ends a task that changes nothing on the receiver at once; any other is refused,
//   and said so, while any receiver of the run is being written, else every session is asked to
//   stop (one that began writing since goes on to its end, and says so).
//
// Threads: Ask is called from the sessions' task threads, Interrupt and StopSessions from the
// signal thread; each is safe against the others.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/window_ops.h"

namespace wren {

class PortSession;
class View;

// A front end's way to ask the one question (the firmware warning): a terminal's y/N, --yes, a
// window's message box.
class Asker {
public:
    virtual ~Asker() = default;
    // Shows text and answers it (a box with an OK button only: shown, answered OK).
    virtual MessageResult Answer(const std::string& text, MessageButtons buttons) = 0;
    // Ends a question waiting for its answer, unanswered (a stop was granted).
    virtual void Interrupt() {}
};

class AskOnce {
public:
    explicit AskOnce(Asker& asker) : m_asker(asker) {}
    AskOnce(const AskOnce&) = delete;
    AskOnce& operator=(const AskOnce&) = delete;

    // A session's message box: an OK box is the session view's error; a question is asked once,
    // and its answer given to every session that asks after.
    MessageResult Ask(const std::string& text, MessageButtons buttons, View& view);
    // Whether the question was answered OK (read by the sessions once it was asked).
    const bool& Confirmed() const { return m_confirmed; }
    void Interrupt() { m_asker.Interrupt(); }

private:
    Asker& m_asker;
    std::mutex m_lock;
    bool m_asked = false;
    MessageResult m_answer = MessageResult::Cancel;
    bool m_confirmed = false;
};

// A task whose signal ends it at once (endsAtOnce: why that is safe): says so on view, shows the
// result and ends the process as sig. Returns only when endsAtOnce is empty.
void EndAtOnceIfSafe(const std::string& endsAtOnce, int sig, View& view);

// Refused while any session is being written: said on view (the run's), false. Else sig is
// recorded in stopSignal (unless one was) and each session asked to stop (one that began writing
// since says so on its own view); true.
bool StopSessions(const std::vector<PortSession*>& sessions, int sig, const std::string& refusal,
                  std::atomic<int>& stopSignal, View& view);

// "wren-cli: SIGINT refused: <refusal>"
std::string RefusedText(int sig, const std::string& refusal);

}  // namespace wren
