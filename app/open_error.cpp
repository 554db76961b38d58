#include "app/open_error.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "serial/com_ports.h"
#include "serial/serial_port.h"

namespace wren {

namespace {

std::string GroupOf(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) return "dialout";
    const group* g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : "dialout";
}

std::string ProcessName(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

bool NoSuchDevice(int error) {
    // EIO: a ttyS number with no UART behind it.
    return error == ENOENT || error == ENXIO || error == ENODEV || error == EIO;
}

std::string DescribeOpenFailure(const CSerialPort& port) {
    const std::string com = "COM" + std::to_string(port.PortNumber());
    const std::string& device = port.DevicePath();
    const std::string where = device.empty() ? com : com + " (" + device + ")";
    if (NoSuchDevice(port.LastOpenError())) {
        return where +
               ": no such device. Check that the receiver is plugged in and powered, "
               "or link its device as " +
               ComEntryPath(port.PortNumber()).string() + " (for example: ln -s /dev/ttyUSB0 " +
               ComEntryPath(port.PortNumber()).string() +
               "). 'wren-cli ports' lists the ports that exist.";
    }
    switch (port.LastOpenError()) {
        case EACCES:
        case EPERM:
            return where + ": permission denied. Add yourself to the " + GroupOf(device) +
                   " group (sudo usermod -aG " + GroupOf(device) + " $USER), then log in again.";
        case EBUSY: {
            std::string holder;
            if (port.HolderPid() > 0) {
                holder = " (" + ProcessName(port.HolderPid()) + ", pid " +
                         std::to_string(port.HolderPid()) + ")";
            }
            return where + ": busy: another program holds it" + holder +
                   ". Close that program and try again.";
        }
        case EINVAL:
            return where + ": the rate " + std::to_string(port.BaudRate()) +
                   " cannot be set on a serial line here. Pick one of the listed rates.";
        case ENOTTY:
        case EISDIR:
            return where + ": not a serial port. Point " + com +
                   " at the receiver's tty device; 'wren-cli ports' lists the serial ports.";
        default:
            return where + ": " + std::strerror(port.LastOpenError());
    }
}

}  // namespace wren
