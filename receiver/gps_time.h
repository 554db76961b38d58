#pragma once
// GPS time as the receiver's aiding messages count it: a week number since 6 January 1980 and
// seconds of the week, taken as UTC plus a fixed 14 seconds.
#include <cstdint>
#include <functional>

namespace wren {

struct UtcTime {
    int year = 1980;
    int month = 1;  // 1-12
    int day = 6;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct GpsTime {
    uint16_t week = 0;
    double seconds = 0;  // of the week

    bool operator==(const GpsTime&) const = default;
};

inline constexpr int kSecondsPerWeek = 604800;

// The PC clock, read as UTC. Receivers take one of these so that tests can set the time.
using UtcClock = std::function<UtcTime()>;
UtcTime SystemUtcNow();

// Calendar conversion: every year divisible by 4 is a leap year, 14 s are added.
GpsTime UtcToGps(const UtcTime& utc);

// PC time minus a reference time, in seconds; positive when the PC time lies after it. Week
// numbers that differ by more than 512 are taken to be a 1024-week era apart.
double GpsDifference(uint16_t refWeek, double refSeconds, uint16_t pcWeek, double pcSeconds);

}  // namespace wren
