#pragma once
// A program run on a terminal of its own (a pty of the size given as its stdin, stdout and
// stderr): what it draws, as a person would see it, and keys typed to it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "serial/unique_fd.h"
#include "support/child_process.h"

namespace wren::test {

// wren-cli with stdin, stdout and stderr on a pty of rows x columns, as on a person's terminal.
// The test reads what it draws (the pty's other side) and may type.
class TerminalRun {
public:
    TerminalRun(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                const std::vector<std::string>& env, int rows, int columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        int master = -1, slave = -1;
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, &size) != 0) return;
        m_master.Reset(master);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        m_pid = Spawn(argv, cwd, env, slave, slave, name);
        ::close(slave);
    }
    ~TerminalRun() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    const std::string& Seen() const { return m_seen; }
    void Type(const std::string& text) { (void)!::write(m_master.Get(), text.data(), text.size()); }
    // Reads what it draws until until() holds, it ends, or the limit; true when until() held.
    bool ReadUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!until()) {
            if (std::chrono::steady_clock::now() > end || Ended()) return until();
            Pump(std::chrono::milliseconds(10));
        }
        return true;
    }
    // Reads for a while; what arrived meanwhile.
    std::string ReadFor(std::chrono::milliseconds span) {
        const size_t from = m_seen.size();
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end && !Ended())
            Pump(std::chrono::milliseconds(10));
        return m_seen.substr(from);
    }
    // Its exit status once it ended (the negated signal when one ended it); -1000 on the limit.
    int Wait(std::chrono::seconds limit) {
        ReadUntil([] { return false; }, limit);
        if (!Ended()) return -1000;
        Pump(std::chrono::milliseconds(0));
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -WTERMSIG(m_status);
    }

private:
    void Pump(std::chrono::milliseconds wait) {
        pollfd p{m_master.Get(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return;
        char buf[4096];
        for (ssize_t n; (n = ::read(m_master.Get(), buf, sizeof buf)) > 0;) m_seen.append(buf, n);
    }
    bool Ended() {
        if (m_pid <= 0) return true;
        if (m_ended) return true;
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_ended = true;
            m_pid = -1;
        }
        return m_ended;
    }

    UniqueFd m_master;
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_ended = false;
    std::string m_seen;
};

}  // namespace wren::test
