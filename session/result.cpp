#include "session/result.h"

namespace wren {

const char* ResultText(SessionResult result) {
    switch (result) {
        case SessionResult::Done:
            return "done";
        case SessionResult::Failed:
            return "failed";
        case SessionResult::Stopped:
            return "stopped";
        case SessionResult::NotOpened:
            return "not opened";
        case SessionResult::NoReceiver:
            return "no receiver";
        case SessionResult::Running:
            break;
    }
    return "";
}

}  // namespace wren
