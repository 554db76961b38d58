#pragma once
// What wren-sim heard and confirmed, written as "key value..." lines when it stops, so that a
// script can hold a host's claims against it.
#include <filesystem>

#include "sim/simulator.h"

namespace wren::sim {

// Writes dir/state (replacing it): the rate the receiver ends at and the host's line speed, its
// mode, every frame heard with its answer, the transfers confirmed with "END", the status
// replies, the ROM-aiding records acknowledged, the switch's strikes, whether the receiver has
// fixed, when and after how long (and from what), and the recording's epochs sent; and
// dir/rom-records.bin, the last record of each satellite heard, in satellite order (its number,
// then 84 data bytes).
// False when either cannot be written.
bool WriteStateFiles(const std::filesystem::path& dir, const Observed& observed);

}  // namespace wren::sim
