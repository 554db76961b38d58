/*
 * Applies the rules for questions and signals that the sessions of a run share. AskOnce puts the
 * question to the front end once and repeats its answer to later callers. A signal handler calls
 * EndAtOnceIfSafe first, and goes on to StopSessions only if that returns.
 */
#include "session/run_policy.h"

#include "i18n/words.h"
#include "process/signal_watch.h"
#include "session/messages.h"
#include "session/port_session.h"
#include "session/view.h"

namespace wren {

MessageResult AskOnce::Ask(const std::string& text, MessageButtons buttons, View& view) {
    if (buttons == MessageButtons::Ok) {
        view.Error(text);
        return MessageResult::Ok;
    }
    // Held while the question waits, so other sessions block here and then get the same answer.
    // Interrupt does not take this lock, or it could not reach a waiting question.
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_asked) {
        m_answer = m_asker.Answer(text, buttons);
        m_confirmed = m_answer == MessageResult::Ok;
        m_asked = true;
    }
    return m_answer;
}

void EndAtOnceIfSafe(const std::string& endsAtOnce, int sig, View& view) {
    if (endsAtOnce.empty()) return;
    view.Error(Words("wren-cli: stopped by {}; {}", SignalName(sig), endsAtOnce));
    // Shown before EndAs, since nothing after that call runs.
    view.Show(ResultEvent{SignalExitStatus(sig), sig});
    SignalWatch::EndAs(sig);
}

std::string RefusedText(int sig, const std::string& refusal) {
    return Words("wren-cli: {} refused: {}", SignalName(sig), refusal);
}

bool StopSessions(const std::vector<PortSession*>& sessions, int sig, const std::string& refusal,
                  std::atomic<int>& stopSignal, View& view) {
    // All sessions are checked before one is asked to stop, so a refusal here leaves the whole run
    // going.
    for (PortSession* s : sessions) {
        if (s->dlg.Transferring()) {
            view.Error(RefusedText(sig, refusal));
            return false;
        }
    }
    // Recorded before the stop takes effect: a search ends at once, and the run it ends must
    // find why.
    int none = 0;
    // Only the first signal is kept: SIGTERM after a recorded SIGINT leaves SIGINT in place.
    stopSignal.compare_exchange_strong(none, sig);
    for (PortSession* s : sessions) {
        if (!s->dlg.RequestStop()) s->EventView().Error(RefusedText(sig, refusal));
    }
    return true;
}

}  // namespace wren
