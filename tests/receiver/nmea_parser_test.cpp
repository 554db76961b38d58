/*
 * Checks the static functions of CNmeaParser: classification, checksum, digit helpers and one
 * parse function for each of seven sentence types. A test text is mostly copied into a heap block
 * of exactly its length and handed over as pointer and length, so a stray read surfaces under
 * AddressSanitizer. The parse tests run tables of cases: a record is preset, parsed into, its
 * floating fields snapped to the expected ones, and then compared as a whole. The later tests drop
 * exact values and feed cut, overlong, random and edited texts to check that a parse returns its
 * own type's code or leaves the record alone.
 */
#include "receiver/nmea_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "support/wire.h"

namespace wren {

// Readable records in failure messages.
namespace {
// Character fields are printed as codes, so an empty field shows as 0 instead of putting a NUL
// into the message. Going through unsigned char makes the byte 0xFF print as 255, not as -1 where
// char is signed.
int Ch(char c) {
    return static_cast<unsigned char>(c);
}
}  // namespace

// This and the other overloads stand in wren itself and not in the unnamed namespace: gtest finds
// PrintTo by argument-dependent lookup, which does not look into an unnamed namespace. Moved
// there, they would be passed over and failures would show raw bytes.
void PrintTo(const RmcRecord& r, std::ostream* os) {
    *os << "{" << r.hour << ":" << r.minute << ":" << r.second << " status " << Ch(r.status)
        << " lat " << r.latitude << " " << Ch(r.latitudeHemisphere) << " lon " << r.longitude << " "
        << Ch(r.longitudeHemisphere) << " speed " << r.speed << " course " << r.course << " date "
        << r.year << "-" << r.month << "-" << r.day << " var " << r.magneticVariation << " "
        << Ch(r.variationDirection) << " mode " << Ch(r.mode) << "}";
}

// The fix quality is kept as the character sent, so quality 1 prints as 49, the code of '1', while
// the satellite count prints as a plain number.
void PrintTo(const GgaRecord& r, std::ostream* os) {
    *os << "{" << r.hour << ":" << r.minute << ":" << r.second << " lat " << r.latitude << " "
        << Ch(r.latitudeHemisphere) << " lon " << r.longitude << " " << Ch(r.longitudeHemisphere)
        << " fix " << Ch(r.fixQuality) << " sats " << r.satellitesUsed << " hdop " << r.hdop
        << " alt " << r.altitude << " geoid " << r.geoidSeparation << " age " << r.differentialAge
        << " station " << r.differentialStation << "}";
}

void PrintTo(const VtgRecord& r, std::ostream* os) {
    *os << "{true " << r.trueCourse << " magnetic " << r.magneticCourse << " knots " << r.speedKnots
        << " km/h " << r.speedKmh << " mode " << Ch(r.mode) << "}";
}

void PrintTo(const GllRecord& r, std::ostream* os) {
    *os << "{lat " << r.latitude << " " << Ch(r.latitudeHemisphere) << " lon " << r.longitude << " "
        << Ch(r.longitudeHemisphere) << " " << r.hour << ":" << r.minute << ":" << r.second << "}";
}

void PrintTo(const GsaRecord& r, std::ostream* os) {
    *os << "{mode " << Ch(r.selectionMode) << " fix " << r.fixType << " sats";
    // Empty slots are printed as 0 too, so the place in the list tells which field of the sentence
    // a number came from.
    for (int16_t sat : r.satellites) *os << " " << sat;
    *os << " dop " << r.pdop << " " << r.hdop << " " << r.vdop << "}";
}

void PrintTo(const GsvRecord& r, std::ostream* os) {
    *os << "{" << r.sentenceNumber << "/" << r.sentenceCount << " in view " << r.satellitesInView;
    // Slots past the satellites sent are printed as well; one left over from an earlier sentence
    // is then visible in the message.
    for (const GsvSatellite& s : r.satellites)
        *os << " [" << s.number << " " << s.elevation << " " << s.azimuth << " " << s.snr << "]";
    *os << "}";
}

void PrintTo(const ZdaRecord& r, std::ostream* os) {
    *os << "{" << r.hour << ":" << r.minute << ":" << r.second << " " << r.year << "-" << r.month
        << "-" << r.day << " zone " << r.zoneHours << ":" << r.zoneMinutes << "}";
}

// Prints the number that the matching parse function returns on success, such as 6 for RMC, so it
// can be compared with the result column of the parse tables.
void PrintTo(SentenceType t, std::ostream* os) {
    *os << static_cast<int>(t);
}

namespace {

using test::SentenceOf;

// The text in a heap block of exactly its length with no NUL after it, so that any read past the
// end or before the start is an AddressSanitizer error.
class Exact {
public:
    // The size is narrowed to int because the parser takes int lengths. An empty string is
    // allowed: new char[0] gives a valid pointer that may not be read, so a parser touching even
    // the first byte of an empty text is caught.
    explicit Exact(const std::string& s)
        : m_len(static_cast<int>(s.size())), m_buf(new char[s.size()]) {
        // Copies by size, not up to a NUL, since several test texts carry NUL bytes in the middle.
        std::memcpy(m_buf.get(), s.data(), s.size());
    }
    // Valid only while this object lives. A temporary Exact inside a call's arguments is enough,
    // because it lasts until the whole expression has ended.
    const char* data() const { return m_buf.get(); }
    int len() const { return m_len; }

private:
    int m_len;
    std::unique_ptr<char[]> m_buf;
};

SentenceType Classify(const std::string& s) {
    Exact e(s);
    return CNmeaParser::ClassifySentence(e.data(), e.len());
}

// A record with every byte set, every field non-zero.
template <class R>
R Filled(unsigned char byte) {
    // Writing raw bytes over an object is defined only for trivially copyable types. A record that
    // gains a std::string or a vector stops the build here instead of being corrupted by the
    // memset.
    static_assert(std::is_trivially_copyable_v<R>);
    R r;
    std::memset(static_cast<void*>(&r), byte, sizeof r);
    return r;
}

// The one signature the seven parse functions share, which lets the helpers below run any of them.
// The result is the sentence type's code, or 0 for a rejected text.
template <class R>
using ParseFn = int (*)(R&, const char*, int);

template <class R>
int Parse(ParseFn<R> parse, R& record, const std::string& s) {
    Exact e(s);
    return parse(record, e.data(), e.len());
}

// Floating fields are sums of digit x weight and may differ from the decimal text in the last
// bits; each is snapped to the expected value when within that error, and then the records must
// be equal as a whole.
void Snap(float& got, float want) {
    // The tolerance grows with the value because float spacing does: for 545.4 it is about 0.0005,
    // for 0.9 it stays at 0.000001. A result further off is left as it is, so the comparison of
    // whole records still fails and prints the real value.
    if (std::fabs(got - want) <= 1e-6f * std::max(1.0f, std::fabs(want))) got = want;
}
// A fixed tolerance is enough for coordinates. The finest one in the tables has four decimals, so
// an error in its last digit is 0.0001, a hundred times the tolerance, and cannot be snapped away.
void Snap(double& got, double want) {
    if (std::fabs(got - want) <= 1e-6) got = want;
}
// A floating field added to a record has to be added to its overload too, or its rounding error
// will fail the comparison. The field's own type picks the Snap overload, since a float cannot
// bind to a double reference.
void SnapReals(RmcRecord& g, const RmcRecord& w) {
    Snap(g.second, w.second), Snap(g.latitude, w.latitude), Snap(g.longitude, w.longitude);
    Snap(g.speed, w.speed), Snap(g.course, w.course);
    Snap(g.magneticVariation, w.magneticVariation);
}
void SnapReals(GgaRecord& g, const GgaRecord& w) {
    Snap(g.second, w.second), Snap(g.latitude, w.latitude), Snap(g.longitude, w.longitude);
    Snap(g.hdop, w.hdop), Snap(g.altitude, w.altitude);
    Snap(g.geoidSeparation, w.geoidSeparation), Snap(g.differentialAge, w.differentialAge);
}
void SnapReals(VtgRecord& g, const VtgRecord& w) {
    Snap(g.trueCourse, w.trueCourse), Snap(g.magneticCourse, w.magneticCourse);
    Snap(g.speedKnots, w.speedKnots), Snap(g.speedKmh, w.speedKmh);
}
void SnapReals(GllRecord& g, const GllRecord& w) {
    Snap(g.latitude, w.latitude), Snap(g.longitude, w.longitude), Snap(g.second, w.second);
}
void SnapReals(GsaRecord& g, const GsaRecord& w) {
    Snap(g.pdop, w.pdop), Snap(g.hdop, w.hdop), Snap(g.vdop, w.vdop);
}
// There are no floating fields to snap, but RunParseCases calls SnapReals for whatever record it
// is given, so the empty overload must exist.
void SnapReals(GsvRecord&, const GsvRecord&) {}
void SnapReals(ZdaRecord& g, const ZdaRecord& w) {
    Snap(g.second, w.second);
}

template <class R>
struct ParseCase {
    const char* legend;
    std::string sentence;
    int result;  // the type's code, or 0 for a rejected sentence
    R want;      // for a rejected sentence: the record as it was before
};

// Parses each case into a record holding `before`; a rejected sentence must leave it untouched.
template <class R>
void RunParseCases(ParseFn<R> parse, const R& before, const std::vector<ParseCase<R>>& cases) {
    for (const ParseCase<R>& c : cases) {
        SCOPED_TRACE(std::string(c.legend) + ": " + c.sentence);
        // A new copy for each case, so that no case sees what the one before it wrote.
        R got = before;
        // EXPECT and not ASSERT: after a wrong result code the record is still compared, which
        // shows whether the parse wrote to it.
        EXPECT_EQ(Parse(parse, got, c.sentence), c.result);
        SnapReals(got, c.want);
        EXPECT_EQ(got, c.want);
    }
}

// The sentences end in CR alone. The checksum digits are found by counting back from the end of
// the text, so a missing CR or an added LF would make the parser look at the wrong characters.
const std::string kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r";
const std::string kVtg = "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25\r";
const std::string kGll = "$GPGLL,4916.45,N,12311.12,W,225444,A,A*5C\r";
const std::string kGsa = "$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r";
// Carries 19 commas: three for the header fields and four for each of its four satellites.
const std::string kGsv = "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r";
const std::string kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*07\r";
const std::string kZda = "$GPZDA,201530.00,04,07,2002,-05,00*48\r";
// The older RMC form, without the mode field: 11 commas.
const std::string kRmcNoMode =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r";

// Coordinates stay in the sentence's own form: 4807.038 means 48 degrees 7.038 minutes and is not
// converted to degrees. The two-digit year 94 is expected as 2094.
const RmcRecord kRmcRecord = {12,    35,    19.0f, 'A', 4807.038, 'N',  1131.0, 'E',
                              22.4f, 84.4f, 2094,  3,   23,       3.1f, 'W',    'A'};

TEST(NmeaClassify, TellsTypesAndChecksumsApart) {
    struct Case {
        const char* legend;
        std::string text;
        SentenceType want;
    };
    // The order of the checks shows in the results: without a known seven-character prefix a text
    // is Unrecognised whatever its checksum, and with one a failing checksum gives BadChecksum.
    // The XOR of "GPZDA," is 0x64, so "$GPZDA,*64" and CR, 7 + 4 = 11 characters, is the shortest
    // whole sentence. At length 10 the place of "*" falls on the comma; the XOR before it, of
    // "GPZDA", is 0x48 and equals the digits, so only the length rule refuses that text. Texts
    // with NUL bytes pass their length explicitly, as a plain literal would end at the NUL.
    const std::vector<Case> cases = {
        {"GGA", kGga, SentenceType::Gga},
        {"VTG", kVtg, SentenceType::Vtg},
        {"GLL", kGll, SentenceType::Gll},
        {"GSA", kGsa, SentenceType::Gsa},
        {"GSV", kGsv, SentenceType::Gsv},
        {"RMC", kRmc, SentenceType::Rmc},
        {"ZDA", kZda, SentenceType::Zda},
        {"RMC without mode field (classification ignores commas)", kRmcNoMode, SentenceType::Rmc},
        {"GGA with one data character changed",
         "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.5,M,46.9,M,,*47\r",
         SentenceType::BadChecksum},
        {"checksum in lower case: letters count as 0",
         "$GPGLL,4916.45,N,12311.12,W,225444,A,A*5c\r", SentenceType::BadChecksum},
        {"checksum digits swapped",
         "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*57\r",
         SentenceType::BadChecksum},
        {"no \"*\" and no checksum",
         "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r",
         SentenceType::BadChecksum},
        {"\"*\" replaced: it is not examined",
         "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,#47\r", SentenceType::Gga},
        {"no CR: every checksum position shifts",
         "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
         SentenceType::BadChecksum},
        {"talker GN", "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*19\r",
         SentenceType::Unrecognised},
        {"type TXT", "$GPTXT,01,01,02,ANTSTATUS=OK*3B\r", SentenceType::Unrecognised},
        {"lower-case address",
         "$gpgga,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*67\r",
         SentenceType::Unrecognised},
        {"address without its comma", "$GPGGA*56\r", SentenceType::Unrecognised},
        {"not a sentence", "hello\r", SentenceType::Unrecognised},
        {"binary ACK frame", std::string("\xA0\xA1\x00\x02\x83\x02\x81\x0D", 8),
         SentenceType::Unrecognised},
        {"empty", "", SentenceType::Unrecognised},
        {"\"$\" alone", "$", SentenceType::Unrecognised},
        {"prefix cut at 6", "$GPRMC", SentenceType::Unrecognised},
        {"prefix alone, length 7", "$GPRMC,", SentenceType::BadChecksum},
        {"prefix, \"*\" and CR: length 9", "$GPRMC,*\r", SentenceType::BadChecksum},
        {"prefix and matching digits but no room for \"*\": length 10", "$GPZDA,48\r",
         SentenceType::BadChecksum},
        {"shortest that can hold a sentence: 11", "$GPZDA,*64\r", SentenceType::Zda},
        {"a byte above 0x7F counts in full", SentenceOf("GPZDA,\xb0,,,,,"), SentenceType::Zda},
        {"prefix then NULs and high bytes", std::string("$GPGSA,\0\xff\x80,*00\r", 15),
         SentenceType::BadChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.legend) + ": " + c.text);
        EXPECT_EQ(Classify(c.text), c.want);
    }
}

TEST(NmeaChecksum, LengthsTooShortForTheDigitsFail) {
    // Takes the first n characters of "$*00" and CR. Below 5 there is no room for "$", "*", two
    // digits and CR, and the digit positions would fall before the start of the block.
    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(CNmeaParser::VerifyChecksum(Exact(std::string("$*00\r", n)).data(), n));
    }
    EXPECT_TRUE(CNmeaParser::VerifyChecksum(Exact("$*00\r").data(), 5));  // nothing to XOR
    // A single 'A' has the code 0x41, which makes it its own checksum. The next line is off by one
    // in the low digit.
    EXPECT_TRUE(CNmeaParser::VerifyChecksum(Exact("$A*41\r").data(), 6));
    EXPECT_FALSE(CNmeaParser::VerifyChecksum(Exact("$A*40\r").data(), 6));
}

