#pragma once
// The proof of life after a write the receiver confirmed (firmware, agps, rom-agps): it
// listens at the user's rate for the receiver's sentences, within a bound, and says what it heard
// as an AliveEvent. Under --verify a receiver that does not come back fails the run; --no-verify
// skips the wait.
#include <chrono>
#include <string>

#include "session/events.h"
#include "session/task.h"

namespace wren {

// "the receiver is back: NMEA at 9600 baud 2.1 s after the update", or what not hearing it means,
// for e; seconds is e.seconds as the line writes it (one decimal: "2.1", or "2,1" for a German
// reader).
std::string AliveText(const AliveEvent& e, const std::string& seconds);

// Listens on the session's port as s.alive asks; after names the write ("firmware update",
// "ephemeris upload", "rom aiding"). False when the run is to fail: --verify and not heard.
bool CheckAlive(Session& s, std::chrono::seconds limit, const std::string& after);

}  // namespace wren
