/*
 * Creates a pseudo-terminal pair and publishes its slave under a stable link. Receiver traffic
 * passes through the master, while line speeds and the unread count are queried on the slave
 * descriptor kept open beside it. Open must come before LinkEntry, since it yields the path to
 * link to. UnlinkEntry later needs that same path to recognise its own link.
 */
#include "sim/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "serial/posix_device.h"
#include "settings/config_dir.h"

namespace wren::sim {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPathBytes = 128;

// Reads errno, so call it before anything else can change the value.
std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// Works on local descriptors and assigns the members only after the last step, so a failed Open
// leaves the object as it was.
bool Pty::Open(int baud, std::string* error) {
    unsigned speed = 0;
    if (!posix::SpeedFor(baud, &speed)) {
        *error = "unsupported rate " + std::to_string(baud);
        return false;
    }
    UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid()) {
        *error = Errno("cannot create a pseudo-terminal (posix_openpt)") +
                 "; check that /dev/pts is mounted and /dev/ptmx is usable";
        return false;
    }
    // Both calls must precede the open below: a slave that is still locked cannot be opened.
    if (grantpt(master.Get()) != 0 || unlockpt(master.Get()) != 0) {
        *error = Errno("cannot unlock the pseudo-terminal");
        return false;
    }
    // The existing flags are kept and O_NONBLOCK added, so a full buffer gives Write EAGAIN
    // instead of stalling the sim's thread.
    int flags = fcntl(master.Get(), F_GETFL);
    if (flags < 0 || fcntl(master.Get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        *error = Errno("cannot make the pseudo-terminal non-blocking");
        return false;
    }
    char name[kPathBytes] = {};
    if (ptsname_r(master.Get(), name, sizeof name) != 0) {
        *error = Errno("cannot name the pseudo-terminal's slave");
        return false;
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!slave.Valid()) {
        *error = Errno((std::string("cannot open ") + name).c_str());
        return false;
    }
    termios tio{};
    if (tcgetattr(slave.Get(), &tio) != 0) {
        *error = Errno("cannot read the slave's line settings");
        return false;
    }
    // Raw mode turns echo off; otherwise the tty would send the receiver's own output back to the
    // master as if the host had written it.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(slave.Get(), TCSANOW, &tio) != 0) {
        *error = Errno("cannot set the slave's line settings");
        return false;
    }
    m_master = std::move(master);
    m_slave = std::move(slave);
    m_slavePath = name;
    return true;
}

void Pty::Close() {
    m_master.Reset();
    m_slave.Reset();
}

// Line settings belong to the tty, not to one descriptor, so the kept slave sees what the host
// set. All zero when closed or unreadable; output 9600 with input 0 gives 9600 for both.
HostSpeeds Pty::Speeds() const {
    termios tio{};
    if (!m_slave.Valid() || tcgetattr(m_slave.Get(), &tio) != 0) return {};
    int out = posix::BaudOf(cfgetospeed(&tio));
    int in = posix::BaudOf(cfgetispeed(&tio));
    return {out, in == 0 ? out : in};  // input speed 0 means "same as output"
}

size_t Pty::Unread() const {
    int n = 0;
    if (!m_slave.Valid() || ::ioctl(m_slave.Get(), FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<size_t>(n);
}

// Handles partial writes: if 60 of 100 bytes fit, the loop tries the other 40 and drops them on
// EAGAIN. The caller is not told.
void Pty::Write(const uint8_t* bytes, size_t len) {
    while (len > 0 && m_master.Valid()) {
        ssize_t n = ::write(m_master.Get(), bytes, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // full (EAGAIN) or failed: the rest is lost
        bytes += n;
        len -= static_cast<size_t>(n);
    }
}

long Pty::Read(uint8_t* bytes, size_t len) {
    for (;;) {
        ssize_t n = ::read(m_master.Get(), bytes, len);
        // End of file becomes -1, because 0 here means that nothing is waiting.
        if (n >= 0) return n == 0 ? -1 : n;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

bool LinkEntry(const fs::path& entry, const std::string& target, std::string* error) {
    if (!EnsureDir(entry.parent_path())) {
        *error = Errno(("cannot create the ports folder " + entry.parent_path().string()).c_str());
        return false;
    }
    std::error_code ec;
    // Looks at the entry itself, not through it, so a dangling link still counts as existing and
    // reaches the checks below.
    auto status = fs::symlink_status(entry, ec);
    if (fs::exists(status)) {
        if (!fs::is_symlink(status)) {
            *error =
                entry.string() + " exists and is not a link; remove it or choose another --com";
            return false;
        }
        fs::path old = fs::read_symlink(entry, ec);
        // An unreadable link counts as left over too. A link to /dev/pts/7 is replaced even if
        // that slave exists now; one to an existing /dev/ttyUSB0 is refused.
        bool leftOver = ec || !fs::exists(old, ec) || old.string().rfind("/dev/pts/", 0) == 0;
        if (!leftOver) {
            *error = entry.string() + " links to " + old.string() +
                     "; remove that link or choose another --com";
            return false;
        }
    }
    // Made under a temporary name and renamed over the entry, so the entry never goes missing.
    fs::path temp = entry;
    // The process ID keeps two processes from sharing a temporary name. A stale file of that name
    // is removed first, as creating a link over it would fail.
    temp += ".new" + std::to_string(::getpid());
    fs::remove(temp, ec);
    fs::create_symlink(target, temp, ec);
    if (!ec) fs::rename(temp, entry, ec);
    if (ec) {
        *error = "cannot link " + entry.string() + " to " + target + ": " + ec.message();
        // Cleanup reuses ec, so the message has to be built before it.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

void UnlinkEntry(const fs::path& entry, const std::string& target) {
    std::error_code ec;
    // Comparing the target spares a link that another run has since pointed at its own slave.
    if (fs::is_symlink(fs::symlink_status(entry, ec)) && fs::read_symlink(entry, ec) == target) {
        fs::remove(entry, ec);
    }
}

}  // namespace wren::sim
