/*
 * Picks what the simulated receiver sends each second. Next tries three sources in order: a loaded
 * recording, the fixed second, then a sky computed from the clock. Start and Aided feed the fix
 * model, which decides when the computed sky gains its fix. The first epoch with a fix after each
 * Start is recorded once through NoteFix; a recording bypasses that path, so it never marks a fix.
 */
#include "sim/nmea_player.h"

#include <algorithm>

namespace wren::sim {

namespace {

// Moves a moment between clocks by its age: with t 3 s before now, the result is utc minus 3 s.
// now and utc must be sampled together, or the gap between them shifts the result.
std::chrono::system_clock::time_point OnSystemClock(Clock::time_point t, Clock::time_point now,
                                                    std::chrono::system_clock::time_point utc) {
    return utc - std::chrono::duration_cast<std::chrono::system_clock::duration>(now - t);
}

}  // namespace

NmeaPlayer::NmeaPlayer(const Options& options, Recorder& recorder, std::vector<ReplayEpoch> replay)
    : m_options(options),
      m_recorder(recorder),
      m_replay(std::move(replay)),
      m_fix(options.sky.timing) {}

void NmeaPlayer::Start(Clock::time_point at, FixFrom from) {
    m_fix.Start(at, from);
    m_fixNoted = false;
    // Without keepAiding the else branch forgets earlier aiding, so it cannot carry into this
    // start or a later one.
    if (m_haveAiding && m_options.sky.keepAiding) {
        m_fix.Aid(at);
    } else {
        m_haveAiding = false;
    }
    const auto utc = std::chrono::system_clock::now();
    const auto since = OnSystemClock(at, Clock::now(), utc);
    m_recorder.Update([&](Observed& o) {
        // Replacing the whole record clears fixed, at and ttff; only the count carries over, read
        // from the old record before it is overwritten.
        o.fix = FixRecord{.from = from, .since = since, .starts = o.fix.starts + 1};
    });
}

void NmeaPlayer::Aided(Clock::time_point at) {
    m_haveAiding = true;
    m_fix.Aid(at);
    // Read back from the model, not taken from at, so the record shows the moment the model really
    // counts from.
    const auto since = OnSystemClock(m_fix.Since(), Clock::now(), std::chrono::system_clock::now());
    const FixFrom from = m_fix.From();
    m_recorder.Update([&](Observed& o) {
        // After a fix, from and since must stay as they were, because ttff was measured from them.
        if (o.fix.fixed) return;
        o.fix.from = from;
        o.fix.since = since;
    });
}

Epoch NmeaPlayer::SkyAt(Clock::time_point now, std::chrono::system_clock::time_point utc) const {
    Epoch e;
    e.utc = utc;
    e.fix = m_fix.Fixed(now);
    const double unixSeconds = std::chrono::duration<double>(utc.time_since_epoch()).count();
    e.satellites =
        SatellitesAt(m_options.sky.seed, unixSeconds, m_options.sky.talker == Talker::Gn);
    // The receiver finds the strongest signals first: the highest satellites.
    std::vector<SkySatellite*> trackable;
    for (SkySatellite& s : e.satellites) {
        if (s.elevation >= kElevationMask) trackable.push_back(&s);
    }
    std::sort(trackable.begin(), trackable.end(), [](const SkySatellite* a, const SkySatellite* b) {
        return a->elevation > b->elevation;
    });
    // Before the fix the model caps the count: with 9 satellites above the mask and a cap of 4,
    // the four highest are tracked and none is used.
    const size_t tracked =
        e.fix ? trackable.size()
              : std::min(trackable.size(), static_cast<size_t>(m_fix.TrackedBeforeFix(now)));
    for (size_t i = 0; i < tracked; ++i) {
        trackable[i]->tracked = true;
        trackable[i]->used = e.fix;
    }
    if (e.fix) e.dops = DopsOf(e.satellites);
    return e;
}

void NmeaPlayer::NoteFix(Clock::time_point now, std::chrono::system_clock::time_point utc) {
    m_fixNoted = true;
    const auto ttff = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_fix.Since());
    m_recorder.Update([&](Observed& o) {
        o.fix.fixed = true;
        o.fix.at = utc;
        o.fix.ttff = ttff;
    });
}

std::vector<std::string> NmeaPlayer::Next(Clock::time_point now,
                                          std::chrono::system_clock::time_point utc) {
    if (!m_replay.empty()) {
        // Start does not rewind m_nextEpoch, so a restart carries on with the recording where it
        // stood.
        if (m_nextEpoch == m_replay.size()) return {};
        m_recorder.Update([](Observed& o) { ++o.replayEpochs; });
        return m_replay[m_nextEpoch++];
    }
    if (m_options.sky.fixed) {
        if (!m_fixNoted) NoteFix(now, utc);
        return FixedSecond(utc);
    }
    const Epoch e = SkyAt(now, utc);
    if (e.fix && !m_fixNoted) NoteFix(now, utc);
    return EpochSentences(e, m_options.sky.talker);
}

}  // namespace wren::sim
