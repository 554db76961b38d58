/*
 * Builds the NMEA text for one second, either from a fixed set of satellites (FixedSecond) or from
 * an Epoch (EpochSentences). Helpers assemble each sentence's body as comma-separated fields, and
 * Sentence then adds the frame and checksum, so a body must be complete before it goes there.
 * Missing values become empty fields and not missing ones, which keeps the positions of later
 * fields. The functions share no mutable state; the position comes from constants, and the time is
 * passed in by the caller.
 */
#include "sim/nmea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace wren::sim {

namespace {

// Degrees and minutes run together, as NMEA writes them: 4807.0380 is 48 degrees 7.0380 minutes.
// The hemisphere letters N and E are added where the sentences are built.
constexpr char kLatitude[] = "4807.0380";
constexpr char kLongitude[] = "01131.0000";
// FixedSecond spells this altitude and the geoid height out in its GGA, so a change here has to be
// made there too.
constexpr char kAltitude[] = "545.4";
constexpr char kGeoid[] = "46.9";
constexpr size_t kFieldBytes = 32;
constexpr int kGsaSlots = 12;         // satellite fields of a GSA
constexpr int kSatellitesPerGsv = 4;  // satellites of one GSV sentence
constexpr char kSignalId[] = "1";     // NMEA 4.1: the first signal of each system (L1, E1, B1)

// Time and date as ready-made text fields, unlike the Clock in sim/loader.h, which supplies time
// points.
struct Clock {
    std::string time;  // hhmmss.sss
    std::string date;  // ddmmyy
};

Clock ClockOf(std::chrono::system_clock::time_point utc) {
    using namespace std::chrono;
    const std::time_t secs = system_clock::to_time_t(utc);
    // The remainder cuts to whole milliseconds without rounding, so the fraction cannot reach 1000
    // and spill into the next second.
    const auto ms = duration_cast<milliseconds>(utc.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char time[kFieldBytes];
    std::snprintf(time, sizeof time, "%02d%02d%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(ms));
    char date[kFieldBytes];
    // tm_mon counts from 0 and tm_year from 1900: March 1994 is 2 and 94, which gives "0394" after
    // the day.
    std::snprintf(date, sizeof date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
    return {time, date};
}

// The first field must not be empty, because the comma is added only once the text holds
// something. After that, empty fields keep their commas: "GNRMC", "", "" gives "GNRMC,,". The
// result is a copy, so views of temporaries in the argument list are fine.
std::string Join(std::initializer_list<std::string_view> fields) {
    std::string s;
    for (std::string_view f : fields) {
        if (!s.empty()) s += ',';
        s.append(f);
    }
    return s;
}

std::string Format(const char* format, double value) {
    char text[kFieldBytes];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string TwoDigits(int n) {
    char text[kFieldBytes];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

const char* GsvTalker(System system) {
    switch (system) {
        case System::Gps:
            return "GP";
        case System::Glonass:
            return "GL";
        case System::Galileo:
            return "GA";
        case System::Beidou:
            return "GB";
    }
    // Reached only by a value outside the four enumerators.
    return "GP";
}

// NMEA 4.1's GSA system ID.
int SystemId(System system) {
    // Depends on the order of System: GPS, GLONASS, Galileo and BeiDou must have the values 0 to 3
    // to get the IDs 1 to 4.
    return static_cast<int>(system) + 1;
}

std::vector<SkySatellite> OfSystem(const Epoch& e, System system) {
    std::vector<SkySatellite> out;
    for (const SkySatellite& s : e.satellites) {
        if (s.system == system) out.push_back(s);
    }
    // Sorted by number, so GSA and GSV list satellites in the same order whatever their order in
    // the epoch.
    std::sort(out.begin(), out.end(),
              [](const SkySatellite& a, const SkySatellite& b) { return a.number < b.number; });
    return out;
}

// $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*hh (GN: the system ID after VDOP)
std::string Gsa(const Epoch& e, const char* talker, System system, bool withSystemId) {
    std::string s = std::string(talker) + "GSA,A," + (e.fix ? "3" : "1");
    int slots = 0;
    for (const SkySatellite& sat : OfSystem(e, system)) {
        // Used satellites beyond the twelfth are left out, as the sentence has no field for them.
        // Without a fix none is listed.
        if (!sat.used || !e.fix || slots == kGsaSlots) continue;
        s += "," + TwoDigits(sat.number);
        ++slots;
    }
    // Fills up the remaining fields: with 8 satellites listed, four bare commas follow. The DOPs
    // after them depend on this fixed count.
    for (; slots < kGsaSlots; ++slots) s += ",";
    if (e.fix && e.dops) {
        s += "," + Format("%.1f", std::min(e.dops->pdop, 99.9)) + "," +
             Format("%.1f", std::min(e.dops->hdop, 99.9)) + "," +
             Format("%.1f", std::min(e.dops->vdop, 99.9));
    } else {
        // Three empty DOP fields, so that a system ID after them stays in its place.
        s += ",,,";
    }
    if (withSystemId) s += "," + std::to_string(SystemId(system));
    return Sentence(s);
}

// $GPGSV,2,1,08,04,40,083,46,05,14,223,,09,62,297,44,12,21,141,39*hh (GN: the signal ID last)
void AppendGsv(const Epoch& e, System system, bool withSignalId, std::vector<std::string>* out) {
    const std::vector<SkySatellite> sats = OfSystem(e, system);
    const int count = static_cast<int>(sats.size());
    // Rounds up to whole sentences: 8 satellites give 11 / 4 = 2, and 9 give 12 / 4 = 3. With none
    // in view it is still 1, so the system sends a single sentence with the count 00.
    const int total = std::max(1, (count + kSatellitesPerGsv - 1) / kSatellitesPerGsv);
    for (int i = 0; i < total; ++i) {
        std::string s = std::string(GsvTalker(system)) + "GSV," + std::to_string(total) + "," +
                        std::to_string(i + 1) + "," + TwoDigits(count);
        for (int k = i * kSatellitesPerGsv; k < std::min(count, (i + 1) * kSatellitesPerGsv); ++k) {
            const SkySatellite& sat = sats[static_cast<size_t>(k)];
            const int el = static_cast<int>(std::lround(sat.elevation));
            // Rounding can turn 359.6 into 360; the remainder brings it back to 000.
            const int az = static_cast<int>(std::lround(sat.azimuth)) % 360;
            char block[kFieldBytes];
            std::snprintf(block, sizeof block, ",%02d,%02d,%03d,", sat.number, el, az);
            s += block;
            // The block already ends in a comma, so an untracked satellite is left with an empty
            // SNR field.
            if (sat.tracked) s += TwoDigits(sat.snr);
        }
        if (withSignalId) s += std::string(",") + kSignalId;
        out->push_back(Sentence(s));
    }
}

}  // namespace

// The checksum covers the body alone, without "$" and "*": for "GP" it is 47 XOR 50 = 17 in hex,
// giving "$GP*17" and CR LF. The body must not carry its own frame.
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

// Only the time and date vary; the satellites, DOPs and signal levels are literals, and the GSA
// lists the same eight numbers as the two GSV.
std::vector<std::string> FixedSecond(std::chrono::system_clock::time_point utc) {
    const Clock c = ClockOf(utc);
    const std::string pos = std::string(kLatitude) + ",N," + kLongitude + ",E";
    return {
        // $GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*hh
        Sentence("GPGGA," + c.time + "," + pos + ",1,08,0.9,545.4,M,46.9,M,,"),
        Sentence("GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.8,0.9,1.5"),
        Sentence("GPGSV,2,1,08,04,40,083,46,05,14,223,41,09,62,297,44,12,21,141,39"),
        Sentence("GPGSV,2,2,08,24,55,050,47,25,31,310,42,29,12,185,35,31,07,012,30"),
        // $GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.00,0.00,230394,,,A*hh
        Sentence("GPRMC," + c.time + ",A," + pos + ",0.00,0.00," + c.date + ",,,A"),
    };
}

std::vector<std::string> EpochSentences(const Epoch& e, Talker talker) {
    const Clock c = ClockOf(e.utc);
    const bool multi = talker == Talker::Gn;
    const char* main = multi ? "GN" : "GP";
    int used = 0;
    // Adds 1 for each used satellite of the whole epoch, whatever its system, and stays 0 without
    // a fix.
    for (const SkySatellite& s : e.satellites) used += e.fix && s.used;
    std::vector<std::string> out;
    const std::string hdop = e.fix && e.dops ? Format("%.1f", std::min(e.dops->hdop, 99.9)) : "";
    // $GPGGA,123519.000,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*hh
    // $GPGGA,123519.000,,,,,0,00,,,M,,M,,*hh
    out.push_back(Sentence(
        Join({std::string(main) + "GGA", c.time, e.fix ? kLatitude : "", e.fix ? "N" : "",
              e.fix ? kLongitude : "", e.fix ? "E" : "", e.fix ? "1" : "0", TwoDigits(used), hdop,
              e.fix ? kAltitude : "", "M", e.fix ? kGeoid : "", "M", "", ""})));
    // All GSA sentences go out before the first GSV, hence two passes over the systems. For GP
    // both passes skip all but GPS.
    for (System system : kSystems) {
        if (!multi && system != System::Gps) continue;
        out.push_back(Gsa(e, main, system, multi));
    }
    for (System system : kSystems) {
        if (!multi && system != System::Gps) continue;
        AppendGsv(e, system, multi, &out);
    }
    // $GPRMC,123519.000,A,4807.0380,N,01131.0000,E,0.00,0.00,230394,,,A*hh (GN: ",V" last)
    std::string rmc =
        Join({std::string(main) + "RMC", c.time, e.fix ? "A" : "V", e.fix ? kLatitude : "",
              e.fix ? "N" : "", e.fix ? kLongitude : "", e.fix ? "E" : "", e.fix ? "0.00" : "",
              e.fix ? "0.00" : "", c.date, "", "", e.fix ? "A" : "N"});
    if (multi) rmc += ",V";
    out.push_back(Sentence(rmc));
    return out;
}

}  // namespace wren::sim
