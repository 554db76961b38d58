#pragma once
// Why the firmware task sent nothing when prom.bin was the reason, in the words both front ends
// use: wren-cli after its run, the window on its status line.
#include <string>

#include "loader/firmware_image.h"

namespace wren {

// Why prom.bin was refused; empty for a usable image.
std::string ImageProblem(const FirmwareImage& image);

// The window's line for an unusable prom.bin, naming the folder it was looked for in.
std::string PromNotFoundNote(const FirmwareImage& image);

}  // namespace wren
