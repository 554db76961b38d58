/*
 * Decodes the receiver's NMEA lines, one at a time, into a running state of fix, time, date and
 * satellites. Feed checks the frame and checksum, splits the fields and hands them to the Take
 * method of the sentence's type, then works out whether a fix is still claimed. Its sentence
 * counter m_decoded is the only clock: fix claims and satellite lists age by sentences decoded,
 * not by seconds. TakeGsa and TakeGsv only store lists and mark the satellite table stale; State
 * drops what has lapsed and rebuilds the table when it is read. Unreadable fields become empty
 * optionals, so no bad value passes for a zero.
 */
#include "receiver/nmea_state.h"

#include <algorithm>
#include <cmath>

namespace wren {

const char* ConstellationName(Constellation system) {
    switch (system) {
        case Constellation::Gps:
            return "GPS";
        case Constellation::Glonass:
            return "GLONASS";
        case Constellation::Galileo:
            return "Galileo";
        case Constellation::Beidou:
            return "BeiDou";
        case Constellation::Qzss:
            return "QZSS";
        case Constellation::Navic:
            return "NavIC";
        case Constellation::Sbas:
            return "SBAS";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a constellation added without a name.
    return "GPS";
}

namespace {

constexpr int kMaxFields = 40;  // more than any sentence read here has
// 1852 m in 3600 s: one knot is about 0.5144 m/s.
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;
constexpr double kMaxSpeed = 1000.0;  // m/s; faster is no receiver on this planet
constexpr double kMinAltitude = -1000.0;
constexpr double kMaxAltitude = 100000.0;
constexpr double kMaxDop = 99.99;
// Also keeps a cycle's sentence count within the int8_t that TakeGsv casts it to.
constexpr int kMaxGsvSentences = 32;

enum class Kind { Gga, Rmc, Gsa, Gsv, Vtg, Gll, Zda };

struct TypeName {
    const char* name;
    Kind kind;
};
constexpr TypeName kTypes[] = {
    {"GGA", Kind::Gga}, {"RMC", Kind::Rmc}, {"GSA", Kind::Gsa}, {"GSV", Kind::Gsv},
    {"VTG", Kind::Vtg}, {"GLL", Kind::Gll}, {"ZDA", Kind::Zda},
};

// GN: the system is told by the satellite's number. The same row as CNmeaDecoder::kMixedRow.
constexpr int kMixed = kConstellations;

// The row indexes m_cycles. For a talker of one system it is that Constellation's value, so it can
// be cast back; kMixed must be tested for before any such cast.
struct TalkerName {
    const char* name;
    int row;  // a Constellation, or kMixed
};
constexpr TalkerName kTalkers[] = {
    {"GP", static_cast<int>(Constellation::Gps)},
    {"GL", static_cast<int>(Constellation::Glonass)},
    {"GA", static_cast<int>(Constellation::Galileo)},
    {"GB", static_cast<int>(Constellation::Beidou)},
    {"BD", static_cast<int>(Constellation::Beidou)},
    {"GQ", static_cast<int>(Constellation::Qzss)},
    {"GI", static_cast<int>(Constellation::Navic)},
    {"GN", kMixed},
};

// Takes both letter cases and gives -1 for anything else, so a damaged checksum digit is refused
// instead of counting as 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole number of 1 to maxDigits digits, nothing else.
std::optional<int> ReadInt(std::string_view f, size_t maxDigits) {
    // The length limit also rules out overflow: the longest field asked for here has 9 digits, and
    // 999999999 fits an int.
    if (f.empty() || f.size() > maxDigits) return std::nullopt;
    int v = 0;
    for (char c : f) {
        if (!IsDigit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// Both bounds are inclusive. A number out of range gives the same empty result as an unreadable
// one.
std::optional<int> ReadInt(std::string_view f, size_t maxDigits, int lo, int hi) {
    std::optional<int> v = ReadInt(f, maxDigits);
    if (v && (*v < lo || *v > hi)) return std::nullopt;
    return v;
}

// [-]digits[.digits], at least one digit, at most 15 of them.
std::optional<double> ReadDecimal(std::string_view f) {
    bool negative = false;
    if (!f.empty() && f[0] == '-') {
        negative = true;
        f.remove_prefix(1);
    }
    // The digits are gathered as one whole number and divided once: "545.4" becomes 5454 / 10. Up
    // to 15 digits a double holds that whole number exactly, so only the division rounds.
    double whole = 0;
    double scale = 1;
    int digits = 0;
    bool point = false;
    for (char c : f) {
        if (c == '.' && !point) {
            point = true;
        } else if (IsDigit(c) && digits < 15) {
            whole = whole * 10 + (c - '0');
            if (point) scale *= 10;
            ++digits;
        } else {
            // Also where a second point, a sign further in or a sixteenth digit ends up.
            return std::nullopt;
        }
    }
    // Refuses "", "-" and ".", which pass the loop without a digit.
    if (digits == 0) return std::nullopt;
    double v = whole / scale;
    return negative ? -v : v;
}

std::optional<double> ReadDecimal(std::string_view f, double lo, double hi) {
    std::optional<double> v = ReadDecimal(f);
    if (v && (*v < lo || *v > hi)) return std::nullopt;
    return v;
}

// hhmmss or hhmmss.s...
std::optional<TimeOfDay> ReadTime(std::string_view f) {
    // Must come before the cuts below: substr throws when its start lies past the end.
    if (f.size() < 6) return std::nullopt;
    std::optional<int> h = ReadInt(f.substr(0, 2), 2, 0, 23);
    std::optional<int> m = ReadInt(f.substr(2, 2), 2, 0, 59);
    // 60 is let through for a leap second.
    std::optional<int> s = ReadInt(f.substr(4, 2), 2, 0, 60);
    if (!h || !m || !s) return std::nullopt;
    int ms = 0;
    if (f.size() > 6) {
        std::string_view frac = f.substr(7);
        if (f[6] != '.' || frac.empty() || !ReadInt(frac, 9)) return std::nullopt;
        // Cut to milliseconds, not rounded, with missing places counted as 0: ".5" gives 500 and
        // ".1239" gives 123.
        for (size_t i = 0; i < 3; ++i) ms = ms * 10 + (i < frac.size() ? frac[i] - '0' : 0);
    }
    return TimeOfDay{static_cast<int8_t>(*h), static_cast<int8_t>(*m), static_cast<int8_t>(*s),
                     static_cast<int16_t>(ms)};
}

std::optional<UtcDate> MakeDate(std::optional<int> year, std::optional<int> month,
                                std::optional<int> day) {
    // A date is whole or absent; one unreadable part discards the others.
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) {
        return std::nullopt;
    }
    return UtcDate{static_cast<int16_t>(*year), static_cast<int8_t>(*month),
                   static_cast<int8_t>(*day)};
}

// ddmmyy, the century taken as 2000.
std::optional<UtcDate> ReadDdmmyy(std::string_view f) {
    if (f.size() != 6) return std::nullopt;
    std::optional<int> yy = ReadInt(f.substr(4, 2), 2);
    // For "230394" this gives 23 March 2094. An unreadable year is passed on as empty for MakeDate
    // to refuse.
    return MakeDate(yy ? std::optional<int>(2000 + *yy) : std::nullopt, ReadInt(f.substr(2, 2), 2),
                    ReadInt(f.substr(0, 2), 2));
}

// (d)ddmm.mmm and its hemisphere letter as signed decimal degrees.
std::optional<double> ReadCoordinate(std::string_view f, std::string_view hemisphere,
                                     double maxDegrees, char positive, char negative) {
    // ReadDecimal would accept a leading minus, but here the sign comes from the hemisphere letter
    // alone, so the first character must be a digit.
    if (f.empty() || !IsDigit(f[0]) || hemisphere.size() != 1) return std::nullopt;
    if (hemisphere[0] != positive && hemisphere[0] != negative) return std::nullopt;
    std::optional<double> v = ReadDecimal(f);
    if (!v) return std::nullopt;
    // "4807.038" splits into 48 degrees and 7.038 minutes, which gives 48.1173. Minutes of 60 or
    // more mean the field is no ddmm number and are refused.
    double degrees = std::floor(*v / 100);
    double minutes = *v - degrees * 100;
    if (minutes >= 60) return std::nullopt;
    double value = degrees + minutes / 60;
    // Compared after the minutes are added, so "9000.000" is still a latitude while "9000.001" is
    // not.
    if (value > maxDegrees) return std::nullopt;
    return hemisphere[0] == negative ? -value : value;
}

// The numbering that receivers use when one GN sentence mixes systems.
std::optional<Constellation> SystemOfNumber(int n) {
    // Numbers in the gaps, such as 97 to 192, belong to no system; the callers skip those
    // satellites.
    if (n >= 1 && n <= 32) return Constellation::Gps;
    if (n >= 33 && n <= 64) return Constellation::Sbas;
    if (n >= 65 && n <= 96) return Constellation::Glonass;
    if (n >= 193 && n <= 200) return Constellation::Qzss;
    if (n >= 201 && n <= 263) return Constellation::Beidou;
    if (n >= 301 && n <= 336) return Constellation::Galileo;
    if (n >= 401 && n <= 463) return Constellation::Beidou;
    return std::nullopt;
}

// GSA's system ID (NMEA 4.1).
std::optional<Constellation> SystemOfId(std::string_view f) {
    constexpr Constellation kIds[] = {Constellation::Gps,     Constellation::Glonass,
                                      Constellation::Galileo, Constellation::Beidou,
                                      Constellation::Qzss,    Constellation::Navic};
    // An empty field, as a sentence of 17 fields yields here, gives no system, and TakeGsa falls
    // back on the talker. The IDs count from 1, the table from 0.
    std::optional<int> id = ReadInt(f, 1, 1, 6);
    if (!id) return std::nullopt;
    return kIds[*id - 1];
}

std::optional<int> ReadSatelliteNumber(std::string_view f) {
    // 0 and an empty field both give nothing, which is how the unused slots of a GSA sentence are
    // passed over.
    return ReadInt(f, 3, 1, kMaxSatelliteNumber);
}

// The cast itself checks nothing: bound the value to the range of T first, as the callers do
// through ReadInt's limits.
template <class T, class U>
std::optional<T> Narrow(std::optional<U> v) {
    if (!v) return std::nullopt;
    return static_cast<T>(*v);
}

}  // namespace

// The data fields after the address, up to the "*".
struct NmeaFields {
    // Views into the line given to Feed, so they must not be kept once Feed returns.
    std::string_view field[kMaxFields];
    int count = 0;

    // A field past the end reads as empty. The Take methods rely on this to test fields that only
    // newer NMEA versions send, without looking at the count first.
    std::string_view operator[](int k) const { return k < count ? field[k] : std::string_view{}; }
};

// The result tells how far the line got: the default result for a broken frame or checksum,
// Ignored for a sound sentence of a talker or type not read here, Rejected when its fields do not
// fit the type, otherwise Decoded. Each Take method checks its layout before it writes, so a
// rejected sentence leaves the state's values as they were.
FeedResult CNmeaDecoder::Feed(std::string_view line) {
    FeedResult result;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // "$", a five-letter address, "*", two digits.
    if (line.size() < 9 || line.size() > kMaxLine || line[0] != '$') return result;
    // The last three characters are "*" and two digits. In the shortest line, 9 characters, the
    // "*" stands at 6, right behind the address.
    const size_t star = line.size() - 3;
    int high = HexValue(line[star + 1]);
    int low = HexValue(line[star + 2]);
    if (line[star] != '*' || high < 0 || low < 0) return result;
    std::string_view body = line.substr(1, star - 1);
    unsigned sum = 0;
    for (char c : body) {
        // A "$" or "*" inside the body shows that two sentences ran into each other.
        if (c < 0x20 || c > 0x7E || c == '$' || c == '*') return result;
        sum ^= static_cast<unsigned char>(c);
    }
    if (sum != static_cast<unsigned>(high * 16 + low)) return result;

    result.use = SentenceUse::Ignored;
    // Without a comma, substr takes the whole body as the address and the field count stays 0.
    const size_t comma = body.find(',');
    std::string_view address = body.substr(0, comma);
    if (address.size() != 5) return result;
    const TalkerName* talker = nullptr;
    for (const TalkerName& t : kTalkers) {
        if (address.substr(0, 2) == t.name) talker = &t;
    }
    const TypeName* type = nullptr;
    for (const TypeName& t : kTypes) {
        if (address.substr(2) == t.name) type = &t;
    }
    if (!talker || !type) return result;

    NmeaFields f;
    if (comma != std::string_view::npos) {
        std::string_view rest = body.substr(comma + 1);
        for (;;) {
            if (f.count == kMaxFields) return {SentenceUse::Rejected, FixChange::None};
            size_t next = rest.find(',');
            // Empty fields are kept, also one after a trailing comma: "A,,M" gives three. The Take
            // methods address fields by position and would misread the sentence if one were
            // dropped.
            f.field[f.count++] = rest.substr(0, next);
            if (next == std::string_view::npos) break;
            rest.remove_prefix(next + 1);
        }
    }

    // Taken before the dispatch, so that the change of fix can be told by comparison afterwards.
    const bool hadFix = m_state.fixValid;
    // Counted before the dispatch, so the first sentence is number 1 and 0 stays free to mean "no
    // claim" in m_claimAt. A sentence that its Take method rejects counts too.
    ++m_decoded;
    m_cycleEnded = false;
    bool taken = false;
    switch (type->kind) {
        case Kind::Gga:
            taken = TakeGga(f);
            break;
        case Kind::Rmc:
            taken = TakeRmc(f);
            break;
        case Kind::Gsa:
            taken = TakeGsa(f, talker->row);
            break;
        case Kind::Gsv:
            taken = TakeGsv(f, talker->row);
            break;
        case Kind::Vtg:
            taken = TakeVtg(f);
            break;
        case Kind::Gll:
            taken = TakeGll(f);
            break;
        case Kind::Zda:
            taken = TakeZda(f);
            break;
    }
    if (!taken) return {SentenceUse::Rejected, FixChange::None};
    result.use = SentenceUse::Decoded;
    result.skyCycle = m_cycleEnded;

    // One live claim is enough, so a fix survives a sentence type that stops coming or denies it
    // while another still vouches for it. A claim made at sentence 10 holds until m_decoded
    // reaches 10 + kClaimLifetime.
    m_state.fixValid = std::any_of(m_claimAt.begin(), m_claimAt.end(), [this](uint64_t at) {
        return at != 0 && m_decoded - at < kClaimLifetime;
    });
    if (hadFix && !m_state.fixValid) {
        // What described the fix no longer holds.
        m_state.latitude.reset();
        m_state.longitude.reset();
        m_state.altitude.reset();
        m_state.speed.reset();
        // Time, date, dilution values and satellites stay: they do not depend on a fix.
        m_state.course.reset();
        result.fix = FixChange::Lost;
    } else if (!hadFix && m_state.fixValid) {
        result.fix = FixChange::Acquired;
    }
    return result;
}

// $GNGGA,123519.00,4807.03812,N,01131.00045,E,1,08,0.9,545.4,M,46.9,M,,*hh
bool CNmeaDecoder::TakeGga(const NmeaFields& f) {
    // Further fields at the end are tolerated here, unlike in the other sentences.
    if (f.count < 14) return false;
    // An unreadable time keeps the previous one, whereas quality and the values below are replaced
    // even by nothing.
    if (std::optional<TimeOfDay> t = ReadTime(f[0])) m_state.time = t;
    m_state.quality = Narrow<int8_t>(ReadInt(f[5], 1, 0, 8));
    const bool fix = m_state.quality.value_or(0) > 0;
    Claim(kGga, fix);
    m_state.satellitesUsed = Narrow<int16_t>(ReadInt(f[6], 3, 0, kMaxSatellites));
    m_state.hdop = ReadDecimal(f[7], 0.01, kMaxDop);
    // Without a fix the old position is left alone, since another sentence type may still claim
    // one; Feed clears it once the last claim is gone.
    if (fix) {
        m_state.latitude = ReadCoordinate(f[1], f[2], 90, 'N', 'S');
        m_state.longitude = ReadCoordinate(f[3], f[4], 180, 'E', 'W');
        // The altitude counts only when its unit field says metres.
        m_state.altitude =
            f[9] == "M" ? ReadDecimal(f[8], kMinAltitude, kMaxAltitude) : std::nullopt;
    }
    return true;
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,V*hh
// 11 fields in NMEA 2.0, 12 with 2.3's mode, 13 with 4.1's navigational status.
bool CNmeaDecoder::TakeRmc(const NmeaFields& f) {
    if (f.count < 11 || f.count > 13) return false;
    if (std::optional<TimeOfDay> t = ReadTime(f[0])) m_state.time = t;
    if (std::optional<UtcDate> d = ReadDdmmyy(f[8])) m_state.date = d;
    // 4.1's navigational status is not read: many receivers send V there whatever their fix.
    const bool fix = f[1] == "A";
    Claim(kRmc, fix);
    if (fix) {
        m_state.latitude = ReadCoordinate(f[2], f[3], 90, 'N', 'S');
        m_state.longitude = ReadCoordinate(f[4], f[5], 180, 'E', 'W');
        // The limit is converted to knots, about 1944, because it is checked before the
        // conversion. 22.4 knots are then stored as 11.52 m/s.
        std::optional<double> knots = ReadDecimal(f[6], 0, kMaxSpeed / kMetresPerSecondPerKnot);
        m_state.speed =
            knots ? std::optional<double>(*knots * kMetresPerSecondPerKnot) : std::nullopt;
        // The upper bound keeps 360 out, so a course lies in 0 to just under 360.
        m_state.course = ReadDecimal(f[7], 0, 359.999999);
    }
    return true;
}

// $GNGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,1*hh
// 17 fields; NMEA 4.1 adds the system ID. Without it a GN sentence's satellites are placed by
// their numbers.
bool CNmeaDecoder::TakeGsa(const NmeaFields& f, int talker) {
    if (f.count != 17 && f.count != 18) return false;
    std::optional<int> mode = ReadInt(f[1], 1, 1, 3);
    // The sentence counts its modes from 1 and FixMode from 0, hence the shift: "3" is stored as
    // the enumerator of value 2.
    m_state.fixMode = Narrow<FixMode>(mode ? std::optional<int>(*mode - 1) : std::nullopt);
    // An unreadable mode counts as 1, no fix.
    Claim(kGsa, mode.value_or(1) >= 2);
    m_state.pdop = ReadDecimal(f[14], 0.01, kMaxDop);
    m_state.hdop = ReadDecimal(f[15], 0.01, kMaxDop);
    m_state.vdop = ReadDecimal(f[16], 0.01, kMaxDop);

    // The system ID goes before the talker; the talker decides only when it stands for a single
    // system. If neither does, each satellite is placed by its number in the loop below.
    std::optional<Constellation> system = SystemOfId(f[17]);
    if (!system && talker != kMixed) system = static_cast<Constellation>(talker);
    std::array<UsedList, kConstellations> lists{};
    std::array<bool, kConstellations> named{};
    // Marked even if no satellite follows, so an empty sentence for a known system clears that
    // system's list.
    if (system) named[static_cast<int>(*system)] = true;
    for (int i = 2; i < 14; ++i) {
        std::optional<int> n = ReadSatelliteNumber(f[i]);
        if (!n) continue;
        std::optional<Constellation> s = system ? system : SystemOfNumber(*n);
        if (!s) continue;
        const int c = static_cast<int>(*s);
        named[c] = true;
        if (lists[c].count < static_cast<int>(lists[c].numbers.size())) {
            lists[c].numbers[lists[c].count++] = static_cast<int16_t>(*n);
        }
    }
    // Only systems this sentence speaks for are replaced. A receiver may send one GN sentence per
    // system, and the GLONASS one must not wipe the GPS list stored just before.
    for (int c = 0; c < kConstellations; ++c) {
        if (named[c]) m_used[c] = lists[c];
    }
    m_tableStale = true;
    return true;
}

// $GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00*hh
// Count, number, satellites in view, then 0 to 4 satellites; NMEA 4.1 adds the signal ID.
bool CNmeaDecoder::TakeGsv(const NmeaFields& f, int talker) {
    // What follows the three header fields: four per satellite, plus one if a signal ID is sent.
    // 19 fields leave 16, four satellites; 20 leave 17, the same with a signal ID.
    const int rest = f.count - 3;
    if (rest < 0 || rest % 4 > 1 || rest / 4 > 4) return false;
    std::optional<int> total = ReadInt(f[0], 2, 1, kMaxGsvSentences);
    std::optional<int> number = ReadInt(f[1], 2, 1, kMaxGsvSentences);
    if (!total || !number || *number > *total) return false;
    // -1 stands for "no signal ID" and gets a cycle of its own, apart from signal 0.
    int signal = -1;
    if (rest % 4 == 1) {
        std::string_view id = f[f.count - 1];
        if (id.size() != 1 || HexValue(id[0]) < 0) return false;
        signal = HexValue(id[0]);
    }

    // Each talker and signal has its own cycle, so that sentences of two signals may interleave
    // without breaking each other's order.
    auto& row = m_cycles[talker];
    GsvCycle* cycle = nullptr;
    for (GsvCycle& c : row) {
        if (c.inUse && c.signal == signal) cycle = &c;
    }
    // Takes the first free slot, and only if the signal has none yet; once cycle is set the
    // remaining turns do nothing.
    for (GsvCycle& c : row) {
        if (!cycle && !c.inUse) {
            cycle = &c;
            *cycle = GsvCycle{};
            cycle->inUse = true;
            cycle->signal = static_cast<int8_t>(signal);
        }
    }
    if (!cycle) return true;  // more signals than kept: a whole sentence, left out
    // Renewed by every sentence of the signal, even one out of order, so that DropLapsedCycles
    // does not free the slot while the signal is still being sent.
    cycle->seenAt = m_decoded;

    // Sentence 1 starts afresh even if the last cycle was unfinished. Only pending is cleared:
    // whole keeps the last complete list, so the table does not shrink while a new one is
    // gathered.
    if (*number == 1) {
        cycle->total = static_cast<int8_t>(*total);
        cycle->next = 1;
        cycle->pending.count = 0;
    }
    // A total of 0 means that nothing is being gathered. If 3 of 3 arrives right after 1 of 3,
    // next is 2, so the cycle is dropped and later sentences are passed over until a new sentence
    // 1.
    if (cycle->total == 0 || *total != cycle->total || *number != cycle->next) {
        cycle->total = 0;  // a sentence missing or out of order: the cycle counts for nothing
        return true;
    }
    for (int i = 0; i < rest / 4; ++i) {
        const int k = 3 + 4 * i;
        std::optional<int> n = ReadSatelliteNumber(f[k]);
        if (!n) continue;
        std::optional<Constellation> system =
            talker == kMixed ? SystemOfNumber(*n) : static_cast<Constellation>(talker);
        if (!system) continue;
        SatelliteList& list = cycle->pending;
        auto end = list.items.begin() + list.count;
        bool repeated = std::any_of(list.items.begin(), end, [&](const SatelliteInView& s) {
            return s.number == *n && s.system == *system;
        });
        // A repeated number keeps its first entry, and a full list takes no more; the sentence
        // still counts towards its cycle.
        if (repeated || list.count == kMaxSatellitesPerConstellation) continue;
        SatelliteInView& s = list.items[list.count++];
        s.system = *system;
        s.number = static_cast<int16_t>(*n);
        s.elevation = Narrow<int8_t>(ReadInt(f[k + 1], 2, 0, 90));
        s.azimuth = Narrow<int16_t>(ReadInt(f[k + 2], 3, 0, 359));
        // An empty field gives no value, while "00" gives 0; RebuildTable treats the two
        // differently.
        s.snr = Narrow<int8_t>(ReadInt(f[k + 3], 2, 0, 99));
        // Settled by RebuildTable, which has the GSA lists at hand.
        s.used = false;
    }
    if (*number == *total) {
        // The finished list replaces the old one in one step.
        cycle->whole = cycle->pending;
        cycle->wholeAt = m_decoded;
        // Ends the gathering, so a repeat of the last sentence is not added again.
        cycle->total = 0;
        m_tableStale = true;
        m_cycleEnded = true;
    } else {
        ++cycle->next;
    }
    return true;
}

// $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*hh (8 fields before NMEA 2.3's mode)
bool CNmeaDecoder::TakeVtg(const NmeaFields& f) {
    if (f.count != 8 && f.count != 9) return false;
    // This sentence claims no fix of its own and only refines one that GGA, RMC or GSA
    // established. With 8 fields the mode reads as empty and does not stop it.
    if (!m_state.fixValid || f[8] == "N") return true;
    if (f[1] == "T") m_state.course = ReadDecimal(f[0], 0, 359.999999);
    // km/h is preferred, knots are the fallback: 10.2 km/h gives 2.83 m/s. If neither reads, the
    // speed from an earlier sentence stays.
    if (std::optional<double> kmh = ReadDecimal(f[6], 0, kMaxSpeed * 3.6); kmh && f[7] == "K") {
        m_state.speed = *kmh / 3.6;
    } else if (std::optional<double> knots = ReadDecimal(f[4], 0, kMaxSpeed);
               knots && f[5] == "N") {
        m_state.speed = *knots * kMetresPerSecondPerKnot;
    }
    return true;
}

// $GPGLL,4916.45,N,12311.12,W,225444,A,A*hh (6 fields before NMEA 2.3's mode)
bool CNmeaDecoder::TakeGll(const NmeaFields& f) {
    if (f.count != 6 && f.count != 7) return false;
    if (std::optional<TimeOfDay> t = ReadTime(f[4])) m_state.time = t;
    // Like VTG it claims no fix, so its position is taken only while another sentence type vouches
    // for one.
    if (!m_state.fixValid || f[5] != "A" || f[6] == "N") return true;
    std::optional<double> latitude = ReadCoordinate(f[0], f[1], 90, 'N', 'S');
    std::optional<double> longitude = ReadCoordinate(f[2], f[3], 180, 'E', 'W');
    // Both or neither, so that a new latitude is never paired with an old longitude.
    if (latitude && longitude) {
        m_state.latitude = latitude;
        m_state.longitude = longitude;
    }
    return true;
}

// $GPZDA,201530.00,04,07,2002,-05,00*hh: the year in full.
bool CNmeaDecoder::TakeZda(const NmeaFields& f) {
    if (f.count != 6) return false;
    if (std::optional<TimeOfDay> t = ReadTime(f[0])) m_state.time = t;
    std::optional<UtcDate> d =
        MakeDate(ReadInt(f[3], 4, 1980, 9999), ReadInt(f[2], 2), ReadInt(f[1], 2));
    if (d) m_state.date = d;
    return true;
}

// The drop must come first, since it may mark the table stale. The call changes the decoder and
// returns a reference to its own state, which the next Feed alters, so a reader on another thread
// must hold the lock that guards Feed and copy the result before releasing it.
const ReceiverState& CNmeaDecoder::State() {
    DropLapsedCycles();
    if (m_tableStale) RebuildTable();
    return m_state;
}

void CNmeaDecoder::Reset() {
    m_state = ReceiverState{};
    m_tableStale = false;
    // The claims and cycles below must be cleared along with the counter: their stamps are
    // subtracted from it unsigned, and one left from before would give a huge age.
    m_decoded = 0;
    m_claimAt.fill(0);
    for (auto& row : m_cycles) row.fill(GsvCycle{});
    m_used.fill(UsedList{});
}

void CNmeaDecoder::DropLapsedCycles() {
    for (auto& row : m_cycles) {
        for (GsvCycle& c : row) {
            if (!c.inUse) continue;
            // A list may lapse before its slot does, when a signal is still sent but its cycles no
            // longer complete.
            if (c.whole.count != 0 && m_decoded - c.wholeAt >= kClaimLifetime) {
                c.whole.count = 0;
                m_tableStale = true;
            }
            // Has to follow the check above, which marks the table stale; clearing the slot first
            // would leave its satellites in the table. wholeAt is never later than seenAt, so a
            // slot due here has already lost its list.
            if (m_decoded - c.seenAt >= kClaimLifetime) c = GsvCycle{};  // frees the slot
        }
    }
}

// Builds the table one system at a time: gathers that system's satellites from its own row and the
// GN row, merges the signals of each, sorts by number and marks those in use. A satellite named
// only by GSA does not appear, since the rows come from the GSV lists.
void CNmeaDecoder::RebuildTable() {
    m_tableStale = false;
    m_state.satelliteCount = 0;
    SatelliteList merged;
    for (int c = 0; c < kConstellations; ++c) {
        const auto system = static_cast<Constellation>(c);
        merged.count = 0;
        auto add = [&](const SatelliteInView& s) {
            // The GN row holds satellites of several systems, so each pass picks out its own.
            if (s.system != system) return;
            auto end = merged.items.begin() + merged.count;
            auto same = std::find_if(merged.items.begin(), end, [&](const SatelliteInView& m) {
                return m.number == s.number;
            });
            if (same == end) {
                if (merged.count < kMaxSatellitesPerConstellation) merged.items[merged.count++] = s;
                return;
            }
            if (!same->elevation) same->elevation = s.elevation;
            if (!same->azimuth) same->azimuth = s.azimuth;
            // The strongest signal wins: 38 and 45 for one satellite give 45. Elevation and
            // azimuth keep the first value found.
            if (s.snr && (!same->snr || *s.snr > *same->snr)) same->snr = s.snr;
        };
        for (const auto* row : {&m_cycles[c], &m_cycles[kMixed]}) {
            for (const GsvCycle& cycle : *row) {
                for (int i = 0; i < cycle.whole.count; ++i) add(cycle.whole.items[i]);
            }
        }
        std::sort(
            merged.items.begin(), merged.items.begin() + merged.count,
            [](const SatelliteInView& a, const SatelliteInView& b) { return a.number < b.number; });
        const UsedList& used = m_used[c];
        // The table's limit spans all systems, so when it is full the later constellations are the
        // ones cut short. Only entries below satelliteCount are valid; older ones beyond it are
        // not erased.
        for (int i = 0; i < merged.count && m_state.satelliteCount < kMaxSatellites; ++i) {
            SatelliteInView s = merged.items[i];
            auto usedEnd = used.numbers.begin() + used.count;
            s.used = std::find(used.numbers.begin(), usedEnd, s.number) != usedEnd;
            m_state.satellites[m_state.satelliteCount++] = s;
        }
    }
}

}  // namespace wren
