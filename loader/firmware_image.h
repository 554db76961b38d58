#pragma once
// The firmware image file as the transfer needs it: a readable regular file of 1 to 2^31-1 bytes
// (the receiver takes the size as a 32-bit signed count). One check serves the firmware task,
// which sends nothing unless it passes, wren-cli, which says why it did not, and the transfer
// itself, which reads the descriptor the check opened.
//
// Threads: no shared state; any thread.
#include "files/local_file.h"

namespace wren {

// The firmware image, read from the current directory like FTP.ini.
inline constexpr const char* kFirmwareImageName = "prom.bin";
inline constexpr long long kMaxImageSize = 0x7FFFFFFF;

using ImageCheck = FileCheck;
using FirmwareImage = LocalFile;

inline FirmwareImage OpenFirmwareImage(const char* path) {
    return OpenLocalFile(path, kMaxImageSize);
}

}  // namespace wren
