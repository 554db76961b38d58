#pragma once
// The serial devices the system's device manager (udev) knows, and its hotplug events. Every
// libudev call of wren is in udev_devices.cpp.
//
// A serial device here is a tty with hardware behind it: a UART that is really there, a USB
// serial adapter, a modem's ACM port. Consoles, virtual terminals and ptys are not.
//
// Threads: the functions may be called from any thread; a CUdevMonitor belongs to one thread.
#include <memory>
#include <string>
#include <vector>

namespace wren {

struct SerialDevice {
    std::string node;  // "/dev/ttyUSB0"
    std::string byId;  // "/dev/serial/by-id/usb-..._0001-if00-port0"; empty when none
    // Where it is plugged in: "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", the same
    // for any device in that socket; empty when none.
    std::string byPath;
    bool usb = false;          // behind a USB device (the ids and names below are its own)
    std::string vendorId;      // "067b" (four hex digits, as udev gives it)
    std::string productId;     // "2303"
    std::string manufacturer;  // empty where the device has none
    std::string product;
    std::string serial;
    std::string driver;  // "pl2303", "cdc_acm", "serial8250"

    bool operator==(const SerialDevice&) const = default;
};

// Every serial device, in udev's order. Empty when udev cannot be asked (no sysfs).
std::vector<SerialDevice> ListSerialDevices();

// Hotplug: tty devices added, removed or changed, as udev announces them once its rules have run
// (so the /dev/serial/by-id links exist by then).
class CUdevMonitor {
public:
    CUdevMonitor();
    ~CUdevMonitor();
    CUdevMonitor(const CUdevMonitor&) = delete;
    CUdevMonitor& operator=(const CUdevMonitor&) = delete;

    // The descriptor to poll for readability; -1 when udev could not be reached.
    int Fd() const;
    // Takes every waiting event; true when one of them concerned a tty. removedNodes, when
    // given, gets the device node of each tty removed ("/dev/ttyUSB0").
    bool Drain(std::vector<std::string>* removedNodes = nullptr);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace wren
