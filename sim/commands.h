#pragma once
// The receiver's binary side in normal mode: splitting the host's bytes into frames and
// NUL-terminated texts, and answering frames from a table of handlers by message ID.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace wren::sim {

inline constexpr size_t kMaxPayload = 1024;  // longer claimed lengths are taken as noise
inline constexpr size_t kMaxText = 1024;     // longer texts without a NUL are dropped
inline constexpr uint8_t kProbeId = 0x02;

struct HostItem {
    enum class Kind { Frame, Text } kind = Kind::Frame;
    std::vector<uint8_t> payload;  // a frame's payload, checksum verified
    std::string text;              // a text without its NUL
};

// Finds frames (A0 A1 length payload XOR CR LF) and texts ("$..." NUL) in a byte stream. Bytes
// outside both are skipped; a frame with broken markers is searched again from its second byte;
// a frame with a wrong checksum is dropped whole.
class FrameReader {
public:
    void Feed(uint8_t byte, std::vector<HostItem>* out);
    void Reset() {
        m_buf.clear();
        m_textScanned = 0;
    }

private:
    // True when the buffer holds no more complete or broken item to take off its front.
    bool TakeOne(std::vector<HostItem>* out);

    std::vector<uint8_t> m_buf;
    // How much of a text at the front is known to hold no NUL, so that each byte of a long text
    // is looked at once rather than once per byte that follows it.
    size_t m_textScanned = 0;
};

struct Answer {
    std::vector<uint8_t> frame;                 // ACK or NACK
    std::vector<std::vector<uint8_t>> replies;  // frames that follow it
    int newBaud = 0;  // switch to this rate once everything has gone out; 0 stays
};

// What the receiver keeps between commands.
struct Memory {
    std::map<uint8_t, std::vector<uint8_t>> points;  // 0x60 payloads by return-point index
};

// A frame around the payload.
std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& payload);
Answer AckOf(uint8_t id);
Answer NackOf(uint8_t id);

// The answer to one command: its handler's, or NACK for an ID the receiver does not know.
Answer AnswerCommand(const std::vector<uint8_t>& payload, Memory& memory);

}  // namespace wren::sim
