#pragma once
// The firmware image file as the transfer needs it: a readable regular file of 1 to 2^31-1 bytes
// (the receiver takes the size as a 32-bit signed count). One check serves the firmware task,
// which sends nothing unless it passes, wren-cli, which says why it did not, and the transfer
// itself, which reads the descriptor the check opened.
//
// Threads: no shared state; any thread.
#include <cstdint>

#include "serial/unique_fd.h"

namespace wren {

inline constexpr long long kMaxImageSize = 0x7FFFFFFF;

enum class ImageCheck {
    Usable,
    Missing,     // no such file
    Unreadable,  // it exists but cannot be opened or read (error says why)
    NotRegular,  // a directory, device, FIFO or socket
    Empty,
    TooLarge,  // over kMaxImageSize
};

struct FirmwareImage {
    ImageCheck check = ImageCheck::Missing;
    int error = 0;       // errno for Missing and Unreadable
    long long size = 0;  // for a regular file
    UniqueFd fd;         // open for reading, at offset 0, when Usable or Empty
};

// Opens path without blocking (a FIFO or a device must not hold the caller) and judges what was
// opened, not what the name pointed to a moment earlier.
FirmwareImage OpenFirmwareImage(const char* path);

}  // namespace wren
