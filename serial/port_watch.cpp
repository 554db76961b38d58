/*
 * Merges udev's tty notices and inotify events on the ports folder into one epoll descriptor, and
 * turns them into fresh port listings. Wait blocks on that descriptor, then has TakeChanges empty
 * both sources until the burst settles. Names of removed entries and nodes pile up in m_removals
 * until TakeRemovals hands them over. WatchPorts drives this on the calling thread and passes each
 * listing with its removals to the callback.
 */
#include "serial/port_watch.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "serial/com_ports.h"
#include "settings/config_dir.h"

namespace wren {

namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// A source that could not be opened is skipped, so the other one still works alone. The
// registration is level-triggered: the epoll descriptor stays readable until the source has been
// read empty.
void AddToEpoll(int epoll, int fd) {
    if (fd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
}

// poll() for one descriptor, or two when stopFd >= 0; EINTR retried with the time left.
// Returns 1 when fd is readable, 2 when stopFd is, 0 when the time passed.
int WaitReadable(int fd, int stopFd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now())
                    .count());
            // A negative timeout would make poll() wait without limit.
            if (left < 0) left = 0;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, stopFd >= 0 ? 2 : 1, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        // The stop descriptor wins when both are ready; the notices then stay queued.
        if (stopFd >= 0 && fds[1].revents != 0) return 2;
        return 1;
    }
}

}  // namespace

CPortWatch::CPortWatch()
    : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
    if (!m_epoll.Valid()) return;
    AddToEpoll(m_epoll.Get(), m_udev.Fd());
    AddToEpoll(m_epoll.Get(), m_inotify.Get());
    WatchFolder();
}

void CPortWatch::WatchFolder() {
    if (!m_inotify.Valid()) return;
    EnsureDir(PortsDir());
    // inotify needs an existing path, hence the folder is made first. On failure this holds -1.
    m_folderWatch = ::inotify_add_watch(m_inotify.Get(), PortsDir().c_str(), kFolderEvents);
}

bool CPortWatch::TakeChanges() {
    std::vector<std::string> nodes;
    bool changed = m_udev.Drain(m_keepRemovals ? &nodes : nullptr);
    m_removals.nodes.insert(nodes.begin(), nodes.end());
    if (!m_inotify.Valid()) return changed;
    alignas(inotify_event) char buf[4096];
    bool folderGone = false;
    for (;;) {
        const ssize_t n = ::read(m_inotify.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        changed = true;
        for (ssize_t at = 0; at < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            // The comparison ignores a late IN_IGNORED from a watch already replaced, which would
            // otherwise cause another renewal.
            folderGone |= ev->wd == m_folderWatch &&
                          (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0;
            if (m_keepRemovals && ev->len > 0 && (ev->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                m_removals.entries.insert(std::string(ev->name));
            }
            // len counts the name's zero padding: "COM5" takes 16 bytes after the 16-byte header,
            // so the next event is 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
    if (folderGone) {
        // The folder was removed or renamed: watch the one at the ports folder's place anew.
        if (m_folderWatch >= 0) ::inotify_rm_watch(m_inotify.Get(), m_folderWatch);
        WatchFolder();
    }
    return changed;
}

CPortWatch::Removals CPortWatch::TakeRemovals() {
    m_keepRemovals = true;
    // The first call returns an empty set, as nothing was kept before it.
    return std::exchange(m_removals, {});
}

bool CPortWatch::Wait(int timeoutMs, int stopFd) {
    if (!m_epoll.Valid()) {
        WaitReadable(stopFd, -1, timeoutMs);  // poll() skips a negative descriptor
        return false;
    }
    if (WaitReadable(m_epoll.Get(), stopFd, timeoutMs) != 1) return false;
    // timeoutMs limits only the wait for the first notice. Each later one restarts the settling
    // time: notices at 0, 60 and 150 ms end the wait at about 250 ms.
    bool changed = TakeChanges();
    // The rest of the burst.
    while (WaitReadable(m_epoll.Get(), stopFd, kPortSettleMs) == 1) changed |= TakeChanges();
    return changed;
}

namespace {

// How many times the ports are listed again while notices keep coming during the listing.
constexpr int kMaxRelists = 5;

}  // namespace

void WatchPorts(CPortWatch& watch, WakeFd& wake, const std::function<bool()>& awake,
                const PortsSeen& seen) {
    watch.TakeRemovals();  // from now on the watch keeps them
    for (bool first = true;; first = false) {
        const bool changed = first || watch.Wait(-1, wake.Get());
        // Drained before awake is asked: a signal raised after the drain still ends the next wait.
        wake.Drain();
        if (!awake()) return;
        if (!changed) continue;
        CPortWatch::Removals removed = watch.TakeRemovals();
        std::vector<ComPortInfo> now = ListComPorts();
        // A zero timeout only checks for notices already waiting. After five relistings, further
        // ones stay queued for the outer wait.
        for (int i = 0; i < kMaxRelists && watch.Wait(0, -1); ++i) {
            CPortWatch::Removals more = watch.TakeRemovals();
            removed.entries.merge(more.entries);
            removed.nodes.merge(more.nodes);
            now = ListComPorts();
        }
        if (!seen(now, removed, first)) return;
    }
}

}  // namespace wren
