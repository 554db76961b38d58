#include "serial/com_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "settings/config_dir.h"

namespace wren {

namespace fs = std::filesystem;

namespace {

struct FixedRange {
    int first;           // first COM number of the range
    const char* prefix;  // device name prefix
};
constexpr FixedRange kRanges[] = {{1, "/dev/ttyS"}, {33, "/dev/ttyUSB"}, {65, "/dev/ttyACM"}};
constexpr int kRangeSize = 32;

std::string FixedDevice(int n) {
    for (const auto& r : kRanges) {
        if (n >= r.first && n < r.first + kRangeSize) return r.prefix + std::to_string(n - r.first);
    }
    return {};
}

std::string ReadFirstLine(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel's tty drivers that stand for serial lines: real and USB serial ports ("serial")
// and the slave side of ptys ("pty:slave", what wren-sim makes), each a major number with a
// range of minors, from /proc/tty/drivers. Consoles, /dev/tty and pty masters are ttys Open
// would take, but no receiver is behind them.
struct TtyRange {
    unsigned major, firstMinor, lastMinor;
};

std::vector<TtyRange> SerialTtyRanges() {
    std::vector<TtyRange> ranges;
    std::ifstream drivers("/proc/tty/drivers");
    for (std::string line; std::getline(drivers, line);) {
        char name[64], node[64], minors[32], type[32];
        unsigned major = 0;
        if (std::sscanf(line.c_str(), "%63s %63s %u %31s %31s", name, node, &major, minors, type) !=
            5) {
            continue;
        }
        if (std::strcmp(type, "serial") != 0 && std::strcmp(type, "pty:slave") != 0) continue;
        unsigned first = 0, last = 0;
        const int n = std::sscanf(minors, "%u-%u", &first, &last);
        if (n < 1) continue;
        ranges.push_back({major, first, n == 2 ? last : first});
    }
    return ranges;
}

// A serial line Open would take: a character device that a serial tty driver serves. A link to
// /dev/null or a disk is a character device but no port.
bool IsSerialDevice(const std::string& path, const std::vector<TtyRange>& ranges) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    if (ranges.empty()) return true;  // no driver table to ask (no /proc): take what we can
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    for (const auto& r : ranges) {
        if (r.major == maj && min >= r.firstMinor && min <= r.lastMinor) return true;
    }
    return false;
}

// The kernel creates ttyS0-31 whether or not a UART is behind them; sysfs "type" 0 means none.
bool HasUart(const std::string& device) {
    fs::path base = fs::path("/sys/class/tty") / fs::path(device).filename();
    std::string type = ReadFirstLine(base / "type");
    return !type.empty() && type != "0";
}

std::string SysfsDescription(const std::string& device) {
    std::error_code ec;
    fs::path dev = fs::path("/sys/class/tty") / fs::path(device).filename() / "device";
    if (!fs::exists(dev, ec)) return {};
    // USB serial adapters: the interface's parent is the USB device holding manufacturer/product.
    fs::path p = fs::canonical(dev, ec);
    for (int up = 0; up < 4 && !ec && !p.empty(); ++up, p = p.parent_path()) {
        std::string product = ReadFirstLine(p / "product");
        if (!product.empty()) {
            std::string maker = ReadFirstLine(p / "manufacturer");
            return maker.empty() ? product : maker + " " + product;
        }
    }
    std::string iface = ReadFirstLine(dev / "interface");
    return iface;
}

// "COM7" or "com7" in the ports folder; the number, or 0.
int EntryNumber(const std::string& name) {
    if (name.size() < 4) return 0;
    std::string head = name.substr(0, 3);
    if (head != "COM" && head != "com") return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || n > kMaxComNumber) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return (n >= 1 && n <= kMaxComNumber && name[3] != '0') ? n : 0;
}

}  // namespace

fs::path PortsDir() {
    return ConfigDir() / "ports";
}

fs::path ComEntryPath(int n) {
    return PortsDir() / ("COM" + std::to_string(n));
}

std::string ComDevicePath(int n) {
    if (n < 1 || n > kMaxComNumber) return {};
    std::error_code ec;
    for (const char* prefix : {"COM", "com"}) {
        fs::path entry = PortsDir() / (prefix + std::to_string(n));
        if (fs::is_symlink(entry, ec) || fs::exists(entry, ec)) return entry.string();
    }
    return FixedDevice(n);
}

std::vector<ComPortInfo> ListComPorts() {
    const std::vector<TtyRange> serial = SerialTtyRanges();
    std::vector<ComPortInfo> entries, fixed;
    std::error_code ec;
    bool taken[kMaxComNumber + 1] = {};
    for (const auto& e : fs::directory_iterator(PortsDir(), ec)) {
        int n = EntryNumber(e.path().filename().string());
        if (n == 0 || taken[n]) continue;
        std::error_code ec2;
        fs::path target = fs::canonical(e.path(), ec2);
        if (ec2 || !IsSerialDevice(target.string(), serial)) continue;
        taken[n] = true;
        entries.push_back({n, target.string(), true, SysfsDescription(target.string())});
    }
    std::sort(entries.begin(), entries.end(),
              [](const ComPortInfo& a, const ComPortInfo& b) { return a.number < b.number; });
    for (int n = 1; n <= kMaxComNumber; ++n) {
        if (taken[n]) continue;
        std::string dev = FixedDevice(n);
        if (dev.empty() || !IsSerialDevice(dev, serial)) continue;
        if (n < 33 && !HasUart(dev)) continue;
        fixed.push_back({n, dev, false, SysfsDescription(dev)});
    }
    entries.insert(entries.end(), fixed.begin(), fixed.end());
    return entries;
}

}  // namespace wren
