#pragma once
// The termination signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) taken on a thread of their own, so
// that no other thread is interrupted inside a system call and the handler may lock, print and
// talk to the dialog. Both front ends use it: wren-cli and the Qt window. SIGQUIT (Ctrl-\) is the
// key a user tries after a refused Ctrl-C: it is one of them, not a way around them.
//
// Threads: construct it in main before any other thread exists (the signals are blocked in the
// constructing thread, and threads inherit that mask), and Start it before any file is read, so
// that a signal is never left pending behind a read that does not return. Start, Stop and
// WaitFor may be called from any thread but the watching one; the handler runs on the watching
// thread.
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
    // Called again, it replaces the handler (once a call of the old one has returned): main
    // starts with one for the time before the dialog exists, the dialog's follows.
    void Start(std::function<void(int)> onSignal);
    // Returns once the watching thread has ended; the handler is not called after that.
    void Stop();
    // Waits until a signal has arrived (at any time since Start) or the limit passed.
    // Returns the signal number, or 0 when the limit passed first.
    int WaitFor(std::optional<std::chrono::milliseconds> limit);

    // Ends the process as sig would have ended it (128 + sig in the shell), from any thread,
    // without a core file for SIGQUIT. Standard output and error are flushed first; in a sanitizer
    // build, leaks are looked for first too.
    [[noreturn]] static void EndAs(int sig);

private:
    void Run();

    UniqueFd m_signalFd;
    WakeFd m_stop;
    std::thread m_thread;
    std::mutex m_handlerLock;  // held while the handler runs, and to replace it
    std::function<void(int)> m_onSignal;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    int m_last = 0;
};

}  // namespace wren
