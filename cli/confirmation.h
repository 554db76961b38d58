#pragma once
// wren-cli's answer to the dialog's message boxes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/window_ops.h"
#include "cli/prompt.h"
#include "i18n/words.h"
#include "serial/wake_fd.h"
#include "session/run_policy.h"
#include "session/view.h"

namespace wren {

// The prompt policy: the dialog's message boxes are printed on stderr; one that asks (the
// firmware warning) is answered by --yes, else by y on a terminal, else Cancel.
class Confirmation : public Asker {
public:
    Confirmation(View& view, bool yes)
        : m_view(view), m_yes(yes), m_interactive(::isatty(STDIN_FILENO) == 1) {}

    MessageResult Answer(const std::string& text, MessageButtons buttons) override {
        m_view.Error(text);
        if (buttons == MessageButtons::Ok) return MessageResult::Ok;
        if (m_yes) {
            m_confirmed = true;
        } else if (m_interactive) {
            std::fputs(Shown(N_("Continue? [y/N] ")).c_str(), stderr);
            std::fflush(stderr);
            const auto answer = ReadAnswer(STDIN_FILENO, m_wake);
            m_confirmed = answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
            if (!answer) std::fputc('\n', stderr);
        } else {
            m_view.Error(N_("wren-cli: no terminal to confirm on; pass --yes to go ahead."));
        }
        return m_confirmed ? MessageResult::Ok : MessageResult::Cancel;
    }
    // Ends a question waiting for its answer, unanswered.
    void Interrupt() override { m_wake.Signal(); }
    const bool& Confirmed() const { return m_confirmed; }

private:
    View& m_view;
    const bool m_yes;
    const bool m_interactive;
    bool m_confirmed = false;
    WakeFd m_wake;
};

}  // namespace wren
