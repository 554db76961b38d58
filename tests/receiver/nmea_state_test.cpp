/*
 * Tests CNmeaDecoder, which takes one line at a time through Feed and gathers what the sentences
 * say into a ReceiverState. Feed's result tells how the line was used, whether the fix was
 * acquired or lost, and whether a satellite cycle was completed; State gives the picture so far.
 * The tests build lines with checksums, feed them in order to a decoder and compare either the
 * whole state with a Want or just the satellite numbers. Order matters, because fix claims and
 * satellite lists last over several sentences and lapse after a number of them. The global
 * allocation functions are replaced here to count allocations.
 */
#include "receiver/nmea_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/wire.h"

// The tables name only the fields a case sets; the rest keep their defaults (absent) on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// Every allocation of this binary is counted, so a test can show that decoding allocates nothing.
// The replacements pair malloc with free, which GCC cannot see through once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Initialised at compile time, so it is ready even for allocations made while other globals are
// being constructed.
std::atomic<long> g_allocations{0};
}  // namespace

// Replaces the allocation function for the whole test binary. The default array form calls this
// one, so the buffers of strings, vectors and new[] are counted alike; direct calls of malloc are
// not.
void* operator new(std::size_t size) {
    ++g_allocations;
    // malloc(0) may return null, but operator new has to return a usable pointer for size 0, so
    // one byte is asked for.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Has to be replaced together with operator new: memory that came from malloc must go back through
// free.
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call this form when it knows the size. It must release memory in the same way
// as the plain form.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace wren {

void PrintTo(const SatelliteInView& s, std::ostream* os) {
    // An absent value prints as "-", to tell it from a reported 0. The cast to int matters because
    // an int8_t would be written to the stream as a character.
    auto opt = [os](const auto& v) {
        if (v) {
            *os << static_cast<int>(*v);
        } else {
            *os << "-";
        }
    };
    *os << "{system " << static_cast<int>(s.system) << " #" << s.number << " el ";
    opt(s.elevation);
    *os << " az ";
    opt(s.azimuth);
    *os << " snr ";
    opt(s.snr);
    *os << (s.used ? " used}" : "}");
}

namespace {

using test::SentenceOf;
using C = Constellation;

std::string Lines(std::initializer_list<const char*> bodies) {
    std::string all;
    // The bodies are given without "$" and checksum, which SentenceOf adds; the LF is what FeedAll
    // splits on. A body is a C string here, so one with a NUL inside would be cut.
    for (const char* b : bodies) all += SentenceOf(b) + "\n";
    return all;
}

// Feeds each line of text (LF-separated, as the reader cuts records); returns the last result.
FeedResult FeedAll(CNmeaDecoder& d, const std::string& text) {
    // Stays at its default when the text is empty, as no line is fed then.
    FeedResult last;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without LF is still fed.
        if (end == std::string::npos) end = text.size();
        // The view leaves out the LF but keeps the CR before it, and no characters are copied.
        last = d.Feed(std::string_view(text).substr(start, end - start));
        // Steps over the LF. After a last line without one, start ends up past the size, which
        // ends the loop.
        start = end + 1;
    }
    return last;
}

// A satellite; -1 for a field not sent.
SatelliteInView Sat(C system, int number, int elevation, int azimuth, int snr, bool used) {
    // Fields start out absent and are set only for values from 0 up. A sent 0 therefore differs
    // from a field not sent, and -1 is free as the mark because a negative elevation is dropped by
    // the decoder as well.
    SatelliteInView s;
    s.system = system;
    s.number = static_cast<int16_t>(number);
    if (elevation >= 0) s.elevation = static_cast<int8_t>(elevation);
    if (azimuth >= 0) s.azimuth = static_cast<int16_t>(azimuth);
    if (snr >= 0) s.snr = static_cast<int8_t>(snr);
    s.used = used;
    return s;
}

// Copied into a vector so that gtest can compare the lists as a whole and print each satellite
// through PrintTo.
std::vector<SatelliteInView> SatellitesOf(const ReceiverState& s) {
    return {s.Satellites().begin(), s.Satellites().end()};
}

// Keeps the order of the state's table; the tests that compare these lists therefore also check
// the sorting by system.
std::vector<int> NumbersOf(const ReceiverState& s) {
    std::vector<int> n;
    for (const SatelliteInView& sat : s.Satellites()) n.push_back(sat.number);
    return n;
}

// What a receiver's lines must leave in the state: every field, absent ones included.
struct Want {
    // The defaults describe a decoder that has read nothing, so a plain Want{} also serves as the
    // expected state after a refused line and after Reset.
    bool fixValid = false;
    std::optional<FixMode> fixMode;
    std::optional<int> quality;
    std::optional<UtcDate> date;
    std::optional<TimeOfDay> time;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> altitude;
    std::optional<double> speed;
    std::optional<double> course;
    std::optional<double> hdop;
    std::optional<double> pdop;
    std::optional<double> vdop;
    std::optional<int> satellitesUsed;
    std::vector<SatelliteInView> satellites;
};

void ExpectNear(const char* name, std::optional<double> got, std::optional<double> want) {
    // ASSERT leaves only this helper, not the calling test, so the other fields are still checked.
    // It is also what makes reading *got below valid: past it, both values are present or both
    // absent.
    ASSERT_EQ(got.has_value(), want.has_value()) << name;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-6) << name;
    }
}