TEST(NmeaDigits, HexDigitValueAndDecimalWeight) {
    // Besides real digits the table holds the neighbours of the accepted ranges: '/' and ':'
    // around 0 to 9, '@' and 'G' around A to F. A character that is no digit counts as 0 and is no
    // error in itself, so a checksum written 5c is read as 0x50 and fails only through the sum.
    const std::pair<char, int> digits[] = {{'0', 0},  {'7', 7},    {'9', 9}, {'A', 10}, {'F', 15},
                                           {'a', 0},  {'f', 0},    {'G', 0}, {'.', 0},  {'*', 0},
                                           {'\0', 0}, {'\xff', 0}, {'/', 0}, {':', 0},  {'@', 0}};
    for (auto [c, v] : digits) {
        // Traced as a number because NUL and 0xFF cannot be read in a message.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c)));
        EXPECT_EQ(CNmeaParser::HexDigitValue(c), v);
    }
    // Index 1 is the tenths digit and 2 to 5 are the units up to the thousands. Outside 1 to 5 the
    // weight is 0, so a digit placed there adds nothing.
    const std::pair<int, float> weights[] = {{-1, 0},  {0, 0},    {1, 0.1f}, {2, 1},  {3, 10},
                                             {4, 100}, {5, 1000}, {6, 0},    {500, 0}};
    for (auto [k, w] : weights) {
        SCOPED_TRACE(k);
        EXPECT_EQ(CNmeaParser::DecimalWeight(k), w);
    }
}

