#include "process/signal_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// LeakSanitizer's check, linked only in a sanitizer build.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace wren {

namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

}  // namespace

SignalWatch::SignalWatch() {
    sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_signalFd.Reset(::signalfd(-1, &set, SFD_CLOEXEC));
}

SignalWatch::~SignalWatch() {
    Stop();
}

void SignalWatch::Start(std::function<void(int)> onSignal) {
    {
        std::lock_guard<std::mutex> g(m_handlerLock);
        m_onSignal = std::move(onSignal);
    }
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
}

void SignalWatch::Stop() {
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
    m_stop.Signal();
    m_thread.join();
}

int SignalWatch::WaitFor(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock<std::mutex> g(m_lock);
    if (!limit) {
        m_arrived.wait(g, [this] { return m_last != 0; });
    } else {
        m_arrived.wait_for(g, *limit, [this] { return m_last != 0; });
    }
    return m_last;
}

void SignalWatch::EndAs(int sig) {
    std::fflush(nullptr);
    // Ending as a signal skips the exit handlers, and with them the leak check a sanitizer build
    // makes at exit: a run that ends so is checked here (a leak ends it with the sanitizer's
    // status instead).
    if (__lsan_do_leak_check) __lsan_do_leak_check();
    if (sig == SIGQUIT) {
        // Its default action also dumps core; a user who asked the program to end wants no core
        // file in the working directory.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);  // a signal whose default is not to end the process
}

void SignalWatch::Run() {
    for (;;) {
        pollfd fds[2] = {{m_signalFd.Get(), POLLIN, 0}, {m_stop.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        signalfd_siginfo info{};
        if (::read(m_signalFd.Get(), &info, sizeof info) != sizeof info) continue;
        const int sig = static_cast<int>(info.ssi_signo);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_last = sig;
        }
        m_arrived.notify_all();
        std::lock_guard<std::mutex> g(m_handlerLock);
        if (m_onSignal) m_onSignal(sig);
    }
}

}  // namespace wren