void ExpectState(const ReceiverState& s, const Want& w) {
    EXPECT_EQ(s.fixValid, w.fixValid);
    EXPECT_EQ(s.fixMode, w.fixMode);
    // Widened to int so that the value compares with the plain numbers of the tables and prints as
    // a number.
    EXPECT_EQ(s.quality ? std::optional<int>(*s.quality) : std::nullopt, w.quality);
    EXPECT_EQ(s.date, w.date);
    EXPECT_EQ(s.time, w.time);
    ExpectNear("latitude", s.latitude, w.latitude);
    ExpectNear("longitude", s.longitude, w.longitude);
    ExpectNear("altitude", s.altitude, w.altitude);
    ExpectNear("speed", s.speed, w.speed);
    ExpectNear("course", s.course, w.course);
    ExpectNear("hdop", s.hdop, w.hdop);
    ExpectNear("pdop", s.pdop, w.pdop);
    ExpectNear("vdop", s.vdop, w.vdop);
    EXPECT_EQ(s.satellitesUsed ? std::optional<int>(*s.satellitesUsed) : std::nullopt,
              w.satellitesUsed);
    // Compares content and order together: number, position, SNR, use in the fix, and the place in
    // the table.
    EXPECT_EQ(SatellitesOf(s), w.satellites);
}

// One knot is 1852 metres an hour, so this turns knots into metres per second: 22.4 knots become
// about 11.52 m/s.
constexpr double kKnot = 1852.0 / 3600.0;

// ---- Sentences as receivers send them ---------------------------------------------------------

struct ReceiverCase {
    const char* legend;
    std::string lines;
    Want want;
};