TEST(NmeaRmc, FillsEveryField) {
    const RmcRecord ones = Filled<RmcRecord>(1);  // so that a field left unwritten shows
    RmcRecord emptyMode = kRmcRecord;
    // An empty character field is expected as 0, not as a blank or as the value held before.
    emptyMode.mode = 0;
    RmcRecord fraction = kRmcRecord;
    fraction.second = 19.25f;
    RmcRecord odd = {};
    // The time "1235" has no seconds, which stay 0 from the empty record. The course is not named
    // because "123456.7" has too many digits before the point and reads as 0. Status V does not
    // stop the parse: the record is filled and 6 returned.
    odd.hour = 12, odd.minute = 35, odd.status = 'V', odd.speed = 0.5f, odd.mode = 'N';
    // For "48.5" this gives 4 x 1000 + 8 x 100 + 5 x 10 = 4850: a digit's place from the start of
    // the field decides its weight and the point is only skipped.
    RmcRecord fixedWeights = {};
    fixedWeights.latitude = 4850;    // "48.5": weights 1000, 100, 10 whatever the point's place
    fixedWeights.longitude = 12300;  // "123": 10000, 1000, 100
    fixedWeights.speed = 22;         // no point: a whole number
    fixedWeights.course = 0;         // "12345.6": five digits before the point read as 0
    fixedWeights.year = 2000;        // "0101" is a short date: the digits past it are the commas
    fixedWeights.month = 1, fixedWeights.day = 1;
    // The hemisphere stays a letter beside a positive number; S and W put no sign on the
    // coordinate in this record.
    RmcRecord south = {22,   54,    46.25f, 'A', 4916.45, 'S',   12311.12, 'W',
                       0.5f, 54.7f, 2094,   11,  19,      20.3f, 'E',      'D'};

    // Starting from the record of ones also proves the empty sentence: it has to bring the fields
    // back to their defaults, not just skip them.
    RunParseCases<RmcRecord>(
        &CNmeaParser::ParseRmc, ones,
        {
            {"full sentence", kRmc, 6, kRmcRecord},
            {"fractional seconds",
             "$GPRMC,123519.250,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*1E\r", 6,
             fraction},
            {"S and W, variation E",
             SentenceOf("GPRMC,225446.250,A,4916.45,S,12311.12,W,000.5,054.7,191194,020.3,E,D"), 6,
             south},
            {"every data field empty", "$GPRMC,,,,,,,,,,,,*4B\r", 6, RmcRecord{}},
            {"empty mode field, variation direction kept",
             "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,*46\r", 6,
             emptyMode},
            {"short time, void fix, speed .5, course 123456.7",
             SentenceOf("GPRMC,1235,V,,,,,.5,123456.7,,,,N"), 6, odd},
            {"coordinates and numbers off their usual widths",
             SentenceOf("GPRMC,,,48.5,,123,,22,12345.6,0101,,,"), 6, fixedWeights},
        });
}

