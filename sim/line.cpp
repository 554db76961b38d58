/*
 * Works out when bytes leave and arrive at line speed. ByteTime turns a rate into a duration that
 * Transmitter uses to release its queue bit by bit. ArrivalClock stamps received chunks by the
 * same kind of duration. Both remember when the line is next free, so that back-to-back data
 * queues up instead of overlapping.
 */
#include "sim/line.h"

#include <algorithm>

namespace wren::sim {

namespace {

// Paced output goes out in pieces of about this much line time.
constexpr auto kChunkTime = std::chrono::milliseconds(2);
// A late wake-up catches up on at most this much line time at once.
constexpr auto kMaxLag = std::chrono::milliseconds(10);

}  // namespace

Clock::duration ByteTime(int baud, bool paced) {
    if (!paced || baud <= 0) return Clock::duration::zero();
    // Widened to nanoseconds before dividing, or the fraction would be lost: 10 s / 115200 gives
    // 86805 ns.
    auto ns = std::chrono::nanoseconds(std::chrono::seconds(kBitsPerByte)) / baud;
    return std::chrono::duration_cast<Clock::duration>(ns);
}

uint8_t Noise::Next() {
    for (;;) {
        auto b = static_cast<uint8_t>(m_rng() & 0xFF);
        // Draws again until the byte is allowed, so the number of draws per byte varies.
        if (b != 0x0A && b != 0x0D && b != 0x00 && b != 0xA0 && b != '$') return b;
    }
}

void Noise::Fill(uint8_t* bytes, size_t len) {
    for (size_t i = 0; i < len; ++i) bytes[i] = Next();
}

void ArrivalClock::SetByteTime(Clock::duration perByte) {
    m_perByte = perByte;
    // Bytes counted at the old rate no longer hold the line; the next chunk starts when it is
    // read.
    m_lineFree = Clock::time_point{};
}

Arrivals ArrivalClock::Take(size_t len, Clock::time_point now) {
    // At 1 ms a byte, ten bytes read at 0 keep the line until 10 ms, so a chunk read at 4 ms
    // starts at 10 ms.
    Arrivals a{std::max(m_lineFree, now), m_perByte};
    m_lineFree = a.start + m_perByte * static_cast<Clock::rep>(len);
    return a;
}

void Transmitter::SetRate(int baud) {
    // Takes effect for whatever is still queued. To change the rate behind queued bytes, queue the
    // change with Then.
    m_byteTime = ByteTime(baud, m_paced);
}

void Transmitter::Send(std::vector<uint8_t> bytes, Clock::time_point notBefore) {
    if (bytes.empty()) return;
    m_queue.push_back(Item{std::move(bytes), 0, notBefore, {}});
}

void Transmitter::Then(std::function<void()> action) {
    m_queue.push_back(Item{{}, 0, Clock::time_point{}, std::move(action)});
}

Clock::time_point Transmitter::Pump(Clock::time_point now) {
    while (!m_queue.empty()) {
        Item& item = m_queue.front();
        if (item.action) {
            if (m_paced && m_lineFree > now) return m_lineFree;
            // Taken off the queue before it runs, so the queue is already consistent when the
            // action adds to it.
            auto action = std::move(item.action);
            m_queue.pop_front();
            action();  // may queue more
            continue;
        }
        if (item.notBefore > now) return item.notBefore;
        size_t left = item.bytes.size() - item.sent;
        if (m_byteTime == Clock::duration::zero()) {
            m_write(item.bytes.data() + item.sent, left);
            m_lineFree = now;
            m_queue.pop_front();
            continue;
        }
        // A byte is written once its ten bits would have gone out on a real line.
        Clock::time_point start = std::max({m_lineFree, item.notBefore, now - kMaxLag});
        // At 1 ms a byte, with the line idle for 50 ms, start is 10 ms ago and ten bytes are due.
        // m_lineFree moves by whole bytes, so a part of a byte time carries over to the next call.
        auto due = static_cast<size_t>(std::max<Clock::rep>(0, (now - start) / m_byteTime));
        due = std::min(due, left);
        if (due > 0) {
            m_write(item.bytes.data() + item.sent, due);
            item.sent += due;
            start += m_byteTime * static_cast<Clock::rep>(due);
            m_lineFree = start;
        }
        if (item.sent == item.bytes.size()) {
            m_queue.pop_front();
            continue;
        }
        // At 115200 baud this is 23 bytes. At 4800 a byte takes longer than kChunkTime, and the
        // minimum of 1 keeps the wake-up time ahead of start.
        auto chunk = static_cast<size_t>(std::max<Clock::rep>(1, kChunkTime / m_byteTime));
        chunk = std::min(chunk, item.bytes.size() - item.sent);
        return start + m_byteTime * static_cast<Clock::rep>(chunk);
    }
    return Clock::time_point::max();
}

}  // namespace wren::sim
