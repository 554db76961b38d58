#pragma once
// A time limit on the monotonic clock. Every wait in wren goes through one of these, so a limit
// is always "strictly more than N ms have passed", as the receiver's protocol counts it.
#include <chrono>

namespace wren {

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    static Deadline After(std::chrono::milliseconds limit) { return Deadline(Clock::now(), limit); }
    static Deadline Never() { return Deadline(); }

    bool IsNever() const { return m_never; }
    bool Passed() const { return !m_never && Clock::now() - m_start > m_limit; }
    // Milliseconds a poll() may sleep before the limit is passed; -1 for no limit.
    int PollMs() const;
    std::chrono::milliseconds Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start);
    }

private:
    Deadline() : m_start(Clock::now()), m_limit(0), m_never(true) {}
    Deadline(Clock::time_point start, std::chrono::milliseconds limit)
        : m_start(start), m_limit(limit), m_never(false) {}

    Clock::time_point m_start;
    std::chrono::milliseconds m_limit;
    bool m_never;
};

inline int Deadline::PollMs() const {
    if (m_never) return -1;
    auto left = m_limit - Elapsed();
    // One extra millisecond so that a wake-up lands strictly past the limit.
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

}  // namespace wren
