#pragma once
#include <string>

namespace wren {

class CSerialPort;
struct SerialDevice;

// Why the port's last Open failed and what to do about it, naming the COM number and device:
// what wren-cli says and the window's message box shows below "Failed to open port n!".
std::string DescribeOpenFailure(const CSerialPort& port);

// An Open error that means no device is there (none plugged in, or it went away).
bool NoSuchDevice(int error);

// The busy text of a port ("COM3 (/dev/ttyACM0)") held by holderName (pid holderPid; 0 when this
// user cannot see the holder). Held by the modem daemon, or daemonLikely (hidden holder, daemon
// running, USB device): it says so and gives the udev rule that keeps the daemon away from the
// device, by its USB ids from hardware, else by its kernel name.
std::string DescribeBusyPort(const std::string& where, int holderPid, const std::string& holderName,
                             bool daemonLikely, const SerialDevice& hardware,
                             const std::string& devicePath);

}  // namespace wren
