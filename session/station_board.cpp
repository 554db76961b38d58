/*
 * Keeps the tiles up to date from the calls about each receiver. Appeared finds a position's tile
 * with TileOf, or adds one, and fills it for the new receiver; the calls that follow reach the
 * tile through Holding, which compares the receiver's id as well. Log lines go through AddLine,
 * which bounds the log and raises the tile's revision. Nothing here locks, so the calls must come
 * one at a time.
 */
#include "session/station_board.h"

#include <algorithm>
#include <cstdio>

#include "i18n/words.h"
#include "serial/com_ports.h"
#include "session/result.h"
#include "session/station_text.h"

namespace wren {

// The clock runs from start to now until end is set, then stands still: start at 10 s and end at
// 25 s give 15 whatever now is. An id of 0 means the tile never held a receiver.
double StationTile::Elapsed(Clock::time_point now) const {
    if (port.id == 0 || state.phase == StationPhase::Waiting) return 0;
    const Clock::time_point until = end == Clock::time_point{} ? now : end;
    return std::chrono::duration<double>(until - start).count();
}

std::string StationTile::LogText() const {
    std::string text;
    if (logDropped > 0) {
        text += Words("({} earlier lines left out)", logDropped) + "\n";
    }
    for (const std::string& line : log) text += line + "\n";
    return text;
}

// Port, title and log stay until the next Appeared; with present cleared, StateChanged ignores a
// late call about the earlier receiver.
void StationBoard::Restart() {
    for (StationTile& tile : m_tiles) {
        tile.present = false;
        tile.state = StationState{};
        tile.flash = StationTile::Flash::None;
        ++tile.revision;
    }
    m_counts = {};
    m_leftAlone.clear();
}

int StationBoard::TileOf(const std::string& position) const {
    for (size_t i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles[i].position == position) return static_cast<int>(i);
    }
    return -1;
}

// Position alone is not enough: when the tile has passed to receiver 5, a late call about receiver
// 4 gets null. The pointer goes into m_tiles, so it holds only until Appeared adds a tile.
StationTile* StationBoard::Holding(const StationPort& port) {
    const int at = TileOf(port.position);
    if (at < 0 || m_tiles[at].port.id != port.id) return nullptr;
    return &m_tiles[at];
}

void StationBoard::AddLine(StationTile& tile, std::string line) {
    tile.log.push_back(std::move(line));
    // With 2000 lines held, the next one pushes out the oldest and logDropped becomes 1.
    while (tile.log.size() > kMaxLogLines) {
        tile.log.pop_front();
        ++tile.logDropped;
    }
    ++tile.revision;
}

void StationBoard::Appeared(const StationPort& port, const std::string& image,
                            Clock::time_point now) {
    int at = TileOf(port.position);
    if (at < 0) {
        m_tiles.emplace_back();
        at = static_cast<int>(m_tiles.size()) - 1;
        m_tiles[at].position = port.position;
    }
    // Taken only after emplace_back, which may move the tiles and leave an earlier reference
    // dangling.
    StationTile& tile = m_tiles[at];
    tile.title = PositionTitle(port);
    tile.port = port;
    tile.present = true;
    tile.state = StationState{};
    tile.start = now;
    tile.end = {};
    tile.image = image;
    tile.log.clear();
    tile.logDropped = 0;
    tile.flash = StationTile::Flash::None;
    AddLine(tile, port.byId.empty()
                      ? Words("plugged in: COM{} ({})", port.com, port.device)
                      : Words("plugged in: COM{} ({}), {}", port.com, port.device, port.byId));
}

void StationBoard::StateChanged(const StationPort& port, const StationState& state,
                                Clock::time_point now) {
    StationTile* tile = Holding(port);
    if (!tile || !tile->present) return;
    const bool phaseChanged = tile->state.phase != state.phase;
    tile->state = state;
    ++tile->revision;
    // A new percent alone raises the revision but adds no log line.
    if (!phaseChanged) return;
    // A failure's cause is in the log already, as its session said it.
    AddLine(*tile, state.phase == StationPhase::Failed ? std::string(N_("failed"))
                                                       : StationPhaseText(state));
    if (state.phase == StationPhase::Done || state.phase == StationPhase::Failed) {
        tile->end = now;
        tile->flash = state.phase == StationPhase::Done ? StationTile::Flash::Done
                                                        : StationTile::Flash::Failed;
        tile->flashStart = now;
    }
}

void StationBoard::SessionEvent(const StationPort& port, const Event& event) {
    StationTile* tile = Holding(port);
    if (!tile) return;
    if (auto line = EventLogLine(event)) AddLine(*tile, std::move(*line));
}

void StationBoard::Serviced(const StationPort& port, const PortReport& report) {
    StationTile* tile = Holding(port);
    if (!tile) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, " (%.1f s)", report.seconds);
    std::string line = Words("result: {}{}", ResultText(report.result), seconds);
    // Below 0 nothing is said of the receiver's return; 0 reads as not heard, above 0 as came
    // back.
    if (report.verified >= 0) {
        line = report.verified ? Words("{}; the receiver came back", line)
                               : Words("{}; the receiver was not heard", line);
    }
    AddLine(*tile, line);
}

void StationBoard::Removed(const StationPort& port) {
    StationTile* tile = Holding(port);
    if (!tile) return;
    // The port stays in the tile, so Holding still finds it for the log lines of a session that
    // ends late.
    tile->present = false;
    tile->state = StationState{};
    tile->flash = StationTile::Flash::None;
    AddLine(*tile, N_("unplugged"));
}

void StationBoard::LeftAlone(const StationPort& port) {
    m_leftAlone.push_back(ComName(port.com) + " (" + port.device + ")");
    while (m_leftAlone.size() > kMaxLeftAlone) m_leftAlone.pop_front();
}

}  // namespace wren
