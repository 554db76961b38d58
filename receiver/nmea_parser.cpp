#include "receiver/nmea_parser.h"

#include <cstring>

namespace wren {

namespace {

constexpr int kPrefixLength = 7;   // "$GPxxx,"
constexpr int kMinSentence = 11;   // prefix, "*", two checksum digits, CR
constexpr int kMaxBoundary = 500;  // no field boundary of an accepted sentence lies further in
constexpr int kMaxCommas = 19;     // the most any sentence has (GSV with four satellites)
static_assert(kMaxCommas == 3 + 4 * kGsvSatellites);

struct SentenceKind {
    const char* prefix;
    SentenceType type;
};

// Tried in this order; the first match decides.
constexpr SentenceKind kSentences[] = {
    {"$GPGGA,", SentenceType::Gga}, {"$GPVTG,", SentenceType::Vtg}, {"$GPGLL,", SentenceType::Gll},
    {"$GPGSA,", SentenceType::Gsa}, {"$GPGSV,", SentenceType::Gsv}, {"$GPRMC,", SentenceType::Rmc},
    {"$GPZDA,", SentenceType::Zda},
};

int Code(SentenceType type) {
    return static_cast<int>(type);
}

int16_t Short(int value) {
    return static_cast<int16_t>(value);
}

// The characters between two boundaries (a comma or the "*"), boundaries excluded.
struct Field {
    int begin;
    int end;
    bool Empty() const { return end <= begin; }
    int Length() const { return end - begin; }
};

// Field boundaries: the commas from position 6 to n-5, then the "*" at n-4.
class Fields {
public:
    // The number of commas; -1 when there are more than any sentence has, or when the "*" would
    // lie past position 500 (so every boundary lies at 500 or before).
    int Split(const char* s, int n) {
        if (n < kMinSentence || n - 4 > kMaxBoundary) return -1;
        int commas = 0;
        for (int i = kPrefixLength - 1; i <= n - 5; ++i) {
            if (s[i] != ',') continue;
            if (commas == kMaxCommas) return -1;
            m_bounds[commas++] = i;
        }
        m_bounds[commas] = n - 4;
        return commas;
    }

