/*
 * Checksum, size line and progress arithmetic shared by the loader stages.
 */
#include "loader/transfer.h"

#include <cstdio>

namespace wren {

int AddChecksum(int sum, const uint8_t* data, size_t len) {
    // Keeps the low byte only: 250 plus 10 gives 4.
    for (size_t i = 0; i < len; ++i) sum = (sum + data[i]) & 0xFF;
    return sum;
}

int FormatBinsize(char* out, size_t outSize, long size, int checksum) {
    int n = std::snprintf(out, outSize, "BINSIZE = %ld Checksum = %d Loopnumber = %d ", size,
                          checksum, 1);
    // Counts the terminating NUL, so it is sent too.
    return n + 1;
}

int Percent(long long done, long long total) {
    if (total <= 0 || done >= total) return 100;
    return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

}  // namespace wren
