// Fuzz target: wren-sim's S-record check and BINSIZE reader, on any text. An S-record it accepts
// must hold what the format requires; a BINSIZE line it reads must print back as itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/srec.h"

namespace {

bool Hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren::sim;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (CheckSrecord(text) != SrecKind::Bad) {
        // "S", a type digit, then whole hex bytes: a count, an address, data and a checksum.
        if (size < 4 || size % 2 != 0 || text[0] != 'S') __builtin_trap();
        for (char c : text.substr(2)) {
            if (!Hex(c)) __builtin_trap();
        }
    }
    BinSize b;
    if (ParseBinSize(text, &b) && FormatBinSize(b) != text) __builtin_trap();
    return 0;
}
