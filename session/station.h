#pragma once
// The station: services every receiver plugged in while it runs, each with one task (firmware,
// agps or rom-agps). It watches for new ports (udev, and new entries in the ports folder), finds
// each new receiver's rate with Auto's probe (or takes the rate given), runs the task on it in a
// session of its own and reports each as it ends. A receiver is serviced once while it stays
// plugged in (done or failed); the ports there when the station starts are left alone, and a
// port whose entry or device was removed is a new receiver when it is back, however quickly.
// Only the devices the filter matches are serviced (session/device_filter.h).
//
// Its front ends: wren-cli station (cli/station_command.cpp) and a window's tiles, one for each
// position a receiver is plugged into. Each implements StationObserver.
//
// Each session's resources (its thread, its port and receiver) are released once its receiver
// was reported: the station holds what it needs for the receivers in service only.
//
// Threads: Start, Stop, AnyWriting, Wait and Counts may be called from any thread (Wait from one
// at a time). The engine watches on a thread of its own; each receiver's session runs on its own.
// The observer is called on those threads, as each member says; it must not call the engine
// back from inside a call (post the news to its own thread instead).
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "serial/wake_fd.h"
#include "session/device_filter.h"
#include "session/events.h"
#include "session/port_report.h"
#include "session/result.h"
#include "session/run_policy.h"
#include "session/task.h"

namespace wren {

class CPortWatch;
class PortSession;
class ServiceLog;
struct ComPortInfo;

// A receiver where it is plugged in.
struct StationPort {
    int id = 0;          // this appearance's own number: a receiver plugged in again gets another
    int com = 0;         // its COM number
    std::string device;  // the tty behind it ("/dev/ttyUSB0", "/dev/pts/5")
    std::string byId;    // udev's /dev/serial/by-id name; empty when none (a pty)
    std::string byPath;  // udev's /dev/serial/by-path name: the socket it is plugged into
    // The position's key, the same for any receiver plugged in there: byPath when there is one,
    // else "COMn" (a ports-folder entry, a pty).
    std::string position;
};

enum class StationPhase {
    Waiting,      // no receiver (it was unplugged)
    FindingRate,  // the probe looks for its rate
    Writing,      // connected, the task under way (percent: its stage's progress)
    Verifying,    // listening for the receiver after the write (proof of life)
    Done,
    Failed,  // cause: why, in one line
};

struct StationState {
    StationPhase phase = StationPhase::Waiting;
    int percent = 0;
    SessionResult result = SessionResult::Running;  // Done and Failed: the result
    std::string cause;                              // Failed: why, one line
};

struct StationCounts {
    int serving = 0;  // receivers in service now
    int done = 0;
    int failed = 0;
};

class StationObserver {
public:
    virtual ~StationObserver() = default;

