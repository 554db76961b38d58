#pragma once
// The receiver's aiding messages (payloads; BuildMessage frames them) and the ephemeris upload's
// header line.
#include <cstddef>
#include <cstdint>

#include "receiver/gps_time.h"

namespace wren {

inline constexpr uint8_t kAnnounceEphemerisId = 0x35;  // payload: the ID alone
inline constexpr uint8_t kStatusQueryId = 0x34;
inline constexpr uint8_t kStatusReplyId = 0xB2;
inline constexpr uint8_t kPcTimeId = 0x01;
inline constexpr uint8_t kPcTimeSubId = 0x02;
inline constexpr uint8_t kEphemerisRecordId = 0x31;

inline constexpr int kStatusQueryBytes = 8;
inline constexpr int kPcTimeBytes = 15;
inline constexpr int kEphemerisRecordMessageBytes = 87;

// 34, year (high byte first), month, day, hour, minute, second.
void BuildStatusQuery(const UtcTime& utc, uint8_t out[kStatusQueryBytes]);
// 01 02, year (high byte first), month, day, hour, minute, second, then 09 C4 2F 44 00 64.
void BuildPcTimeMessage(const UtcTime& utc, uint8_t out[kPcTimeBytes]);
// 31, satellite (high byte first), 84 data bytes (zeros for a null data).
void BuildEphemerisRecordMessage(const uint8_t* data, uint16_t satellite,
                                 uint8_t out[kEphemerisRecordMessageBytes]);

// "BINSIZE = %d Checksum = %d Checksumb = %d " with its NUL; returns the length including it.
int FormatEphemerisHeader(char* out, size_t outSize, long size, int checksum, int checksumb);

}  // namespace wren