TEST(NmeaRmc, CoordinateWeightsAreSinglePrecision) {
    RmcRecord r;
    // ASSERT, because after a failed parse the record would hold nothing worth comparing.
    ASSERT_EQ(Parse(&CNmeaParser::ParseRmc, r, kRmc), 6);
    EXPECT_NEAR(r.latitude, 4807.038, 1e-6);
    // The weights 0.1, 0.01, 0.001 are floats: the sum is close to the text, not the double
    // nearest it. A change of precision would change every latitude the receiver object keeps.
    EXPECT_NE(r.latitude, 4807.038);
}

TEST(NmeaRmc, RejectsWrongShapesAndKeepsThePreviousRecord) {
    // The sentence built from this has the right 12 commas, so the length alone is what gets it
    // rejected.
    std::string longField(600, '0');
    // The preset is a full, plausible record, as after an earlier good sentence. A parser that
    // cleared its target before checking the shape would show here.
    RunParseCases<RmcRecord>(
        &CNmeaParser::ParseRmc, kRmcRecord,
        {
            {"11 commas (no mode field)", kRmcNoMode, 0, kRmcRecord},
            {"13 commas",
             "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A,*2B\r", 0,
             kRmcRecord},
            {"30 commas", SentenceOf("GPRMC" + std::string(30, ',')), 0, kRmcRecord},
            {"600-character field", SentenceOf("GPRMC,,,," + longField + ",,,,,,,,"), 0,
             kRmcRecord},
            {"no fields", "$GPRMC*4B\r", 0, kRmcRecord},
            {"prefix alone", "$GPRMC,", 0, kRmcRecord},
            {"empty", "", 0, kRmcRecord},
            {"3 characters", "$GP", 0, kRmcRecord},
        });
}

