/*
 * Judges single S-records and turns the loader's size line into numbers and back. CheckSrecord
 * finds the type in a constant table, which gives the address length and the kind to return, and
 * sums the hex pairs in one pass. ParseBinSize leans on FormatBinSize to accept a line, so a
 * change to the wording must reach both.
 */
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

struct RecordType {
    char type;
    int addressBytes;
    SrecKind kind;
};
constexpr RecordType kTypes[] = {
    {'0', 2, SrecKind::Header}, {'1', 2, SrecKind::Data},  {'2', 3, SrecKind::Data},
    {'3', 4, SrecKind::Data},   {'5', 2, SrecKind::Count}, {'7', 4, SrecKind::End},
    {'8', 3, SrecKind::End},    {'9', 2, SrecKind::End},
};

const RecordType* TypeOf(char type) {
    for (const auto& t : kTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

constexpr size_t kLongestBinSize = 128;

}  // namespace

SrecKind CheckSrecord(std::string_view r) {
    if (r.size() < 4 || r[0] != 'S') return SrecKind::Bad;
    const RecordType* type = TypeOf(r[1]);
    if (type == nullptr || r.size() % 2 != 0) return SrecKind::Bad;
    std::string_view hex = r.substr(2);
    unsigned sum = 0;
    int count = -1;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexValue(hex[i]);
        int lo = HexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return SrecKind::Bad;
        int byte = hi * 16 + lo;
        if (count < 0) count = byte;
        bool isChecksum = i + 2 == hex.size();
        if (!isChecksum) {
            sum += static_cast<unsigned>(byte);
        } else if (static_cast<unsigned>(byte) != (~sum & 0xFFu)) {
            return SrecKind::Bad;
        }
    }
    auto bytesAfterCount = static_cast<int>(hex.size() / 2) - 1;
    // The count byte covers what follows it, checksum included. "S9030000FC" has four pairs: the
    // count 3 matches the three after it and just holds two address bytes and the checksum 0xFC,
    // the complement of 3.
    if (count != bytesAfterCount || count < type->addressBytes + 1) return SrecKind::Bad;
    return type->kind;
}

std::string FormatBinSize(const BinSize& b) {
    // Three numbers of 20 characters and the fixed text come to 97, so nothing is cut.
    char text[kLongestBinSize];
    std::snprintf(text, sizeof text, "BINSIZE = %lld Checksum = %lld Loopnumber = %lld ", b.size,
                  b.checksum, b.loops);
    return text;
}

bool ParseBinSize(std::string_view text, BinSize* out) {
    if (text.size() >= kLongestBinSize) return false;
    std::string s(text);
    BinSize b;
    // sscanf alone would also take "BINSIZE = 007" or doubled blanks, and would ignore trailing
    // text.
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
