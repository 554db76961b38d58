#pragma once
// The receiver's binary side in normal mode: splitting the host's bytes into frames and
// NUL-terminated texts, and answering frames from a table of handlers by message ID.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace wren::sim {

inline constexpr size_t kMaxPayload = 1024;  // longer claimed lengths are taken as noise
inline constexpr size_t kMaxText = 1024;     // longer texts without a NUL are dropped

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
    void Reset() { m_buf.clear(); }

private:
    // True when the buffer holds no more complete or broken item to take off its front.
    bool TakeOne(std::vector<HostItem>* out);

    std::vector<uint8_t> m_buf;
};

struct Answer {
    std::vector<uint8_t> frame;
    int newBaud = 0;  // switch to this rate once the frame has gone out; 0 stays
};

// The answer to one command, with the NACK and silence faults applied; nullopt for silence.
std::optional<Answer> AnswerCommand(const std::vector<uint8_t>& payload, const Faults& faults);

}  // namespace wren::sim
