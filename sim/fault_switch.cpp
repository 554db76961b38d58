/*
 * Decides, item by item, whether one of the configured faults strikes. Count advances its counters
 * before it looks at the faults, so the K of a fault refers to items heard, struck or not. Set
 * starts the counts again but leaves the random generator where it was.
 */
#include "sim/fault_switch.h"

#include "sim/fault_spec.h"

namespace wren::sim {

namespace {

constexpr size_t kMaxStruckKept = 64;  // described in the record; the count goes on

// The replies that end a transfer and the NMEA seconds come from the receiver, not the host.
bool SentByHost(FaultStage stage) {
    return stage != FaultStage::End && stage != FaultStage::EphEnd && stage != FaultStage::Nmea;
}

}  // namespace

void FaultSwitch::Set(std::vector<StageFault> faults) {
    m_faults = std::move(faults);
    m_counts.clear();
    m_items = 0;
}

std::optional<FaultKind> FaultSwitch::Count(FaultStage stage, int id) {
    const bool hostItem = SentByHost(stage);
    if (hostItem) ++m_items;
    // The ID -1 keys the count of the whole stage. After frames 0x10, 0x20 and 0x10 the last one
    // has ofStage 3 and ofId 2.
    const int ofStage = ++m_counts[{stage, -1}];
    const int ofId = stage == FaultStage::Frame ? ++m_counts[{stage, id}] : 0;
    for (const StageFault& f : m_faults) {
        int n = 0;
        if (f.stage == FaultStage::Any) {
            if (!hostItem) continue;
            n = m_items;
        } else if (f.stage != stage) {
            continue;
        } else if (stage == FaultStage::Frame && f.id >= 0) {
            if (f.id != id) continue;
            n = ofId;
        } else {
            n = ofStage;
        }
        // A k of 0 strikes every time. The first fault in the list that matches wins, and later
        // ones are not recorded for this item.
        if (f.k != 0 && f.k != n) continue;
        m_recorder.Update([&](Observed& o) {
            ++o.strikes;
            if (o.struck.size() < kMaxStruckKept) o.struck.push_back(FormatStageFault(f));
        });
        return f.kind;
    }
    return std::nullopt;
}

std::vector<uint8_t> FaultSwitch::Garble(size_t len) {
    std::vector<uint8_t> bytes(len);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(m_rng() & 0xFF);
    return bytes;
}

}  // namespace wren::sim
