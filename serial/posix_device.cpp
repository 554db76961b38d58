#include "serial/posix_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace wren::posix {

namespace {

struct SpeedEntry {
    int baud;
    speed_t speed;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

bool SpeedFor(int baud, unsigned* speed) {
    for (const auto& e : kSpeeds) {
        if (e.baud == baud) {
            *speed = e.speed;
            return true;
        }
    }
    return false;
}

int BaudOf(unsigned speed) {
    for (const auto& e : kSpeeds) {
        if (e.speed == speed) return e.baud;
    }
    return 0;
}

namespace {

// The process holding our kind of lock (flock) on the device node, from /proc/locks.
int LockHolder(const struct stat& target) {
    FILE* locks = std::fopen("/proc/locks", "re");
    if (!locks) return 0;
    char line[256];
    int found = 0;
    while (!found && std::fgets(line, sizeof line, locks)) {
        char kind[16], mode[16], access[16];
        int pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: %15s %15s %15s %d %x:%x:%lu", kind, mode, access, &pid, &major,
                        &minor, &inode) == 7 &&
            std::strcmp(kind, "FLOCK") == 0 && inode == target.st_ino) {
            found = pid;
        }
    }
    std::fclose(locks);
    return found;
}

// /dev/pts/N is the character device (136, N); every pty master is a descriptor of /dev/ptmx,
// (5, 2), whose fdinfo names the pty it made ("tty-index:").
constexpr unsigned kPtySlaveMajor = 136;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
constexpr std::string_view kTtyIndex = "tty-index:";

long MasterIndex(int pid, const char* fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    for (std::string line; std::getline(info, line);) {
        if (line.compare(0, kTtyIndex.size(), kTtyIndex) == 0) {
            return std::strtol(line.c_str() + kTtyIndex.size(), nullptr, 10);
        }
    }
    return -1;
}

// The pid a /proc entry names, or 0 for the entries that are not processes.
int PidOf(const char* name) {
    int pid = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || pid > 100000000) return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// Calls test with each character device that process pid has open (the descriptor's number as
// text, the device), until test returns true; true then. procFd is open on /proc. The walk opens no
// path but the fd folder and follows each descriptor's link with one fstatat: a look at every open
// descriptor of the machine must stay cheap, as every open of a port makes it.
template <typename Test>
bool AnyCharDevice(int procFd, int pid, Test test) {
    char fdPath[32];
    std::snprintf(fdPath, sizeof fdPath, "%d/fd", pid);
    const int fdFolder = ::openat(procFd, fdPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdFolder < 0) return false;
    DIR* fds = ::fdopendir(fdFolder);
    if (!fds) {
        ::close(fdFolder);
        return false;
    }
    bool found = false;
    while (!found) {
        const dirent* fd = ::readdir(fds);
        if (!fd) break;
        struct stat st {};
        if (fd->d_name[0] == '.' || ::fstatat(fdFolder, fd->d_name, &st, 0) != 0 ||
            !S_ISCHR(st.st_mode)) {
            continue;
        }
        found = test(fd->d_name, st.st_rdev);
    }
    ::closedir(fds);
    return found;
}

// The first process other than this one that has the device open and is not the far end of its
// pty (it holds the pty's master too); 0 when none.
int RivalPid(dev_t device) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    const int procFd = ::dirfd(proc);
    const int self = ::getpid();
    const bool pty = major(device) == kPtySlaveMajor;
    int rival = 0;
    while (rival == 0) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        const int pid = PidOf(entry->d_name);
        if (pid <= 0 || pid == self) continue;
        if (!AnyCharDevice(procFd, pid, [&](const char*, dev_t rdev) { return rdev == device; }))
            continue;
        // Only a holder is looked at again: whether it is the pty's far end.
        const bool master = pty && AnyCharDevice(procFd, pid, [&](const char* fd, dev_t rdev) {
                                return major(rdev) == kPtmxMajor && minor(rdev) == kPtmxMinor &&
                                       MasterIndex(pid, fd) == static_cast<long>(minor(device));
                            });
        if (!master) rival = pid;
    }
    ::closedir(proc);
    return rival;
}

}  // namespace

int OpenExclusive(const char* path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        ::close(fd);
        errno = ENOTTY;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    // Refuses further opens by unprivileged processes; the lock above also stops root.
    int wasExclusive = 0;
    ::ioctl(fd, TIOCGEXCL, &wasExclusive);
    ::ioctl(fd, TIOCEXCL);
    // Programs that never lock (a terminal program, cat, a modem prober) are seen only in /proc.
    // Looked for once the tty is exclusive, so that none can slip in after the look.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && RivalPid(st.st_rdev) != 0) {
        // Leave the exclusive mode as it was: the rival may have set it.
        if (!wasExclusive) ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

void CloseDevice(int fd) {
    if (fd < 0) return;
    // The exclusive mode lives on the tty, not the descriptor: it must be lifted before closing,
    // or a tty kept open elsewhere (a pty's other users) stays refused to the next open.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool ConfigureLine(int fd, int baud) {
    unsigned speed = 0;
    if (!SpeedFor(baud, &speed)) {
        errno = EINVAL;
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return false;
    // Ptys and some adapters have no modem lines; that is not a failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    return true;
}

int LineBaud(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return 0;
    return BaudOf(cfgetispeed(&tio));
}

void FlushInput(int fd) {
    tcflush(fd, TCIFLUSH);
}

void DrainOutput(int fd) {
    while (tcdrain(fd) != 0 && errno == EINTR) {
    }
}

int PendingInput(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

WaitResult WaitFor(int fd, short events, int stopFd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            wait = timeoutMs - static_cast<int>(spent.count());
            if (wait < 0) wait = 0;
        }
        int n = ::poll(fds, stopFd >= 0 ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Gone;
        }
        if (n == 0) return WaitResult::TimedOut;
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) return WaitResult::Stopped;
        if (fds[0].revents & (POLLERR | POLLNVAL)) return WaitResult::Gone;
        if (fds[0].revents & events) return WaitResult::Ready;
        // A hang-up without data: the device went away.
        if (fds[0].revents & POLLHUP) return WaitResult::Gone;
    }
}

long ReadSome(int fd, uint8_t* buf, size_t len) {
    for (;;) {
        ssize_t n = ::read(fd, buf, len);
        // With VMIN=VTIME=0 a tty answers 0, not EAGAIN, when nothing waits; a hung-up one
        // answers 0 as well, so only poll() can tell the two apart.
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

long WriteSome(int fd, const uint8_t* buf, size_t len) {
    for (;;) {
        ssize_t n = ::write(fd, buf, len);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

int HolderPid(const char* path) {
    struct stat target {};
    if (::stat(path, &target) != 0) return 0;
    if (int pid = LockHolder(target)) return pid;
    return RivalPid(target.st_rdev);
}

std::string ProcessName(int pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

WaitResult PosixDevice::Wait(Await what, int stopFd, int timeoutMs) {
    return WaitFor(m_fd.Get(), what == Await::Input ? POLLIN : POLLOUT, stopFd, timeoutMs);
}

}  // namespace wren::posix
