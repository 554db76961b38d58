#pragma once
// The far end of a pty linked as COMn in the test's ports folder: the test writes what a
// receiver would send and reads what the port wrote, byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_ports.h"
#include "serial/unique_fd.h"

namespace wren::test {

class PtyPeer {
public:
    explicit PtyPeer(int com) {
        int master = -1;
        int slave = -1;
        char name[128] = {};
        termios raw{};
        cfmakeraw(&raw);
        if (::openpty(&master, &slave, name, &raw, nullptr) == 0) {
            m_master.Reset(master);
            // Our own slave descriptor keeps the master from hanging up between host opens.
            m_slave.Reset(slave);
            m_slavePath = name;
            std::filesystem::create_symlink(m_slavePath, ComEntryPath(com));
        }
    }
    bool Ok() const { return m_master.Valid(); }
    const std::string& SlavePath() const { return m_slavePath; }

    void Send(const std::vector<uint8_t>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_master.Get(), bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
        }
    }
    void Send(const std::string& text) { Send(std::vector<uint8_t>(text.begin(), text.end())); }

    // What the port wrote within the time given, returning early once `enough` bytes are in.
    std::vector<uint8_t> Receive(std::chrono::milliseconds within, size_t enough = SIZE_MAX) {
        std::vector<uint8_t> got;
        auto end = std::chrono::steady_clock::now() + within;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_master.Get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buf[4096];
            ssize_t n = ::read(m_master.Get(), buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
            if (got.size() >= enough) break;
        }
        return got;
    }

    // The bytes waiting on the port's side of the line: sent, and neither read nor purged there.
    int Queued() const {
        int n = 0;
        return ::ioctl(m_slave.Get(), FIONREAD, &n) == 0 ? n : -1;
    }
    // Waits, for at most the limit, until Queued() is count: what was sent has reached the
    // port's side (the pty passes it on a moment after the write), or (0) the port has read or
    // purged it all.
    bool WaitQueued(int count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Queued() != count) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The device vanishes, as a USB adapter being unplugged.
    void Vanish() {
        m_master.Reset();
        m_slave.Reset();
    }

private:
    UniqueFd m_master;
    UniqueFd m_slave;
    std::string m_slavePath;
};

}  // namespace wren::test