TEST(NmeaStateTest, ReceiversLeaveTheirWholeState) {
    // Unlike the parser's records, the state holds degrees: 4807.038 N becomes 48 + 7.038 / 60 =
    // 48.1173. Where two sentences give the same value the later one counts, so the multi-system
    // speed is VTG's 0.007 km/h / 3.6 and not RMC's 0.004 knots. When GPS reports two signals the
    // stronger SNR stays: satellite 13 has 38 and then 44, which gives 44. A satellite is marked
    // used when a GSA names it, while satellitesUsed comes from GGA: 8 in the first case, although
    // its GSA lists five. The designated initialisers must follow the order of Want's members.
    const ReceiverCase cases[] = {
        {"an NMEA 2.0 GPS receiver with a 3D fix; GSA's HDOP, the later, wins over GGA's",
         Lines({
             "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
             "GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1",
             "GPGSV,2,1,08,01,40,083,46,02,17,308,41,04,07,344,39,05,22,228,45",
             "GPGSV,2,2,08,09,71,044,,12,05,012,30,24,45,180,44,25,,,",
             "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W",
         }),
         {.fixValid = true,
          .fixMode = FixMode::ThreeD,
          .quality = 1,
          .date = UtcDate{2024, 3, 23},
          .time = TimeOfDay{12, 35, 19, 0},
          .latitude = 48 + 7.038 / 60,
          .longitude = 11 + 31.0 / 60,
          .altitude = 545.4,
          .speed = 22.4 * kKnot,
          .course = 84.4,
          .hdop = 1.3,
          .pdop = 2.5,
          .vdop = 2.1,
          .satellitesUsed = 8,
          .satellites = {Sat(C::Gps, 1, 40, 83, 46, false), Sat(C::Gps, 2, 17, 308, 41, false),
                         Sat(C::Gps, 4, 7, 344, 39, true), Sat(C::Gps, 5, 22, 228, 45, true),
                         Sat(C::Gps, 9, 71, 44, -1, true), Sat(C::Gps, 12, 5, 12, 30, true),
                         Sat(C::Gps, 24, 45, 180, 44, true), Sat(C::Gps, 25, -1, -1, -1, false)}}},
        {"an NMEA 4.1 multi-system receiver: GN fix sentences, one GSA per system with its ID, "
         "GSV per system with signal IDs (GPS on two signals, the stronger SNR kept), proprietary "
         "sentences between, VTG's km/h and ZDA's full year after RMC",
         Lines({
             "PUBX,00,083559.00,4717.113210,N,00833.915187,E,546.589,G3,2.1,2.0,0.007,77.52,0.007,,"
             "0.92,1.19,0.77,9,0,0",
             "GNRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,A,V",
             "GNGGA,083559.00,4717.11437,N,00833.91522,E,1,12,0.71,499.6,M,48.0,M,,",
             "GNGSA,A,3,05,13,15,20,,,,,,,,,1.20,0.71,0.97,1",
             "GNGSA,A,3,65,71,,,,,,,,,,,1.20,0.71,0.97,2",
             "GNGSA,A,3,11,,,,,,,,,,,,1.20,0.71,0.97,3",
             "GNGSA,A,3,,,,,,,,,,,,,1.20,0.71,0.97,4",
             "PSTMTG,1,2,3",
             "GPGSV,2,1,05,05,45,120,40,13,30,200,38,15,60,300,42,20,10,050,30,1",
             "GPGSV,2,2,05,29,05,010,,1",
             "GPGSV,1,1,02,05,45,120,35,13,30,200,44,7",
             "GLGSV,1,1,03,65,50,100,36,71,20,250,31,72,05,330,,1",
             "GAGSV,1,1,01,11,40,090,39,7",
             "GBGSV,1,1,01,08,30,140,33,1",
             "GNVTG,77.52,T,,M,0.004,N,0.007,K,A",
             "GNZDA,083559.00,09,12,2002,00,00",
             "GNTXT,01,01,02,ANTSTATUS=OK",
         }),
         {.fixValid = true,
          .fixMode = FixMode::ThreeD,
          .quality = 1,
          .date = UtcDate{2002, 12, 9},
          .time = TimeOfDay{8, 35, 59, 0},
          .latitude = 47 + 17.11437 / 60,
          .longitude = 8 + 33.91522 / 60,
          .altitude = 499.6,
          .speed = 0.007 / 3.6,
          .course = 77.52,
          .hdop = 0.71,
          .pdop = 1.20,
          .vdop = 0.97,
          .satellitesUsed = 12,
          .satellites = {Sat(C::Gps, 5, 45, 120, 40, true), Sat(C::Gps, 13, 30, 200, 44, true),
                         Sat(C::Gps, 15, 60, 300, 42, true), Sat(C::Gps, 20, 10, 50, 30, true),
                         Sat(C::Gps, 29, 5, 10, -1, false), Sat(C::Glonass, 65, 50, 100, 36, true),
                         Sat(C::Glonass, 71, 20, 250, 31, true),
                         Sat(C::Glonass, 72, 5, 330, -1, false),
                         Sat(C::Galileo, 11, 40, 90, 39, true),
                         Sat(C::Beidou, 8, 30, 140, 33, false)}}},
        {"an NMEA 2.3 GN receiver whose GSAs carry no system ID: the satellites are placed by "
         "number (GLONASS from 65), and the second GSA leaves the first one's GPS list alone",
         Lines({
             "GNGSA,A,3,02,06,12,,,,,,,,,,2.1,1.2,1.7",
             "GNGSA,A,3,70,78,,,,,,,,,,,2.1,1.2,1.7",
             "GPGSV,1,1,03,02,10,100,30,06,20,200,31,12,30,300,32",
             "GLGSV,1,1,03,70,40,010,33,78,50,020,34,79,60,030,35",
         }),
         {.fixValid = true,
          .fixMode = FixMode::ThreeD,
          .hdop = 1.2,
          .pdop = 2.1,
          .vdop = 1.7,
          .satellites = {Sat(C::Gps, 2, 10, 100, 30, true), Sat(C::Gps, 6, 20, 200, 31, true),
                         Sat(C::Gps, 12, 30, 300, 32, true), Sat(C::Glonass, 70, 40, 10, 33, true),
                         Sat(C::Glonass, 78, 50, 20, 34, true),
                         Sat(C::Glonass, 79, 60, 30, 35, false)}}},
        {"a cold start: every field empty before the first fix, 99.99 DOPs as sent",
         Lines({
             "GPRMC,,V,,,,,,,,,,N",
             "GPVTG,,,,,,,,,N",
             "GPGGA,,,,,,0,00,99.99,,,,,,",
             "GPGSA,A,1,,,,,,,,,,,,,99.99,99.99,99.99",
             "GPGSV,1,1,00",
             "GPGLL,,,,,,V,N",
         }),
         {.fixMode = FixMode::None,
          .quality = 0,
          .hdop = 99.99,
          .pdop = 99.99,
          .vdop = 99.99,
          .satellitesUsed = 0}},
        {"a position with status V and GGA quality 0 is no position; its time and date are kept",
         Lines({
             "GPRMC,235959.50,V,4807.038,N,01131.000,E,,,311224,,,N",
             "GPGGA,235959.50,4807.038,N,01131.000,E,0,03,,,,,,,",
             "GPGLL,4807.038,N,01131.000,E,235959.50,A,A",
         }),
         {.quality = 0,
          .date = UtcDate{2024, 12, 31},
          .time = TimeOfDay{23, 59, 59, 500},
          .satellitesUsed = 3}},
        {"a 2D fix from GSA alone, on BD and GQ talkers, with a GN GSV cycle of mixed numbers",
         Lines({
             "BDGSA,A,2,201,,,,,,,,,,,,3.0,2.0,2.2",
             "GQGSA,A,2,193,,,,,,,,,,,,3.0,2.0,2.2",
             "GNGSV,1,1,04,05,10,010,20,66,20,020,21,193,30,030,22,302,40,040,23",
             "BDGSV,1,1,01,201,50,050,24",
         }),
         {.fixValid = true,
          .fixMode = FixMode::TwoD,
          .hdop = 2.0,
          .pdop = 3.0,
          .vdop = 2.2,
          .satellites = {Sat(C::Gps, 5, 10, 10, 20, false), Sat(C::Glonass, 66, 20, 20, 21, false),
                         Sat(C::Galileo, 302, 40, 40, 23, false),
                         Sat(C::Beidou, 201, 50, 50, 24, true),
                         Sat(C::Qzss, 193, 30, 30, 22, true)}}},
    };
    for (const ReceiverCase& c : cases) {
        SCOPED_TRACE(c.legend);
        // A new decoder for each receiver, since claims and satellite lists would otherwise carry
        // over into the next case.
        CNmeaDecoder d;
        FeedAll(d, c.lines);
        ExpectState(d.State(), c.want);
    }
}

