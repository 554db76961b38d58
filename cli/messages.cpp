/*
 * Turns a signal number and a port's state into text for people; both functions only build the
 * string, and the caller decides where it is shown.
 */
#include "cli/messages.h"

#include <signal.h>

#include <cstring>

#include "receiver/rates.h"
#include "serial/serial_port.h"

namespace wren {

std::string SignalName(int sig) {
    // Null for a number without a short name, which then reads as "signal 40".
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string NothingArrived(const std::string& portName, const CSerialPort& port, const char* what) {
    return std::string("wren-cli: ") + what + " from " + portName + " at " +
           std::to_string(port.BaudRate()) +
           " baud. Check that the receiver is switched on and plugged into this port, and that it "
           "talks at this rate (--port, --baud; the receiver's rates are " +
           DialogRatesText() + ").";
}

}  // namespace wren
