#pragma once
// The Observed record shared between the sim's thread, which writes it, and the test or program
// that reads it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "sim/simulator.h"

namespace wren::sim {

class Recorder {
public:
    // Changes the record under the lock and wakes every waiter.
    template <class F>
    void Update(F change) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            change(m_observed);
        }
        m_changed.notify_all();
    }

    template <class F>
    auto Read(F read) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return read(m_observed);
    }

    Observed Snapshot() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_observed;
    }

    bool WaitFor(const std::function<bool(const Observed&)>& done,
                 std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return done(m_observed); });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Observed m_observed;
};

}  // namespace wren::sim