// ---- Which lines are sentences ----------------------------------------------------------------

TEST(NmeaStateTest, FeedSaysWhatItMadeOfEachLine) {
    // SentenceOf ends the line with CR, so cutting the last character below gives the case without
    // a line end.
    const std::string gga = SentenceOf("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,,M,,");
    // Written out by hand to have the digits in lower case. The decoder accepts them, whereas
    // CNmeaParser counts the letter as 0 and refuses the sentence.
    const std::string lowerSum = "$GPGSV,1,1,01,05,10,100,20*4f\r";
    std::string badSum = gga;
    // The second character from the end is the last checksum digit, just before CR. Swapping '0'
    // for '1' and turning another digit into '0' makes sure the digit really changes.
    badSum[badSum.size() - 2] = badSum[badSum.size() - 2] == '0' ? '1' : '0';
    // Ignored means a well-formed line with a good checksum that the decoder does not read;
    // Rejected means the line is damaged or has the wrong shape. The overlong, short and cut-off
    // sentences are built with SentenceOf so that their checksum is right and the shape is the
    // reason for refusing them. The text with a NUL passes its length, 20, because the literal
    // would end at the NUL.
    const struct {
        const char* legend;
        std::string line;
        SentenceUse use;
    } cases[] = {
        {"a whole GGA with CR", gga, SentenceUse::Decoded},
        {"with CR LF", gga + "\n", SentenceUse::Decoded},
        {"without line end", gga.substr(0, gga.size() - 1), SentenceUse::Decoded},
        {"lower-case checksum digits", lowerSum, SentenceUse::Decoded},
        {"a proprietary sentence", SentenceOf("PUBX,03,00"), SentenceUse::Ignored},
        {"a text sentence", SentenceOf("GPTXT,01,01,02,u-blox"), SentenceUse::Ignored},
        {"an unknown talker", SentenceOf("XXGGA,1,2,3"), SentenceUse::Ignored},
        {"a six-letter address", SentenceOf("GPGGAX,1"), SentenceUse::Ignored},
        {"a bad checksum", badSum, SentenceUse::Rejected},
        {"cut in half", gga.substr(0, 30), SentenceUse::Rejected},
        {"the second half of a line", gga.substr(30), SentenceUse::Rejected},
        {"no $", gga.substr(1), SentenceUse::Rejected},
        {"checksum digits not hexadecimal", "$GPGGA,,,,,,0,,,,,,,,*G1\r", SentenceUse::Rejected},
        {"a NUL inside", SentenceOf(std::string("GPGGA,\0,,,,0,,,,,,,,", 20)),
         SentenceUse::Rejected},
        {"two sentences run together", gga.substr(0, 20) + gga, SentenceUse::Rejected},
        {"garbage", "\x01\xff$$**\r\n", SentenceUse::Rejected},
        {"empty", "", SentenceUse::Rejected},
        {"over the line limit", SentenceOf("GPGSV,1,1,00," + std::string(200, '0')),
         SentenceUse::Rejected},
        {"GGA one field short", SentenceOf("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M"),
         SentenceUse::Rejected},
        {"GSA with 16 fields", SentenceOf("GPGSA,A,3,,,,,,,,,,,,,1,1"), SentenceUse::Rejected},
        {"GSV with a satellite cut short", SentenceOf("GPGSV,1,1,01,05,10"), SentenceUse::Rejected},
        {"GSV numbered past its count", SentenceOf("GPGSV,2,3,01,05,10,100,20"),
         SentenceUse::Rejected},
        {"more fields than any sentence", SentenceOf("GPGSV" + std::string(60, ',')),
         SentenceUse::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        CNmeaDecoder d;
        EXPECT_EQ(d.Feed(c.line).use, c.use) << c.line;
        // Decoded lines are left out here, since they may change the state.
        if (c.use != SentenceUse::Decoded) {
            // Nothing of a line that is not read reaches the state.
            ExpectState(d.State(), Want{});
        }
    }
}

// ---- GSV cycles -------------------------------------------------------------------------------

// Four satellites numbered from first, as one GSV sentence's fields.
std::string Four(int first) {
    // Starts with a comma so that it can follow the header fields directly. Position and SNR are
    // the same for all four because the cycle tests compare numbers only.
    std::string s;
    for (int n = first; n < first + 4; ++n) s += "," + std::to_string(n) + ",45,180,40";
    return s;
}

// Builds sentence number of total, so Gsv("GP", 2, 1, 10) is the first of two and carries
// satellites 10 to 13. The in-view field is fixed at 99 and disagrees with what is sent: a cycle
// is complete by its sentence numbers, not by that count. The LF at the end lets the results be
// joined into one text for FeedAll.
std::string Gsv(const char* talker, int total, int number, int first) {
    return SentenceOf(std::string(talker) + "GSV," + std::to_string(total) + "," +
                      std::to_string(number) + ",99" + Four(first)) +
           "\n";
}

// Takes a count, not an end: Range(10, 8) is 10 to 17.
std::vector<int> Range(int first, int count) {
    std::vector<int> v;
    for (int i = 0; i < count; ++i) v.push_back(first + i);
    return v;
}

TEST(NmeaStateTest, OnlyWholeGsvCyclesCount) {
    // Each case starts from a whole cycle of GPS 1..4 already shown.
    const std::string shown = Gsv("GP", 1, 1, 1);
    // A cycle is collected apart and replaces the shown list only with its last sentence, if the
    // numbers ran on without a gap and the total stayed the same. Sentence 1 starts over, which is
    // why 1, 1, 2 still gives 10 to 17. After 1, 3 the cycle is lost, and a late 2 does not bring
    // it back. GPS and GLONASS cycles are collected independently, so one may come between the
    // sentences of the other.
    const struct {
        const char* legend;
        std::string lines;
        std::vector<int> numbers;
    } cases[] = {
        {"a cycle of two replaces the one before", Gsv("GP", 2, 1, 10) + Gsv("GP", 2, 2, 14),
         Range(10, 8)},
        {"a cycle of four",
         Gsv("GP", 4, 1, 10) + Gsv("GP", 4, 2, 14) + Gsv("GP", 4, 3, 18) + Gsv("GP", 4, 4, 22),
         Range(10, 16)},
        {"a cycle of five (20 satellites)",
         Gsv("GP", 5, 1, 10) + Gsv("GP", 5, 2, 14) + Gsv("GP", 5, 3, 18) + Gsv("GP", 5, 4, 22) +
             Gsv("GP", 5, 5, 26),
         Range(10, 20)},
        {"the middle sentence missing", Gsv("GP", 3, 1, 10) + Gsv("GP", 3, 3, 18), Range(1, 4)},
        {"out of order", Gsv("GP", 3, 1, 10) + Gsv("GP", 3, 3, 18) + Gsv("GP", 3, 2, 14),
         Range(1, 4)},
        {"a sentence twice", Gsv("GP", 2, 1, 10) + Gsv("GP", 2, 1, 10) + Gsv("GP", 2, 2, 14),
         Range(10, 8)},
        {"the count changing inside the cycle", Gsv("GP", 2, 1, 10) + Gsv("GP", 3, 2, 14),
         Range(1, 4)},
        {"the last sentence missing, the next cycle whole",
         Gsv("GP", 2, 1, 10) + Gsv("GP", 1, 1, 30), Range(30, 4)},
        {"a cycle starting without its first sentence", Gsv("GP", 2, 2, 14), Range(1, 4)},
        {"another system's cycle between a cycle's sentences",
         Gsv("GP", 2, 1, 10) + Gsv("GL", 1, 1, 65) + Gsv("GP", 2, 2, 14),
         [] {
             std::vector<int> v = Range(10, 8);
             // GLONASS follows GPS in the list although its cycle was completed first: the table
             // is ordered by system, not by arrival.
             for (int n : Range(65, 4)) v.push_back(n);
             return v;
         }()},
        {"a corrupted sentence is as good as missing",
         Gsv("GP", 3, 1, 10) + "$GPGSV,3,2,99,14,45,180,40*00\n" + Gsv("GP", 3, 3, 18),
         Range(1, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        CNmeaDecoder d;
        // The first cycle and the case are fed to the same decoder, so the case really starts from
        // satellites 1 to 4.
        FeedAll(d, shown + c.lines);
        EXPECT_EQ(NumbersOf(d.State()), c.numbers);
    }
}

TEST(NmeaStateTest, EmptySnrIsNotTrackedAndAGoneSatelliteIsGone) {
    CNmeaDecoder d;
    // Satellite 7 has an empty SNR and is still listed with its position: in view but without a
    // signal.
    FeedAll(d, Lines({"GPGSV,1,1,02,07,30,100,,08,40,200,38"}));
    EXPECT_EQ(SatellitesOf(d.State()), (std::vector<SatelliteInView>{
                                           Sat(C::Gps, 7, 30, 100, -1, false),
                                           Sat(C::Gps, 8, 40, 200, 38, false),
                                       }));
    // The new cycle replaces the list and is not merged into it. Satellite 7 is no longer named
    // and so disappears, while 8 takes its new values.
    FeedAll(d, Lines({"GPGSV,1,1,01,08,41,201,39"}));
    EXPECT_EQ(SatellitesOf(d.State()),
              (std::vector<SatelliteInView>{Sat(C::Gps, 8, 41, 201, 39, false)}));
}

TEST(NmeaStateTest, ASystemWhoseGsvStopsLapses) {
    CNmeaDecoder d;
    FeedAll(d, Gsv("GP", 1, 1, 1) + Gsv("GL", 1, 1, 65));
    ASSERT_EQ(d.State().satelliteCount, 8);
    // GLONASS is switched off; GPS goes on, one whole cycle a sentence.
    for (int i = 1; i < CNmeaDecoder::kClaimLifetime; ++i) FeedAll(d, Gsv("GP", 1, 1, 1));
    EXPECT_EQ(NumbersOf(d.State()), (std::vector<int>{1, 2, 3, 4, 65, 66, 67, 68}));
    // This sentence is number kClaimLifetime after GLONASS was last heard, and the list is dropped
    // with it. GPS stays, because its own cycles keep renewing it.
    FeedAll(d, Gsv("GP", 1, 1, 1));
    EXPECT_EQ(NumbersOf(d.State()), Range(1, 4));
    // Its slot is free again: GLONASS back on is shown at its next whole cycle.
    FeedAll(d, Gsv("GL", 1, 1, 70));
    EXPECT_EQ(NumbersOf(d.State()), (std::vector<int>{1, 2, 3, 4, 70, 71, 72, 73}));
}

TEST(NmeaStateTest, TheSatellitesTableIsBounded) {
    CNmeaDecoder d;
    // 20 sentences of 4: 80 GPS satellites, of which 64 are kept.
    std::string gps;
    // Sentence i starts at 1 + 4 * (i - 1), so the twentieth carries 77 to 80.
    for (int i = 1; i <= 20; ++i) gps += Gsv("GP", 20, i, 1 + 4 * (i - 1));
    FeedAll(d, gps);
    // The first 64 are kept and 65 to 80 are left out; the cycle still counts as whole.
    EXPECT_EQ(NumbersOf(d.State()), Range(1, kMaxSatellitesPerConstellation));
    // 64 more from each of GLONASS and Galileo: the table stops at 128, in system order.
    std::string more;
    for (int i = 1; i <= 16; ++i) more += Gsv("GL", 16, i, 65 + 4 * (i - 1));
    for (int i = 1; i <= 16; ++i) more += Gsv("GA", 16, i, 301 + 4 * (i - 1));
    // GPS gets no sentence while these 32 are fed and must not lapse in that time. With
    // kClaimLifetime at 32 or less its list would go, Galileo would move up into the table and the
    // last check would fail.
    FeedAll(d, more);
    const ReceiverState& s = d.State();
    // ASSERT, because the next line reads the last slot, which means something only when the table
    // is full.
    ASSERT_EQ(s.satelliteCount, kMaxSatellites);
    // 64 GPS and 64 GLONASS satellites use up the 128 places, so none of Galileo's is shown,
    // although its cycle was whole.
    EXPECT_EQ(s.satellites[kMaxSatellites - 1].system, C::Glonass);
}

// ---- The fix appearing and being lost ---------------------------------------------------------

TEST(NmeaStateTest, TheFixAppearsAndIsLost) {
    // The steps build on one another and cannot be reordered. GGA, RMC and GSA each hold a claim
    // of their own, and the fix is valid while at least one stands: GGA's quality 0 changes
    // nothing as long as RMC still says A, and the fix goes only with RMC's V. The change is
    // reported for the sentence that causes it, so a second claim beside a standing one gives
    // None.
    const struct {
        const char* legend;
        const char* body;
        FixChange change;
        bool valid;
    } steps[] = {
        {"no fix yet", "GPGGA,120000,,,,,0,00,,,,,,,", FixChange::None, false},
        {"RMC V", "GPRMC,120000,V,,,,,,,010124,,,N", FixChange::None, false},
        {"GGA quality 1", "GPGGA,120001,4807.038,N,01131.000,E,1,05,1.1,500.0,M,,M,,",
         FixChange::Acquired, true},
        {"RMC A", "GPRMC,120001,A,4807.038,N,01131.000,E,1.0,90.0,010124,,,A", FixChange::None,
         true},
        {"a proprietary sentence changes nothing", "PGRME,15.0,M,45.0,M,25.0,M", FixChange::None,
         true},
        {"GGA quality 0; RMC still says A", "GPGGA,120002,,,,,0,00,,,,,,,", FixChange::None, true},
        {"RMC V: no sentence claims a fix", "GPRMC,120002,V,,,,,,,010124,,,N", FixChange::Lost,
         false},
        {"GSA mode 3 alone", "GPGSA,A,3,01,02,03,04,,,,,,,,,2.0,1.0,1.7", FixChange::Acquired,
         true},
        {"GSA mode 1", "GPGSA,A,1,,,,,,,,,,,,,,,", FixChange::Lost, false},
    };
    // One decoder for the whole sequence, outside the loop, since the claims must carry from step
    // to step.
    CNmeaDecoder d;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.legend);
        FeedResult r = d.Feed(SentenceOf(step.body));
        // Not compared with Decoded, because the proprietary sentence among the steps is expected
        // as Ignored.
        EXPECT_NE(r.use, SentenceUse::Rejected);
        EXPECT_EQ(r.fix, step.change);
        const ReceiverState& s = d.State();
        EXPECT_EQ(s.fixValid, step.valid);
        // A position is shown only with a fix.
        if (!s.fixValid) {
            EXPECT_FALSE(s.latitude || s.longitude || s.altitude || s.speed || s.course);
        }
    }
}

// A front end shows the sky once per whole GSV cycle: Feed says which sentence ended one.
TEST(NmeaStateTest, FeedTellsTheSentenceThatEndsAWholeGsvCycle) {
    // The last step repeats the second word for word with the opposite result. The first time it
    // completes a cycle that was begun; the second time that cycle is over, and sentence 2 of 2 on
    // its own ends nothing. A cycle of one sentence starts and ends in the same Feed.
    const struct {
        const char* body;
        bool ends;
    } steps[] = {
        {"GPGSV,2,1,05,05,45,120,40,13,30,200,38,15,60,300,42,20,10,050,30", false},
        {"GPGSV,2,2,05,29,05,010,", true},
        {"GLGSV,1,1,01,65,50,100,36", true},
        {"GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", false},
        {"GPGSV,2,2,05,29,05,010,", false},  // a cycle's end without its start
    };
    // Shared by the steps, because whether a sentence ends a cycle depends on those before it.
    CNmeaDecoder d;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.body);
        EXPECT_EQ(d.Feed(SentenceOf(step.body)).skyCycle, step.ends);
    }
}

