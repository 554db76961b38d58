#pragma once
// The receiver itself, run on the sim's thread: it takes what the host sent, answers through the
// paced transmitter and streams NMEA. Noise and the pty are the caller's business.
#include <functional>

#include "sim/agps.h"
#include "sim/commands.h"
#include "sim/fault_switch.h"
#include "sim/line.h"
#include "sim/loader.h"
#include "sim/nmea_player.h"
#include "sim/recorder.h"
#include "sim/simulator.h"

namespace wren::sim {

class Engine {
public:
    // replay: the epochs of the recording options.sky.replay names, loaded by the caller.
    Engine(const Options& options, Recorder& recorder, Transmitter::WriteFn write,
           std::function<void()> vanish, std::vector<ReplayEpoch> replay = {});

    void SetFaults(const Faults& faults);
    int Baud() const { return m_baud; }

    // Bytes the host sent, heard at the right rate, read at now.
    void Receive(const uint8_t* bytes, size_t len, Clock::time_point now);
    // Starts the epoch's NMEA when due and sends what is due. Returns when to call it again.
    // unread: what the host has not read yet; an unpaced recording waits while there is much.
    Clock::time_point Tick(Clock::time_point now, size_t unread = 0);

private:
    void SetRate(int baud);
    void OnItem(const HostItem& item, Clock::time_point at, Clock::time_point now);
    void Reboot();
    void QueueNmea(Clock::time_point now);
    bool Streaming() const;

    const Options& m_options;
    Recorder& m_recorder;
    Faults m_faults;
    std::function<void()> m_vanish;
    FaultSwitch m_switch;  // before the loader and the aiding side, which count items on it
    Transmitter m_tx;
    ArrivalClock m_rx;
    FrameReader m_reader;
    Loader m_loader;
    NmeaPlayer m_player;  // before the aiding side, which tells it of aiding
    Aiding m_aiding;
    Noise m_garbage;
    Memory m_memory;
    int m_baud = 0;
    bool m_booting = false;         // "END" sent; the new firmware starts once it has gone out
    Clock::time_point m_bootEnd{};  // silent until then: the new firmware is starting
    Clock::time_point m_nextNmea{};
};

}  // namespace wren::sim
