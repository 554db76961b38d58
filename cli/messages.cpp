#include "cli/messages.h"

#include <signal.h>

#include <cstring>
#include <filesystem>

#include "receiver/rates.h"
#include "serial/serial_port.h"

namespace wren {

std::string ImageProblem(const FirmwareImage& image) {
    std::error_code ec;
    std::string where = std::filesystem::current_path(ec).string();
    if (where.empty()) where = "the current folder";
    switch (image.check) {
        case ImageCheck::Usable:
            return {};
        case ImageCheck::Missing:
            return "there is no prom.bin in " + where + ". Put the firmware image there.";
        case ImageCheck::Unreadable:
            return "prom.bin cannot be read (" + std::string(std::strerror(image.error)) +
                   "). Check that it is a file you may read.";
        case ImageCheck::NotRegular:
            return "prom.bin is not a regular file (a folder, device or pipe). Put the firmware "
                   "image file there.";
        case ImageCheck::Empty:
            return "prom.bin is empty. Copy the firmware image there again.";
        case ImageCheck::TooLarge:
            return "prom.bin is too large (" + std::to_string(image.size) +
                   " bytes; the receiver takes at most " + std::to_string(kMaxImageSize) +
                   "). Check that it is the firmware image.";
    }
    return {};
}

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

}  // namespace wren
