// Fuzz target: the receiver-state decoder. Any bytes, cut at each LF into lines fed one by one
// (each line copied into a block of exactly its size, so a read past it is caught). After every
// line the state must hold only what a receiver could send: satellites and fields in range, the
// tables within their bounds, a position only with a fix, and fix changes that match the fix.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "receiver/nmea_state.h"

namespace {

constexpr size_t kMaxInput = 64 * 1024;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

template <class T>
bool Within(const std::optional<T>& v, double lo, double hi) {
    return !v || (*v >= lo && *v <= hi);
}

void CheckSatellites(const wren::ReceiverState& s) {
    using wren::SatelliteInView;
    Require(s.satelliteCount >= 0 && s.satelliteCount <= wren::kMaxSatellites);
    int perSystem = 0;
    for (int i = 0; i < s.satelliteCount; ++i) {
        const SatelliteInView& sat = s.satellites[i];
        Require(static_cast<int>(sat.system) < wren::kConstellations);
        Require(sat.number >= 1 && sat.number <= wren::kMaxSatelliteNumber);
        Require(Within(sat.elevation, 0, 90) && Within(sat.azimuth, 0, 359));
        Require(Within(sat.snr, 0, 99));
        if (i == 0 || sat.system != s.satellites[i - 1].system) {
            perSystem = 0;
            Require(i == 0 || sat.system > s.satellites[i - 1].system);
        } else {
            Require(sat.number > s.satellites[i - 1].number);  // ordered, each once
        }
        Require(++perSystem <= wren::kMaxSatellitesPerConstellation);
    }
}

void CheckState(const wren::ReceiverState& s) {
    Require(Within(s.latitude, -90, 90) && Within(s.longitude, -180, 180));
    Require(Within(s.altitude, -1000, 100000) && Within(s.speed, 0, 1000));
    Require(Within(s.course, 0, 359.999999));
    Require(Within(s.hdop, 0.01, 99.99) && Within(s.pdop, 0.01, 99.99));
    Require(Within(s.vdop, 0.01, 99.99));
    Require(Within(s.satellitesUsed, 0, wren::kMaxSatellites) && Within(s.quality, 0, 8));
    if (s.time) {
        Require(s.time->hour >= 0 && s.time->hour <= 23 && s.time->minute >= 0);
        Require(s.time->minute <= 59 && s.time->second >= 0 && s.time->second <= 60);
        Require(s.time->millisecond >= 0 && s.time->millisecond <= 999);
    }
    if (s.date) {
        Require(s.date->month >= 1 && s.date->month <= 12);
        Require(s.date->day >= 1 && s.date->day <= 31);
    }
    if (!s.fixValid) {
        Require(!s.latitude && !s.longitude && !s.altitude && !s.speed && !s.course);
    }
    CheckSatellites(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static wren::CNmeaDecoder* decoder = new wren::CNmeaDecoder;  // large: kept off the stack
    decoder->Reset();
    const char* text = reinterpret_cast<const char*>(data);
    size_t start = 0;
    while (start < size) {
        const void* lf = std::memchr(text + start, '\n', size - start);
        size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) : size;
        const size_t len = end - start;
        std::unique_ptr<char[]> line(new char[len ? len : 1]);
        if (len != 0) std::memcpy(line.get(), text + start, len);
        const bool hadFix = decoder->State().fixValid;
        wren::FeedResult r = decoder->Feed(std::string_view(line.get(), len));
        const wren::ReceiverState& s = decoder->State();
        switch (r.fix) {
            case wren::FixChange::Acquired:
                Require(!hadFix && s.fixValid);
                break;
            case wren::FixChange::Lost:
                Require(hadFix && !s.fixValid);
                break;
            case wren::FixChange::None:
                Require(hadFix == s.fixValid);
                break;
        }
        Require(r.use == wren::SentenceUse::Decoded || r.fix == wren::FixChange::None);
        CheckState(s);
        start = end + 1;
    }
    return 0;
}