TEST(NmeaRmc, LastBoundaryMayStandAtPosition500ButNotBeyond) {
    // The mode field is padded so that its "*" lands where wanted; the mode is its first character.
    auto withStarAt = [](int pos) {
        std::string body = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A";
        // SentenceOf puts "$" in front, so "*" lands at body length + 1 and the body must be pos -
        // 1 long. For 500 that is 499, the 66 characters above and 433 of padding. A pos below 67
        // would wrap the unsigned subtraction and make the string constructor throw.
        body += std::string(pos - 1 - body.size(), 'x');
        return SentenceOf(body);
    };
    RmcRecord r;
    std::string at500 = withStarAt(500);
    // Makes sure the helper put "*" where the test needs it; otherwise the limit would be tested
    // at the wrong position.
    ASSERT_EQ(at500[500], '*');
    EXPECT_EQ(Parse(&CNmeaParser::ParseRmc, r, at500), 6);
    EXPECT_EQ(r.mode, 'A');
    EXPECT_EQ(Classify(at500), SentenceType::Rmc);

    // Clears the values of the accepted sentence, so that the last check can tell an untouched
    // record from one filled again.
    r = RmcRecord{};
    std::string at501 = withStarAt(501);
    ASSERT_EQ(at501[501], '*');
    EXPECT_EQ(Parse(&CNmeaParser::ParseRmc, r, at501), 0);
    EXPECT_EQ(r, RmcRecord{});
}

