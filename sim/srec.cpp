#include "sim/srec.h"

#include <cstdio>

namespace wren::sim {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Address bytes by record type, 0 for a type the loader does not know.
int AddressBytes(char type) {
    switch (type) {
        case '0': case '1': case '5': case '9': return 2;
        case '2': case '8': return 3;
        case '3': case '7': return 4;
        default: return 0;
    }
}

SrecKind KindOf(char type) {
    switch (type) {
        case '0': return SrecKind::Header;
        case '5': return SrecKind::Count;
        case '7': case '8': case '9': return SrecKind::End;
        default: return SrecKind::Data;
    }
}

constexpr size_t kLongestBinSize = 128;

}  // namespace

SrecKind CheckSrecord(std::string_view r) {
    if (r.size() < 4 || r[0] != 'S') return SrecKind::Bad;
    int addressBytes = AddressBytes(r[1]);
    if (addressBytes == 0 || r.size() % 2 != 0) return SrecKind::Bad;
    std::string_view hex = r.substr(2);
    unsigned sum = 0;
    int count = -1;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]);
        int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return SrecKind::Bad;
        int byte = hi * 16 + lo;
        if (count < 0) count = byte;
        if (i + 2 < hex.size()) sum += static_cast<unsigned>(byte);
        else if (static_cast<unsigned>(byte) != (~sum & 0xFFu)) return SrecKind::Bad;
    }
    auto bytesAfterCount = static_cast<int>(hex.size() / 2) - 1;
    if (count != bytesAfterCount || count < addressBytes + 1) return SrecKind::Bad;
    return KindOf(r[1]);
}

std::string FormatBinSize(const BinSize& b) {
    char text[kLongestBinSize];
    std::snprintf(text, sizeof text, "BINSIZE = %lld Checksum = %lld Loopnumber = %lld ", b.size,
                  b.checksum, b.loops);
    return text;
}

bool ParseBinSize(std::string_view text, BinSize* out) {
    if (text.size() >= kLongestBinSize) return false;
    std::string s(text);
    BinSize b;
    if (std::sscanf(s.c_str(), "BINSIZE = %lld Checksum = %lld Loopnumber = %lld", &b.size,
                    &b.checksum, &b.loops) != 3) {
        return false;
    }
    // The host prints it with %d; anything else is not the line it sends.
    if (FormatBinSize(b) != s) return false;
    *out = b;
    return true;
}

}  // namespace wren::sim
