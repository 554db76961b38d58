#pragma once
// The receiver's NMEA 0183 sentences: which sentence a line is, whether its checksum holds, and
// the fields of the recommended-minimum fix ($GPRMC) and of the other sentences the receiver sends.
//
// A sentence is its text and a length n that counts every character up to and including the CR:
// "$" at 0, the address ("GPRMC") at 1..5, a comma at 6, the data fields, "*" at n-4, two
// upper-case hexadecimal checksum digits at n-3 and n-2, CR at n-1. The text need not be
// NUL-terminated; nothing at or past n and nothing before 0 is ever read, whatever the input.
//
// Digits are read through HexDigitValue, so a character that is no digit counts as 0, and the
// fixed-width numbers (time, date, satellite numbers) are read at their fixed positions without
// checking the field's width. Empty fields give 0.
//
// Threads: CNmeaParser holds no state; every operation may be called from any thread.
#include <cstdint>

namespace wren {

enum class SentenceType : int {
    Unrecognised = 0,
    Gga = 1,
    Vtg = 2,
    Gll = 3,
    Gsa = 4,
    Gsv = 5,
    Rmc = 6,
    Zda = 7,
    BadChecksum = 8,  // a recognised prefix whose checksum does not hold
};

// Latitude and longitude are the field read as a number, ddmm.mmmm and dddmm.mmmm: degrees x 100
// plus minutes. Characters (status, hemispheres, mode) are as received.
struct RmcRecord {
    int16_t hour = 0;
    int16_t minute = 0;
    float second = 0;
    char status = 0;
    double latitude = 0;
    char latitudeHemisphere = 0;
    double longitude = 0;
    char longitudeHemisphere = 0;
    float speed = 0;   // knots
    float course = 0;  // degrees
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    float magneticVariation = 0;
    char variationDirection = 0;
    char mode = 0;

    bool operator==(const RmcRecord&) const = default;
};

struct GgaRecord {
    int16_t hour = 0;
    int16_t minute = 0;
    float second = 0;
    double latitude = 0;
    char latitudeHemisphere = 0;
    double longitude = 0;
    char longitudeHemisphere = 0;
    char fixQuality = 0;
    int16_t satellitesUsed = 0;
    float hdop = 0;
    float altitude = 0;         // metres
    float geoidSeparation = 0;  // metres
    float differentialAge = 0;  // seconds
    int16_t differentialStation = 0;

    bool operator==(const GgaRecord&) const = default;
};

struct VtgRecord {
    float trueCourse = 0;
    float magneticCourse = 0;
    float speedKnots = 0;
    float speedKmh = 0;
    char mode = 0;

    bool operator==(const VtgRecord&) const = default;
};

struct GllRecord {
    double latitude = 0;
    char latitudeHemisphere = 0;
    double longitude = 0;
    char longitudeHemisphere = 0;
    int16_t hour = 0;
    int16_t minute = 0;
    float second = 0;

    bool operator==(const GllRecord&) const = default;
};

inline constexpr int kGsaSatellites = 12;  // satellite slots of one GSA sentence

struct GsaRecord {
    char selectionMode = 0;
    int16_t fixType = 0;
    int16_t satellites[kGsaSatellites] = {};
    float pdop = 0;
    float hdop = 0;
    float vdop = 0;

    bool operator==(const GsaRecord&) const = default;
};

inline constexpr int kGsvSatellites = 4;  // satellites described by one GSV sentence at most

struct GsvSatellite {
    int16_t number = 0;
    int16_t elevation = 0;  // degrees
    int16_t azimuth = 0;    // degrees
    int16_t snr = 0;        // dB-Hz

    bool operator==(const GsvSatellite&) const = default;
};

// Satellites the sentence does not describe stay 0 (0 is no satellite number).
struct GsvRecord {
    int16_t sentenceCount = 0;
    int16_t sentenceNumber = 0;
    int16_t satellitesInView = 0;
    GsvSatellite satellites[kGsvSatellites] = {};

    bool operator==(const GsvRecord&) const = default;
};

struct ZdaRecord {
    int16_t hour = 0;
    int16_t minute = 0;
    float second = 0;
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;
    int16_t zoneHours = 0;  // may be negative
    int16_t zoneMinutes = 0;

    bool operator==(const ZdaRecord&) const = default;
};

// A parse accepts a sentence only when it has exactly its type's number of commas and its "*" (the
// last field boundary) lies at position 500 or before; it then overwrites every field of the
// record and returns the type's code. Otherwise it returns 0 and leaves the record unchanged. The
// parses neither check the prefix nor the checksum: that is ClassifySentence's job.
class CNmeaParser {
public:
    // Unrecognised when the first 7 characters are none of the known prefixes (so for every line
    // shorter than 7); BadChecksum when they are one but VerifyChecksum fails or the line is too
    // short (under 11) to hold a comma, "*", two digits and CR after the prefix.
    static SentenceType ClassifySentence(const char* text, int len);

    // XOR of positions 1..n-5 against the digits at n-3 and n-2; the "*" is not examined. False
    // for a length under 5, which has no room for "$", "*", two digits and CR.
    static bool VerifyChecksum(const char* text, int len);

    // "0".."9" give 0..9, "A".."F" 10..15, everything else (lower case included) 0.
    static int HexDigitValue(char c);

    // The weight of a field's first digit when its "." stands at position k (1 = first character
    // of the field): 1 gives 0.1, 2 gives 1, 3 gives 10, 4 gives 100, 5 gives 1000, others 0.
    static float DecimalWeight(int k);

    // $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,A*07
    // 12 commas. Returns 6, or 0 when rejected.
    static int ParseRmc(RmcRecord& record, const char* text, int len);

    // $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
    // 14 commas. Altitude and geoid separation may carry a minus sign. Returns 1, or 0.
    static int ParseGga(GgaRecord& record, const char* text, int len);

    // $GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A*25
    // 9 commas (with the mode field). Returns 2, or 0.
    static int ParseVtg(VtgRecord& record, const char* text, int len);

    // $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
    // 7 commas (with status and mode, which are not kept). Returns 3, or 0.
    static int ParseGll(GllRecord& record, const char* text, int len);

    // $GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39
    // 17 commas. Returns 4, or 0.
    static int ParseGsa(GsaRecord& record, const char* text, int len);

    // $GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75
    // 3 commas plus 4 for each satellite described (0 to 4 of them). Returns 5, or 0.
    static int ParseGsv(GsvRecord& record, const char* text, int len);

    // $GPZDA,201530.00,04,07,2002,-05,00*48
    // 6 commas. The zone hours may carry a minus sign. Returns 7, or 0.
    static int ParseZda(ZdaRecord& record, const char* text, int len);
};

}  // namespace wren
