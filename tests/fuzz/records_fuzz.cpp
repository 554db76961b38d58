// Fuzz target: the port's record reader. The first byte chooses the buffer size (below 128 the
// reader's 1024, else 2 to 129, where frames and lines are cut), the second how many bytes each
// device read hands over; the rest is what the receiver sends. Every record ReadLine delivers
// must be the one the plain byte-by-byte rules give.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/memory_device.h"
#include "fuzz/reference.h"
#include "serial/serial_port.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren;
    if (size < 2) return 0;
    const int bufferSize = data[0] < 128 ? kRecordSize : 2 + (data[0] - 128);
    const size_t piece = data[1] == 0 ? SIZE_MAX : data[1];
    const std::vector<uint8_t> stream(data + 2, data + size);
    fuzz::RecordRules rules(stream, bufferSize);

    static CSerialPort port;
    port.OpenOn(std::make_unique<fuzz::MemoryDevice>(stream.data(), stream.size(), piece, nullptr),
                1, 9600);
    // A block of exactly the buffer's size, so that a write past it is caught.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[static_cast<size_t>(bufferSize)]);
    fuzz::Record want;
    for (;;) {
        std::memset(buf.get(), 0xEE, static_cast<size_t>(bufferSize));
        const int n = port.ReadLine(buf.get(), bufferSize);
        if (n == 0) break;
        if (!rules.Next(&want)) __builtin_trap();  // a record the rules do not give
        if (n != want.last || std::memcmp(buf.get(), want.bytes.data(), want.bytes.size()) != 0) {
            __builtin_trap();
        }
        if (want.nulAfter && buf[static_cast<size_t>(n) + 1] != 0) __builtin_trap();
    }
    if (rules.Next(&want) || !port.IsGone()) __builtin_trap();  // a record was lost
    port.Close();
    return 0;
}
