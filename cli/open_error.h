#pragma once
#include <string>

namespace wren {

class CSerialPort;

// Why the port's last Open failed and what to do about it, naming the COM number and device.
std::string DescribeOpenFailure(const CSerialPort& port);

}  // namespace wren
