// Fuzz target: wren-sim's reader of a recording, on any bytes. A recording it takes must come
// back line for line: every non-empty line of the input, its CRs at the end cut, in order, each
// within the line bound and ending in CR LF, in epochs of at most the epoch bound.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren::sim;
    // A file in memory, read through its name as a recording on disk would be.
    const int fd = memfd_create("recording", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::vector<ReplayEpoch> epochs;
    std::string error;
    const bool taken = LoadReplay("/proc/self/fd/" + std::to_string(fd), &epochs, &error);
    close(fd);
    if (!taken) {
        if (error.empty() || !epochs.empty()) __builtin_trap();
        return 0;
    }
    std::vector<std::string_view> expected;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start < input.size();) {
        size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(start, end - start);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) expected.push_back(line);
        start = end + 1;
    }
    size_t next = 0;
    for (const ReplayEpoch& epoch : epochs) {
        if (epoch.empty() || epoch.size() > kMaxEpochLines) __builtin_trap();
        for (const std::string& line : epoch) {
            if (line.size() < 3 || line.size() > kMaxReplayLine + 2) __builtin_trap();
            if (line.substr(line.size() - 2) != "\r\n") __builtin_trap();
            if (next == expected.size() || expected[next++] != line.substr(0, line.size() - 2)) {
                __builtin_trap();
            }
        }
    }
    if (next != expected.size()) __builtin_trap();
    return 0;
}
