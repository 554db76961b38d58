#pragma once
// One serial device, named by its COM number (see com_ports.h), with the receiver's two read
// disciplines (records and loader texts) and the exchanges built on them.
//
// Threads: one thread at a time does I/O on a port (the reader thread while connected, else the
// task thread, else the GUI thread in Connect/Close). SetStop may be called from any thread; it
// wakes a waiting ReadLine/ReadText at once.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/deadline.h"
#include "serial/device.h"
#include "serial/frame.h"
#include "serial/wake_fd.h"

namespace wren {

inline constexpr int kRecordSize = 1024;        // receive buffer for one record
inline constexpr int kCommandAttemptMs = 2000;  // one ACK/NACK wait of SendCommand(Once)
inline constexpr int kCommandAttempts = 3;      // SendCommand writes the frame at most this often
inline constexpr int kProbeMs = 700;            // SendCommandQuick's single wait
inline constexpr int kReplyMs = 20000;          // WaitReply's limit for a loader text
inline constexpr int kTextIdleMs = 100;         // ReadText gives up after this long without a byte
inline constexpr int kWritePiece = 512;         // Write sends at most this much per call

class CSerialPort {
public:
    CSerialPort();
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens COM port at baud, raw 8N1. False (port closed) when the device is missing, busy (locked
    // by another port, or open in another program: see posix::OpenExclusive), or the rate is not
    // one termios can set. Port number and rate are kept either way.
    bool Open(int port, int baud);
    // Opens the port on a device already at hand instead of the tty behind COM port: the fuzz
    // targets' in-memory line. Port number and rate are kept as Open keeps them.
    void OpenOn(std::unique_ptr<Device> device, int port, int baud);
    void Close();
    bool IsOpen() const { return m_open; }
    int PortNumber() const { return m_port; }
    int BaudRate() const { return m_baud; }

    // Why the last Open failed (an errno value; EINVAL for a rate termios cannot set), the
    // device path it tried, and (for EBUSY) the pid of the holder when /proc tells, else 0.
    int LastOpenError() const { return m_openErrno; }
    const std::string& DevicePath() const { return m_device; }
    int HolderPid() const { return m_holderPid; }

    // True once the device vanished while open (unplugged; the pty's other side closed).
    bool IsGone() const { return m_gone; }
    // Bytes read from the device since this object was made, across every Open; any thread.
    // Tells "nothing arrived" apart from "nothing made sense".
    uint64_t BytesReceived() const { return m_received.load(std::memory_order_relaxed); }

    // Drops every received byte not yet read (read-ahead included), then waits for output sent.
    void Purge();
    // Writes in pieces of at most 512 bytes. Returns len, or 0 when not open. A write that fails,
    // or finds no room for the stall limit, marks the device gone (IsGone); a vanished device
    // makes it return without blocking.
    int Write(const uint8_t* data, int len);

    // One record: a CR LF text line or a whole binary frame. Returns 0 (nothing) or the position
    // of the record's last byte. Without a deadline it waits until a record completes, the buffer
    // fills or the stop flag is raised (which it lowers again). With one it returns 0 once the
    // deadline has passed, dropping an unfinished record.
    int ReadLine(uint8_t* buf, int size);
    int ReadLine(uint8_t* buf, int size, const Deadline& deadline);

    // One NUL-terminated loader text; returns the count of text bytes stored (the NUL is stored,
    // not counted). Gives up after 100 ms without a byte. Never lowers the stop flag.
    int ReadText(uint8_t* buf, int size);

    void SetStop(bool flag);
    bool StopRaised() const { return m_stop.load(); }

    // Exchanges. Each purges before it writes, and only then. A raised stop flag ends an
    // exchange's wait at once, as if nothing came: the port's owner wants it back.
    CommandResult SendCommand(const uint8_t* frame, int len);
    CommandResult SendCommandOnce(const uint8_t* frame, int len);
    bool SendCommandQuick(const uint8_t* frame, int len);
    bool SendAndWaitReply(const uint8_t* data, int len, const char* expected);
    bool WaitReply(const char* expected);
    bool SendNoWait(const uint8_t* data, int len);

private:
    enum class Fill { Data, Stopped, TimedOut, Gone };
    Fill FillReadAhead(const Deadline& deadline);
    // stopped (may be null): set when the stop flag ended the read.
    int ReadRecord(uint8_t* buf, int size, const Deadline& deadline, bool* stopped = nullptr);
    CommandResult AwaitAck(const uint8_t* frame, int len, int attempts, int limitMs);

    std::unique_ptr<Device> m_io;
    WakeFd m_wake;
    bool m_open = false;
    // Written by the thread doing I/O; read by the task that started a reader at its end.
    std::atomic<bool> m_gone{false};
    int m_port = 0;
    int m_baud = 0;
    int m_openErrno = 0;
    int m_holderPid = 0;
    std::string m_device;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_received{0};

    // Bytes read from the device but not yet handed out; Purge drops them.
    uint8_t m_rx[4096];
    int m_rxPos = 0;
    int m_rxLen = 0;
};

}  // namespace wren
