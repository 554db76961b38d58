/*
 * Lays out a receiver's decoded state as text rows and returns them without printing. Four fixed
 * rows give the fix, the position, the precision with the time to first fix, and the satellite
 * headings; one row per satellite follows as far as maxLines allows. Number and Degrees put "-"
 * for a missing value, so a partly filled state still gives a full table.
 */
#include "cli/decoded_table.h"

#include <cmath>
#include <cstdio>

#include "session/decoded.h"

namespace wren {

namespace {

// The value is converted to double whatever its type, so the format must take exactly one double,
// as "%.0f" does even for whole numbers.
template <class T>
std::string Number(const std::optional<T>& value, const char* format) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<double>(*value));
    return text;
}

// The sign becomes the letter: -33.8688 with 'N' and 'S' gives "33.86880 S". Zero takes the
// positive letter.
std::string Degrees(const std::optional<double>& value, char positive, char negative) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.5f %c", std::fabs(*value),
                  *value < 0 ? negative : positive);
    return text;
}

}  // namespace

std::vector<std::string> DecodedTable(const ReceiverSnapshot& snap, const std::string& portName,
                                      int maxLines) {
    const ReceiverState& s = snap.state;
    const FixRecord f = FixRecordOf(s);
    std::vector<std::string> lines;
    // Validity is tested before the mode, so a mode left in the state without a valid fix still
    // reads "no fix".
    const char* fix = !s.fixValid                    ? "no fix"
                      : s.fixMode == FixMode::ThreeD ? "3D fix"
                      : s.fixMode == FixMode::TwoD   ? "2D fix"
                                                     : "fix";
    const std::string time = IsoTime(f);
    lines.push_back(portName + "  " + fix + "  quality " + Number(f.quality, "%.0f") + "  " +
                    (time.empty() ? "time -" : time));
    lines.push_back("position " + Degrees(s.latitude, 'N', 'S') + "  " +
                    Degrees(s.longitude, 'E', 'W') + "  " + Number(s.altitude, "%.1f") +
                    " m   speed " + Number(s.speed, "%.1f") + " m/s  course " +
                    Number(s.course, "%.1f"));
    std::string ttff = "waiting for the first fix";
    if (snap.ttffSeconds) {
        char text[96];
        std::snprintf(text, sizeof text, "first fix %.1f s after the %s", *snap.ttffSeconds,
                      FixStartText(snap.since));
        ttff = text;
    }
    lines.push_back("DOP P " + Number(s.pdop, "%.1f") + "  H " + Number(s.hdop, "%.1f") + "  V " +
                    Number(s.vdop, "%.1f") + "   used " + std::to_string(UsedCount(s)) + " of " +
                    std::to_string(s.satelliteCount) + " in view   " + ttff);
    lines.push_back("SYSTEM    NO  ELEV  AZIM  SNR  USED");
    const auto sats = s.Satellites();
    size_t shown = 0;
    for (const SatelliteInView& sat : sats) {
        // The last free row goes to a satellite only if it is the last one. With maxLines 10, 6
        // satellites fill rows 5 to 10; of 8, five are listed and the tenth row says "... 3 more".
        // The four rows above are returned even when maxLines is smaller.
        const bool lastRoom = static_cast<int>(lines.size()) + 1 >= maxLines;
        if (lastRoom && shown + 1 < sats.size()) {
            lines.push_back("... " + std::to_string(sats.size() - shown) + " more");
            break;
        }
        char row[80];
        std::snprintf(row, sizeof row, "%-8s %3d  %4s  %4s  %3s  %s", ConstellationName(sat.system),
                      sat.number, Number(sat.elevation, "%.0f").c_str(),
                      Number(sat.azimuth, "%.0f").c_str(), Number(sat.snr, "%.0f").c_str(),
                      sat.used ? "yes" : "");
        lines.push_back(row);
        ++shown;
    }
    return lines;
}

}  // namespace wren
