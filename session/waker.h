#pragma once
// Wakes the main thread's wait from the threads that end a run: the signal watcher, the reader
// (device gone) and the view (output gone).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace wren {

class Waker {
public:
    using Clock = std::chrono::steady_clock;

    void Wake() {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_woken = true;
        }
        m_cv.notify_all();
    }
    // Until woken or the time (none: no limit); the wake-up is used up.
    void WaitUntil(std::optional<Clock::time_point> until) {
        std::unique_lock<std::mutex> g(m_lock);
        if (until) {
            m_cv.wait_until(g, *until, [this] { return m_woken; });
        } else {
            m_cv.wait(g, [this] { return m_woken; });
        }
        m_woken = false;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_woken = false;
};

}  // namespace wren
