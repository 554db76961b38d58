/*
 * Judges whether an ephemeris file is usable and picks the records that serve a given time.
 * FindEphemerisSet dates the file by its first record and turns the time gap into a byte offset;
 * PlanSatellites then spreads that set over the satellite slots. No state is kept, and the results
 * point into the caller's buffer, which must outlive them.
 */
#include "aiding/ephemeris.h"

#include <cmath>

namespace wren {

namespace {
constexpr int kWeekEraBase = 1024;
constexpr int kRefTimeUnit = 16;  // seconds per count of the reference time field
}  // namespace

GpsTime EphemerisTime(const uint8_t* record) {
    // Byte 6 holds the upper eight week bits, byte 7 the lower two: 0x96 and 0x40 give 600 + 1 +
    // 1024 = 1625.
    const int week = (record[6] << 2) + (record[7] >> 6) + kWeekEraBase;
    const int ref = ((record[22] << 8) | record[23]) * kRefTimeUnit;
    return {static_cast<uint16_t>(week), static_cast<double>(ref)};
}

bool EphemerisStale(double x) {
    if (x < kEphemerisAheadLimit) return true;
    const long long whole = static_cast<long long>(std::fabs(x));
    // 619199 s is 42 whole periods and still fresh; 619200 s is 43 and stale.
    return whole / kEphemerisSetSeconds > kEphemerisMaxPeriods;
}

EphemerisFault CheckEphemerisFile(long long size, uint8_t first) {
    if (size == 0) return EphemerisFault::Empty;
    if (size > kMaxEphemerisFileBytes) return EphemerisFault::TooLarge;
    if (size < kEphemerisRecordBytes) return EphemerisFault::ShortFile;
    if (first == 0) return EphemerisFault::NoRecords;
    return EphemerisFault::None;
}

EphemerisFault CheckDownloadedSize(long long size) {
    if (size == 0) return EphemerisFault::Empty;
    if (size > kMaxEphemerisFileBytes) return EphemerisFault::TooLarge;
    return EphemerisFault::None;
}

EphemerisFault FindEphemerisSet(const uint8_t* file, size_t size, const GpsTime& pc,
                                EphemerisSet* set) {
    if (size < static_cast<size_t>(kEphemerisRecordBytes)) return EphemerisFault::ShortFile;
    const int n = file[0];
    if (n == 0) return EphemerisFault::NoRecords;
    const GpsTime ref = EphemerisTime(file);
    const double x = GpsDifference(ref.week, ref.seconds, pc.week, pc.seconds);
    if (x < kEphemerisAheadLimit) return EphemerisFault::Ahead;
    const long long v = static_cast<long long>(std::fabs(x));
    long long k = v / kEphemerisSetSeconds;
    // Rounds to the nearer period: 21600 s stays at 1, 21601 s becomes 2.
    if (v - k * kEphemerisSetSeconds > kEphemerisSetSeconds / 2) ++k;
    const unsigned long long setBytes = static_cast<unsigned long long>(n) * kEphemerisRecordBytes;
    const unsigned long long offset = static_cast<unsigned long long>(k) * setBytes;
    // A set ending exactly at the file's end is refused: with n = 2 and k = 1, 344 bytes fail and
    // 345 pass.
    if (offset + setBytes >= size) return EphemerisFault::BeyondFile;
    *set = {file + offset, n, k};
    return EphemerisFault::None;
}

void PlanSatellites(const EphemerisSet& set, const uint8_t* data[kAidedSatellites]) {
    int used = 0;
    for (int s = 1; s <= kAidedSatellites; ++s) {
        const uint8_t* record = set.records + static_cast<size_t>(used) * kEphemerisRecordBytes;
        // Only a match advances used, so records numbered 1, 5, 3 fill slots 1 and 5, and the 3
        // blocks whatever follows it.
        if (used < set.count && record[1] == s) {
            data[s - 1] = record + 2;
            ++used;
        } else {
            data[s - 1] = nullptr;
        }
    }
}

}  // namespace wren
