#include "sim/nmea.h"

#include <cstdio>
#include <ctime>

namespace wren::sim {

namespace {

constexpr char kLatitude[] = "4807.0380,N";
constexpr char kLongitude[] = "01131.0000,E";
constexpr size_t kFieldBytes = 32;

}  // namespace

std::string Sentence(std::string_view body) {
    unsigned char x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", x);
    std::string s = "$";
    s.append(body);
    s += tail;
    return s;
}

std::vector<std::string> NmeaSecond(std::chrono::system_clock::time_point utc) {
    using namespace std::chrono;
    std::time_t secs = system_clock::to_time_t(utc);
    auto ms = duration_cast<milliseconds>(utc.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char time[kFieldBytes];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    char date[kFieldBytes];
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);

    const std::string pos = std::string(kLatitude) + "," + kLongitude;
    return {
        // $GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*hh
        Sentence("GPGGA," + std::string(time) + "," + pos + ",1,08,0.9,545.4,M,46.9,M,,"),
        Sentence("GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.8,0.9,1.5"),
        Sentence("GPGSV,2,1,08,04,40,083,46,05,14,223,41,09,62,297,44,12,21,141,39"),
        Sentence("GPGSV,2,2,08,24,55,050,47,25,31,310,42,29,12,185,35,31,07,012,30"),
        // $GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.00,0.00,230394,,,A*hh
        Sentence("GPRMC," + std::string(time) + ",A," + pos + ",0.00,0.00," + date + ",,,A"),
    };
}

}  // namespace wren::sim