    // The watch began; already: the ports there, left alone. Watch thread.
    virtual void Started(size_t already) { (void)already; }
    // A new receiver, taken into service: first of every call about it. Watch thread.
    virtual void Appeared(const StationPort& port) { (void)port; }
    // A new serial device the filter leaves alone, once while it stays plugged in. Watch thread.
    virtual void LeftAlone(const StationPort& port) { (void)port; }
    // Its state changed (phase, or percent while writing). Its session's thread.
    virtual void StateChanged(const StationPort& port, const StationState& state) {
        (void)port, (void)state;
    }
    // An event of its session: status lines, progress, rate, messages, proof of life. Its
    // session's threads (task, reader) and the signal's.
    virtual void SessionEvent(const StationPort& port, const Event& event) {
        (void)port, (void)event;
    }
    // Its result, after StateChanged to Done or Failed and its log line: what its session did,
    // and the counts with it. Its session's thread (the watch thread when it could not start).
    virtual void Serviced(const StationPort& port, const PortReport& report,
                          const StationCounts& counts) {
        (void)port, (void)report, (void)counts;
    }
    // Unplugged (its entry or device removed): its position waits for a receiver again; a
    // session still running on it ends on its own. Watch thread.
    virtual void Removed(const StationPort& port) { (void)port; }
    // The counts changed. Any of the engine's threads, under its lock.
    virtual void CountsChanged(const StationCounts& counts) { (void)counts; }
    // The station's own words, of no receiver (a stop refused). The thread that asked the stop.
    virtual void Said(const std::string& text) { (void)text; }
    // A receiver's line of the service log was lost. The thread that appended it.
    virtual void LogFailed(const std::string& port, const std::string& text) {
        (void)port, (void)text;
    }
};

struct StationConfig {
    TaskId task = TaskId::Firmware;  // firmware, agps or rom-agps
    int rate = 0;                    // the receivers' rate; 0: found by the probe
    std::set<int> ports;             // only these COM numbers; empty: every one
    DeviceFilter only;               // only these devices; empty: every one
    AliveMode alive = AliveMode::Check;
    // The firmware warning, asked by the front end before Start: its answer holds for every
    // receiver (firmware is sent to none without it).
    bool confirmed = false;
    ServiceLog* log = nullptr;  // an open log, which outlives the engine; null: none
};

class StationEngine {
public:
    explicit StationEngine(StationObserver& observer);
    // Stops (as SIGTERM, unless stopped already) and waits for every session.
    ~StationEngine();
    StationEngine(const StationEngine&) = delete;
    StationEngine& operator=(const StationEngine&) = delete;

    // Begins to watch, on a thread of its own. False, with what to do in *error, when the ports
    // cannot be watched (out of descriptors), the task is none the station runs, or it was started.
    bool Start(const StationConfig& config, std::string* error);
    // Whether any receiver is being written now: a stop is refused (a window refuses to close).
    bool AnyWriting() const;
    // A stop, as signal sig (the words say "stopped by SIGINT"): refused while any receiver is
    // being written (Said, false); else every session is asked to stop and the watch ends (true).
    bool Stop(int sig);
    // Until the watch ended and every session was reported and released; the last counts.
    StationCounts Wait();
    // The signal of the granted stop; 0: none.
    int StopSignal() const { return m_stopSignal.load(); }
    StationCounts Counts() const;

private:
    struct Receiver;
    class ReceiverView;

    void Watch();
    void Compare(const std::vector<ComPortInfo>& now, const std::set<std::string>& removedEntries,
                 const std::set<std::string>& removedNodes, bool first);
    void StartReceiver(const ComPortInfo& info, std::vector<Receiver*>* unstarted);
    std::vector<PortSession*> SessionsLocked() const;
    void Service(Receiver& receiver);
    void Report(Receiver& receiver, SessionResult result);
    void SetState(Receiver& receiver, StationState state);
    void Reap();
    StationCounts CountsLocked() const;

    StationObserver& m_observer;
    StationConfig m_config;
    Task m_task;
    class FixedAnswer : public Asker {
    public:
        bool ok = false;
        MessageResult Answer(const std::string&, MessageButtons) override {
            return ok ? MessageResult::Ok : MessageResult::Cancel;
        }
    } m_answer;
    AskOnce m_ask{m_answer};
    std::atomic<int> m_stopSignal{0};
    WakeFd m_wake;                            // a granted stop, or a receiver reported
    std::unique_ptr<CPortWatch> m_portWatch;  // the watch thread's once started
    std::thread m_watch;
    std::atomic<bool> m_started{false};
    mutable std::mutex m_lock;                           // guards what follows
    std::vector<std::unique_ptr<Receiver>> m_receivers;  // in service
    std::vector<Receiver*> m_reported;                   // of those, the ones reported
    std::map<int, std::string> m_present;                // COM number -> device, while plugged in
    std::map<int, StationPort> m_ports;  // COM number -> the receiver serviced there
    int m_nextId = 1;
    int m_done = 0;
    int m_failed = 0;
    bool m_ended = false;
    std::condition_variable m_endedChanged;
};

}  // namespace wren
