#pragma once
// Proof of life after a write: once a firmware update or an aiding upload has ended, the
// receiver is heard out at the user's rate for one whole NMEA sentence, for a bounded time. When
// only unreadable bytes came (a receiver talking at another rate), the other rates of the
// receiver's table are tried briefly each, so the user can be told where it went.
#include <chrono>
#include <functional>

#include "serial/serial_port.h"

namespace wren {

// How long to wait for the first sentence: a receiver restarts after a firmware update, while
// after aiding it only has to go on sending its sentences, once a second.
inline constexpr std::chrono::seconds kAliveAfterFirmware{15};
inline constexpr std::chrono::seconds kAliveAfterAiding{5};
// Each other rate is listened at this long: a sentence comes at least once a second.
inline constexpr std::chrono::milliseconds kAliveOtherRate{1500};

struct AliveCheck {
    bool heard = false;    // a whole sentence came at baud
    int baud = 0;          // the rate listened at
    double seconds = 0;    // from the start of the wait to that sentence, or the time waited
    int otherBaud = 0;     // not heard at baud, but at this rate (0: at none)
    bool stopped = false;  // stopAsked ended the wait
};

// Listens on port (opened again at baud when it is at another rate) for up to limit. stopAsked,
// when given, is asked a few times a second; true ends the wait. The port is left at baud.
AliveCheck ListenForReceiver(CSerialPort& port, int baud, std::chrono::milliseconds limit,
                             const std::function<bool()>& stopAsked = {});

}  // namespace wren
