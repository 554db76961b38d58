#pragma once
// An in-memory line for the fuzz targets. The port reads the given bytes as if the receiver had
// sent them after the port's last purge, in pieces of at most `piece` bytes, and then finds the
// device gone, so every wait ends at once instead of at its limit. What the port writes is kept.
// The tests run the same port on ptys; this is only the fast stand-in that fuzzing needs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "serial/device.h"

namespace wren::fuzz {

class MemoryDevice final : public Device {
public:
    MemoryDevice(const uint8_t* data, size_t size, size_t piece, std::vector<uint8_t>* written)
        : m_data(data), m_size(size), m_piece(std::max<size_t>(piece, 1)), m_written(written) {}

    long Read(uint8_t* buf, size_t len) override {
        if (m_pos == m_size) return -1;
        const size_t n = std::min({len, m_size - m_pos, m_piece});
        std::memcpy(buf, m_data + m_pos, n);
        m_pos += n;
        return static_cast<long>(n);
    }
    long Write(const uint8_t* buf, size_t len) override {
        if (m_written) m_written->insert(m_written->end(), buf, buf + len);
        return static_cast<long>(len);
    }
    WaitResult Wait(Await what, int, int) override {
        return what == Await::Output || m_pos < m_size ? WaitResult::Ready : WaitResult::Gone;
    }
    // The bytes stand for what arrives after the purge.
    void FlushInput() override {}
    void DrainOutput() override {}

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_pos = 0;
    std::vector<uint8_t>* m_written;
};

}  // namespace wren::fuzz