TEST(NmeaOtherSentences, Gga) {
    GgaRecord full = {12, 35, 19.0f, 4807.038, 'N', 1131.0, 'E', '1', 8, 0.9f, 545.4f, 46.9f, 0, 0};
    // Covers what the first record cannot: negative numbers, a differential age, and a station
    // number whose leading zero is dropped, "0120" giving 120.
    GgaRecord below = {9,   27, 50.0f, 5321.6802, 'N',    630.3372, 'W',
                       '2', 8,  1.03f, -61.7f,    -55.2f, 3.2f,     120};
    // The first case parses onto an equal record, so a field left unwritten shows only in the next
    // two, whose expected values differ.
    RunParseCases<GgaRecord>(
        &CNmeaParser::ParseGga, full,
        {
            {"full sentence", kGga, 1, full},
            {"negative altitude and geoid, differential data",
             SentenceOf(
                 "GPGGA,092750.000,5321.6802,N,00630.3372,W,2,08,1.03,-61.7,M,-55.2,M,3.2,0120"),
             1, below},
            {"every data field empty", SentenceOf("GPGGA,,,,,,,,,,,,,,"), 1, GgaRecord{}},
            {"13 commas",
             SentenceOf("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,"), 0, full},
        });
}

TEST(NmeaOtherSentences, VtgAndGll) {
    // The unit letters T, M, N and K are counted as fields but not kept; only the numbers and the
    // mode reach the record. The sentence must have exactly 9 commas, so the older form with 8 is
    // refused.
    VtgRecord vtg = {54.7f, 34.4f, 5.5f, 10.2f, 'A'};
    RunParseCases<VtgRecord>(
        &CNmeaParser::ParseVtg, vtg,
        {
            {"full sentence", kVtg, 2, vtg},
            {"every data field empty", SentenceOf("GPVTG,,,,,,,,,"), 2, VtgRecord{}},
            {"older form without mode", SentenceOf("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"), 0,
             vtg},
        });

    // Needs 7 commas. The expected record has no place for the status and mode fields, yet a
    // sentence without the mode is still refused for its shape.
    GllRecord gll = {4916.45, 'N', 12311.12, 'W', 22, 54, 44.0f};
    RunParseCases<GllRecord>(
        &CNmeaParser::ParseGll, gll,
        {
            {"full sentence", kGll, 3, gll},
            {"every data field empty", SentenceOf("GPGLL,,,,,,,"), 3, GllRecord{}},
            {"older form without mode", SentenceOf("GPGLL,4916.45,N,12311.12,W,225444,A"), 0, gll},
        });
}

