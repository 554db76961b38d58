#pragma once
// Ephemeris files for tests and demos: sets of N 86-byte records (N, satellite number, 84 data
// bytes), one set per 4-hour period from a given GPS week and reference time. The data bytes are
// pseudo-random except the two fields that date a record: the 10-bit week in bytes 6-7 and the
// reference time in 16-second units in bytes 22-23.
#include <chrono>
#include <cstdint>
#include <vector>

namespace wren::sim {

inline constexpr int kEphemerisRecord = 86;
inline constexpr int kEphemerisPeriod = 14400;  // seconds one set covers

struct EphemerisFileSpec {
    int week = 0;           // GPS week of the first set (the file keeps its low 10 bits)
    int referenceTime = 0;  // seconds of that week, a multiple of 16
    int sets = 42;
    std::vector<int> satellites = {1, 2, 3, 4, 5, 6, 7, 8};  // each set's records, in this order
    uint32_t seed = 1;
};

std::vector<uint8_t> MakeEphemerisFile(const EphemerisFileSpec& spec);

// GPS week and seconds of the week for a point in time, counted as the host counts them (UTC plus
// 14 seconds since 6 January 1980).
struct GpsPoint {
    int week = 0;
    int seconds = 0;
};
GpsPoint GpsTimeAt(std::chrono::system_clock::time_point t);

// Whether ephemeris dated as a record dates it (the 10-bit week in weekBytes[0..1] and the
// reference time in refBytes[0..1], a record's bytes 6-7 and 22-23) serves at t: within one
// set's period of its reference time.
bool EphemerisCurrent(const uint8_t* weekBytes, const uint8_t* refBytes,
                      std::chrono::system_clock::time_point t);

// A file whose first set starts at t (its reference time rounded down to the 16 s the records
// can hold), the other fields as the defaults.
EphemerisFileSpec SpecStartingAt(std::chrono::system_clock::time_point t);

}  // namespace wren::sim
