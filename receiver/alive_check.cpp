#include "receiver/alive_check.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "receiver/nmea_parser.h"
#include "receiver/rates.h"

namespace wren {

namespace {

using Clock = std::chrono::steady_clock;

// Short slices of the wait, so that a stop asked for is seen within one.
constexpr auto kSlice = std::chrono::milliseconds(200);

// A whole sentence: "$", a checksum that holds, CR LF.
bool IsSentence(const uint8_t* record, int last) {
    const int length = last + 1;  // ReadLine gives the position of the line feed
    if (length < 11 || record[0] != '$' || record[last] != '\n' || record[last - 1] != '\r' ||
        record[last - 4] != '*')
        return false;
    return CNmeaParser::VerifyChecksum(reinterpret_cast<const char*>(record), length - 1);
}

bool AtRate(CSerialPort& port, int baud) {
    if (port.IsOpen() && port.BaudRate() == baud) return true;
    const int number = port.PortNumber();
    port.Close();
    return port.Open(number, baud);
}

enum class Heard { Sentence, Nothing, Stopped };

// Waits up to limit for one whole sentence at the port's current rate.
Heard Listen(CSerialPort& port, std::chrono::milliseconds limit,
             const std::function<bool()>& stopAsked, Clock::time_point* at) {
    const auto end = Clock::now() + limit;
    uint8_t record[kRecordSize];
    while (Clock::now() < end) {
        if (stopAsked && stopAsked()) return Heard::Stopped;
        if (port.IsGone() || !port.IsOpen()) return Heard::Nothing;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        std::memset(record, 0, sizeof record);
        const int last =
            port.ReadLine(record, sizeof record, Deadline::After(std::min(left, kSlice)));
        if (last > 0 && IsSentence(record, last)) {
            *at = Clock::now();
            return Heard::Sentence;
        }
    }
    return Heard::Nothing;
}

}  // namespace

AliveCheck ListenForReceiver(CSerialPort& port, int baud, std::chrono::milliseconds limit,
                             const std::function<bool()>& stopAsked) {
    AliveCheck check;
    check.baud = baud;
    const auto start = Clock::now();
    auto at = start;
    if (!AtRate(port, baud)) return check;
    port.Purge();
    const uint64_t before = port.BytesReceived();
    const Heard heard = Listen(port, limit, stopAsked, &at);
    check.seconds =
        std::chrono::duration<double>((heard == Heard::Sentence ? at : Clock::now()) - start)
            .count();
    check.heard = heard == Heard::Sentence;
    check.stopped = heard == Heard::Stopped;
    // Silence is silence at every rate; only bytes that made no sentence hint at another rate.
    if (heard != Heard::Nothing || port.BytesReceived() == before || port.IsGone()) return check;
    for (const ReceiverRate& rate : kReceiverRates) {
        if (rate.baud == baud || !AtRate(port, rate.baud)) continue;
        port.Purge();
        const Heard other = Listen(port, kAliveOtherRate, stopAsked, &at);
        if (other == Heard::Stopped) {
            check.stopped = true;
            break;
        }
        if (other == Heard::Sentence) {
            check.otherBaud = rate.baud;
            break;
        }
    }
    AtRate(port, baud);
    return check;
}

}  // namespace wren
