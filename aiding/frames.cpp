/*
 * Lays out the payloads of the aiding messages and the text header of the ephemeris upload. Both
 * time messages put their ID bytes first and let PutDate write the seven date bytes behind them.
 * The caller supplies buffers of the fixed sizes, and field values are not checked.
 */
#include "aiding/frames.h"

#include <cstdio>
#include <cstring>

namespace wren {

namespace {

// Constants the PC time message always carries, high byte first: 2500, 12100, 100.
constexpr uint8_t kPcTimeTail[] = {0x09, 0xC4, 0x2F, 0x44, 0x00, 0x64};

// year (high byte first), month, day, hour, minute, second: 7 bytes.
void PutDate(const UtcTime& utc, uint8_t* out) {
    // 2024 is 0x07E8 and goes out as 07, E8.
    out[0] = static_cast<uint8_t>(utc.year >> 8);
    out[1] = static_cast<uint8_t>(utc.year);
    out[2] = static_cast<uint8_t>(utc.month);
    out[3] = static_cast<uint8_t>(utc.day);
    out[4] = static_cast<uint8_t>(utc.hour);
    out[5] = static_cast<uint8_t>(utc.minute);
    out[6] = static_cast<uint8_t>(utc.second);
}

}  // namespace

void BuildStatusQuery(const UtcTime& utc, uint8_t out[kStatusQueryBytes]) {
    out[0] = kStatusQueryId;
    PutDate(utc, out + 1);
}

void BuildPcTimeMessage(const UtcTime& utc, uint8_t out[kPcTimeBytes]) {
    out[0] = kPcTimeId;
    out[1] = kPcTimeSubId;
    PutDate(utc, out + 2);
    // Two ID bytes and seven date bytes come first, so the six-byte tail starts at 9 and ends the
    // 15.
    std::memcpy(out + 9, kPcTimeTail, sizeof kPcTimeTail);
}

void BuildEphemerisRecordMessage(const uint8_t* data, uint16_t satellite,
                                 uint8_t out[kEphemerisRecordMessageBytes]) {
    out[0] = kEphemerisRecordId;
    out[1] = static_cast<uint8_t>(satellite >> 8);
    out[2] = static_cast<uint8_t>(satellite);
    if (data) {
        // A non-null data must have 84 readable bytes.
        std::memcpy(out + 3, data, kEphemerisRecordMessageBytes - 3);
    } else {
        std::memset(out + 3, 0, kEphemerisRecordMessageBytes - 3);
    }
}

int FormatEphemerisHeader(char* out, size_t outSize, long size, int checksum, int checksumb) {
    // snprintf leaves the NUL out of its count, hence the + 1; a result above outSize means the
    // text was cut.
    return std::snprintf(out, outSize, "BINSIZE = %ld Checksum = %d Checksumb = %d ", size,
                         checksum, checksumb) +
           1;
}

}  // namespace wren
