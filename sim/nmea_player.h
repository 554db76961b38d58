#pragma once
// What the receiver streams each epoch: the moving sky with its fix model, the old fixed
// sentences, or a recording played back. It records the first fix in Observed.
//
// Threads: the sim's thread alone.
#include <chrono>
#include <string>
#include <vector>

#include "sim/fix_model.h"
#include "sim/nmea.h"
#include "sim/recorder.h"
#include "sim/replay.h"
#include "sim/simulator.h"

namespace wren::sim {

class NmeaPlayer {
public:
    // replay: the recording's epochs when options.sky.replay names one (loaded by the caller).
    NmeaPlayer(const Options& options, Recorder& recorder, std::vector<ReplayEpoch> replay);

    // The receiver starts, or restarts after a firmware update, at `at`: cold, unless it keeps
    // its aiding across a restart and had some.
    void Start(Clock::time_point at, FixFrom from);
    // Aiding the host gave took effect at `at`.
    void Aided(Clock::time_point at);

    // The sentences of the epoch at now (steady) and utc (the system clock): empty once a
    // recording has been played to its end.
    std::vector<std::string> Next(Clock::time_point now, std::chrono::system_clock::time_point utc);
    // Epochs follow each other without the second between them: a recording, unpaced, not yet
    // played to its end.
    bool Unpaced() const { return !m_options.pace && m_nextEpoch < m_replay.size(); }

private:
    Epoch SkyAt(Clock::time_point now, std::chrono::system_clock::time_point utc) const;
    void NoteFix(Clock::time_point now, std::chrono::system_clock::time_point utc);

    const Options& m_options;
    Recorder& m_recorder;
    std::vector<ReplayEpoch> m_replay;
    size_t m_nextEpoch = 0;
    FixModel m_fix;
    bool m_haveAiding = false;
    bool m_fixNoted = false;
};

}  // namespace wren::sim
