/*
 * Turns the calls a run or a station makes into plain vectors and maps that a test can wait on and
 * read. The recorders pass what they keep as a small function to their Recorded member, which
 * applies it under its lock and then wakes the waiters. A test can wait for a condition, take one
 * Copy and check that, so its checks don't race with threads still reporting. The view keeps whole
 * events, while the output and the observer keep only the text of messages, by port.
 */
#pragma once
// What a run shows, recorded for a test: a view, a run's output and a station's observer that keep
// every call, and a wait for what they kept to hold.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "session/run_output.h"
#include "session/station.h"
#include "session/view.h"

namespace wren::test {

// Calls made from any thread, kept under one lock; Wait until a condition on them holds.
template <class T>
class Recorded {
public:
    // Runs f with the lock held, so f must not call Change, Copy or Wait on the same object: the
    // mutex is not recursive and the thread would block on itself.
    template <class F>
    void Change(F&& f) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            f(m_data);
        }
        // Notified after the lock is released, so a woken waiter can take it at once; all are
        // woken because each may wait for a different condition.
        m_changed.notify_all();
    }
    T Copy() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_data;
    }
    // Tests done under the lock before sleeping, so a condition that already holds returns true at
    // once. At the limit it returns what done says then. Ask for something that stays true, such
    // as a size reached: a passing state can be gone before the waiter wakes.
    bool Wait(const std::function<bool(const T&)>& done, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_changed.wait_for(g, limit, [&] { return done(m_data); });
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    T m_data;
};

// A message's text; empty for any other event.
inline std::string MessageText(const Event& event) {
    const auto* m = std::get_if<MessageEvent>(&event);
    return m ? m->text : std::string();
}

class RecordingView : public View {
public:
    void Show(const Event& event) override {
        events.Change([&](std::vector<Event>& e) { e.push_back(event); });
    }
    // The errors and notes shown, one text each.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const Event& e : events.Copy()) {
            if (std::holds_alternative<MessageEvent>(e)) texts.push_back(MessageText(e));
        }
        return texts;
    }
    Recorded<std::vector<Event>> events;
};

class RecordingOutput : public RunOutput {
public:
    struct Data {
        std::vector<std::string> ports;                // by index
        std::map<int, SessionResult> results;          // by index
        std::map<int, std::vector<std::string>> said;  // messages by index (-1: the run's)
        bool summary = false;
    };
    int AddPort(const std::string& port) override {
        int index = 0;
        // The index is read and the port added in one Change, so two threads cannot get the same
        // index; the first port gets 0, its place in ports.
        data.Change([&](Data& d) {
            index = static_cast<int>(d.ports.size());
            d.ports.push_back(port);
        });
        return index;
    }
    void Begin() override {}
    void Show(int index, const Event& event) override {
        // Leaves before Change, so said has a key only for an index that had a message.
        if (!std::holds_alternative<MessageEvent>(event)) return;
        data.Change([&](Data& d) { d.said[index].push_back(MessageText(event)); });
    }
    void Finish(int index, SessionResult result) override {
        data.Change([&](Data& d) { d.results[index] = result; });
    }
    void SetStageBytes(int, long long) override {}
    void LogFailed(const std::string&, const std::string&) override {}
    void Summary() override {
        data.Change([](Data& d) { d.summary = true; });
    }
    Recorded<Data> data;
};

class RecordingObserver : public StationObserver {
public:
    struct Data {
        bool started = false;
        std::vector<StationPort> appeared, leftAlone, removed;
        std::map<int, std::vector<StationState>> states;  // by id
        std::map<int, PortReport> serviced;               // by id
        std::map<int, std::vector<std::string>> said;     // messages by id
        StationCounts counts;
    };
    void Started(size_t) override {
        data.Change([](Data& d) { d.started = true; });
    }
    void Appeared(const StationPort& port) override {
        data.Change([&](Data& d) { d.appeared.push_back(port); });
    }
    void LeftAlone(const StationPort& port) override {
        data.Change([&](Data& d) { d.leftAlone.push_back(port); });
    }
    void StateChanged(const StationPort& port, const StationState& state) override {
        data.Change([&](Data& d) { d.states[port.id].push_back(state); });
    }
    void SessionEvent(const StationPort& port, const Event& event) override {
        if (!std::holds_alternative<MessageEvent>(event)) return;
        data.Change([&](Data& d) { d.said[port.id].push_back(MessageText(event)); });
    }
    void Serviced(const StationPort& port, const PortReport& report,
                  const StationCounts& counts) override {
        // Report and counts go in together, so a waiter that sees serviced grow also finds the
        // counts of that same call. A second report for one id replaces the first and does not
        // grow the map.
        data.Change([&](Data& d) {
            d.serviced[port.id] = report;
            d.counts = counts;
        });
    }
    void Removed(const StationPort& port) override {
        data.Change([&](Data& d) { d.removed.push_back(port); });
    }
    Recorded<Data> data;
};

}  // namespace wren::test
