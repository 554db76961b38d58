#pragma once
// The receiver's line rates, each with the code byte its baud-rate command (0x05) carries. The
// dialog offers all but the fastest, in this order.
#include <cstdint>
#include <span>
#include <string>

namespace wren {

struct ReceiverRate {
    int baud;
    uint8_t code;
};

inline constexpr ReceiverRate kReceiverRates[] = {{4800, 0},  {9600, 1},   {19200, 2}, {38400, 3},
                                                  {57600, 4}, {115200, 5}, {230400, 6}};
inline constexpr int kDialogRateCount = 6;
// The attribute byte the tasks give the baud-rate command: the receiver keeps the new rate.
inline constexpr uint8_t kBaudChangeAttribute = 2;

inline constexpr std::span<const ReceiverRate> DialogRates() {
    return std::span<const ReceiverRate>(kReceiverRates, kDialogRateCount);
}

// The table's entry for a rate; nullptr for a rate the receiver does not know.
inline const ReceiverRate* FindReceiverRate(int baud) {
    for (const auto& r : kReceiverRates) {
        if (r.baud == baud) return &r;
    }
    return nullptr;
}

// A change of rate asked of the receiver (command 0x05), kept by the link: a failure at the new
// rate goes back to how the receiver answered it.
struct RateChange {
    int from = 0;    // the rate it was asked at; 0: no change was asked for
    int to = 0;      // the rate asked for
    int result = 0;  // its CommandResult (the ACK is not waited for twice: it moves either way)
};

// "4800, 9600, 19200, 38400, 57600 or 115200", for messages that list the choices.
std::string DialogRatesText();

}  // namespace wren
