#include "sim/fix_model.h"

#include <algorithm>

namespace wren::sim {

namespace {
constexpr int kSatellitesForFix = 4;
}  // namespace

const char* FixFromName(FixFrom from) {
    switch (from) {
        case FixFrom::Start:
            return "start";
        case FixFrom::Restart:
            return "restart";
        case FixFrom::Aided:
            return "aided";
    }
    return "start";
}

void FixModel::Start(Clock::time_point at, FixFrom from) {
    m_start = at;
    m_since = at;
    m_from = from;
    m_fixAt = at + m_timing.cold;
}

void FixModel::Aid(Clock::time_point at) {
    if (Fixed(at)) return;
    const Clock::time_point aidedFix = at + m_timing.aided;
    if (aidedFix >= m_fixAt) return;  // the cold start is sooner
    m_fixAt = aidedFix;
    if (at > m_start) {
        m_since = at;
        m_from = FixFrom::Aided;
    }
}

int FixModel::TrackedBeforeFix(Clock::time_point now) const {
    // A receiver that never fixes still finds a few satellites, over the cold time.
    // Counted from the start, so that aiding only ever hastens it.
    const Clock::time_point end = m_timing.never ? m_start + m_timing.cold : m_fixAt;
    const auto wait = end - m_start;
    if (wait <= Clock::duration::zero()) return kSatellitesForFix - 1;
    const auto done = std::max(Clock::duration::zero(), now - m_start);
    const auto found = done * kSatellitesForFix / wait;
    return static_cast<int>(std::min<Clock::rep>(found, kSatellitesForFix - 1));
}

}  // namespace wren::sim
