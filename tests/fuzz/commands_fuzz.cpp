// Fuzz target: the replies of the receiver's further commands. The first byte chooses the
// command (0x30, 0x63, 0x64, 0x65), the second its argument (0x30: the room for satellites; 0x63:
// the index), the third how many bytes each device read hands over; the rest is what the
// receiver answers. The result and what was read must be what the plain rules give.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/memory_device.h"
#include "fuzz/reference.h"
#include "receiver_ops/receiver.h"

namespace {

using wren::fuzz::Record;

constexpr int kPerSatellite = 120;

struct Expected {
    int result = wren::Timeout;
    std::vector<Record> after;  // the records behind the ACK
};

Expected AfterAck(const std::vector<uint8_t>& stream) {
    Expected e;
    std::vector<Record> records = wren::fuzz::SplitRecords(stream, wren::kRecordSize);
    for (size_t i = 0; i < records.size(); ++i) {
        if (int v = wren::fuzz::AckVerdict(records[i])) {
            e.result = v;
            e.after.assign(records.begin() + static_cast<long>(i) + 1, records.end());
            break;
        }
    }
    return e;
}

uint32_t Be24(const uint8_t* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// 0x30: each record of 94 bytes is one satellite (ID, number in 2 bytes, three groups of a
// leading byte and nine 3-byte words from payload byte 3), while there is room for it.
void CheckSatellites(wren::CReceiver& receiver, const std::vector<uint8_t>& stream, int room) {
    std::vector<uint8_t> out(static_cast<size_t>(room) + 1, 0xEE);
    const int got = receiver.ReadSatelliteData(out.data(), room);
    std::vector<uint8_t> want;
    Expected e = AfterAck(stream);
    if (e.result == wren::Ack) {
        for (const Record& r : e.after) {
            if (r.last != 93 || static_cast<int>(want.size()) + kPerSatellite > room) break;
            const uint8_t* group = r.bytes.data() + 4 + 3;
            uint32_t words[30] = {};
            for (int g = 0; g < 3; ++g, group += 28) {
                for (int w = 0; w < 9; ++w) words[g * 10 + 1 + w] = Be24(group + 1 + 3 * w) << 6;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(words);
            want.insert(want.end(), bytes, bytes + sizeof words);
        }
    }
    if (got != static_cast<int>(want.size())) __builtin_trap();
    if (!want.empty() && std::memcmp(out.data(), want.data(), want.size()) != 0) __builtin_trap();
    if (out[static_cast<size_t>(room)] != 0xEE) __builtin_trap();  // nothing past the room
}

// The first frame with a good XOR and the reply's ID (and for 0x63 the index) is the reply.
const Record* Reply(const Expected& e, uint8_t id, int match) {
    for (const Record& r : e.after) {
        std::vector<uint8_t> b = wren::fuzz::InBuffer(r);
        if (b[0] == 0xA0 && wren::fuzz::CheckedId(b) == id && (match < 0 || b[5] == match)) {
            return &r;
        }
    }
    return nullptr;
}

void CheckPoint(wren::CReceiver& receiver, const std::vector<uint8_t>& stream, uint8_t index) {
    wren::ReturnPoint point;
    const int got = receiver.GetReturnPoint(index, &point);
    Expected e = AfterAck(stream);
    int want = e.result;
    const Record* r = want == wren::Ack ? Reply(e, 0xD2, index) : nullptr;
    const std::vector<uint8_t> b = r ? wren::fuzz::InBuffer(*r) : std::vector<uint8_t>(1024);
    if (want == wren::Ack && (!r || b[3] < 39)) want = wren::Timeout;
    if (got != want) __builtin_trap();
    if (got == wren::Ack && (point.index != index || point.extra != b[4 + 38] ||
                             std::memcmp(point.text1, &b[4 + 14], 12) != 0 ||
                             std::memcmp(point.text2, &b[4 + 26], 12) != 0 ||
                             point.text1[12] != 0 || point.text2[12] != 0)) {
        __builtin_trap();
    }
}

void CheckQuery(wren::CReceiver& receiver, const std::vector<uint8_t>& stream, bool is64) {
    uint8_t value = 0;
    const int got = is64 ? receiver.Query64(&value) : receiver.Query65(&value);
    Expected e = AfterAck(stream);
    int want = e.result;
    const Record* r = want == wren::Ack ? Reply(e, is64 ? 0xD3 : 0xD4, -1) : nullptr;
    if (want == wren::Ack && !r) want = wren::Timeout;
    if (got != want || (r && value != wren::fuzz::InBuffer(*r)[5])) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren;
    if (size < 3) return 0;
    const size_t piece = data[2] == 0 ? SIZE_MAX : data[2];
    const std::vector<uint8_t> stream(data + 3, data + size);

    static CSerialPort port;
    static CReceiver receiver;
    receiver.AttachPort(&port);
    port.OpenOn(std::make_unique<fuzz::MemoryDevice>(stream.data(), stream.size(), piece, nullptr),
                1, 115200);
    switch (data[0] % 4) {
        case 0:
            CheckSatellites(receiver, stream, data[1] * 5 % 601);  // 0 to 600: up to 5 satellites
            break;
        case 1:
            CheckPoint(receiver, stream, data[1]);
            break;
        default:
            CheckQuery(receiver, stream, data[0] % 4 == 2);
    }
    port.Close();
    return 0;
}
