/*
 * Builds an ephemeris file in memory and decides whether a dated record still serves at a given
 * moment. MakeEphemerisFile packs week and reference time high bits first, and EphemerisCurrent
 * unpacks the same layout, so the two must change together. SpecStartingAt and EphemerisCurrent
 * both take their time from GpsTimeAt and so count the same leap seconds.
 */
#include "sim/ephemeris_file.h"

#include <random>

namespace wren::sim {

namespace {
constexpr long long kGpsEpochUnix = 315964800;  // 1980-01-06 00:00:00 UTC
constexpr long long kHostLeapSeconds = 14;
constexpr int kWeekSeconds = 604800;
constexpr int kRefUnit = 16;
}  // namespace

std::vector<uint8_t> MakeEphemerisFile(const EphemerisFileSpec& spec) {
    const size_t n = spec.satellites.size();
    std::vector<uint8_t> file(static_cast<size_t>(spec.sets) * n * kEphemerisRecord);
    std::minstd_rand rng(spec.seed);
    for (int k = 0; k < spec.sets; ++k) {
        // t may run past the end of the week: 590400 + 14400 gives 604800, which becomes the next
        // week with 0 units.
        long long t = spec.referenceTime + static_cast<long long>(k) * kEphemerisPeriod;
        const int week = spec.week + static_cast<int>(t / kWeekSeconds);
        const int units = static_cast<int>((t % kWeekSeconds) / kRefUnit);
        const int week10 = week & 0x3FF;
        for (size_t i = 0; i < n; ++i) {
            uint8_t* r = file.data() + (static_cast<size_t>(k) * n + i) * kEphemerisRecord;
            // The noise goes in first and the date fields over it, so every record draws 84 values
            // and the other bytes depend on the seed, not the dates.
            for (int b = 2; b < kEphemerisRecord; ++b) r[b] = static_cast<uint8_t>(rng());
            r[0] = static_cast<uint8_t>(n);
            r[1] = static_cast<uint8_t>(spec.satellites[i]);
            r[6] = static_cast<uint8_t>(week10 >> 2);
            // Byte 7 holds the low two bits of the week on top and keeps six random bits below.
            // Week 2201 has low bits 153: byte 6 is 38 and the top of byte 7 is 01.
            r[7] = static_cast<uint8_t>(((week10 & 3) << 6) | (r[7] & 0x3F));
            r[22] = static_cast<uint8_t>(units >> 8);
            r[23] = static_cast<uint8_t>(units);
        }
    }
    return file;
}

GpsPoint GpsTimeAt(std::chrono::system_clock::time_point t) {
    const long long unixSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    const long long gps = unixSeconds - kGpsEpochUnix + kHostLeapSeconds;
    return {static_cast<int>(gps / kWeekSeconds), static_cast<int>(gps % kWeekSeconds)};
}

bool EphemerisCurrent(const uint8_t* weekBytes, const uint8_t* refBytes,
                      std::chrono::system_clock::time_point t) {
    constexpr int kWeekEra = 1024;
    const int week10 = (weekBytes[0] << 2) | (weekBytes[1] >> 6);
    const int reference = ((refBytes[0] << 8) | refBytes[1]) * kRefUnit;
    const GpsPoint now = GpsTimeAt(t);
    // The nearest week with these 10 bits: -512..511 weeks away.
    int weeks = ((now.week % kWeekEra) - week10 + kWeekEra) % kWeekEra;
    // Across a rollover, now 1023 and record 0 give 1023, which becomes -1: the record's week is
    // one ahead.
    if (weeks >= kWeekEra / 2) weeks -= kWeekEra;
    const long long apart = static_cast<long long>(weeks) * kWeekSeconds + now.seconds - reference;
    return apart >= -kEphemerisPeriod && apart <= kEphemerisPeriod;
}

EphemerisFileSpec SpecStartingAt(std::chrono::system_clock::time_point t) {
    const GpsPoint p = GpsTimeAt(t);
    EphemerisFileSpec spec;
    spec.week = p.week;
    spec.referenceTime = p.seconds - p.seconds % kRefUnit;
    return spec;
}

}  // namespace wren::sim
