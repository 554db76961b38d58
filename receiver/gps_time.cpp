/*
 * Converts calendar time to GPS week and seconds by counting seconds from 1 January 1980 and
 * shifting to the GPS epoch, and compares two such times across week number rollovers.
 */
#include "receiver/gps_time.h"

#include <ctime>

namespace wren {

namespace {

constexpr int kDaysBefore[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr long long kLeapYearSeconds = 31622400;
constexpr long long kCommonYearSeconds = 31536000;
// 1 to 6 January 1980 (five days), less the 14 seconds GPS time runs ahead of UTC.
constexpr long long kEpochOffset = 431986;
constexpr int kWeekEra = 1024;

}  // namespace

UtcTime SystemUtcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

GpsTime UtcToGps(const UtcTime& utc) {
    const long long y = utc.year - 1980;
    // Leap years completed before this one, 1980 included: 0 for 1980, 1 for 1981 to 1984, 2 for
    // 1985.
    const long long leaps = (y + 3) / 4;
    const int month = (utc.month >= 1 && utc.month <= 12) ? utc.month : 1;
    const long long days = kDaysBefore[utc.year % 4 == 0 ? 1 : 0][month - 1] + utc.day - 1;
    const long long t = leaps * kLeapYearSeconds + (y - leaps) * kCommonYearSeconds + days * 86400 +
                        utc.hour * 3600LL + utc.minute * 60LL + utc.second - kEpochOffset;
    // For 6 January 1980, 00:00:00, t is 432000 - 431986 = 14, so week 0, second 14.
    const long long week = t / kSecondsPerWeek;
    return {static_cast<uint16_t>(week), static_cast<double>(t - week * kSecondsPerWeek)};
}

double GpsDifference(uint16_t refWeek, double refSeconds, uint16_t pcWeek, double pcSeconds) {
    // Week 0 against reference week 1023 gives -1023, which the era step turns into +1 week. A gap
    // of exactly 512 stays as it is.
    int d = static_cast<int16_t>(static_cast<uint16_t>(pcWeek - refWeek));
    if (d < -kWeekEra / 2) {
        d += kWeekEra;
    } else if (d > kWeekEra / 2) {
        d -= kWeekEra;
    }
    return pcSeconds - refSeconds + static_cast<double>(d) * kSecondsPerWeek;
}

}  // namespace wren
