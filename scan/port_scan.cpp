#include "scan/port_scan.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <system_error>

#include "receiver_ops/receiver.h"
#include "serial/com_ports.h"
#include "serial/posix_device.h"
#include "serial/serial_port.h"

namespace wren {

std::string PortRateText(const char* format, int port, int rate) {
    char text[64];
    std::snprintf(text, sizeof text, format, port, rate);
    return text;
}

std::string HolderText(int pid) {
    if (pid <= 0) return {};
    const std::string name = posix::ProcessName(pid);
    return " (" + (name.empty() ? std::string() : name + ", ") + "pid " + std::to_string(pid) + ")";
}

std::string PortBusyText(int port, int holderPid) {
    return ComName(port) + " is busy: another program holds it" + HolderText(holderPid);
}

std::vector<int> EnumerateSerialPorts(PortScope scope) {
    std::vector<int> ports;
    for (const ComPortInfo& p : ListComPorts()) {
        if (scope == PortScope::LinkedOnly && !p.fromEntry) continue;
        ports.push_back(p.number);
    }
    return ports;
}

// What the workers and probes of one search share. Every probe holds it until it ends, so a probe
// given up long ago still reads live flags, whatever has ended meanwhile.
struct CPortScan::Search {
    std::function<void(const std::string&)> status;
    std::atomic<bool> stop{false};  // a receiver was found, or the search cancelled: take no more
    std::atomic<bool> found{false};
    // The hand-over between a worker and its probe: the probe's end and result, its status
    // lines, and the worker giving it up. Once given up under this lock, a probe touches neither
    // its table entry nor the status line again.
    std::mutex lock;
    std::condition_variable changed;  // a probe ended, or the search was cancelled
    bool cancelled = false;
    // The probes under way, so that a wait that cannot change the search's result ends at once:
    // every probe on a port after the lowest table index that answered (or every probe, once
    // cancelled). A probe before it goes on with its rate, as it may still be the one taken.
    std::vector<Probe*> probing;                     // under lock
    int cutAfter = std::numeric_limits<int>::max();  // under lock

    // Stops the search and ends the waits of the probes after table index after (lock held).
    void CutShort(int after);
};

struct CPortScan::Probe {
    Probe(std::shared_ptr<Search> s, PortScanEntry* e) : search(std::move(s)), entry(e) {}

    bool GivenUp() {
        std::lock_guard<std::mutex> g(search->lock);
        return givenUp;
    }
    // Shows text on the status line unless the probe was given up; false when it was.
    bool Say(const std::string& text) {
        std::lock_guard<std::mutex> g(search->lock);
        if (givenUp) return false;
        search->status(text);
        return true;
    }

