#pragma once
// Which serial devices a station services (--only): probing a device that is no receiver can
// disturb it (a modem takes the probe's bytes as commands and dials, a board resets as DTR
// rises, a device takes any bytes as its own commands), so a station among other serial devices
// names the receivers it may touch.
//
// A pattern is either a USB vendor:product pair, four hex digits each ("067b:2303", as udev's
// ID_VENDOR_ID and ID_MODEL_ID give them), or a glob ("usb-FTDI*", fnmatch) matched against the
// device's /dev/serial/by-id name, its by-path name, its device node ("/dev/ttyUSB0") and the
// name of its ports-folder entry ("COM7"). A pty (wren-sim) has no udev data: only its node and
// its entry name can match, which is how tests pick one simulated receiver and leave another.
// No pattern: every device matches.
//
// Threads: const after the patterns were added; any thread.
#include <string>
#include <vector>

namespace wren {

struct ComPortInfo;

class DeviceFilter {
public:
    // Adds one pattern; false, with a usage error's text in *error, when it is neither a
    // vendor:product pair nor a glob of printable characters of at most kMaxPatternLength.
    bool Add(const std::string& pattern, std::string* error);
    bool Empty() const { return m_patterns.empty(); }
    bool Matches(const ComPortInfo& port) const;

    static constexpr size_t kMaxPatternLength = 255;
    static constexpr size_t kMaxPatterns = 64;

private:
    struct Pattern {
        std::string vendor;  // set: a vendor:product pair (lower case)
        std::string product;
        std::string glob;  // else a glob
    };
    std::vector<Pattern> m_patterns;
};

}  // namespace wren
