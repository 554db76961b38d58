#pragma once
// wren-cli's own words for what the dialog leaves unsaid: what a quiet receiver likely means and
// which signal ended a run. Why prom.bin was refused is said as the window says it.
#include <string>

#include "app/image_problem.h"

namespace wren {

class CSerialPort;

// "SIGINT" for SIGINT.
std::string SignalName(int sig);

// "wren-cli: <what> from <port name> at <rate> baud." and the likely causes (port, rate) when a
// receiver gave nothing to go by.
std::string NothingArrived(const std::string& portName, const CSerialPort& port, const char* what);

}  // namespace wren
