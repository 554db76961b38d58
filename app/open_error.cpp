/*
 * Turns the errno of a failed port open into advice the user can act on. DescribeOpenFailure
 * labels the port, handles the errors that mean no device, then switches on the rest. For a busy
 * port it gathers the holder's pid, the hardware behind the device and whether the modem daemon
 * runs, and hands them to DescribeBusyPort, which chooses the wording and adds a udev rule when
 * the daemon is known or likely to be the holder.
 */
#include "app/open_error.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "i18n/words.h"
#include "scan/port_scan.h"
#include "serial/com_ports.h"
#include "serial/posix_device.h"
#include "serial/serial_port.h"

namespace wren {

namespace {

// stat follows links, so a linked port yields the group of the real device node. The fallback
// "dialout" serves when the node cannot be read or its group id has no name.
std::string GroupOf(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return "dialout";
    const group* g = ::getgrgid(st.st_gid);
    // getgrgid returns storage that a later call may overwrite; the name is copied into the
    // returned string at once.
    return g ? g->gr_name : "dialout";
}

// The modem daemon opens every new ttyACM/ttyUSB device to see whether a modem answers, and
// holds it for some seconds. It runs as root: a user cannot see which ports it holds.
constexpr const char* kModemDaemon = "ModemManager";

bool ModemDaemonRunning() {
    // With an error code the iterator does not throw: a failure while opening or walking /proc
    // ends the loop, and the answer is then false.
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        // Process folders have purely numeric names. Skipping entries such as "self" or "meminfo"
        // also keeps std::stoi from throwing on them.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (posix::ProcessName(std::stoi(pid)) == kModemDaemon) return true;
    }
    return false;
}

// The udev rule that tells the modem daemon to leave the device alone: by its USB ids, else by
// its kernel name.
std::string ModemDaemonRule(const SerialDevice& d, const std::string& devicePath) {
    std::string match;
    // Both ids are needed for this match. Ids 1234 and 5678 give ATTRS{idVendor}=="1234",
    // ATTRS{idProduct}=="5678", which holds whatever ttyUSB number the device gets next time.
    if (d.usb && !d.vendorId.empty() && !d.productId.empty()) {
        match = "SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"" + d.vendorId +
                "\", ATTRS{idProduct}==\"" + d.productId + "\"";
    } else {
        // An entry of the ports folder names the device it links to.
        std::error_code ec;
        // KERNEL compares the kernel's own device name, so a link is resolved first: one pointing
        // to /dev/ttyUSB0 gives KERNEL=="ttyUSB0", not the link's name. If resolving fails, the
        // path is used as it stands.
        std::filesystem::path node = d.node.empty() ? devicePath : d.node;
        if (auto real = std::filesystem::canonical(node, ec); !ec) node = real;
        match = "KERNEL==\"" + node.filename().string() + "\"";
    }
    return match + ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
}

}  // namespace

std::string DescribeBusyPort(const std::string& where, int holderPid, const std::string& holderName,
                             bool daemonLikely, const SerialDevice& hardware,
                             const std::string& devicePath) {
    // Plain advice applies only when the daemon is neither the named holder nor the likely one;
    // without a positive pid it leaves out name and pid.
    if (holderName != kModemDaemon && !daemonLikely) {
        if (holderPid <= 0) {
            return Words("{}: busy: another program holds it. Close that program and try again.",
                         where);
        }
        return Words(
            "{}: busy: another program holds it ({}, pid {}). Close that program and try again.",
            where, holderName, holderPid);
    }
    const std::string rule = ModemDaemonRule(hardware, devicePath);
    // A matching name is stated as fact, with the pid. Past this branch only daemonLikely can have
    // led here, so the text says "likely" and gives no pid.
    if (holderName == kModemDaemon) {
        return Words(
            "{}: busy: the modem daemon {} (pid {}) holds it: it opens new serial devices to look "
            "for a modem and holds them for some seconds. Try again in a moment. To keep it away "
            "from this device for good, put this line in /etc/udev/rules.d/99-wren.rules:\n  "
            "{}\nthen run: sudo udevadm control --reload-rules && sudo udevadm trigger",
            where, kModemDaemon, holderPid, rule);
    }
    return Words(
        "{}: busy: another program holds it, likely the modem daemon {}, which is running: it "
        "opens new serial devices to look for a modem and holds them for some seconds. Try again "
        "in a moment. To keep it away from this device for good, put this line in "
        "/etc/udev/rules.d/99-wren.rules:\n  {}\nthen run: sudo udevadm control --reload-rules "
        "&& sudo udevadm trigger",
        where, kModemDaemon, rule);
}

bool NoSuchDevice(int error) {
    // EIO: a ttyS number with no UART behind it.
    return error == ENOENT || error == ENXIO || error == ENODEV || error == EIO;
}

std::string DescribeOpenFailure(const CSerialPort& port) {
    const std::string com = ComName(port.PortNumber());
    const std::string& device = port.DevicePath();
    const std::string where = device.empty() ? com : com + " (" + device + ")";
    // Handled before the switch because several errno values share this answer, which names the
    // entry to create in the ports folder.
    if (NoSuchDevice(port.LastOpenError())) {
        const std::string entry = ComEntryPath(port.PortNumber()).string();
        return Words(
            "{}: no such device. Check that the receiver is plugged in and powered, or link its "
            "device as {} (for example: ln -s /dev/ttyUSB0 {}). 'wren-cli ports' lists the ports "
            "that exist.",
            where, entry, entry);
    }
    switch (port.LastOpenError()) {
        case EACCES:
        case EPERM:
            return Words(
                "{}: permission denied. Add yourself to the {} group (sudo usermod -aG {} $USER), "
                "then log in again.",
                where, GroupOf(device), GroupOf(device));
        case EBUSY: {
            // Zero or less means the holder is unknown: its name then stays empty, and the daemon
            // is considered only for USB hardware. The scan of /proc comes last in that test, so
            // it runs only when the cheaper conditions hold.
            const int pid = port.HolderPid();
            const SerialDevice hardware = SerialDeviceBehind(device);
            // A holder this user cannot see, on a USB serial device: the daemon, when it runs.
            const bool daemonLikely = pid <= 0 && hardware.usb && ModemDaemonRunning();
            return DescribeBusyPort(where, pid, pid > 0 ? posix::ProcessName(pid) : std::string(),
                                    daemonLikely, hardware, device);
        }
        case EINVAL:
            return Words(
                "{}: the rate {} cannot be set on a serial line here. Pick one of the listed "
                "rates.",
                where, port.BaudRate());
        case ENOTTY:
        case EISDIR:
            return Words(
                "{}: not a serial port. Point {} at the receiver's tty device; 'wren-cli ports' "
                "lists the serial ports.",
                where, com);
        default:
            // Errors without advice of their own show the system's text after the port label.
            return where + ": " + std::strerror(port.LastOpenError());
    }
}

}  // namespace wren
