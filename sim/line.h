#pragma once
// The line's timing: what the sim sends leaves at 10 bits per byte of its rate, and what it
// receives is counted as arriving at that speed.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <vector>

namespace wren::sim {

using Clock = std::chrono::steady_clock;

inline constexpr int kBitsPerByte = 10;  // start bit, 8 data bits, stop bit

// How long one byte takes at a rate; zero when the line is not paced.
Clock::duration ByteTime(int baud, bool paced);

// Pseudo-random bytes that are never LF, CR, NUL, 0xA0 or '$': strung together they cannot form a
// sentence, a frame header or a loader text.
class Noise {
public:
    explicit Noise(uint32_t seed) : m_rng(seed) {}
    uint8_t Next();
    void Fill(uint8_t* bytes, size_t len);

private:
    std::minstd_rand m_rng;
};

// Byte i (from 0) of a received chunk arrived at At(i).
struct Arrivals {
    Clock::time_point start;
    Clock::duration perByte{};
    Clock::time_point At(size_t i) const {
        return start + perByte * static_cast<Clock::rep>(i + 1);
    }
};

// Counts received bytes in at line speed: a byte arrives one byte time after the previous one,
// and never before the sim read it.
class ArrivalClock {
public:
    void SetByteTime(Clock::duration perByte);
    Arrivals Take(size_t len, Clock::time_point now);

private:
    Clock::duration m_perByte{};
    Clock::time_point m_lineFree{};
};

// The sim's outgoing queue: byte strings, each held back until its own time, and actions that run
// once everything queued before them has left the line.
class Transmitter {
public:
    using WriteFn = std::function<void(const uint8_t*, size_t)>;

    Transmitter(bool paced, WriteFn write) : m_paced(paced), m_write(std::move(write)) {}

    void SetRate(int baud);
    void Send(std::vector<uint8_t> bytes, Clock::time_point notBefore);
    void Then(std::function<void()> action);
    bool Idle() const { return m_queue.empty(); }

    // Writes what is due by now and runs the actions whose turn has come. Returns when it next
    // has something to do, or time_point::max() when the queue is empty.
    Clock::time_point Pump(Clock::time_point now);

private:
    struct Item {
        std::vector<uint8_t> bytes;
        size_t sent = 0;
        Clock::time_point notBefore;
        std::function<void()> action;
    };

    bool m_paced;
    WriteFn m_write;
    Clock::duration m_byteTime{};
    Clock::time_point m_lineFree{};  // when the last byte written has left the line
    std::deque<Item> m_queue;
};

}  // namespace wren::sim
