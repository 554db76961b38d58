// Fuzz target: wren-sim's receiving side, the tests' oracle. The input is what a host sends, fed
// to the receiver's engine in pieces of the size the first byte gives: frames and loader texts in
// normal mode, and once "$LOADER DOWNLOAD" is in, the S-record lines, BINSIZE lines and blocks.
// Every frame it answered must stand in the input whole, with a good checksum, in the order
// answered.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/engine.h"

namespace {

// A0 A1, length, the payload, its XOR, CR LF: in the input at `from` or after it. The engine
// reads the input in order and takes each frame's bytes off once, so the frames it answered
// stand in the input one after the other; each is looked for after the start of the one before.
bool FramedIn(const std::vector<uint8_t>& in, const std::vector<uint8_t>& payload, size_t* from) {
    if (payload.empty()) return false;
    std::vector<uint8_t> frame = {0xA0, 0xA1, static_cast<uint8_t>(payload.size() >> 8),
                                  static_cast<uint8_t>(payload.size())};
    uint8_t x = 0;
    for (uint8_t b : payload) x ^= b;
    frame.insert(frame.end(), payload.begin(), payload.end());
    frame.insert(frame.end(), {x, 0x0D, 0x0A});
    const auto at = std::search(in.begin() + static_cast<std::ptrdiff_t>(*from), in.end(),
                                frame.begin(), frame.end());
    if (at == in.end()) return false;
    *from = static_cast<size_t>(at - in.begin()) + 1;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren::sim;
    if (size < 1) return 0;
    const size_t piece = data[0] == 0 ? size : data[0];
    const std::vector<uint8_t> in(data + 1, data + size);

    static const Options options = [] {
        Options o;
        o.com = 1;
        o.pace = false;
        o.nmea = false;
        return o;
    }();
    Recorder recorder;
    size_t sent = 0;
    Engine engine(
        options, recorder, [&sent](const uint8_t*, size_t n) { sent += n; }, [] {});
    const auto now = Clock::now();
    for (size_t at = 0; at < in.size(); at += piece) {
        engine.Receive(in.data() + at, std::min(piece, in.size() - at), now);
        engine.Tick(now);
    }
    size_t from = 0;
    for (const ReceivedFrame& f : recorder.Snapshot().frames) {
        if (f.payload.size() > kMaxPayload || !FramedIn(in, f.payload, &from)) __builtin_trap();
    }
    return 0;
}
