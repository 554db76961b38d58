#pragma once
// What the receiver keeps outside its firmware and reports on request: the satellite data that
// command 0x30 reads, and the return points of commands 0x60-0x65 (indexed positions with two
// texts). wren-sim decodes and encodes them with its own code, so that a test can hold the
// host's reading against what the receiver really sent or stored.
#include <cstdint>
#include <map>
#include <vector>

#include "sim/commands.h"
#include "sim/simulator.h"

namespace wren::sim {

inline constexpr uint8_t kSatelliteDataCommand = 0x30;
inline constexpr uint8_t kStorePointCommand = 0x60;
inline constexpr uint8_t kCommand61 = 0x61;
inline constexpr uint8_t kCommand62 = 0x62;
inline constexpr uint8_t kReportPointCommand = 0x63;
inline constexpr uint8_t kQuery64Command = 0x64;
inline constexpr uint8_t kQuery65Command = 0x65;

// The message ID of the 0x30 frames; the host does not look at it.
inline constexpr uint8_t kSatelliteDataId = 0xB0;
// The byte that follows the ID in the replies to 0x64 (0xD3) and 0x65 (0xD4).
inline constexpr uint8_t kQuery64Answer = 0x17;
inline constexpr uint8_t kQuery65Answer = 0x2A;

inline constexpr int kSatelliteGroups = 3;
inline constexpr int kGroupWords = 9;

struct Satellite {
    uint16_t number = 0;
    uint8_t lead[kSatelliteGroups] = {};                 // each group's leading byte
    uint32_t words[kSatelliteGroups][kGroupWords] = {};  // 24-bit values
};

// The satellites that 0x30 reports, one 94-byte frame each, in this order.
const std::vector<Satellite>& Satellites();

// The point that a 0x60 payload (or a 0xD2 reply) carries.
StoredPoint DecodePoint(const std::vector<uint8_t>& payload);
// Every point in memory, decoded.
std::map<int, StoredPoint> StoredPoints(const Memory& memory);

// Handlers for the command table.
Answer SatelliteData(const std::vector<uint8_t>& payload, Memory& memory);
Answer StorePoint(const std::vector<uint8_t>& payload, Memory& memory);
Answer TakeOneByte(const std::vector<uint8_t>& payload, Memory& memory);  // 0x61, 0x62
Answer ReportPoint(const std::vector<uint8_t>& payload, Memory& memory);
Answer AnswerQuery(const std::vector<uint8_t>& payload, Memory& memory);  // 0x64, 0x65

}  // namespace wren::sim
