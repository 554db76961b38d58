#pragma once
// What the window's station shows, kept from the engine's observer calls: a tile for each
// position a receiver was plugged into (in the order they first appeared), with the receiver there
// now, its state, its time and its log; the counts; the devices the filter leaves alone. A tile
// belongs to its position: the receiver plugged in there next takes the same tile.
//
// A receiver's session may still end after it was unplugged: what it says then goes to its log,
// but leaves the tile waiting. Calls about a receiver its tile no longer holds are dropped.
//
// Threads: one thread (the window's GUI thread, to which the observer's calls are posted).
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "session/events.h"
#include "session/port_report.h"
#include "session/station.h"

namespace wren {

struct StationTile {
    using Clock = std::chrono::steady_clock;
    enum class Flash { None, Done, Failed };

    std::string position;  // StationPort::position
    std::string title;     // "hub 1, port 3", "COM7"
    StationPort port;      // the receiver there now, or the last one
    bool present = false;  // a receiver is plugged in there
    StationState state;
    Clock::time_point start{};  // its receiver appeared
    Clock::time_point end{};    // its receiver was done or failed; else the epoch
    std::string image;          // firmware: the image as its receiver appeared
    std::deque<std::string> log;
    size_t logDropped = 0;  // the oldest lines let go for the bound
    Flash flash = Flash::None;
    Clock::time_point flashStart{};
    uint64_t revision = 0;  // changes whenever anything shown changed

    // Seconds since its receiver appeared, or until it was done or failed; 0 while waiting.
    double Elapsed(Clock::time_point now) const;
    // The log as one text, a line each.
    std::string LogText() const;
};

class StationBoard {
public:
    using Clock = StationTile::Clock;
    static constexpr size_t kMaxLogLines = 2000;
    static constexpr size_t kMaxLeftAlone = 64;

    // A new run: every tile waits again and the counts start from nothing; the tiles are kept,
    // so a bench's positions stay where they were.
    void Restart();
    // image: what a firmware tile shows of the image its receiver gets ("" for other tasks).
    void Appeared(const StationPort& port, const std::string& image, Clock::time_point now);
    void StateChanged(const StationPort& port, const StationState& state, Clock::time_point now);
    void SessionEvent(const StationPort& port, const Event& event);
    void Serviced(const StationPort& port, const PortReport& report);
    void Removed(const StationPort& port);
    void LeftAlone(const StationPort& port);
    void CountsChanged(const StationCounts& counts) { m_counts = counts; }

    const std::vector<StationTile>& Tiles() const { return m_tiles; }
    // The tile of a position; -1 when there is none.
    int TileOf(const std::string& position) const;
    const StationCounts& Counts() const { return m_counts; }
    // The devices left alone, as "COM8 (/dev/ttyUSB1)", newest last.
    const std::deque<std::string>& LeftAloneList() const { return m_leftAlone; }

private:
    // The tile that holds this receiver now; nullptr when none does.
    StationTile* Holding(const StationPort& port);
    void AddLine(StationTile& tile, std::string line);

    std::vector<StationTile> m_tiles;
    StationCounts m_counts;
    std::deque<std::string> m_leftAlone;
};

}  // namespace wren
