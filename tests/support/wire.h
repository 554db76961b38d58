#pragma once
// What the tests put on the wire: frames as the host builds them, loader texts, NMEA sentences.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "serial/frame.h"

namespace wren::test {

using Bytes = std::vector<uint8_t>;

// A0 A1, length, payload, XOR, CR LF.
inline Bytes FrameOf(const Bytes& payload) {
    Bytes frame(payload.size() + kFrameOverhead);
    BuildMessage(frame.data(), payload.data(), static_cast<int>(payload.size()));
    return frame;
}

// A loader text as it goes on the wire: the characters and a NUL.
inline Bytes TextOf(std::string_view text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return b;
}

// "$" + body + "*" + checksum + CR.
inline std::string SentenceOf(std::string_view body) {
    unsigned x = 0;
    for (char c : body) x ^= static_cast<unsigned char>(c);
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", x);
    return "$" + std::string(body) + "*" + sum + "\r";
}

}  // namespace wren::test
