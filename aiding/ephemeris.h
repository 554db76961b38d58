#pragma once
// The ephemeris file as ROM aiding reads it: a run of sets, one per 4-hour period, each of N
// records of 86 bytes (N, the satellite number, 84 data bytes sent unchanged). N is byte 0 of
// the first record; the first record alone dates the file.
//
// FindEphemerisSet is a pure function on the file's bytes, so any file can be tried in memory.
#include <cstddef>
#include <cstdint>

#include "aiding/agps_cause.h"
#include "receiver/gps_time.h"

namespace wren {

inline constexpr int kEphemerisRecordBytes = 86;
inline constexpr int kEphemerisDataBytes = 84;
inline constexpr int kEphemerisSetSeconds = 14400;  // one set covers 4 hours
inline constexpr int kAidedSatellites = 32;
// A file whose reference time is more than this far ahead of the PC clock is not used.
inline constexpr double kEphemerisAheadLimit = -7200;
// More whole periods than this since the reference time (7 days 4 hours) and the file is stale.
inline constexpr long long kEphemerisMaxPeriods = 42;
// ROM aiding reads the whole file; a real one holds a week of sets, well under this.
inline constexpr long long kMaxEphemerisFileBytes = 4 * 1024 * 1024;

// The GPS week (10-bit field + 1024) and reference time (16-bit count of 16 s) of a record.
GpsTime EphemerisTime(const uint8_t* record);

// Whether a file dated x seconds before the PC time (GpsDifference) calls for a new download:
// its reference time more than 2 hours ahead, or 7 days 4 hours or more behind.
bool EphemerisStale(double x);

// Whether a file of size bytes whose first byte is first can serve ROM aiding at all, whatever
// its date: a whole first record, N not 0, within the size bound. Its length need not be a whole
// number of records: what follows the last set is never read. Empty, ShortFile, NoRecords or
// TooLarge when not; first is not read when size is 0.
EphemerisFault CheckEphemerisFile(long long size, uint8_t first);

// Whether downloaded bytes are kept as the ephemeris file: any length from 1 byte to the size
// bound (Empty, TooLarge when not). The server's file is sent on as it came; what it holds is
// ROM aiding's concern when it reads it.
EphemerisFault CheckDownloadedSize(long long size);

struct EphemerisSet {
    const uint8_t* records = nullptr;  // count records of 86 bytes, inside the file's bytes
    int count = 0;                     // N
    long long index = 0;               // k, the 4-hour period counted from the reference time
};

// Picks the set for the PC time pc: the period nearest to |PC time - reference time| (exactly
// 2 hours into a period stays in it), which must end strictly before the end of the file.
EphemerisFault FindEphemerisSet(const uint8_t* file, size_t size, const GpsTime& pc,
                                EphemerisSet* set);

// For satellites 1..32, the 84 data bytes to send for each (data[s - 1]), or nullptr for zeros.
// Records must come in ascending satellite order: one after a higher number is never used.
void PlanSatellites(const EphemerisSet& set, const uint8_t* data[kAidedSatellites]);

}  // namespace wren
