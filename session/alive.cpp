/*
 * After a confirmed write, listens on the session's port and reports the result as an event whose
 * text is composed here. The check runs in the caller's thread and blocks until the receiver is
 * heard, the limit passes or a stop signal is seen. Whether silence fails the run depends on the
 * session's alive mode.
 */
#include "session/alive.h"

#include <cstdio>
#include <cstdlib>

#include "app/dialog.h"
#include "app/window_model.h"
#include "i18n/words.h"
#include "receiver/alive_check.h"
#include "session/view.h"

namespace wren {

std::string AliveText(const AliveEvent& e, const std::string& seconds) {
    if (e.verified) {
        // What the receiver came back after, as the line names it.
        if (e.after == "firmware update") {
            return Words("the receiver is back: NMEA at {} baud {} s after the update", e.baud,
                         seconds);
        }
        if (e.after == "ephemeris upload") {
            return Words("the receiver is back: NMEA at {} baud {} s after the upload", e.baud,
                         seconds);
        }
        return Words("the receiver is back: NMEA at {} baud {} s after ROM aiding", e.baud,
                     seconds);
    }
    // A nonzero otherBaud adds a second rate to try; zero means there is none to suggest.
    if (e.otherBaud != 0) {
        return Words(
            "the receiver did not speak within {} s at {} baud: switch it off and on; connect at "
            "{} or run auto to find it",
            e.limitSeconds, e.baud, e.otherBaud);
    }
    return Words(
        "the receiver did not speak within {} s at {} baud: switch it off and on, or run auto to "
        "find it",
        e.limitSeconds, e.baud);
}

bool CheckAlive(Session& s, std::chrono::seconds limit, const std::string& after) {
    if (s.alive == AliveMode::Skip) return true;
    // The user's rate: the one the baud list shows, whatever rate a task used on the way.
    int baud =
        std::atoi(s.model.GetComboText(IDC_BAUD, s.model.GetComboSelection(IDC_BAUD)).c_str());
    // atoi gives 0 for text that does not start with a number, and the port's current rate then
    // stands in.
    if (baud == 0) baud = s.dlg.Port().BaudRate();
    // The callback is optional and has to run before the listening starts, since that call blocks.
    if (s.verifying) s.verifying();
    const AliveCheck check =
        ListenForReceiver(s.dlg.Port(), baud, limit, [&s] { return s.stopSignal.load() != 0; });
    if (check.stopped) return true;  // the write was done; a stop asked for ends the wait alone
    AliveEvent event;
    event.port = s.dlg.ConnectedPortName();
    event.limitSeconds = static_cast<int>(limit.count());
    event.verified = check.heard;
    event.baud = check.baud;
    event.seconds = check.seconds;
    event.otherBaud = check.otherBaud;
    event.after = after;
    char seconds[32];
    // One decimal is kept for the text, so 2.14 becomes "2.1", while the event keeps the unrounded
    // value.
    std::snprintf(seconds, sizeof seconds, "%.1f", check.seconds);
    event.text = AliveText(event, seconds);
    s.view.Show(event);
    return check.heard || s.alive != AliveMode::Require;
}

}  // namespace wren
