#pragma once
// The sentences the receiver streams once a second.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace wren::sim {

// "$" body "*" XOR of the body as two upper-case hex digits, CR LF.
std::string Sentence(std::string_view body);

// One second's sentences for a UTC time: GGA, GSA, two GSV, RMC, at a fixed position.
std::vector<std::string> NmeaSecond(std::chrono::system_clock::time_point utc);

}  // namespace wren::sim
