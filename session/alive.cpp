#include "session/alive.h"

#include <cstdio>
#include <cstdlib>

#include "app/dialog.h"
#include "app/window_model.h"
#include "receiver/alive_check.h"
#include "session/view.h"

namespace wren {

namespace {

// "the update", "the upload", "ROM aiding": what the receiver came back after, in the line.
std::string AfterWords(const std::string& after) {
    if (after == "firmware update") return "the update";
    if (after == "ephemeris upload") return "the upload";
    return "ROM aiding";
}

std::string AliveText(const AliveCheck& c, int limitSeconds, const std::string& after) {
    char text[256];
    if (c.heard) {
        std::snprintf(text, sizeof text, "the receiver is back: NMEA at %d baud %.1f s after %s",
                      c.baud, c.seconds, AfterWords(after).c_str());
    } else if (c.otherBaud != 0) {
        std::snprintf(text, sizeof text,
                      "the receiver did not speak within %d s at %d baud: switch it off and on; "
                      "connect at %d or run auto to find it",
                      limitSeconds, c.baud, c.otherBaud);
    } else {
        std::snprintf(text, sizeof text,
                      "the receiver did not speak within %d s at %d baud: switch it off and on, "
                      "or run auto to find it",
                      limitSeconds, c.baud);
    }
    return text;
}

}  // namespace

bool CheckAlive(Session& s, std::chrono::seconds limit, const std::string& after) {
    if (s.alive == AliveMode::Skip) return true;
    // The user's rate: the one the baud list shows, whatever rate a task used on the way.
    int baud =
        std::atoi(s.model.GetComboText(IDC_BAUD, s.model.GetComboSelection(IDC_BAUD)).c_str());
    if (baud == 0) baud = s.dlg.Port().BaudRate();
    if (s.verifying) s.verifying();
    const AliveCheck check =
        ListenForReceiver(s.dlg.Port(), baud, limit, [&s] { return s.stopSignal.load() != 0; });
    if (check.stopped) return true;  // the write was done; a stop asked for ends the wait alone
    AliveEvent event;
    event.port = s.dlg.ConnectedPortName();
    event.limitSeconds = static_cast<int>(limit.count());
    event.text = AliveText(check, event.limitSeconds, after);
    event.verified = check.heard;
    event.baud = check.baud;
    event.seconds = check.seconds;
    event.otherBaud = check.otherBaud;
    event.after = after;
    s.view.Show(event);
    return check.heard || s.alive != AliveMode::Require;
}

}  // namespace wren
