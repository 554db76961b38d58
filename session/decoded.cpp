/*
 * Turns the receiver's decoded state into the fix record, time text and satellite counts that are
 * shown, without changing that state.
 */
#include "session/decoded.h"

#include <cstdio>

namespace wren {

FixRecord FixRecordOf(const ReceiverState& s) {
    FixRecord f;
    // The enum's values are shifted up by one, so an underlying 2 is stored as mode 3. An unset
    // fixMode leaves the record's own default in place.
    if (s.fixMode) f.mode = static_cast<int>(*s.fixMode) + 1;
    if (s.quality) f.quality = *s.quality;
    f.date = s.date;
    f.time = s.time;
    f.latitude = s.latitude;
    f.longitude = s.longitude;
    f.altitude = s.altitude;
    f.speed = s.speed;
    f.course = s.course;
    f.hdop = s.hdop;
    f.pdop = s.pdop;
    f.vdop = s.vdop;
    if (s.satellitesUsed) f.used = *s.satellitesUsed;
    return f;
}

bool SameFixData(const FixRecord& a, const FixRecord& b) {
    // Works on a copy given b's date and time, so the full comparison can differ only in the
    // remaining fields, including ones added to the record later.
    FixRecord x = a;
    x.date = b.date;
    x.time = b.time;
    return x == b;
}

std::string IsoTime(const FixRecord& f) {
    if (!f.time) return {};
    char text[40];
    const TimeOfDay& t = *f.time;
    if (f.date) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.date->year,
                      f.date->month, f.date->day, t.hour, t.minute, t.second, t.millisecond);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03dZ", t.hour, t.minute, t.second,
                      t.millisecond);
    }
    return text;
}

int TrackedCount(const ReceiverState& state) {
    int n = 0;
    for (const SatelliteInView& s : state.Satellites()) n += s.snr ? 1 : 0;
    return n;
}

int UsedCount(const ReceiverState& state) {
    int n = 0;
    for (const SatelliteInView& s : state.Satellites()) n += s.used ? 1 : 0;
    return n;
}

}  // namespace wren
