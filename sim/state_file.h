#pragma once
// What wren-sim heard and confirmed, written as one JSON object when it stops, so that a script
// can hold a host's claims against it.
#include <filesystem>
#include <string>

#include "sim/simulator.h"

namespace wren::sim {

// The state as JSON:
//   baud, host_baud          the rate the receiver ends at and the host's line speed (0 once
//                            it vanished)
//   mode                     "normal", "srec", "loader" or "vanished"
//   preloaders_confirmed, firmware_confirmed, ephemeris_confirmed
//                            transfers it confirmed with a whole "END"
//   status_replies, bad_srec_lines, replay_epochs
//   strikes, struck          how often the fault switch struck, and the first strikes described
//   frames                   every frame heard: {"id": message ID, "answer": "ack", "nack",
//                            "none", "garbage" or "vanish"}
//   rom_acked                satellites of the ROM-aiding records acknowledged, in order
//   fix                      {"fixed", "from" (what its time counts from), "since_unix_ms",
//                            "at_unix_ms" and "ttff_ms" (null until fixed), "starts"}
std::string StateJson(const Observed& observed);

// Writes dir/state.json and dir/rom-records.bin (the last record of each satellite heard, in
// satellite order: its number, then 84 data bytes), each through a temporary file renamed over
// the name, so a reader sees the whole of the old file or the whole of the new. False when
// either cannot be written.
bool WriteStateFiles(const std::filesystem::path& dir, const Observed& observed);

}  // namespace wren::sim
