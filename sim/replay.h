#pragma once
// A recording of a real receiver's sentences, played back epoch by epoch: plain lines, as
// `wren-cli monitor` writes them. An epoch is the lines up to the next change of the time field
// in a GGA or RMC sentence (of any talker), at most kMaxEpochLines of them. The file is outside
// input: it must be a regular file of at most kMaxReplayBytes with lines of at most
// kMaxReplayLine characters.
#include <filesystem>
#include <string>
#include <vector>

namespace wren::sim {

inline constexpr long long kMaxReplayBytes = 16LL * 1024 * 1024;
inline constexpr size_t kMaxReplayLine = 512;
inline constexpr size_t kMaxEpochLines = 100;

// Lines as they go on the line, each ending in CR LF.
using ReplayEpoch = std::vector<std::string>;

// The file's epochs, empty lines left out and line ends made CR LF. False with a message that
// names the file, says what is wrong and what to do.
bool LoadReplay(const std::filesystem::path& path, std::vector<ReplayEpoch>* epochs,
                std::string* error);

}  // namespace wren::sim
