#pragma once
// The receiver's decoded state as wren-cli shows it: the fix data of an epoch, the names of the
// satellite systems and the time as ISO 8601, shared by monitor's events, its table and fix.
#include <string>

#include "receiver/nmea_state.h"
#include "session/events.h"

namespace wren {

FixRecord FixRecordOf(const ReceiverState& state);
// Alike in everything but the time: an epoch that only moved the clock changed no fix data.
bool SameFixData(const FixRecord& a, const FixRecord& b);
// "2026-12-18T06:30:14.000Z"; "06:30:14.000Z" without a date; empty without a time.
std::string IsoTime(const FixRecord& fix);
// Satellites in view with an SNR, and those used in the fix.
int TrackedCount(const ReceiverState& state);
int UsedCount(const ReceiverState& state);

}  // namespace wren
