#pragma once
// The sentences the receiver streams once a second: GGA, GSA, GSV and RMC of NMEA 3.x (talker
// GP), or of NMEA 4.1 for a multi-system receiver (GN for GGA, RMC and one GSA per system with
// its system ID, GSV per system's own talker with the signal ID).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sky.h"

namespace wren::sim {

// "$" body "*" XOR of the body as two upper-case hex digits, CR LF.
std::string Sentence(std::string_view body);

// One second's sentences for a UTC time: GGA, GSA, two GSV, RMC, with a fix at a fixed position
// and the same eight satellites always.
std::vector<std::string> FixedSecond(std::chrono::system_clock::time_point utc);

enum class Talker { Gp, Gn };

// What the receiver knows at one epoch.
struct Epoch {
    std::chrono::system_clock::time_point utc;
    bool fix = false;
    std::vector<SkySatellite> satellites;  // in view, with what is tracked and used
    std::optional<Dops> dops;              // with a fix
};

// The epoch's sentences: GGA, GSA (one per system for GN), GSV cycles, RMC. Without a fix GGA has
// quality 0 and no position, GSA mode 1 and RMC status V; an untracked satellite has no SNR.
std::vector<std::string> EpochSentences(const Epoch& epoch, Talker talker);

}  // namespace wren::sim