TEST(NmeaStateTest, AClaimLapsesWhenItsSentenceStops) {
    CNmeaDecoder d;
    EXPECT_EQ(d.Feed(SentenceOf("GPRMC,120001,A,4807.038,N,01131.000,E,1.0,90.0,010124,,,A")).fix,
              FixChange::Acquired);
    // RMC's output is switched off; GGA goes on without a fix.
    const std::string noFix = SentenceOf("GPGGA,120002,,,,,0,00,,,,,,,");
    // GGA speaks for itself only: its quality 0 does not withdraw RMC's claim, which holds for
    // kClaimLifetime - 1 further sentences.
    for (int i = 1; i < CNmeaDecoder::kClaimLifetime; ++i) {
        ASSERT_EQ(d.Feed(noFix).fix, FixChange::None) << "sentence " << i << " after RMC";
    }
    // The claim runs out with this sentence, though RMC never said V. The loss is reported in the
    // same way as one the receiver announces.
    EXPECT_EQ(d.Feed(noFix).fix, FixChange::Lost);
    EXPECT_FALSE(d.State().latitude);
}

TEST(NmeaStateTest, LosingTheFixTakesPositionAndMotionAway) {
    CNmeaDecoder d;
    // S and W are expected as negative degrees and the altitude keeps its sign, so this also
    // covers the southern and western half of the coordinates.
    FeedAll(d, Lines({"GNRMC,120001,A,4807.038,S,01131.000,W,10.0,270.0,010124,,,A",
                      "GNGGA,120001,4807.038,S,01131.000,W,2,05,1.1,-12.5,M,,M,,"}));
    const ReceiverState& fixed = d.State();
    ASSERT_TRUE(fixed.latitude && fixed.longitude && fixed.altitude && fixed.speed);
    EXPECT_NEAR(*fixed.latitude, -(48 + 7.038 / 60), 1e-9);
    EXPECT_NEAR(*fixed.longitude, -(11 + 31.0 / 60), 1e-9);
    EXPECT_NEAR(*fixed.altitude, -12.5, 1e-9);
    // Both sentences have to give up the fix, since both had claimed it; with only one of them the
    // position would stay.
    FeedAll(d, Lines({"GNRMC,120002,V,,,,,,,010124,,,N", "GNGGA,120002,,,,,0,00,,,,,,,"}));
    const ReceiverState& lost = d.State();
    EXPECT_FALSE(lost.fixValid);
    EXPECT_FALSE(lost.latitude || lost.longitude || lost.altitude || lost.speed || lost.course);
    // Time does not depend on a fix: the sentences that end it still bring 12:00:02. The ASSERT
    // guards the dereference that follows.
    ASSERT_TRUE(lost.time);
    EXPECT_EQ(*lost.time, (TimeOfDay{12, 0, 2, 0}));
}