TEST(NmeaOtherSentences, GsaAndGsv) {
    // Satellites keep the slot of their field: the empty third field leaves a 0 between 5 and 9
    // and does not move the rest up.
    GsaRecord gsa = {'A', 3, {4, 5, 0, 9, 12, 0, 0, 24, 0, 0, 0, 0}, 2.5f, 1.3f, 2.1f};
    RunParseCases<GsaRecord>(
        &CNmeaParser::ParseGsa, gsa,
        {
            {"full sentence", kGsa, 4, gsa},
            {"every data field empty", SentenceOf("GPGSA," + std::string(16, ',')), 4, GsaRecord{}},
            {"with a system ID: 18 commas",
             SentenceOf("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1,1"), 0, gsa},
        });

    GsvRecord four = {
        2, 1, 8, {{1, 40, 83, 46}, {2, 17, 308, 41}, {12, 7, 344, 39}, {14, 22, 228, 45}}};
    // A missing SNR reads as 0 in this record, so it cannot be told from a reported 0.
    GsvRecord two = {3, 3, 10, {{22, 42, 67, 42}, {24, 14, 311, 0}}};
    GsvRecord none = {1, 1, 0, {}};
    // A sentence fits when it has 3 + 4n commas for n satellites up to four: 3, 11 and 19 pass, 9
    // and 20 do not. The preset holds four satellites, so the shorter sentences must also clear
    // the slots they do not fill.
    RunParseCases<GsvRecord>(
        &CNmeaParser::ParseGsv, four,
        {
            {"four satellites", kGsv, 5, four},
            {"two satellites, the last without SNR",
             SentenceOf("GPGSV,3,3,10,22,42,067,42,24,14,311,"), 5, two},
            {"no satellites", SentenceOf("GPGSV,1,1,00"), 5, none},
            {"a satellite cut short: 9 commas", SentenceOf("GPGSV,1,1,02,22,42,067,42,24,14"), 0,
             four},
            {"four satellites and a signal ID: 20 commas",
             SentenceOf("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45,1"), 0,
             four},
        });
}

TEST(NmeaOtherSentences, Zda) {
    ZdaRecord zda = {20, 15, 30.0f, 4, 7, 2002, -5, 0};
    // The year comes in four digits and is taken as sent, unlike the two-digit year of RMC.
    ZdaRecord east = {0, 0, 0.5f, 31, 12, 1999, 5, 30};
    RunParseCases<ZdaRecord>(
        &CNmeaParser::ParseZda, zda,
        {
            {"full sentence, zone west", kZda, 7, zda},
            {"zone east with minutes", SentenceOf("GPZDA,000000.5,31,12,1999,05,30"), 7, east},
            {"every data field empty", SentenceOf("GPZDA,,,,,,"), 7, ZdaRecord{}},
            {"5 commas", SentenceOf("GPZDA,201530.00,04,07,2002,-05"), 0, zda},
        });
}

// A record of bytes 0x5A that no parse produces: a rejected input must leave it as it is.
template <class R>
R Canary() {
    return Filled<R>(0x5A);
}

template <class R>
void ExpectParsedOrUntouched(ParseFn<R> parse, const Exact& e, SentenceType type) {
    R r = Canary<R>();
    int got = parse(r, e.data(), e.len());
    if (got == 0) {
        // Compares with a second canary, so a write made before the rejection shows even if the
        // parser returned 0.
        EXPECT_EQ(r, Canary<R>());
    } else {
        EXPECT_EQ(got, static_cast<int>(type));
    }
}

// Runs every operation on the text held in a block of exactly its length.
void ExpectSafe(const std::string& text) {
    SCOPED_TRACE(text);
    Exact e(text);
    SentenceType t = CNmeaParser::ClassifySentence(e.data(), e.len());
    // Seven characters are needed for "$", the five-letter address and its comma.
    if (e.len() < 7) {
        EXPECT_EQ(t, SentenceType::Unrecognised);
    }
    // Nine values are possible: the seven sentence types, BadChecksum and Unrecognised.
    EXPECT_GE(static_cast<int>(t), 0);
    EXPECT_LE(static_cast<int>(t), 8);
    // Each parse function runs whatever the classification said, so it must cope by itself with
    // other types' sentences and with bad checksums.
    ExpectParsedOrUntouched(&CNmeaParser::ParseGga, e, SentenceType::Gga);
    ExpectParsedOrUntouched(&CNmeaParser::ParseVtg, e, SentenceType::Vtg);
    ExpectParsedOrUntouched(&CNmeaParser::ParseGll, e, SentenceType::Gll);
    ExpectParsedOrUntouched(&CNmeaParser::ParseGsa, e, SentenceType::Gsa);
    ExpectParsedOrUntouched(&CNmeaParser::ParseGsv, e, SentenceType::Gsv);
    ExpectParsedOrUntouched(&CNmeaParser::ParseRmc, e, SentenceType::Rmc);
    ExpectParsedOrUntouched(&CNmeaParser::ParseZda, e, SentenceType::Zda);
}

