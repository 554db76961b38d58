#pragma once
// What CSerialPort needs of a device once it is open. The tty (PosixDevice, posix_device.h) is
// the one the programs use; the fuzz targets put an in-memory line behind the same port logic.
#include <cstddef>
#include <cstdint>

namespace wren {

enum class WaitResult { Ready, Stopped, TimedOut, Gone };
enum class Await { Input, Output };

class Device {
public:
    virtual ~Device() = default;

    // >0 bytes moved, 0 nothing (would block; for a read also a hung-up tty), -1 the device
    // failed or is gone.
    virtual long Read(uint8_t* buf, size_t len) = 0;
    virtual long Write(const uint8_t* buf, size_t len) = 0;
    // Waits until input is waiting (or room for output), stopFd is readable, or timeoutMs
    // passes (-1: no limit; stopFd -1: none).
    virtual WaitResult Wait(Await what, int stopFd, int timeoutMs) = 0;
    // Drops what was received and not yet read.
    virtual void FlushInput() = 0;
    // Returns once everything written has left.
    virtual void DrainOutput() = 0;
};

}  // namespace wren
