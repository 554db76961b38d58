#pragma once
// The text forms of faults on wren-sim's command line.
#include <cstdint>
#include <string_view>

#include "sim/simulator.h"

namespace wren::sim {

// A message ID in decimal or with a 0x prefix in hex, 0..255.
bool ParseMessageId(std::string_view text, uint8_t* id);

// "STAGE:N" with STAGE one of download, binsize, blockK (K from 1) or end, and N the number of
// the "ErrorN" reply, 1..6. Fills stage, block and error; the rest of fault is left as it was.
bool ParseLoaderError(std::string_view text, LoaderFault* fault);

// pre, fw or both.
bool ParseTransfer(std::string_view text, Transfer* transfer);

}  // namespace wren::sim
