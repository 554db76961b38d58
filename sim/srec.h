#pragma once
// S-record checks and the loader's BINSIZE line.
#include <string>
#include <string_view>

namespace wren::sim {

enum class SrecKind { Bad, Header, Data, Count, End };

// Checks one record without its line ending: "S" and a known type (0, 1, 2, 3, 5, 7, 8, 9), hex
// digits only, a byte count that matches, room for the address, and the checksum (the ones'
// complement of the low byte of the sum of count, address and data bytes).
SrecKind CheckSrecord(std::string_view record);

struct BinSize {
    long long size = 0;
    long long checksum = 0;
    long long loops = 0;
};

// "BINSIZE = %d Checksum = %d Loopnumber = %d " exactly, trailing space included.
bool ParseBinSize(std::string_view text, BinSize* out);
std::string FormatBinSize(const BinSize& b);

}  // namespace wren::sim
