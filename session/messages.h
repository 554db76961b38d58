#pragma once
// wren-cli's own words for what the dialog leaves unsaid: what a quiet receiver likely means and
// which signal ended a run. Why prom.bin was refused is said as the window says it.
#include <string>
#include <vector>

#include "app/image_problem.h"

namespace wren {

class CSerialPort;
struct PortScanEntry;

// "COM1, COM2 and COM3" from {1, 2, 3}, "COM" and "and"; "38400, 57600 or 19200".
std::string Listed(const std::vector<int>& items, const char* prefix, const char* last);

// "COM1 (/dev/ttyUSB0) was busy at 38400, held by another program (wren-cli, pid 4242), and did
// not answer at the other rates.": a port the probe found held.
std::string ProbeBusyText(const PortScanEntry& entry);

// "SIGINT" for SIGINT.
std::string SignalName(int sig);

// "wren-cli: <what> from <port name> at <rate> baud." and the likely causes (port, rate) when a
// receiver gave nothing to go by.
std::string NothingArrived(const std::string& portName, const CSerialPort& port, const char* what);

}  // namespace wren