// ---- Impossible values ------------------------------------------------------------------------

TEST(NmeaStateTest, OutOfRangeFieldsAreDropped) {
    CNmeaDecoder d;
    // A bad field costs only itself, not the sentence. The altitude of 545.4 is dropped for its
    // unit F, the course because 360.0 is past the end of its range, and the HDOP of 100.0
    // although the cold start case keeps 99.99. Latitude 9100.000 means 91 degrees; longitude
    // 01160.000 means 11 degrees and 60 minutes, one more than minutes can be.
    FeedAll(d, Lines({
                   // latitude 91 degrees, longitude minutes 60, time 25 h
                   "GPGGA,250000,9100.000,N,01160.000,E,1,400,0.0,545.4,F,,M,,",
                   // minute 60, hemisphere X, longitude 181 degrees, speed negative,
                   // course 360, date 32 January
                   "GPRMC,126000,A,4807.038,X,18100.000,E,-1.0,360.0,320124,,,A",
                   "GPGSA,A,4,,,,,,,,,,,,,100.0,-1.0,abc",
                   // elevation 91, azimuth 360, SNR 100, then satellite number 0 and 1000
                   "GPGSV,2,1,06,05,91,100,30,06,45,360,30,07,45,100,100,00,45,100,30",
                   "GPGSV,2,2,06,1000,45,100,30,08,-5,100,30",
               }));
    const ReceiverState& s = d.State();
    EXPECT_TRUE(s.fixValid);  // GGA's quality 1 holds; its impossible fields are dropped
    EXPECT_FALSE(s.latitude || s.longitude || s.altitude || s.speed || s.course);
    EXPECT_FALSE(s.time || s.date || s.fixMode || s.satellitesUsed);
    EXPECT_FALSE(s.hdop || s.pdop || s.vdop);
    // A satellite stays with just its impossible value missing, as number 5 does without its
    // elevation of 91. If the number itself is impossible, 0 or 1000, the whole satellite is left
    // out, which leaves four of the six sent.
    EXPECT_EQ(SatellitesOf(s), (std::vector<SatelliteInView>{
                                   Sat(C::Gps, 5, -1, 100, 30, false),
                                   Sat(C::Gps, 6, 45, -1, 30, false),
                                   Sat(C::Gps, 7, 45, 100, -1, false),
                                   Sat(C::Gps, 8, -1, 100, 30, false),
                               }));
}

