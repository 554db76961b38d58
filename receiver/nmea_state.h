#pragma once
// The receiver's state decoded from its NMEA 0183 sentences: fix, time, position, motion, DOPs and
// the satellites in view. Every talker is accepted: GP (GPS), GL (GLONASS), GA (Galileo), GB and BD
// (BeiDou), GQ (QZSS), GI (NavIC) and GN (several systems at once); NMEA 2.x field counts and
// NMEA 4.1's added fields alike (GSA's system ID, GSV's signal ID, and RMC's navigational status,
// which is accepted and not read).
//
// What the receiver did not send, or sent out of range, is absent (an empty optional), never 0.
// A line that is not a whole sentence with a valid checksum changes nothing.
//
// Threads: a CNmeaDecoder belongs to one thread, the reader's, which calls Feed with each record
// and State when it wants to publish. It holds no lock. ReceiverState is a plain value: the owner
// copies it (2 KB, no allocation) and hands the copy to any other thread.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace wren {

// Sbas only where a GN sentence numbers a satellite 33..64; a GP talker's SBAS satellites stay Gps.
enum class Constellation : uint8_t { Gps, Glonass, Galileo, Beidou, Qzss, Navic, Sbas };
inline constexpr int kConstellations = 7;
// "GPS", "GLONASS", "Galileo", "BeiDou", "QZSS", "NavIC", "SBAS".
const char* ConstellationName(Constellation system);

inline constexpr int kMaxSatellitesPerConstellation = 64;
inline constexpr int kMaxSatellites = 128;  // in view at once; further ones are dropped
inline constexpr int kMaxSatelliteNumber = 999;

// GSA's mode field: 1 no fix, 2 two-dimensional, 3 three-dimensional.
enum class FixMode : uint8_t { None, TwoD, ThreeD };

struct UtcDate {
    int16_t year = 0;
    int8_t month = 0;  // 1..12
    int8_t day = 0;    // 1..31

    bool operator==(const UtcDate&) const = default;
};

struct TimeOfDay {
    int8_t hour = 0;          // 0..23
    int8_t minute = 0;        // 0..59
    int8_t second = 0;        // 0..60 (60 in a leap second)
    int16_t millisecond = 0;  // 0..999

    bool operator==(const TimeOfDay&) const = default;
};

struct SatelliteInView {
    Constellation system = Constellation::Gps;
    int16_t number = 0;               // as the receiver numbers it (PRN, slot), 1..999
    std::optional<int8_t> elevation;  // degrees, 0..90
    std::optional<int16_t> azimuth;   // degrees true, 0..359
    std::optional<int8_t> snr;        // dB-Hz, 0..99; absent: not tracked
    bool used = false;                // in the fix, as the last GSA of its system said

    bool operator==(const SatelliteInView&) const = default;
};

struct ReceiverState {
    // Valid while the latest GGA (quality > 0), RMC (status A) or GSA (mode 2 or 3) says so: any
    // one of the three that still claims a fix keeps it. A type's claim lapses after
    // CNmeaDecoder::kClaimLifetime sentences (of the types decoded) without it, so a receiver
    // that stops sending one type does not hold a fix on that type's last word.
    bool fixValid = false;
    std::optional<FixMode> fixMode;  // from GSA
    std::optional<int8_t> quality;   // GGA's fix quality, 0..8
    std::optional<UtcDate> date;     // from RMC or ZDA
    std::optional<TimeOfDay> time;   // from the latest sentence that carried one
    // Position and motion come only from sentences that claim a fix, and go when the fix is lost.
    std::optional<double> latitude;   // decimal degrees, north positive
    std::optional<double> longitude;  // decimal degrees, east positive
    std::optional<double> altitude;   // metres above mean sea level
    std::optional<double> speed;      // metres per second over ground
    std::optional<double> course;     // degrees true, 0..<360
    std::optional<double> hdop;
    std::optional<double> pdop;
    std::optional<double> vdop;
    std::optional<int16_t> satellitesUsed;  // GGA's count, 0..kMaxSatellites

    // Each system's satellites from its last whole GSV cycle, systems in enum order, numbers
    // ascending within a system. A satellite reported on several signals is listed once, with
    // its strongest SNR. A last whole cycle lapses, as a fix claim does, when no whole cycle of
    // its talker and signal follows within CNmeaDecoder::kClaimLifetime sentences.
    int satelliteCount = 0;
    std::array<SatelliteInView, kMaxSatellites> satellites{};

