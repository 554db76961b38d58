#pragma once
// COM numbers on Linux. "COMn" is an entry in the ports folder (a symlink to any tty, such as
// one made by wren-sim) or else a fixed device: COM1-32 ttyS0-31, COM33-64 ttyUSB0-31,
// COM65-96 ttyACM0-31. COM97-100 exist only as entries.
#include <filesystem>
#include <string>
#include <vector>

namespace wren {

inline constexpr int kMaxComNumber = 100;

// <config folder>/ports
std::filesystem::path PortsDir();

// The entry path "<ports folder>/COMn" (whether or not it exists).
std::filesystem::path ComEntryPath(int n);

// The device path behind COM n; empty when n is outside 1..100 or has no device path at all.
std::string ComDevicePath(int n);

struct ComPortInfo {
    int number = 0;
    std::string device;       // what the name resolves to (the entry's target for entries)
    bool fromEntry = false;   // found in the ports folder
    std::string description;  // from sysfs where it has one, else empty
};

// Every COM number whose device exists and is a real serial port, entries first, then by number.
std::vector<ComPortInfo> ListComPorts();

}  // namespace wren