TEST(NmeaStateTest, DecodingAllocatesNothing) {
    // The lines are built before counting starts, because the strings and this vector allocate
    // themselves.
    std::vector<std::string> lines;
    for (int i = 1; i <= 4; ++i) lines.push_back(Gsv("GP", 4, i, 1 + 4 * (i - 1)));
    for (const char* body : {
             "GNRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,A,V",
             "GNGGA,083559.00,4717.11437,N,00833.91522,E,1,12,0.71,499.6,M,48.0,M,,",
             "GNGSA,A,3,05,13,15,20,,,,,,,,,1.20,0.71,0.97,1",
             "GLGSV,1,1,03,65,50,100,36,71,20,250,31,72,05,330,,1",
             "GNVTG,77.52,T,,M,0.004,N,0.007,K,A",
             "GNZDA,083559.00,09,12,2002,00,00",
             "PUBX,00,083559.00",
         }) {
        lines.push_back(SentenceOf(body));
    }
    // A damaged line, like the proprietary one above, takes another way through Feed, which must
    // not allocate either.
    lines.push_back("$GPGSV,garbage*00");
    // Created before the counter is read, so that its own allocation is not counted.
    auto decoder = std::make_unique<CNmeaDecoder>();
    const long before = g_allocations;
    // Nothing but Feed and State may stand between the two readings of the counter: a trace or a
    // string built here would be counted too.
    for (const std::string& line : lines) decoder->Feed(line);
    const int count = decoder->State().satelliteCount;
    EXPECT_EQ(g_allocations - before, 0);
    // Shows that the lines were really decoded and not refused, in which case no allocation would
    // prove nothing: four GPS sentences give 16 satellites and the GLONASS one adds 3.
    EXPECT_EQ(count, 19);
}

TEST(NmeaStateTest, ResetForgetsEverything) {
    CNmeaDecoder d;
    FeedAll(d, Lines({"GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
                      "GPGSV,1,1,01,05,10,100,20"}));
    // Makes sure there is something to forget; otherwise the checks after Reset would pass on an
    // empty decoder.
    ASSERT_TRUE(d.State().fixValid);
    d.Reset();
    ExpectState(d.State(), Want{});
    // The earlier fix must be forgotten as well: if its claim had outlived Reset, a sentence
    // without a fix could still be answered with Lost.
    EXPECT_EQ(d.Feed(SentenceOf("GPRMC,120000,V,,,,,,,010124,,,N")).fix, FixChange::None);
}

}  // namespace
}  // namespace wren
