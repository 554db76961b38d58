#pragma once
// The termination signals (SIGINT, SIGTERM, SIGHUP) taken on a thread of their own, so that no
// other thread is interrupted inside a system call and the handler may lock, print and talk to
// the dialog. Both front ends use it: wren-cli and the Qt window.
//
// Threads: construct it in main before any other thread exists (the signals are blocked in the
// constructing thread, and threads inherit that mask). Start, Stop and WaitFor may be called from
// any thread but the watching one; the handler runs on the watching thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "serial/unique_fd.h"
#include "serial/wake_fd.h"

namespace wren {

class SignalWatch {
public:
    SignalWatch();
    // Stops the watching thread first, so the handler never runs into what main destroys next.
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Calls onSignal with the signal number for each signal that arrives, on the watching thread.
    void Start(std::function<void(int)> onSignal);
    // Returns once the watching thread has ended; the handler is not called after that.
    void Stop();
    // Waits until a signal has arrived (at any time since Start) or the limit passed.
    // Returns the signal number, or 0 when the limit passed first.
    int WaitFor(std::optional<std::chrono::milliseconds> limit);

private:
    void Run();

    UniqueFd m_signalFd;
    WakeFd m_stop;
    std::thread m_thread;
    std::function<void(int)> m_onSignal;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int m_last = 0;
};

}  // namespace wren
