#pragma once
// When the receiver's first fix comes: a time after its start that depends on what the host gave
// it. Cold (no ephemeris, no time) it takes the cold time; once aided (a current ephemeris, or
// ROM-aiding records with the PC time) it takes the aided time from that moment, or the cold time
// from the start when that is sooner. Until then it acquires satellites one by one.
#include <chrono>

namespace wren::sim {

using Clock = std::chrono::steady_clock;

// What the time to first fix counts from.
enum class FixFrom { Start, Restart, Aided };
const char* FixFromName(FixFrom from);

struct FixTiming {
    std::chrono::milliseconds cold{35000};
    std::chrono::milliseconds aided{6000};
    bool never = false;  // the receiver never fixes
};

class FixModel {
public:
    explicit FixModel(FixTiming timing) : m_timing(timing) {}

    // The receiver starts (FixFrom::Start) or restarts after a firmware update (FixFrom::Restart)
    // at `at`, knowing nothing.
    void Start(Clock::time_point at, FixFrom from);
    // The host's aiding took effect at `at`. A receiver that has its fix already is not changed.
    void Aid(Clock::time_point at);

    bool Fixed(Clock::time_point now) const { return !m_timing.never && now >= m_fixAt; }
    // Satellites the receiver tracks before its fix, 0..3, rising over the wait: it needs four.
    int TrackedBeforeFix(Clock::time_point now) const;

    Clock::time_point Since() const { return m_since; }
    FixFrom From() const { return m_from; }

private:
    FixTiming m_timing;
    Clock::time_point m_start{};
    Clock::time_point m_since{};
    Clock::time_point m_fixAt{};
    FixFrom m_from = FixFrom::Start;
};

}  // namespace wren::sim