    std::span<const SatelliteInView> Satellites() const {
        return {satellites.data(), static_cast<size_t>(satelliteCount)};
    }
};

// What Feed made of a line.
enum class SentenceUse : uint8_t {
    Decoded,   // a sentence this decoder reads; the state took what it carried
    Ignored,   // a whole sentence it does not read (proprietary $P..., TXT, other types)
    Rejected,  // not a whole sentence: garbage, cut short, bad checksum, malformed fields
};

enum class FixChange : uint8_t { None, Acquired, Lost };

struct FeedResult {
    SentenceUse use = SentenceUse::Rejected;
    FixChange fix = FixChange::None;
    bool skyCycle = false;  // the sentence ended a whole GSV cycle

    bool operator==(const FeedResult&) const = default;
};

struct NmeaFields;  // a sentence cut into its fields (nmea_state.cpp)

// A decoder holds each system's GSV cycles and is some 60 KB: keep it in its owner (the reader's
// object) or on the heap, not on a small stack.
class CNmeaDecoder {
public:
    // One line: "$", address, fields, "*", two hexadecimal digits, then optionally CR and LF.
    // Lines over kMaxLine characters are rejected. Allocates nothing.
    FeedResult Feed(std::string_view line);

    // The state after the sentences fed so far. The satellites table is brought up to date here,
    // not in Feed, so feeding stays cheap.
    const ReceiverState& State();

    // Forgets everything, as at a new connection.
    void Reset();

    static constexpr int kMaxLine = 200;
    // Sentences a fix claim or a whole GSV cycle lasts: several epochs of a receiver that sends
    // every system's GSV on two signals.
    static constexpr int kClaimLifetime = 100;

private:
    // A list of satellites as one GSV cycle gives them.
    struct SatelliteList {
        int count = 0;
        std::array<SatelliteInView, kMaxSatellitesPerConstellation> items{};
    };
    // One talker's (and signal's) GSV cycle: the one being received and the last whole one.
    struct GsvCycle {
        bool inUse = false;
        int8_t signal = -1;    // NMEA 4.1's signal ID, 0..15; -1 when the sentences carry none
        int8_t total = 0;      // sentences in the cycle being received; 0 when none is
        int8_t next = 0;       // the sentence number expected next
        uint64_t seenAt = 0;   // the sentence number of this cycle's latest sentence
        uint64_t wholeAt = 0;  // and of its last whole cycle's end
        SatelliteList pending;
        SatelliteList whole;
    };
    // The satellites a system's last GSA named as used.
    struct UsedList {
        int count = 0;
        std::array<int16_t, 32> numbers{};
    };
    static constexpr int kSignalsPerTalker = 4;        // further signals' cycles are dropped
    static constexpr int kMixedRow = kConstellations;  // GN's cycles, systems told by number

    // Each takes one sentence's fields (talker: a Constellation, or kMixedRow for GN); false
    // when their number does not fit the sentence, and then nothing has changed.
    bool TakeGga(const NmeaFields& f);
    bool TakeRmc(const NmeaFields& f);
    bool TakeGsa(const NmeaFields& f, int talker);
    bool TakeGsv(const NmeaFields& f, int talker);
    bool TakeVtg(const NmeaFields& f);
    bool TakeGll(const NmeaFields& f);
    bool TakeZda(const NmeaFields& f);
    void DropLapsedCycles();
    void RebuildTable();

    ReceiverState m_state;
    bool m_cycleEnded = false;  // the sentence being fed ended a whole GSV cycle
    bool m_tableStale = false;
    // Per fix source (GGA, RMC, GSA): the number of the decoded sentence that last claimed a fix,
    // 0 when its latest word denies one.
    enum FixSource { kGga, kRmc, kGsa, kFixSources };
    void Claim(FixSource source, bool fix) { m_claimAt[source] = fix ? m_decoded : 0; }
    uint64_t m_decoded = 0;
    std::array<uint64_t, kFixSources> m_claimAt{};
    std::array<std::array<GsvCycle, kSignalsPerTalker>, kMixedRow + 1> m_cycles{};
    std::array<UsedList, kConstellations> m_used{};
};

}  // namespace wren
