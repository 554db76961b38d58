#include "serial/com_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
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
    std::vector<ComPortInfo> entries, fixed;
    std::error_code ec;
    bool taken[kMaxComNumber + 1] = {};
    for (const auto& e : fs::directory_iterator(PortsDir(), ec)) {
        int n = EntryNumber(e.path().filename().string());
        if (n == 0 || taken[n]) continue;
        std::error_code ec2;
        fs::path target = fs::canonical(e.path(), ec2);
        if (ec2 || !IsCharDevice(target.string())) continue;
        taken[n] = true;
        entries.push_back({n, target.string(), true, SysfsDescription(target.string())});
    }
    std::sort(entries.begin(), entries.end(),
              [](const ComPortInfo& a, const ComPortInfo& b) { return a.number < b.number; });
    for (int n = 1; n <= kMaxComNumber; ++n) {
        if (taken[n]) continue;
        std::string dev = FixedDevice(n);
        if (dev.empty() || !IsCharDevice(dev)) continue;
        if (n < 33 && !HasUart(dev)) continue;
        fixed.push_back({n, dev, false, SysfsDescription(dev)});
    }
    entries.insert(entries.end(), fixed.begin(), fixed.end());
    return entries;
}

}  // namespace wren
