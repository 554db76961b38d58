#include "session/messages.h"

#include <signal.h>

#include <cstring>

#include "app/dialog.h"
#include "app/open_error.h"
#include "app/port_scan.h"
#include "receiver/rates.h"
#include "serial/serial_port.h"

namespace wren {

std::string SignalName(int sig) {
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

// "COM1, COM2 and COM3" from {1, 2, 3}, "COM" and "and"; "38400, 57600 or 19200".
std::string Listed(const std::vector<int>& items, const char* prefix, const char* last) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? std::string(" ") + last + " " : ", ";
        text += prefix + std::to_string(items[i]);
    }
    return text;
}

std::string ProbeBusyText(const PortScanEntry& e) {
    const bool atEveryRate = e.busyRates.size() == std::size(kProbeRates);
    std::string text = PortName(e.port, e.device) + " was busy";
    if (!atEveryRate) text += " at " + Listed(e.busyRates, "", "and");
    text += ", held by another program" + HolderText(e.holderPid);
    return text + (atEveryRate ? "." : ", and did not answer at the other rates.");
}

}  // namespace wren
