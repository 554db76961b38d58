#pragma once
// The receiver's binary frame: A0 A1, 16-bit big-endian payload length, payload (first byte is
// the message ID), XOR of the payload, CR LF.
#include <cstdint>

namespace wren {

inline constexpr uint8_t kFrameSync0 = 0xA0;
inline constexpr uint8_t kFrameSync1 = 0xA1;
inline constexpr uint8_t kFrameCr = 0x0D;
inline constexpr uint8_t kFrameLf = 0x0A;
inline constexpr uint8_t kAckId = 0x83;
inline constexpr uint8_t kNackId = 0x84;
inline constexpr int kFrameOverhead = 7;  // header 2, length 2, checksum 1, CR LF 2

// Result of a framed command; the values travel on as status codes (2 "Target NACK...",
// 9 "Target Timeout...").
enum CommandResult : int { NotOpen = 0, Ack = 1, Nack = 2, Timeout = 9 };

// Writes the frame for a payload of 1..255 bytes into out (at least len + 7 bytes) and returns
// its length. The high length byte is always 0.
int BuildMessage(uint8_t* out, const uint8_t* payload, int len);

// XOR of the bytes.
uint8_t XorOf(const uint8_t* data, int len);

// 1 for an ACK (second payload byte non-zero), 2 for a NACK, 0 otherwise. p is where the frame's
// LF should stand (low length byte + 6). The checksum is not examined.
int CheckAck(const uint8_t* record, int p);

}  // namespace wren
