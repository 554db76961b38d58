#include "serial/com_ports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

#include "serial/unique_fd.h"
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
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit on symlinks in a path
// Another wren that records at the same moment holds the lock for microseconds; one that holds
// it longer is stuck, and recording waits for a later listing.
constexpr auto kLockWait = std::chrono::milliseconds(1000);
constexpr auto kLockPoll = std::chrono::milliseconds(10);

std::string FixedDevice(int n) {
    for (const auto& r : kRanges) {
        if (n >= r.first && n < r.first + kRangeSize) return r.prefix + std::to_string(n - r.first);
    }
    return {};
}

// The kernel's tty drivers that stand for serial lines: real and USB serial ports ("serial")
// and the slave side of ptys ("pty:slave", what wren-sim makes), each a major number with a
// range of minors, from /proc/tty/drivers. Consoles, /dev/tty and pty masters are ttys Open
// would take, but no receiver is behind them.
struct TtyRange {
    std::string name;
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
        ranges.push_back({name, major, first, n == 2 ? last : first});
    }
    return ranges;
}

// The tty driver of a serial line Open would take: a character device that a serial tty driver
// serves. A link to /dev/null or a disk is a character device but no port: nullopt.
std::optional<std::string> SerialTtyDriver(const std::string& path,
                                           const std::vector<TtyRange>& ranges) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
    if (ranges.empty()) return std::string();  // no driver table to ask (no /proc): take it
    const unsigned maj = major(st.st_rdev), min = minor(st.st_rdev);
    for (const auto& r : ranges) {
        if (r.major == maj && min >= r.firstMinor && min <= r.lastMinor) return r.name;
    }
    return std::nullopt;
}

struct Entry {
    int number;
    fs::path path;
    std::string link;  // as written; empty for an entry that is no link
};

// The ports folder's entries by number; "COMn" wins over "comn".
std::vector<Entry> ReadEntries() {
    std::vector<Entry> entries;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(PortsDir(), ec)) {
        const std::string name = e.path().filename().string();
        const int n = ParseComName(name, ComNameForm::Entry);
        if (n == 0) continue;
        std::error_code linkEc;
        Entry entry{n, e.path(), fs::read_symlink(e.path(), linkEc).string()};
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [n](const Entry& x) { return x.number == n; });
        if (same == entries.end()) {
            entries.push_back(std::move(entry));
        } else if (name[0] == 'C') {
            *same = std::move(entry);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.number < b.number; });
    return entries;
}

struct Known {
    const SerialDevice* device;
    dev_t rdev;  // 0 when its node could not be stat'ed
};

std::vector<Known> WithDeviceNumbers(const std::vector<SerialDevice>& devices) {
    std::vector<Known> known;
    for (const auto& d : devices) {
        struct stat st {};
        const bool ok = ::stat(d.node.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
        known.push_back({&d, ok ? st.st_rdev : 0});
    }
    return known;
}

// The udev device a path (an entry) reaches: by the names along its chain of links (its node or
// by-id name), else by the device number of what it opens.
const SerialDevice* DeviceOfEntry(const fs::path& entry, const std::vector<Known>& known) {
    fs::path p = entry;
    for (int hop = 0; hop < kMaxLinkHops && !p.empty(); ++hop) {
        for (const Known& k : known) {
            if (p == fs::path(k.device->node) ||
                (!k.device->byId.empty() && p == fs::path(k.device->byId))) {
                return k.device;
            }
        }
        std::error_code ec;
        if (!fs::is_symlink(p, ec)) break;
        const fs::path target = LinkTarget(p);
        if (target.empty()) break;
        p = target;
    }
    struct stat st {};
    if (::stat(entry.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return nullptr;
    for (const Known& k : known) {
        if (k.rdev != 0 && k.rdev == st.st_rdev) return k.device;
    }
    return nullptr;
}

// The device udev knows at a fixed name, when that node is there to open (a container may show
// sysfs devices without their nodes).
const SerialDevice* DeviceAtNode(const std::string& node, const std::vector<Known>& known) {
    for (const Known& k : known) {
        if (k.device->node == node && k.rdev != 0) return k.device;
    }
    return nullptr;
}

// Holds an exclusive lock on the ports folder while it lives; Locked() false when none was had.
class FolderLock {
public:
    explicit FolderLock(const fs::path& dir)
        : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!m_fd.Valid()) {
            m_error = errno;
            return;
        }
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        while (::flock(m_fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() > until) {
                m_error = errno;
                m_fd.Reset();
                return;
            }
            std::this_thread::sleep_for(kLockPoll);
        }
    }
    bool Locked() const { return m_fd.Valid(); }
    int Fd() const { return m_fd.Get(); }
    int Error() const { return m_error; }  // why it was not had

private:
    UniqueFd m_fd;  // closing it lifts the lock
    int m_error = 0;
};

bool Reached(const SerialDevice& d, const std::vector<Entry>& entries,
             const std::vector<Known>& known) {
    for (const Entry& e : entries) {
        if (e.link == d.byId || DeviceOfEntry(e.path, known) == &d) return true;
    }
    return false;
}

// Why the ports folder could not be made: an errno.
int FolderError(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) return ENOTDIR;
    fs::create_directories(dir, ec);
    return ec ? ec.value() : EIO;
}

