// Fuzz target: the exchanges' reply matching. The first byte chooses the exchange (the three ACK
// waits, WaitReply for "OK" or "END"), the second how many bytes each device read hands over;
// the rest is what the receiver answers. The verdict must be the one the plain rules give, and
// the command must have gone out once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/memory_device.h"
#include "fuzz/reference.h"
#include "serial/serial_port.h"

namespace {

// The first record with an ACK or NACK verdict decides; silence until the line goes is a
// time-out.
int ExpectedAck(const std::vector<uint8_t>& stream) {
    for (const wren::fuzz::Record& r : wren::fuzz::SplitRecords(stream, wren::kRecordSize)) {
        if (int v = wren::fuzz::AckVerdict(r)) return v;
    }
    return wren::Timeout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren;
    if (size < 2) return 0;
    const int op = data[0] % 5;
    const size_t piece = data[1] == 0 ? SIZE_MAX : data[1];
    const std::vector<uint8_t> stream(data + 2, data + size);

    static CSerialPort port;
    std::vector<uint8_t> written;
    port.OpenOn(std::make_unique<fuzz::MemoryDevice>(stream.data(), stream.size(), piece, &written),
                1, 115200);
    const uint8_t probe[] = {0xA0, 0xA1, 0x00, 0x02, 0x02, 0x01, 0x03, 0x0D, 0x0A};
    const std::vector<uint8_t> sent(probe, probe + sizeof probe);
    switch (op) {
        case 0:
            if (port.SendCommand(probe, sizeof probe) != ExpectedAck(stream)) __builtin_trap();
            break;
        case 1:
            if (port.SendCommandOnce(probe, sizeof probe) != ExpectedAck(stream)) __builtin_trap();
            break;
        case 2:
            if (port.SendCommandQuick(probe, sizeof probe) != (ExpectedAck(stream) == Ack)) {
                __builtin_trap();
            }
            break;
        default: {
            const char* expected = op == 3 ? "OK" : "END";
            if (port.SendAndWaitReply(probe, sizeof probe, expected) !=
                fuzz::ReplyVerdict(stream, expected)) {
                __builtin_trap();
            }
        }
    }
    if (written != sent) __builtin_trap();
    port.Close();
    return 0;
}
