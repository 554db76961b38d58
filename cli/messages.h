#pragma once
// wren-cli's own words for what the dialog leaves unsaid: why prom.bin was refused, what a quiet
// receiver likely means, and which signal ended a run.
#include <string>

#include "loader/firmware_image.h"

namespace wren {

class CSerialPort;

// Why the firmware task sent nothing, when prom.bin was the reason; empty for a usable image.
std::string ImageProblem(const FirmwareImage& image);

// "SIGINT" for SIGINT.
std::string SignalName(int sig);

// "wren-cli: <what> from <port name> at <rate> baud." and the likely causes (port, rate) when a
// receiver gave nothing to go by.
std::string NothingArrived(const std::string& portName, const CSerialPort& port, const char* what);

}  // namespace wren