// Records "COMn -> by-id name" for each USB serial device that no entry reaches yet; those it
// could not record go to *unrecorded, when given.
void RecordStableNumbers(const std::vector<SerialDevice>& devices, const std::vector<Known>& known,
                         std::vector<UnrecordedNumber>* unrecorded) {
    auto fail = [unrecorded](const std::vector<const SerialDevice*>& left, int error) {
        if (!unrecorded) return;
        for (const SerialDevice* d : left) unrecorded->push_back({d->byId, error});
    };
    auto needsNumber = [&](const std::vector<Entry>& entries) {
        std::vector<const SerialDevice*> out;
        for (const auto& d : devices) {
            if (d.usb && !d.byId.empty() && !Reached(d, entries, known)) out.push_back(&d);
        }
        return out;
    };
    const std::vector<const SerialDevice*> first = needsNumber(ReadEntries());
    if (first.empty()) return;
    if (!EnsureDir(PortsDir())) return fail(first, FolderError(PortsDir()));
    FolderLock lock(PortsDir());
    if (!lock.Locked()) return fail(first, lock.Error());
    // Another wren may have recorded them while this one waited for the lock.
    const std::vector<Entry> entries = ReadEntries();
    const std::vector<const SerialDevice*> left = needsNumber(entries);
    int n = kFirstStableNumber;
    for (size_t i = 0; i < left.size(); ++i) {
        for (; n <= kMaxComNumber; ++n) {
            const bool taken = std::any_of(entries.begin(), entries.end(),
                                           [n](const Entry& e) { return e.number == n; });
            if (taken || DeviceAtNode(FixedDevice(n), known)) continue;
            const std::string name = ComName(n);
            if (::symlinkat(left[i]->byId.c_str(), lock.Fd(), name.c_str()) == 0) break;
            // EEXIST: a lower-case entry of that number appeared meanwhile; anything else: the
            // folder refuses, and every number would fail alike.
            if (errno != EEXIST) {
                return fail({left.begin() + static_cast<std::ptrdiff_t>(i), left.end()}, errno);
            }
        }
        ++n;
    }
}

}  // namespace

fs::path PortsDir() {
    return ConfigDir() / "ports";
}

std::string ComName(int n) {
    return "COM" + std::to_string(n);
}

int ParseComName(const std::string& text, ComNameForm form) {
    const bool prefixed =
        text.size() > 3 && (text.compare(0, 3, "COM") == 0 || text.compare(0, 3, "com") == 0);
    if (form == ComNameForm::Entry && !prefixed) return 0;
    const std::string digits = prefixed ? text.substr(3) : text;
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    if (form == ComNameForm::Entry && digits[0] == '0') return 0;
    const int n = std::stoi(digits);
    return (n >= 1 && n <= kMaxComNumber) ? n : 0;
}

fs::path LinkTarget(const fs::path& link) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    return target.is_absolute() ? target.lexically_normal()
                                : (link.parent_path() / target).lexically_normal();
}

fs::path ComEntryPath(int n) {
    return PortsDir() / ComName(n);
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

std::string PortDescription(const ComPortInfo& port) {
    const SerialDevice& h = port.hardware;
    std::string text;
    if (h.usb) {
        text = h.manufacturer;
        if (!h.product.empty()) text += (text.empty() ? "" : " ") + h.product;
        if (!h.vendorId.empty()) {
            text += (text.empty() ? "" : " ") + ("(" + h.vendorId + ":" + h.productId + ")");
        }
        return text;
    }
    return port.driver;
}

SerialDevice SerialDeviceBehind(const std::string& path) {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    const SerialDevice* d = DeviceOfEntry(path, WithDeviceNumbers(devices));
    return d ? *d : SerialDevice{};
}

std::vector<ComPortInfo> ListComNumbers(std::vector<UnrecordedNumber>* unrecorded) {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    const std::vector<Known> known = WithDeviceNumbers(devices);
    RecordStableNumbers(devices, known, unrecorded);

    const std::vector<TtyRange> ttyDrivers = SerialTtyRanges();
    std::vector<ComPortInfo> numbers(kMaxComNumber);
    for (int n = 1; n <= kMaxComNumber; ++n) numbers[n - 1].number = n;
    for (const Entry& e : ReadEntries()) {
        ComPortInfo& info = numbers[e.number - 1];
        info.fromEntry = true;
        info.entryLink = e.link;
        if (const SerialDevice* d = DeviceOfEntry(e.path, known)) {
            info.device = d->node;
            info.hardware = *d;
            info.driver = d->driver;
            continue;
        }
        std::error_code ec;
        const fs::path target = fs::canonical(e.path, ec);
        if (ec) {
            info.problem = ec.value() == ELOOP ? EntryProblem::LinkLoop : EntryProblem::Unplugged;
            continue;
        }
        if (auto driver = SerialTtyDriver(target.string(), ttyDrivers)) {
            info.device = target.string();
            info.driver = *driver;
            continue;
        }
        info.problem = fs::is_regular_file(target, ec) ? EntryProblem::RegularFile
                       : fs::is_directory(target, ec)  ? EntryProblem::Folder
                                                       : EntryProblem::NotSerial;
        info.target = target.string();
    }
    for (ComPortInfo& info : numbers) {
        if (info.fromEntry) continue;
        const SerialDevice* d = DeviceAtNode(FixedDevice(info.number), known);
        if (!d) continue;
        info.device = d->node;
        info.hardware = *d;
        info.driver = d->driver;
        for (const ComPortInfo& other : numbers) {
            if (other.fromEntry && other.device == d->node) {
                info.sameAs = other.number;
                break;
            }
        }
    }
    return numbers;
}

std::vector<ComPortInfo> ListComPorts(std::vector<UnrecordedNumber>* unrecorded) {
    return PresentPorts(ListComNumbers(unrecorded));
}

std::vector<ComPortInfo> PresentPorts(std::vector<ComPortInfo> numbers) {
    std::vector<ComPortInfo> ports;
    for (ComPortInfo& p : numbers) {
        if (p.Present()) ports.push_back(std::move(p));
    }
    std::stable_partition(ports.begin(), ports.end(),
                          [](const ComPortInfo& p) { return p.fromEntry; });
    return ports;
}

}  // namespace wren
