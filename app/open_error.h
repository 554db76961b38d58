#pragma once
#include <string>

namespace wren {

class CSerialPort;

// Why the port's last Open failed and what to do about it, naming the COM number and device:
// what wren-cli says and the window's message box shows below "Failed to open port n!".
std::string DescribeOpenFailure(const CSerialPort& port);

// An Open error that means no device is there (none plugged in, or it went away).
bool NoSuchDevice(int error);

}  // namespace wren
