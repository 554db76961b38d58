#pragma once
// The host's end of the line for the sim's tests: opens the pty's slave as the serial port does
// (non-blocking, exclusive, raw 8N1 at a rate) and moves raw bytes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/frame.h"
#include "serial/posix_device.h"
#include "support/wire.h"

namespace wren::sim::test {

using wren::test::Bytes;
using namespace std::chrono_literals;

using wren::test::FrameOf;
using wren::test::TextOf;

inline bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// The termios constant for a rate (230400 for a rate termios cannot set).
inline speed_t SpeedOf(int baud) {
    unsigned speed = B230400;
    wren::posix::SpeedFor(baud, &speed);
    return speed;
}

class Host {
public:
    using Clock = std::chrono::steady_clock;

    // keepInput: what the receiver sent before the open stays to be read (else it is flushed).
    Host(std::string path, int baud, bool keepInput = false) : m_path(std::move(path)) {
        Open(baud, keepInput);
    }
    ~Host() { Close(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    void Open(int baud, bool keepInput = false) {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return;
        ioctl(m_fd, TIOCEXCL);
        termios tio{};
        tcgetattr(m_fd, &tio);
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, SpeedOf(baud));
        cfsetospeed(&tio, SpeedOf(baud));
        tcsetattr(m_fd, TCSANOW, &tio);
        if (!keepInput) tcflush(m_fd, TCIFLUSH);
        m_pending.clear();
        m_linesSkipped = 0;
    }

    void Close() {
        if (m_fd < 0) return;
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
        m_fd = -1;
    }

    void Reopen(int baud) {
        Close();
        Open(baud);
    }

    void Write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            } else {
                pollfd p{m_fd, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
    }

    // Reads until done(bytes so far) holds or the limit passes. hungUp tells whether the line
    // went away (read failed or returned end of file).
    Bytes ReadUntil(const std::function<bool(const Bytes&)>& done, std::chrono::milliseconds limit,
                    bool* hungUp = nullptr) {
        Bytes got;
        auto end = Clock::now() + limit;
        while (!done(got)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            uint8_t buf[4096];
            ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
                continue;
            }
            // With VMIN and VTIME 0 an empty read returns 0; only POLLHUP or an error is the end.
            bool failed = n < 0 && errno != EAGAIN && errno != EINTR;
            if (failed || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                if (hungUp) *hungUp = true;
                break;
            }
        }
        return got;
    }

    Bytes ReadFor(std::chrono::milliseconds limit) {
        return ReadUntil([](const Bytes&) { return false; }, limit);
    }

    // Lines ReadText skipped since the last Open.
    int LinesSkipped() const { return m_linesSkipped; }

    // The next NUL-terminated text, skipping whole lines (NMEA) on the way; "" when none comes.
    std::string ReadText(std::chrono::milliseconds limit) {
        std::string text;
        auto take = [&](const Bytes& more) {
            m_pending.insert(m_pending.end(), more.begin(), more.end());
            for (;;) {
                auto end = std::find_if(m_pending.begin(), m_pending.end(),
                                        [](uint8_t b) { return b == 0 || b == '\n'; });
                if (end == m_pending.end()) return false;
                bool isText = *end == 0;
                std::string piece(m_pending.begin(), end);
                m_pending.erase(m_pending.begin(), end + 1);
                if (isText) {
                    text = piece;
                    return true;
                }
                ++m_linesSkipped;
            }
        };
        if (take({})) return text;
        Bytes seen;
        ReadUntil(
            [&](const Bytes& got) {
                Bytes more(got.begin() + static_cast<long>(seen.size()), got.end());
                seen = got;
                return take(more);
            },
            limit);
        return text;
    }

private:
    std::string m_path;
    int m_fd = -1;
    Bytes m_pending;
    int m_linesSkipped = 0;
};

}  // namespace wren::sim::test
