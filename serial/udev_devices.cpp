#include "serial/udev_devices.h"

#include <libudev.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace wren {

namespace fs = std::filesystem;

namespace {

constexpr const char* kByIdDir = "/dev/serial/by-id";
constexpr const char* kByPathDir = "/dev/serial/by-path";
constexpr size_t kMaxAttribute = 256;  // names longer than this are cut (the table stays readable)
constexpr int kMaxByIdLinks = 1024;    // a folder larger than this is not searched further

// libudev lets each thread use its own context, but its first calls set up process-wide state
// without a lock (two sessions listing devices at once race on it): every use takes this lock.
std::mutex& UdevLock() {
    static std::mutex lock;
    return lock;
}

struct UdevRef {
    udev* handle = udev_new();
    ~UdevRef() {
        if (handle) udev_unref(handle);
    }
};

struct DeviceRef {
    udev_device* handle;
    ~DeviceRef() {
        if (handle) udev_device_unref(handle);
    }
};

// A device's text, without control characters, bounded; empty when it has none.
std::string Clean(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p && out.size() < kMaxAttribute; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Attribute(udev_device* dev, const char* name) {
    return Clean(udev_device_get_sysattr_value(dev, name));
}

std::string Property(udev_device* dev, const char* name) {
    return Clean(udev_device_get_property_value(dev, name));
}

// The driver that serves the port: the first one up the chain, past the serial core's own
// "serial-base" port devices, which every UART has.
std::string DriverOf(udev_device* tty) {
    std::string usbDriver = Property(tty, "ID_USB_DRIVER");
    if (!usbDriver.empty()) return usbDriver;
    for (udev_device* p = udev_device_get_parent(tty); p; p = udev_device_get_parent(p)) {
        const char* subsystem = udev_device_get_subsystem(p);
        if (subsystem && std::strcmp(subsystem, "serial-base") == 0) continue;
        if (const char* driver = udev_device_get_driver(p)) return Clean(driver);
    }
    return {};
}

// Where a link in folder points, as a path (the links udev makes are relative: ../../ttyUSB0).
fs::path LinkTarget(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    return target.is_absolute() ? target.lexically_normal()
                                : (link.parent_path() / target).lexically_normal();
}

// The link to node in dir (the by-id or by-path folder). udev's database names the links it made;
// without the database (no udev daemon, a test bed), the folder itself tells.
std::string LinkName(udev_device* tty, const std::string& node, const char* dir) {
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_device_get_devlinks_list_entry(tty)) {
        const char* link = udev_list_entry_get_name(entry);
        if (link && std::strncmp(link, dir, std::strlen(dir)) == 0 &&
            link[std::strlen(dir)] == '/') {
            return link;
        }
    }
    std::error_code ec;
    int seen = 0;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && seen < kMaxByIdLinks;
         it.increment(ec), ++seen) {
        if (LinkTarget(it->path()) == fs::path(node)) return it->path().string();
    }
    return {};
}

// The serial device behind a udev tty device, or nullopt for a tty without hardware.
std::optional<SerialDevice> Describe(udev_device* tty) {
    const char* node = udev_device_get_devnode(tty);
    if (!node || !udev_device_get_parent(tty)) return std::nullopt;  // virtual: consoles, ptys
    // The kernel makes ttyS0-31 whether or not a UART is behind them; "type" 0 means none.
    const char* type = udev_device_get_sysattr_value(tty, "type");
    if (type && std::strcmp(type, "0") == 0) return std::nullopt;

    SerialDevice d;
    d.node = node;
    d.byId = LinkName(tty, d.node, kByIdDir);
    d.byPath = LinkName(tty, d.node, kByPathDir);
    d.driver = DriverOf(tty);
    if (udev_device* usb =
            udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
        d.usb = true;
        d.vendorId = Attribute(usb, "idVendor");
        d.productId = Attribute(usb, "idProduct");
        d.manufacturer = Attribute(usb, "manufacturer");
        d.product = Attribute(usb, "product");
        d.serial = Attribute(usb, "serial");
        // Devices without name strings: the names of udev's hardware database, when it ran.
        if (d.manufacturer.empty()) d.manufacturer = Property(tty, "ID_VENDOR_FROM_DATABASE");
        if (d.product.empty()) d.product = Property(tty, "ID_MODEL_FROM_DATABASE");
    }
    return d;
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices() {
    std::vector<SerialDevice> devices;
    std::lock_guard<std::mutex> g(UdevLock());
    UdevRef u;
    if (!u.handle) return devices;
    udev_enumerate* scan = udev_enumerate_new(u.handle);
    if (!scan) return devices;
    udev_enumerate_add_match_subsystem(scan, "tty");
    udev_enumerate_scan_devices(scan);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) {
        DeviceRef dev{udev_device_new_from_syspath(u.handle, udev_list_entry_get_name(entry))};
        if (!dev.handle) continue;
        if (auto d = Describe(dev.handle)) devices.push_back(std::move(*d));
    }
    udev_enumerate_unref(scan);
    return devices;
}

struct CUdevMonitor::State {
    UdevRef u;
    udev_monitor* monitor = nullptr;
    ~State() {
        if (monitor) udev_monitor_unref(monitor);
    }
};

CUdevMonitor::CUdevMonitor() {
    std::lock_guard<std::mutex> g(UdevLock());
    m_state = std::make_unique<State>();
    if (!m_state->u.handle) return;
    udev_monitor* m = udev_monitor_new_from_netlink(m_state->u.handle, "udev");
    if (!m) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(m, "tty", nullptr) < 0 ||
        udev_monitor_enable_receiving(m) < 0) {
        udev_monitor_unref(m);
        return;
    }
    m_state->monitor = m;
}

CUdevMonitor::~CUdevMonitor() {
    std::lock_guard<std::mutex> g(UdevLock());
    m_state.reset();
}

int CUdevMonitor::Fd() const {
    return m_state->monitor ? udev_monitor_get_fd(m_state->monitor) : -1;
}

bool CUdevMonitor::Drain(std::vector<std::string>* removedNodes) {
    if (!m_state->monitor) return false;
    std::lock_guard<std::mutex> g(UdevLock());
    bool tty = false;
    // The socket does not block: receive_device answers nullptr once nothing waits.
    while (udev_device* dev = udev_monitor_receive_device(m_state->monitor)) {
        const char* subsystem = udev_device_get_subsystem(dev);
        const bool isTty = subsystem && std::strcmp(subsystem, "tty") == 0;
        tty |= isTty;
        const char* action = udev_device_get_action(dev);
        const char* node = udev_device_get_devnode(dev);
        if (isTty && removedNodes && action && node && std::strcmp(action, "remove") == 0) {
            removedNodes->emplace_back(node);
        }
        udev_device_unref(dev);
    }
    return tty;
}

}  // namespace wren
