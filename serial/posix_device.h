#pragma once
// The system calls behind CSerialPort, kept in one place: termios, poll, ioctl, flock, /proc.
// Every function is a thin, stateless wrapper; the caller owns the descriptors, except that a
// PosixDevice owns the tty of an open port.
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/device.h"
#include "serial/unique_fd.h"

namespace wren::posix {

// termios speed constant for a rate in baud; false when termios cannot set that rate.
bool SpeedFor(int baud, unsigned* speed);
// The rate in baud of a termios speed constant, or 0.
int BaudOf(unsigned speed);

// Opens a tty non-blocking and exclusively (TIOCEXCL, plus flock since root ignores TIOCEXCL).
// Returns the descriptor, or -1 with errno set: EBUSY when another process holds the lock, or
// has the tty open without one (a terminal program, cat). A process that holds the master side
// of the same pty is the device itself (wren-sim, a test's far end) and does not count, nor does
// this process.
int OpenExclusive(const char* path);
// Releases exclusivity and closes once; never retried.
void CloseDevice(int fd);

// Raw 8N1 at the rate, CLOCAL|CREAD, no flow control, VMIN=VTIME=0, DTR and RTS raised.
bool ConfigureLine(int fd, int baud);

// The input speed of the line in baud (0 when it cannot be read).
int LineBaud(int fd);

void FlushInput(int fd);
void DrainOutput(int fd);
int PendingInput(int fd);  // FIONREAD; 0 on error

// Waits until fd is readable (events POLLIN) or writable (POLLOUT), stopFd is readable, or
// timeoutMs passes (-1: no limit). EINTR is retried with the remaining time.
WaitResult WaitFor(int fd, short events, int stopFd, int timeoutMs);

// read()/write() with EINTR retried. >0 bytes moved, 0 nothing (would block; for a read also a
// hung-up tty, which poll() reports as readable), -1 the device failed or is gone.
long ReadSome(int fd, uint8_t* buf, size_t len);
long WriteSome(int fd, const uint8_t* buf, size_t len);

// The pid of another process holding path's lock, or having it open as OpenExclusive counts
// it; 0 when /proc does not tell (it shows only what this user may see).
int HolderPid(const char* path);
// The command name of a process (its /proc comm), or empty when /proc does not tell.
std::string ProcessName(int pid);

// The tty of an open port. Closing lifts the exclusive mode first (see CloseDevice).
class PosixDevice final : public Device {
public:
    explicit PosixDevice(int fd) : m_fd(fd) {}
    ~PosixDevice() override { CloseDevice(m_fd.Release()); }
    PosixDevice(const PosixDevice&) = delete;
    PosixDevice& operator=(const PosixDevice&) = delete;

    long Read(uint8_t* buf, size_t len) override { return ReadSome(m_fd.Get(), buf, len); }
    long Write(const uint8_t* buf, size_t len) override { return WriteSome(m_fd.Get(), buf, len); }
    WaitResult Wait(Await what, int stopFd, int timeoutMs) override;
    void FlushInput() override { posix::FlushInput(m_fd.Get()); }
    void DrainOutput() override { posix::DrainOutput(m_fd.Get()); }

private:
    UniqueFd m_fd;
};

}  // namespace wren::posix
