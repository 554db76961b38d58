#pragma once
// The protocol's figures the benchmarks and scripts count with, as wren itself holds them (the
// loader's block size and pauses, the port's waits, the embedded loader images' sizes), so that
// no script restates a number: `wren-sim --print-constants` prints them as one JSON object.
#include <string>

namespace wren::sim {

std::string ProtocolConstantsJson();

}  // namespace wren::sim
