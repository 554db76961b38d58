/*
 * Maps each SessionResult to the constant word that reports show for it.
 */
#include "session/result.h"

#include "i18n/words.h"

namespace wren {

const char* ResultText(SessionResult result) {
    // There is no default case, so a compiler can warn when a new result lacks its word; Running
    // falls through to "".
    switch (result) {
        case SessionResult::Done:
            return N_("done");
        case SessionResult::Failed:
            return N_("failed");
        case SessionResult::Stopped:
            return N_("stopped");
        case SessionResult::NotOpened:
            return N_("not opened");
        case SessionResult::NoReceiver:
            return N_("no receiver");
        case SessionResult::Running:
            break;
    }
    return "";
}

}  // namespace wren
