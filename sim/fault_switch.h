#pragma once
// The general fault switch at work: every place where the receiver hears an item (or sends an
// NMEA second) counts it here and learns whether a fault strikes it.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "sim/recorder.h"
#include "sim/simulator.h"

namespace wren::sim {

// A slow reply leaves this long after the item: near the end of the host's wait for it, but
// inside it, so a host that keeps its limits still takes it.
inline constexpr auto kSlowProbe = std::chrono::milliseconds(500);     // the host waits 700 ms
inline constexpr auto kSlowCommand = std::chrono::milliseconds(1500);  // ... 2 s for an ACK
inline constexpr auto kSlowText = std::chrono::milliseconds(15000);    // ... 20 s for a text
// The error text a refused loader or ephemeris reply becomes; the sim's own checks never use it.
inline constexpr int kRefusalError = 5;

// The error number a refusing fault puts in place of a text reply (0: no reply at all), or
// nullopt when the fault does not refuse.
inline std::optional<int> RefusalError(std::optional<FaultKind> fault) {
    if (fault == FaultKind::Nack) return kRefusalError;
    if (fault == FaultKind::Silence) return 0;
    return std::nullopt;
}

class FaultSwitch {
public:
    FaultSwitch(Recorder& recorder, uint32_t seed) : m_recorder(recorder), m_rng(seed) {}

    // Replaces the faults; every count starts again.
    void Set(std::vector<StageFault> faults);
    // Counts one item of the stage (id: a frame's message ID) and returns the kind of the fault
    // that strikes it, if one does; the strike is recorded.
    std::optional<FaultKind> Count(FaultStage stage, int id = -1);
    // Random bytes, any value, in place of a reply of len bytes.
    std::vector<uint8_t> Garble(size_t len);

private:
    Recorder& m_recorder;
    std::vector<StageFault> m_faults;
    std::map<std::pair<FaultStage, int>, int> m_counts;  // by stage, and by stage and frame ID
    int m_items = 0;                                     // every item the host sent
    std::minstd_rand m_rng;
};

}  // namespace wren::sim
