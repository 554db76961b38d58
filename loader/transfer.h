#pragma once
// Pieces shared by the loader's block transfers (pre-loader and firmware image).
#include <cstddef>
#include <cstdint>

namespace wren {

inline constexpr int kBlockSize = 8192;        // one block of the loader's block transfer
inline constexpr int kSrecSettleMs = 2000;     // the SREC loader starts up after its last line
inline constexpr int kFirmwareSettleMs = 500;  // pause before reporting a successful image
inline constexpr int kFastLinePauseMs = 2;     // per S-record line at 230400 baud and above
inline constexpr int kFastLineBaud = 230400;
inline constexpr int kPreLoaderAttempts = 3;
// How often one pre-loader block is written again after its "OK" did not come before the
// attempt counts as failed. Each re-write may wait the full reply limit, so keep it small.
inline constexpr int kMaxBlockRewrites = 2;
inline constexpr int kMaxSrecLine = 100;  // longest S-record line, CR LF included

// Sum of the bytes modulo 256, added onto a running sum.
int AddChecksum(int sum, const uint8_t* data, size_t len);

// "BINSIZE = %d Checksum = %d Loopnumber = %d " with its NUL; returns the length including it.
int FormatBinsize(char* out, size_t outSize, long size, int checksum);

// done / total in percent, truncated toward zero, at most 100 (100 for an empty total).
int Percent(long long done, long long total);

// Whether the receiver answers "OK" after a block: after every full block, and after a short
// last block only when its length divides the bytes sent so far.
inline bool AwaitsOk(long long sent, int blockLen) {
    return blockLen > 0 && sent % blockLen == 0;
}

}  // namespace wren
