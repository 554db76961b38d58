#include "serial/serial_port.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "serial/com_ports.h"
#include "serial/posix_device.h"

namespace wren {

namespace {

// How long one piece of a write may wait for room in the driver's queue beyond its own line
// time; a stalled device must not hold a task for ever.
constexpr int kWriteStallMs = 2000;
// A record's rest is let gather for the time of this many bytes, and never longer than this.
constexpr long kGatherBytes = 48;
constexpr long kGatherMaxMs = 50;

// The time of kGatherBytes at 10 bits a byte, at most kGatherMaxMs: a record ends at most that much
// later than its last byte came.
void GatherPause(int baud) {
    if (baud <= 0) return;
    const long us = std::min(1000L * kGatherMaxMs, kGatherBytes * 10L * 1000000L / baud);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

constexpr const char* kLoaderErrors[] = {"Error1", "Error4", "Error2",
                                         "Error3", "Error5", "Error6"};

// The text after the last line feed: a reply may follow the tail of an NMEA sentence that the
// receiver was still sending when the command arrived.
const char* AfterLastLineFeed(const char* text) {
    const char* lf = std::strrchr(text, '\n');
    return lf ? lf + 1 : text;
}

}  // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    Close();
}

bool CSerialPort::Open(int port, int baud) {
    m_port = port;
    m_baud = baud;
    m_open = false;
    m_gone = false;
    m_openErrno = 0;
    m_holderPid = 0;
    m_rxPos = m_rxLen = 0;
    m_device = ComDevicePath(port);
    if (m_device.empty()) {
        m_openErrno = ENOENT;
        return false;
    }
    unsigned speed = 0;
    if (!posix::SpeedFor(baud, &speed)) {
        m_openErrno = EINVAL;
        return false;
    }
    int fd = posix::OpenExclusive(m_device.c_str());
    if (fd < 0) {
        m_openErrno = errno;
        if (m_openErrno == EBUSY) m_holderPid = posix::HolderPid(m_device.c_str());
        return false;
    }
    auto device = std::make_unique<posix::PosixDevice>(fd);
    errno = 0;
    if (!posix::ConfigureLine(fd, baud)) {
        m_openErrno = errno ? errno : EIO;
        return false;
    }
    OpenOn(std::move(device), port, baud);
    return true;
}

void CSerialPort::OpenOn(std::unique_ptr<Device> device, int port, int baud) {
    Close();
    m_port = port;
    m_baud = baud;
    m_gone = false;
    m_openErrno = 0;
    m_holderPid = 0;
    m_io = std::move(device);
    m_io->FlushInput();
    m_open = true;
}

void CSerialPort::Close() {
    m_open = false;
    m_rxPos = m_rxLen = 0;
    m_io.reset();
}

void CSerialPort::Purge() {
    if (!m_io) return;
    m_rxPos = m_rxLen = 0;
    if (m_gone) return;
    m_io->FlushInput();
    m_io->DrainOutput();
}

int CSerialPort::Write(const uint8_t* data, int len) {
    if (!m_io || !m_open) return 0;
    int done = 0;
    while (done < len && !m_gone) {
        int piece = std::min(kWritePiece, len - done);
        int sent = 0;
        // A piece's own line time, doubled, plus a margin for a slow driver.
        const int limitMs = kWriteStallMs + (m_baud > 0 ? piece * 10 * 2000 / m_baud : 0);
        Deadline stall = Deadline::After(std::chrono::milliseconds(limitMs));
        while (sent < piece) {
            long n = m_io->Write(data + done + sent, static_cast<size_t>(piece - sent));
            if (n < 0) {
                m_gone = true;
                break;
            }
            if (n > 0) {
                sent += static_cast<int>(n);
                continue;
            }
            if (stall.Passed()) break;
            if (m_io->Wait(Await::Output, -1, stall.PollMs()) == WaitResult::Gone) {
                m_gone = true;
                break;
            }
        }
        if (sent < piece) {
            // Failed, or took nothing for the stall limit: the device is as good as gone, and a
            // caller that reads no reply (the S-record lines) learns it from IsGone.
            m_gone = true;
            break;
        }
        done += piece;
    }
    return len;
}

void CSerialPort::SetStop(bool flag) {
    m_stop.store(flag);
    if (flag) {
        m_wake.Signal();
    } else {
        m_wake.Drain();
    }
}

CSerialPort::Fill CSerialPort::FillReadAhead(const Deadline& deadline) {
    bool pollSaidReadable = false;
    for (;;) {
        if (m_stop.load()) return Fill::Stopped;
        if (m_gone || !m_io) return Fill::Gone;
        long n = m_io->Read(m_rx, sizeof m_rx);
        if (n > 0) {
            m_received.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
            m_rxPos = 0;
            m_rxLen = static_cast<int>(n);
            return Fill::Data;
        }
        // Readable yet nothing to read: the tty was hung up (unplugged, or the pty's other side
        // closed). Treat it as closed for reading rather than poll it again at full speed.
        if (n < 0 || pollSaidReadable) {
            m_gone = true;
            return Fill::Gone;
        }
        if (deadline.Passed()) return Fill::TimedOut;
        auto w = m_io->Wait(Await::Input, m_wake.Get(), deadline.PollMs());
        pollSaidReadable = (w == WaitResult::Ready || w == WaitResult::Gone);
    }
}

int CSerialPort::ReadLine(uint8_t* buf, int size) {
    return ReadRecord(buf, size, Deadline::Never());
}

int CSerialPort::ReadLine(uint8_t* buf, int size, const Deadline& deadline) {
    return ReadRecord(buf, size, deadline);
}

int CSerialPort::ReadRecord(uint8_t* buf, int size, const Deadline& deadline, bool* stopped) {
    if (!m_open || size < 2) return 0;
    auto stop = [&] {
        SetStop(false);
        if (stopped) *stopped = true;
        return 0;
    };
    int n = 0;
    while (n < size - 1) {
        if (m_stop.load()) return stop();
        if (m_rxPos == m_rxLen) {
            // A reader that waits for whole records (no deadline) lets the rest of a record
            // gather before it reads again: at 9600 baud bytes come about a millisecond apart, and
            // waking for each would cost a core's attention many hundred times a second.
            if (n > 0 && deadline.IsNever()) GatherPause(m_baud);
            Fill f = FillReadAhead(deadline);
            if (f == Fill::Stopped) return stop();
            if (f != Fill::Data) return 0;
            continue;
        }
        const uint8_t b = m_rx[m_rxPos++];
        buf[n] = b;
        if (n >= 2 && b == kFrameSync1 && buf[n - 1] == kFrameSync0) {
            buf[0] = kFrameSync0;
            buf[1] = kFrameSync1;
            n = 2;
            continue;
        }
        if (n >= 2 && b == kFrameLf && buf[n - 1] == kFrameCr) {
            if (buf[0] != kFrameSync0) return n;
            const int payload = (buf[2] << 8) | buf[3];
            if (n == payload + 6) {
                buf[n + 1] = 0;
                return n;
            }
        }
        ++n;
        if (n == size - 1) {
            buf[n] = 0;
            return n;
        }
    }
    return n;
}

int CSerialPort::ReadText(uint8_t* buf, int size) {
    if (!m_open) return 0;
    int count = 0;
    while (count < size - 1) {
        if (m_rxPos == m_rxLen) {
            // The idle limit starts again for every byte.
            Fill f = FillReadAhead(Deadline::After(std::chrono::milliseconds(kTextIdleMs)));
            if (f != Fill::Data) return count;
            continue;
        }
        if (m_stop.load()) return count;
        const uint8_t b = m_rx[m_rxPos++];
        buf[count] = b;
        if (b == 0) return count;
        ++count;
    }
    return count;
}

CommandResult CSerialPort::AwaitAck(const uint8_t* frame, int len, int attempts, int limitMs) {
    if (!m_open) return NotOpen;
    Purge();
    uint8_t record[kRecordSize];
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Write(frame, len);
        Deadline limit = Deadline::After(std::chrono::milliseconds(limitMs));
        for (;;) {
            std::memset(record, 0, sizeof record);
            bool stopped = false;
            if (ReadRecord(record, sizeof record, limit, &stopped) > 0) {
                int verdict = CheckAck(record, record[3] + 6);
                if (verdict == 1) return Ack;
                if (verdict == 2) return Nack;
            }
            if (stopped) return Timeout;
            if (limit.Passed()) break;
            // A vanished device cannot answer; waiting out the limit would only look like a hang.
            if (m_gone) return Timeout;
        }
    }
    return Timeout;
}