    const std::shared_ptr<Search> search;
    PortScanEntry* const entry;  // written under search->lock while not given up
    const int port = entry->port;
    const int index = entry->index;
    CSerialPort* serial = nullptr;  // the probe's port while it is in search->probing
    // The probe's own, copied to the entry as it ends: the rate that answered, the rates at
    // which the port was busy, its holder, the device.
    int rate = 0;
    std::vector<int> busyRates;
    int holderPid = 0;
    std::string device;
    bool ended = false;    // under search->lock
    bool givenUp = false;  // under search->lock
};

void CPortScan::Search::CutShort(int after) {
    stop.store(true);
    cutAfter = std::min(cutAfter, after);
    for (Probe* p : probing) {
        if (p->index > cutAfter) p->serial->SetStop(true);
    }
}

// Keeps a probe and its port in its search's list while the port exists.
class CPortScan::Probing {
public:
    Probing(Probe& probe, CSerialPort& port) : m_probe(probe) {
        Search& search = *probe.search;
        std::lock_guard<std::mutex> g(search.lock);
        probe.serial = &port;
        search.probing.push_back(&probe);
        if (probe.index > search.cutAfter) port.SetStop(true);
    }
    ~Probing() {
        Search& search = *m_probe.search;
        std::lock_guard<std::mutex> g(search.lock);
        std::erase(search.probing, &m_probe);
        m_probe.serial = nullptr;
    }
    Probing(const Probing&) = delete;
    Probing& operator=(const Probing&) = delete;

private:
    Probe& m_probe;
};

CPortScan::CPortScan(std::function<void(const std::string&)> status)
    : m_status(std::move(status)) {}

CPortScan::~CPortScan() = default;

void CPortScan::ScanPorts(const std::vector<int>& ports) {
    auto search = std::make_shared<Search>();
    search->status = m_status;
    {
        std::lock_guard<std::mutex> g(m_searchLock);
        m_search = search;
        if (m_cancelled) {
            search->stop.store(true);
            search->cancelled = true;
        }
    }
    // Every probe of the last search has been joined or detached: no entry holds a thread.
    m_table = std::vector<PortScanEntry>(ports.size());
    if (ports.empty()) return;
    for (size_t i = 0; i < ports.size(); ++i) {
        m_table[i].port = ports[i];
        m_table[i].index = static_cast<int>(i);
    }
    {
        std::lock_guard<std::mutex> g(m_workLock);
        m_work.clear();
        for (PortScanEntry& entry : m_table) m_work.push_back(&entry);
    }
    std::thread workers[kScanWorkers];
    for (std::thread& w : workers) w = std::thread(&CPortScan::ScanWorker, this, search);
    for (std::thread& w : workers) w.join();
}

void CPortScan::ScanWorker(const std::shared_ptr<Search>& search) {
    while (!search->stop.load()) {
        PortScanEntry* entry = nullptr;
        {
            std::lock_guard<std::mutex> g(m_workLock);
            if (m_work.empty()) return;
            entry = m_work.back();
            m_work.pop_back();
        }
        auto probe = std::make_shared<Probe>(search, entry);
        bool ended = false;
        try {
            entry->probe = std::thread(&CPortScan::ProbeThread, probe);
            std::unique_lock<std::mutex> g(search->lock);
            search->changed.wait_for(g, kProbePortLimit,
                                     [&] { return probe->ended || search->cancelled; });
            ended = probe->ended;
            probe->givenUp = !ended;
        } catch (const std::system_error&) {
            // No thread to be had for the probe: the port counts as given up.
        }
        if (entry->probe.joinable()) {
            // A probe that ended is about to return; one given up is left to end on its own.
            if (ended) {
                entry->probe.join();
            } else {
                entry->probe.detach();
            }
        }
        entry->state = ended ? ProbeState::Probed : ProbeState::GivenUp;
        if (entry->found) {
            search->stop.store(true);
            search->found.store(true);
            return;
        }
    }
}

void CPortScan::ProbeThread(std::shared_ptr<Probe> probe) {
    bool answered = false;
    try {
        answered = ProbePort(*probe);
    } catch (const std::exception&) {
        // A probe that fails in an unforeseen way found nothing; the search goes on.
    }
    Search& search = *probe->search;
    {
        std::lock_guard<std::mutex> g(search.lock);
        if (!probe->givenUp) {
            PortScanEntry& entry = *probe->entry;
            if (answered) {
                entry.found = true;
                entry.rate = probe->rate;
                // No port after this one in the table can change the result now.
                search.CutShort(probe->index);
            }
            entry.busyRates = probe->busyRates;
            entry.holderPid = probe->holderPid;
            entry.device = probe->device;
        }
        probe->ended = true;
    }
    search.changed.notify_all();
}

bool CPortScan::ProbePort(Probe& probe) {
    CReceiver receiver;
    CSerialPort port;
    receiver.AttachPort(&port);
    const Probing probing(probe, port);
    for (int rate : kProbeRates) {
        // Found elsewhere, or given up: the remaining rates are skipped.
        if (probe.search->stop.load()) return false;
        if (!probe.Say(PortRateText(kScanStatus, probe.port, rate))) return false;
        try {
            const bool opened = port.Open(probe.port, rate);
            probe.device = port.DevicePath();
            if (!opened) {
                // Another program holds it (another search, a terminal): said once, so that a
                // search that finds nothing does not pass the port over in silence.
                if (port.LastOpenError() == EBUSY) {
                    probe.busyRates.push_back(rate);
                    if (port.HolderPid() != 0) probe.holderPid = port.HolderPid();
                    if (probe.busyRates.size() == 1 &&
                        !probe.Say(PortBusyText(probe.port, probe.holderPid))) {
                        return false;
                    }
                }
                continue;
            }
            // Given up while open() hung: it sends nothing.
            const bool answered = !probe.GivenUp() && receiver.Probe();
            if (answered) probe.Say(PortRateText(kFoundStatus, probe.port, rate));
            port.Close();
            if (answered) {
                probe.rate = rate;
                return true;
            }
        } catch (const std::exception&) {
            port.Close();
        }
    }
    return false;
}

void CPortScan::Cancel() {
    std::shared_ptr<Search> search;
    {
        std::lock_guard<std::mutex> g(m_searchLock);
        m_cancelled = true;
        search = m_search;
    }
    if (!search) return;
    {
        std::lock_guard<std::mutex> g(search->lock);
        search->cancelled = true;
        search->CutShort(-1);
    }
    search->changed.notify_all();
}

void CPortScan::ClearCancel() {
    std::lock_guard<std::mutex> g(m_searchLock);
    m_cancelled = false;
}

bool CPortScan::Found() const {
    std::lock_guard<std::mutex> g(m_searchLock);
    return m_search && m_search->found.load();
}

const PortScanEntry* CPortScan::FirstFound() const {
    for (const PortScanEntry& entry : m_table) {
        if (entry.found) return &entry;
    }
    return nullptr;
}

const PortScanEntry* CPortScan::FirstBusy() const {
    for (const PortScanEntry& entry : m_table) {
        if (!entry.busyRates.empty()) return &entry;
    }
    return nullptr;
}

}  // namespace wren