TEST(NmeaRobustness, EveryTruncationOfEverySentence) {
    for (const std::string& s : {kGga, kVtg, kGll, kGsa, kGsv, kRmc, kZda}) {
        // Runs from the empty text up to the whole sentence. A cut text gets its own block, so
        // reading on past the cut is an error and does not find the rest of the sentence.
        for (size_t n = 0; n <= s.size(); ++n) ExpectSafe(s.substr(0, n));
    }
}

TEST(NmeaRobustness, OverlongLinesAndGarbage) {
    std::string garbage(1023, '\0');
    // The fixed seed and mt19937, whose output the C++ standard lays down, give the same bytes on
    // each run and platform, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& c : garbage) c = static_cast<char>(rng());
    ExpectSafe(garbage);
    // Far more separators than a sentence type has, in a line of 1023 characters: a table of field
    // positions must not be filled past its end.
    ExpectSafe("$GPRMC" + std::string(1017, ','));
    ExpectSafe("$GPGSV" + std::string(1017, ','));
    ExpectSafe(SentenceOf("GPRMC,,,," + std::string(600, '9') + ",,,,,,,,"));
    ExpectSafe(SentenceOf("GPGGA," + std::string(600, '.') + ",,,,,,,,,,,,,"));
    ExpectSafe(std::string(1023, '$'));
    // Eleven characters, just enough to pass the length check, though no checksum digits stand
    // where they are looked for.
    ExpectSafe(std::string("$GPZDA,\r\n\0\0", 11));
}

TEST(NmeaRobustness, NegativeLengthsReadNothing) {
    // INT_MIN is there because subtracting from it overflows an int, and -1 because it turns huge
    // when taken as unsigned. The text itself is real, so only the length can be the reason for
    // refusing.
    for (int n : {-1, -11, INT_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(CNmeaParser::ClassifySentence(kRmc.data(), n), SentenceType::Unrecognised);
        EXPECT_FALSE(CNmeaParser::VerifyChecksum(kRmc.data(), n));
        RmcRecord r = kRmcRecord;
        EXPECT_EQ(CNmeaParser::ParseRmc(r, kRmc.data(), n), 0);
        EXPECT_EQ(r, kRmcRecord);
    }
}

// Random edits of valid sentences, biased toward the characters the parser cares about: whatever
// comes out, classification stays in range and every parse fills its record or leaves it alone.
TEST(NmeaRobustness, RandomEditsOfValidSentences) {
    // The comma is listed twice among 14 characters, so it is drawn once in seven times: the field
    // count decides whether a sentence is accepted.
    const char alphabet[] = {',', ',', '*', '.', '-',  '0',  '9',
                             'A', 'F', 'a', '$', '\r', '\0', '\xff'};
    std::mt19937 rng(1);
    for (const std::string& base : {kGga, kVtg, kGll, kGsa, kGsv, kRmc, kZda}) {
        for (int round = 0; round < 300; ++round) {
            std::string s = base;
            int edits = 1 + static_cast<int>(rng() % 4);
            // An edit can remove a character; the check for an empty string keeps the modulo below
            // from dividing by zero.
            for (int i = 0; i < edits && !s.empty(); ++i) {
                size_t at = rng() % s.size();
                // The random numbers are drawn in separate statements, in a fixed order. An added
                // or removed draw changes the texts that follow it.
                char c = alphabet[rng() % sizeof alphabet];
                switch (rng() % 3) {
                    case 0:
                        s[at] = c;
                        break;
                    case 1:
                        s.insert(at, 1, c);
                        break;
                    default:
                        s.erase(at, 1);
                        break;
                }
            }
            // The checksum is not recomputed after the edits. The parse functions are reached all
            // the same, since ExpectSafe does not wait for a good classification.
            ExpectSafe(s);
        }
    }
}

}  // namespace
}  // namespace wren
