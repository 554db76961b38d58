#pragma once
// The time to first fix: from a start (the connect, the end of an ephemeris upload or of ROM
// aiding, the receiver's return after a firmware update) to the first sentence that reports a
// valid fix. Aiding exists to shorten it, so it is kept with what it counts from.
#include <chrono>
#include <cstdint>
#include <optional>

#include "receiver/nmea_state.h"

namespace wren {

enum class FixStart : uint8_t { Connect, EphemerisUpload, RomAiding, FirmwareUpdate };

// "connect", "ephemeris upload", "rom aiding", "firmware update": the words of --json and of the
// "first fix 6.8 s after the ephemeris upload" line.
const char* FixStartText(FixStart since);

class CFirstFixClock {
public:
    using Clock = std::chrono::steady_clock;

    // Starts counting anew; a first fix already seen is forgotten.
    void Start(FixStart since, Clock::time_point at);
    // A valid fix was reported at `at`: the first one since the start fixes the time.
    void OnValidFix(Clock::time_point at);

    FixStart Since() const { return m_since; }
    bool Started() const { return m_started; }
    Clock::time_point StartedAt() const { return m_start; }
    // Seconds from the start to the first fix, once it came.
    std::optional<double> Seconds() const { return m_seconds; }

private:
    FixStart m_since = FixStart::Connect;
    bool m_started = false;
    Clock::time_point m_start{};
    std::optional<double> m_seconds;
};

// What a front end shows of the receiver: its decoded state and the time to first fix, copied
// together so that they agree.
struct ReceiverSnapshot {
    ReceiverState state;
    FixStart since = FixStart::Connect;
    double secondsSinceStart = 0;       // at the moment of the copy; 0 before any start
    std::optional<double> ttffSeconds;  // once the first fix since the start came
    uint64_t decoded = 0;               // sentences decoded since the reader's start
    uint64_t received = 0;  // records received since the reader's start, decodable or not
};

}  // namespace wren
