#pragma once
// Tells when the ports behind the COM numbers may have changed: udev announced a tty added or
// removed (a USB receiver plugged in or out), or an entry of the ports folder was made, changed
// or removed (wren-sim starting or ending, a person's ln -s). Whoever watches lists the ports
// again (ListComNumbers) and compares.
//
// Threads: one thread uses a watch; Fd() may be handed to an event loop of that thread.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "serial/com_ports.h"
#include "serial/udev_devices.h"
#include "serial/unique_fd.h"
#include "serial/wake_fd.h"

namespace wren {

// Changes come in bursts (udev announces a USB adapter's tty and its links together; a link is
// made as a temporary name and renamed): a watcher lists again once no notice came for this long.
inline constexpr int kPortSettleMs = 100;

class CPortWatch {
public:
    // Makes the ports folder when it is missing, so that it can be watched.
    CPortWatch();

    // Readable while a notice waits; -1 when nothing at all can be watched.
    int Fd() const { return m_epoll.Get(); }
    // Takes every waiting notice; true when one of them may change the ports.
    bool TakeChanges();
    // Waits for a change and then for the burst to settle (kPortSettleMs without a notice), or
    // until stopFd (>= 0) is readable or timeoutMs (-1: no limit) passes. True on a change.
    bool Wait(int timeoutMs, int stopFd);

    // What the notices taken since the last call said was removed: the ports folder's entries
    // (by name, "COM5") and the device nodes udev removed ("/dev/ttyUSB0"). A port listed again
    // after its entry or device was removed has another device behind it, however quickly it
    // came back. Kept only once this was called (a watch nobody asks keeps nothing).
    struct Removals {
        std::set<std::string> entries;
        std::set<std::string> nodes;
    };
    Removals TakeRemovals();

private:
    void WatchFolder();

    CUdevMonitor m_udev;
    UniqueFd m_inotify;
    UniqueFd m_epoll;
    int m_folderWatch = -1;
    bool m_keepRemovals = false;
    Removals m_removals;
};

// What a watcher sees of each listing: the ports now, what was removed before the listing, and
// whether it is the first (the ports there at the start). False ends the watch.
using PortsSeen = std::function<bool(const std::vector<ComPortInfo>& now,
                                     const CPortWatch::Removals& removed, bool first)>;

// The watcher's loop (ports --watch, the station): lists the ports at once and after each
// change, handing each listing to seen. A notice that comes while the ports are listed may tell
// of a removal before the listing or after it, and one taken after a listing that already shows
// the port plugged in again would count it twice: the ports are listed again until no notice
// came meanwhile. wake, readable, ends a wait early; it is drained and awake asked whether to go
// on (asked after every wait). Runs on the calling thread until awake or seen returns false.
void WatchPorts(CPortWatch& watch, WakeFd& wake, const std::function<bool()>& awake,
                const PortsSeen& seen);

}  // namespace wren
