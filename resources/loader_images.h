#pragma once
// The receiver-side loader code, embedded at build time from resources/loader/ (or from the
// files named by the CMake options WREN_SREC_LOADER and WREN_PRELOADER).
#include <cstddef>
#include <cstdint>

namespace wren {

struct EmbeddedImage {
    const uint8_t* data;
    size_t size;
};

// The S-record loader for 115200 baud: text lines, each ending in CR LF.
EmbeddedImage SrecLoaderImage();
// The binary pre-loader, sent with the block transfer.
EmbeddedImage PreLoaderImage();

}  // namespace wren
