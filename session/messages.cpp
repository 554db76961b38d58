/*
 * Builds the sentences wren-cli prints about signals, silent receivers and busy ports. Each
 * function only reads its arguments and returns a new string. ProbeBusyText words a probe's
 * finding and leaves the joining of the rates to Listed.
 */
#include "session/messages.h"

#include <signal.h>

#include <cstring>

#include "app/dialog.h"
#include "app/open_error.h"
#include "i18n/words.h"
#include "receiver/rates.h"
#include "scan/port_scan.h"
#include "serial/serial_port.h"

namespace wren {

std::string SignalName(int sig) {
    // sigabbrev_np gives the name without its "SIG", and null for a number it does not know: that
    // one reads "signal 99".
    const char* abbrev = sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

std::string NothingArrived(const std::string& portName, const CSerialPort& port, const char* what) {
    return Words(
        "wren-cli: {} from {} at {} baud. Check that the receiver is switched on and plugged into "
        "this port, and that it talks at this rate (--port, --baud; the receiver's rates are {}).",
        what, portName, port.BaudRate(), DialogRatesText());
}

std::string Listed(const std::vector<int>& items, const char* prefix, const char* last) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The separator goes in front of an item, so one item gets none, two get only the last
        // word ("1 and 2"), and an empty list gives "".
        if (i > 0) text += i + 1 == items.size() ? std::string(" ") + last + " " : ", ";
        text += prefix + std::to_string(items[i]);
    }
    return text;
}

std::string ProbeBusyText(const PortScanEntry& e) {
    // Only the counts are compared, which holds as long as busyRates names a probed rate at most
    // once.
    const bool atEveryRate = e.busyRates.size() == std::size(kProbeRates);
    if (atEveryRate) {
        return Words("{} was busy, held by another program{}.", PortName(e.port, e.device),
                     HolderText(e.holderPid));
    }
    return Words(
        "{} was busy at {}, held by another program{}, and did not answer at the other "
        "rates.",
        PortName(e.port, e.device), Listed(e.busyRates, "", "and"), HolderText(e.holderPid));
}

}  // namespace wren
