/*
 * Answers the requests for satellite data and stored points. Each handler checks the payload
 * length first, then returns an ACK, with reply frames where the command has them, or a NACK; both
 * echo the first payload byte, so a payload must not be empty. StorePoint and ReportPoint share
 * the points in Memory, and DecodePoint reads the same layout. The satellites come from a fixed
 * formula and do not depend on Memory.
 */
#include "sim/stored_data.h"

#include <bit>
#include <cstring>

namespace wren::sim {

namespace {

constexpr uint8_t kPointReplyId = 0xD2;
constexpr uint8_t kQuery64ReplyId = 0xD3;
constexpr uint8_t kQuery65ReplyId = 0xD4;

// 0x60 and 0xD2: ID, index, latitude (16-bit whole degrees, 32-bit float minutes), longitude
// the same way, two 12-byte texts, one further byte.
constexpr size_t kPointBytes = 39;
constexpr size_t kLatitudeAt = 2;
constexpr size_t kLongitudeAt = 8;
constexpr size_t kText1At = 14;
constexpr size_t kText2At = 26;
constexpr size_t kTextBytes = 12;
constexpr size_t kExtraAt = 38;
constexpr size_t kOneByteCommand = 2;  // ID and one byte
constexpr double kMinutesPerDegree = 60.0;

// The 0x30 frames: ID, satellite number (16 bits), three groups of a leading byte and nine
// 3-byte words.
constexpr size_t kSatellitePayload = 87;

// Both parts are big-endian, and the minutes are added with their own sign. The bytes 00 30 41 F0
// 00 00 are 48 degrees and 30.0 minutes, which gives 48.5.
double Coordinate(const uint8_t* p) {
    auto whole = static_cast<int16_t>(p[0] << 8 | p[1]);
    uint32_t bits = uint32_t{p[2]} << 24 | uint32_t{p[3]} << 16 | uint32_t{p[4]} << 8 | p[5];
    return whole + static_cast<double>(std::bit_cast<float>(bits)) / kMinutesPerDegree;
}

std::string Text(const uint8_t* p) {
    // A text that fills its 12 bytes has no terminator, so the length is tested before the byte is
    // read.
    size_t n = 0;
    while (n < kTextBytes && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Bytes of every 24-bit word stay below 0x80, so no frame header or loader text can appear
// inside a frame.
uint32_t WordOf(int sat, int group, int word) {
    // Satellite 0, group 2, word 8 sums to 0x52A64B, and the mask makes it 0x52264B.
    uint32_t v = static_cast<uint32_t>(sat * 0x0B0703 + group * 0x1D2F11 + word * 0x030905 + 1);
    return v & 0x7F7F7F;
}

std::vector<Satellite> MakeSatellites() {
    // 300 is 0x012C, so one satellite needs the high byte of the 16-bit number as well.
    const uint16_t numbers[] = {5, 17, 300};
    std::vector<Satellite> sats;
    for (int s = 0; s < static_cast<int>(std::size(numbers)); ++s) {
        Satellite sat;
        sat.number = numbers[s];
        for (int g = 0; g < kSatelliteGroups; ++g) {
            sat.lead[g] = static_cast<uint8_t>(0x40 + s * 3 + g);
            for (int w = 0; w < kGroupWords; ++w) sat.words[g][w] = WordOf(s, g, w);
        }
        sats.push_back(sat);
    }
    return sats;
}

std::vector<uint8_t> SatelliteFrame(const Satellite& sat) {
    std::vector<uint8_t> p = {kSatelliteDataId, static_cast<uint8_t>(sat.number >> 8),
                              static_cast<uint8_t>(sat.number)};
    for (int g = 0; g < kSatelliteGroups; ++g) {
        p.push_back(sat.lead[g]);
        for (uint32_t w : sat.words[g]) {
            p.push_back(static_cast<uint8_t>(w >> 16));
            p.push_back(static_cast<uint8_t>(w >> 8));
            p.push_back(static_cast<uint8_t>(w));
        }
    }
    return FrameOf(p);
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
const std::vector<Satellite>& Satellites() {
    static const std::vector<Satellite> sats = MakeSatellites();
    return sats;
}

StoredPoint DecodePoint(const std::vector<uint8_t>& p) {
    StoredPoint point;
    // A payload that is too short gives a default point instead of a read past its end.
    if (p.size() < kPointBytes) return point;
    point.latitude = Coordinate(p.data() + kLatitudeAt);
    point.longitude = Coordinate(p.data() + kLongitudeAt);
    point.text1 = Text(p.data() + kText1At);
    point.text2 = Text(p.data() + kText2At);
    point.extra = p[kExtraAt];
    return point;
}

std::map<int, StoredPoint> StoredPoints(const Memory& memory) {
    std::map<int, StoredPoint> out;
    for (const auto& [index, payload] : memory.points) out[index] = DecodePoint(payload);
    return out;
}

Answer SatelliteData(const std::vector<uint8_t>& p, Memory&) {
    if (p.size() != kOneByteCommand) return NackOf(p[0]);
    Answer a = AckOf(p[0]);
    for (const Satellite& sat : Satellites()) a.replies.push_back(SatelliteFrame(sat));
    static_assert(kSatellitePayload == 3 + kSatelliteGroups * (1 + 3 * kGroupWords));
    return a;
}

Answer StorePoint(const std::vector<uint8_t>& p, Memory& memory) {
    if (p.size() != kPointBytes) return NackOf(p[0]);
    // The whole payload is kept, ID and index included, so it can serve as a reply later. A second
    // point with the same index replaces the first.
    memory.points[p[1]] = p;
    return AckOf(p[0]);
}

Answer TakeOneByte(const std::vector<uint8_t>& p, Memory&) {
    return p.size() == kOneByteCommand ? AckOf(p[0]) : NackOf(p[0]);
}

// A point never stored reads as an erased one: its index and zeros.
Answer ReportPoint(const std::vector<uint8_t>& p, Memory& memory) {
    if (p.size() != kOneByteCommand) return NackOf(p[0]);
    std::vector<uint8_t> reply(kPointBytes, 0);
    auto it = memory.points.find(p[1]);
    if (it != memory.points.end()) reply = it->second;
    // Set after the copy, because a stored payload still begins with the ID of the command that
    // stored it.
    reply[0] = kPointReplyId;
    reply[1] = p[1];
    Answer a = AckOf(p[0]);
    a.replies.push_back(FrameOf(reply));
    return a;
}

Answer AnswerQuery(const std::vector<uint8_t>& p, Memory&) {
    if (p.size() != 1) return NackOf(p[0]);
    // The caller must route only 0x64 and 0x65 here: whatever is not 0x64 gets the answer to 0x65.
    const bool is64 = p[0] == kQuery64Command;
    Answer a = AckOf(p[0]);
    a.replies.push_back(FrameOf(
        {is64 ? kQuery64ReplyId : kQuery65ReplyId, is64 ? kQuery64Answer : kQuery65Answer}));
    return a;
}

}  // namespace wren::sim
