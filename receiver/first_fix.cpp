/*
 * Times the first valid fix after a chosen start and names that start in words; the clock reads no
 * time itself, its callers pass it in.
 */
#include "receiver/first_fix.h"

namespace wren {

const char* FixStartText(FixStart since) {
    switch (since) {
        case FixStart::Connect:
            return "connect";
        case FixStart::EphemerisUpload:
            return "ephemeris upload";
        case FixStart::RomAiding:
            return "rom aiding";
        case FixStart::FirmwareUpdate:
            return "firmware update";
    }
    return "connect";
}

void CFirstFixClock::Start(FixStart since, Clock::time_point at) {
    m_since = since;
    m_started = true;
    m_start = at;
    m_seconds.reset();
}

void CFirstFixClock::OnValidFix(Clock::time_point at) {
    // Later fixes must not move the time; only a new Start clears it.
    if (!m_started || m_seconds) return;
    m_seconds = std::chrono::duration<double>(at - m_start).count();
}

}  // namespace wren