CommandResult CSerialPort::SendCommand(const uint8_t* frame, int len) {
    return AwaitAck(frame, len, kCommandAttempts, kCommandAttemptMs);
}

CommandResult CSerialPort::SendCommandOnce(const uint8_t* frame, int len) {
    return AwaitAck(frame, len, 1, kCommandAttemptMs);
}

bool CSerialPort::SendCommandQuick(const uint8_t* frame, int len) {
    return AwaitAck(frame, len, 1, kProbeMs) == Ack;
}

bool CSerialPort::SendAndWaitReply(const uint8_t* data, int len, const char* expected) {
    if (!m_open) return false;
    Purge();
    Write(data, len);
    return WaitReply(expected);
}

bool CSerialPort::WaitReply(const char* expected) {
    // No purge here: the reply to what was just written may already be waiting.
    Deadline limit = Deadline::After(std::chrono::milliseconds(kReplyMs));
    uint8_t text[kRecordSize];
    for (;;) {
        std::memset(text, 0, sizeof text);
        if (ReadText(text, sizeof text) > 0) {
            const char* reply = AfterLastLineFeed(reinterpret_cast<const char*>(text));
            if (std::strcmp(reply, expected) == 0) return true;
            for (const char* error : kLoaderErrors) {
                if (std::strcmp(reply, error) == 0) return false;
            }
        }
        // A raised stop flag would make every read return at once: give up rather than spin.
        if (limit.Passed() || m_gone || m_stop.load()) return false;
        if (!m_open) {
            // Nothing can arrive on a closed port; the limit is kept without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(kTextIdleMs));
        }
    }
}

bool CSerialPort::SendNoWait(const uint8_t* data, int len) {
    if (m_open) {
        Purge();
        Write(data, len);
    }
    return true;
}

}  // namespace wren
