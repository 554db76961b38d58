#pragma once
// The search behind Auto: every listed port probed at each of the receiver's rates, three ports at
// a time. Each port is probed on a thread of its own that its worker waits for at most 10 s, so a
// port whose driver hangs in open cannot stall the search.
//
// Once a receiver answered, probes on ports after it in the table end their wait at once: they
// cannot change which port is taken. Probes on ports before it finish the rate they are at.
//
// A probe that was given up is never killed. It runs on, detached, with a temporary receiver and
// port of its own and a share of its search's flags that it holds until it ends; it skips its
// remaining rates and writes neither the scan table nor the status line again. So a program may
// end, and the table be replaced by the next search, while such a probe still waits in open().
//
// Threads: ScanPorts runs on the Auto task's thread and returns once its three workers have ended.
// Cancel and ClearCancel may be called from any thread. Table and Found are read after ScanPorts
// has returned.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wren {

inline constexpr int kScanWorkers = 3;
inline constexpr auto kProbePortLimit = std::chrono::milliseconds(10000);  // per probed port
// The order the rates are tried in on each port.
inline constexpr int kProbeRates[] = {38400, 57600, 19200, 115200, 9600, 4800};
// Status lines, each formatted with a port number and a rate.
inline constexpr const char* kScanStatus = "Scan GPS COM = %d Baudrate = %d";
inline constexpr const char* kFoundStatus = "GPS in COM = %d Baudrate = %d";
std::string PortRateText(const char* format, int port, int rate);
// " (wren-cli, pid 4242)": the program holding a port, by the pid the open found; empty for 0.
std::string HolderText(int pid);
// "COM1 is busy: another program holds it (wren-cli, pid 4242)", the status line of a probe
// that could not open its port because another program held it.
std::string PortBusyText(int port, int holderPid);

// Where the search looks: every port the machine lists, or only the ports folder's entries.
enum class PortScope { All, LinkedOnly };

// The COM numbers to search, in the order of the port list (entries first, then by number).
std::vector<int> EnumerateSerialPorts(PortScope scope);

enum class ProbeState {
    NotTaken,  // no worker took the port (the search ended first)
    Probed,    // its probe ended in time; found tells whether a receiver answered
    GivenUp,   // its probe did not end within the limit, or the search was cancelled
};

struct PortScanEntry {
    int port = 0;  // n of COMn
    int rate = 0;  // the rate the receiver answered at; set only when found
    int index = 0;
    std::thread probe;   // the probe's thread while its worker waits for it
    bool found = false;  // a receiver answered on this port
    ProbeState state = ProbeState::NotTaken;
    // Set by a probe that ended in time: the rates at which another program held the port, so
    // that it could not be probed there; that program's pid (0 when the system does not tell);
    // the device behind the number.
    std::vector<int> busyRates;
    int holderPid = 0;
    std::string device;
};

class CPortScan {
public:
    // status: the status line, written by probes until they are given up.
    explicit CPortScan(std::function<void(const std::string&)> status);
    ~CPortScan();
    CPortScan(const CPortScan&) = delete;
    CPortScan& operator=(const CPortScan&) = delete;

    // Probes the ports and returns once a receiver was found or every port was tried; probes
    // still running then are given up. Replaces the table of the previous search.
    void ScanPorts(const std::vector<int>& ports);

    // Ends the search under way, and any started until ClearCancel: workers take no more ports
    // and stop waiting for their probes at once (those are given up); nothing counts as found
    // unless it was before.
    void Cancel();
    void ClearCancel();

    bool Found() const;
    const std::vector<PortScanEntry>& Table() const { return m_table; }
    // The first entry in table order whose receiver answered, or nullptr.
    const PortScanEntry* FirstFound() const;
    // The first entry in table order that was busy at some rate, or nullptr.
    const PortScanEntry* FirstBusy() const;

private:
    struct Search;
    struct Probe;
    class Probing;
    void ScanWorker(const std::shared_ptr<Search>& search);
    static void ProbeThread(std::shared_ptr<Probe> probe);
    static bool ProbePort(Probe& probe);

    std::function<void(const std::string&)> m_status;
    std::vector<PortScanEntry> m_table;
    std::vector<PortScanEntry*> m_work;  // ports not yet taken; workers take from the end
    std::mutex m_workLock;
    mutable std::mutex m_searchLock;  // guards the two below
    std::shared_ptr<Search> m_search;
    bool m_cancelled = false;
};

}  // namespace wren
