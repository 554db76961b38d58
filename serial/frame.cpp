/*
 * Wraps payloads in frames with an XOR checksum and sorts replies into ACK, NACK or neither.
 */
#include "serial/frame.h"

#include <cstring>

namespace wren {

uint8_t XorOf(const uint8_t* data, int len) {
    uint8_t x = 0;
    for (int i = 0; i < len; ++i) x ^= data[i];
    return x;
}

int BuildMessage(uint8_t* out, const uint8_t* payload, int len) {
    out[0] = kFrameSync0;
    out[1] = kFrameSync1;
    // The length's high byte is fixed at 0, so len must stay within 255.
    out[2] = 0x00;
    out[3] = static_cast<uint8_t>(len & 0xFF);
    std::memcpy(out + 4, payload, static_cast<size_t>(len));
    out[4 + len] = XorOf(payload, len);
    out[5 + len] = kFrameCr;
    out[6 + len] = kFrameLf;
    return len + kFrameOverhead;
}

// p is the index of the reply's last byte, not its length.
int CheckAck(const uint8_t* r, int p) {
    if (p < 5 || r[0] != kFrameSync0 || r[1] != kFrameSync1 || r[p - 1] != kFrameCr ||
        r[p] != kFrameLf)
        return 0;
    if (r[4] == kAckId) return r[5] == 0 ? 0 : 1;
    if (r[4] == kNackId) return 2;
    return 0;
}

}  // namespace wren