    // Field k, 1-based.
    Field operator[](int k) const { return {m_bounds[k - 1] + 1, m_bounds[k]}; }

private:
    int m_bounds[kMaxCommas + 1] = {};
};

// The fixed widths of the sentences here never reach past the CR; the check keeps a new layout
// from reading beyond the sentence.
int Digit(const char* s, int n, int pos) {
    return pos < n ? CNmeaParser::HexDigitValue(s[pos]) : 0;
}

// `count` digits from the field's first character on, whatever the field's width; 0 when empty.
int FixedDigits(const char* s, int n, Field f, int count) {
    if (f.Empty()) return 0;
    int value = 0;
    for (int i = 0; i < count; ++i) value = value * 10 + Digit(s, n, f.begin + i);
    return value;
}

// As FixedDigits after an optional leading minus sign.
int SignedFixedDigits(const char* s, int n, Field f, int count) {
    if (!f.Empty() && s[f.begin] == '-') return -FixedDigits(s, n, {f.begin + 1, f.end}, count);
    return FixedDigits(s, n, f, count);
}

char FirstChar(const char* s, Field f) {
    return f.Empty() ? 0 : s[f.begin];
}

// Each digit times its weight (single precision), the "." skipped, the weight a tenth per digit.
template <class Sum>
Sum WeightedDigits(const char* s, Field f, float weight) {
    Sum sum = 0;
    for (int i = f.begin; i < f.end; ++i) {
        if (s[i] == '.') continue;
        sum += CNmeaParser::HexDigitValue(s[i]) * weight;
        weight /= 10;
    }
    return sum;
}

// hhmmss: whole seconds; hhmmss.sss: seconds with their fraction; shorter: seconds 0.
void ReadTime(const char* s, int n, Field f, int16_t& hour, int16_t& minute, float& second) {
    hour = minute = 0;
    second = 0;
    if (f.Empty()) return;
    hour = Short(Digit(s, n, f.begin) * 10 + Digit(s, n, f.begin + 1));
    minute = Short(Digit(s, n, f.begin + 2) * 10 + Digit(s, n, f.begin + 3));
    if (f.Length() == 6) {
        second = static_cast<float>(Digit(s, n, f.begin + 4) * 10 + Digit(s, n, f.begin + 5));
    } else if (f.Length() > 6) {
        second = WeightedDigits<float>(s, {f.begin + 4, f.end}, 10);
    }
}

// ddmm.mmmm (first weight 1000) or dddmm.mmmm (10000): fixed weights whatever the point's place,
// held in single precision and summed in double precision.
double ReadCoordinate(const char* s, Field f, float weight) {
    return WeightedDigits<double>(s, f, weight);
}

// The first digit weighs DecimalWeight(place of the "."), so five or more digits before the point
// read as 0. A field without a point reads as a whole number.
float ReadDecimal(const char* s, Field f) {
    int point = f.end;
    for (int i = f.begin; i < f.end; ++i) {
        if (s[i] == '.') {
            point = i;
            break;
        }
    }
    return WeightedDigits<float>(s, f, CNmeaParser::DecimalWeight(point - f.begin + 1));
}

float ReadSignedDecimal(const char* s, Field f) {
    if (!f.Empty() && s[f.begin] == '-') return -ReadDecimal(s, {f.begin + 1, f.end});
    return ReadDecimal(s, f);
}

}  // namespace

int CNmeaParser::HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

float CNmeaParser::DecimalWeight(int k) {
    constexpr float kWeights[] = {0.1f, 1, 10, 100, 1000};  // point at position 1..5
    return k >= 1 && k <= 5 ? kWeights[k - 1] : 0;
}

bool CNmeaParser::VerifyChecksum(const char* text, int len) {
    if (len < 5) return false;
    unsigned char x = 0;
    for (int i = 1; i <= len - 5; ++i) x ^= static_cast<unsigned char>(text[i]);
    int sent = 16 * HexDigitValue(text[len - 3]) + HexDigitValue(text[len - 2]);
    return (sent & 0xFF) == x;
}

SentenceType CNmeaParser::ClassifySentence(const char* text, int len) {
    if (len < kPrefixLength) return SentenceType::Unrecognised;
    for (const SentenceKind& kind : kSentences) {
        if (std::memcmp(text, kind.prefix, kPrefixLength) != 0) continue;
        if (len < kMinSentence || !VerifyChecksum(text, len)) return SentenceType::BadChecksum;
        return kind.type;
    }
    return SentenceType::Unrecognised;
}

int CNmeaParser::ParseRmc(RmcRecord& record, const char* s, int n) {
    Fields f;
    if (f.Split(s, n) != 12) return 0;
    RmcRecord r;
    ReadTime(s, n, f[1], r.hour, r.minute, r.second);
    r.status = FirstChar(s, f[2]);
    r.latitude = ReadCoordinate(s, f[3], 1000);
    r.latitudeHemisphere = FirstChar(s, f[4]);
    r.longitude = ReadCoordinate(s, f[5], 10000);
    r.longitudeHemisphere = FirstChar(s, f[6]);
    r.speed = ReadDecimal(s, f[7]);
    r.course = ReadDecimal(s, f[8]);
    if (!f[9].Empty()) {  // ddmmyy
        int b = f[9].begin;
        r.day = Short(Digit(s, n, b) * 10 + Digit(s, n, b + 1));
        r.month = Short(Digit(s, n, b + 2) * 10 + Digit(s, n, b + 3));
        r.year = Short(2000 + Digit(s, n, b + 4) * 10 + Digit(s, n, b + 5));
    }
    r.magneticVariation = ReadDecimal(s, f[10]);
    r.variationDirection = FirstChar(s, f[11]);
    r.mode = FirstChar(s, f[12]);
    record = r;
    return Code(SentenceType::Rmc);
}

int CNmeaParser::ParseGga(GgaRecord& record, const char* s, int n) {
    Fields f;
    if (f.Split(s, n) != 14) return 0;
    GgaRecord r;
    ReadTime(s, n, f[1], r.hour, r.minute, r.second);
    r.latitude = ReadCoordinate(s, f[2], 1000);
    r.latitudeHemisphere = FirstChar(s, f[3]);
    r.longitude = ReadCoordinate(s, f[4], 10000);
    r.longitudeHemisphere = FirstChar(s, f[5]);
    r.fixQuality = FirstChar(s, f[6]);
    r.satellitesUsed = Short(FixedDigits(s, n, f[7], 2));
    r.hdop = ReadDecimal(s, f[8]);
    r.altitude = ReadSignedDecimal(s, f[9]);
    r.geoidSeparation = ReadSignedDecimal(s, f[11]);
    r.differentialAge = ReadDecimal(s, f[13]);
    r.differentialStation = Short(FixedDigits(s, n, f[14], 4));
    record = r;
    return Code(SentenceType::Gga);
}

int CNmeaParser::ParseVtg(VtgRecord& record, const char* s, int n) {
    Fields f;
    if (f.Split(s, n) != 9) return 0;
    VtgRecord r;
    r.trueCourse = ReadDecimal(s, f[1]);
    r.magneticCourse = ReadDecimal(s, f[3]);
    r.speedKnots = ReadDecimal(s, f[5]);
    r.speedKmh = ReadDecimal(s, f[7]);
    r.mode = FirstChar(s, f[9]);
    record = r;
    return Code(SentenceType::Vtg);
}

int CNmeaParser::ParseGll(GllRecord& record, const char* s, int n) {
    Fields f;
    if (f.Split(s, n) != 7) return 0;
    GllRecord r;
    r.latitude = ReadCoordinate(s, f[1], 1000);
    r.latitudeHemisphere = FirstChar(s, f[2]);
    r.longitude = ReadCoordinate(s, f[3], 10000);
    r.longitudeHemisphere = FirstChar(s, f[4]);
    ReadTime(s, n, f[5], r.hour, r.minute, r.second);
    record = r;
    return Code(SentenceType::Gll);
}

int CNmeaParser::ParseGsa(GsaRecord& record, const char* s, int n) {
    Fields f;
    if (f.Split(s, n) != 17) return 0;
    GsaRecord r;
    r.selectionMode = FirstChar(s, f[1]);
    r.fixType = Short(FixedDigits(s, n, f[2], 1));
    for (int i = 0; i < kGsaSatellites; ++i)
        r.satellites[i] = Short(FixedDigits(s, n, f[3 + i], 2));
    r.pdop = ReadDecimal(s, f[15]);
    r.hdop = ReadDecimal(s, f[16]);
    r.vdop = ReadDecimal(s, f[17]);
    record = r;
    return Code(SentenceType::Gsa);
}

int CNmeaParser::ParseGsv(GsvRecord& record, const char* s, int n) {
    Fields f;
    int commas = f.Split(s, n);
    if (commas < 3 || (commas - 3) % 4 != 0) return 0;
    GsvRecord r;
    r.sentenceCount = Short(FixedDigits(s, n, f[1], 1));
    r.sentenceNumber = Short(FixedDigits(s, n, f[2], 1));
    r.satellitesInView = Short(FixedDigits(s, n, f[3], 2));
    for (int i = 0; i < (commas - 3) / 4; ++i) {
        int k = 4 + 4 * i;
        GsvSatellite& sat = r.satellites[i];
        sat.number = Short(FixedDigits(s, n, f[k], 2));
        sat.elevation = Short(FixedDigits(s, n, f[k + 1], 2));
        sat.azimuth = Short(FixedDigits(s, n, f[k + 2], 3));
        sat.snr = Short(FixedDigits(s, n, f[k + 3], 2));
    }
    record = r;
    return Code(SentenceType::Gsv);
}

int CNmeaParser::ParseZda(ZdaRecord& record, const char* s, int n) {
    Fields f;
    if (f.Split(s, n) != 6) return 0;
    ZdaRecord r;
    ReadTime(s, n, f[1], r.hour, r.minute, r.second);
    r.day = Short(FixedDigits(s, n, f[2], 2));
    r.month = Short(FixedDigits(s, n, f[3], 2));
    r.year = Short(FixedDigits(s, n, f[4], 4));
    r.zoneHours = Short(SignedFixedDigits(s, n, f[5], 2));
    r.zoneMinutes = Short(FixedDigits(s, n, f[6], 2));
    record = r;
    return Code(SentenceType::Zda);
}

}  // namespace wren
