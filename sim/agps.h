#pragma once
// The receiver's aiding side. 0x35 readies it for an ephemeris upload: a header line
// "BINSIZE = %d Checksum = %d Checksumb = %d " answered "OK", then 8192-byte blocks answered "OK"
// by the loader's rule, and "END" once size and both checksums agree. 0x34 is answered with a
// 0xB2 status frame after its ACK. 0x01 0x02 (PC time) and 0x31 (ROM-aiding records) are
// recorded. A confirmed upload that holds ephemeris for the current time, or a current PC time
// with current ROM-aiding records of kAidedSatellites satellites, aids the receiver.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/fault_switch.h"
#include "sim/line.h"
#include "sim/recorder.h"
#include "sim/simulator.h"

namespace wren::sim {

inline constexpr uint8_t kPcTimeId = 0x01;  // with sub-ID 0x02
inline constexpr uint8_t kRomRecordId = 0x31;
inline constexpr uint8_t kStatusQueryId = 0x34;
inline constexpr uint8_t kAnnounceId = 0x35;
inline constexpr long long kMaxEphemerisBytes = 1024 * 1024;
// Satellites whose current records ROM aiding must bring: as many as a fix needs.
inline constexpr int kAidedSatellites = 4;
// How far the PC time may be from the receiver's clock and still aid it.
inline constexpr auto kPcTimeTolerance = std::chrono::seconds(60);

// Whether an aiding message (0x01, 0x31, 0x34, 0x35) is whole enough to acknowledge.
bool AidingPayloadOk(const std::vector<uint8_t>& payload);

class Aiding {
public:
    using SendFn = std::function<void(std::vector<uint8_t> bytes, Clock::time_point at)>;

    using AidedFn = std::function<void(Clock::time_point at)>;

    // aided: called when the host's aiding takes effect, with the moment it does.
    Aiding(SendFn send, std::function<void()> vanish, FaultSwitch& faultSwitch, Recorder& recorder,
           const Options& options, AidedFn aided = {});

    void SetFaults(const Faults& faults);
    // Whether an answer frame is an ACK.
    static bool Acknowledges(const std::vector<uint8_t>& answer);
    // A command was answered (ACK when acked, else NACK) with the answer leaving at `at`.
    void OnAnswered(const std::vector<uint8_t>& payload, bool acked, Clock::time_point at);

    bool Active() const { return m_stage != Stage::Off; }
    // One byte from the host while Active(). False when the byte is not part of the upload: the
    // upload mode has ended and the byte belongs to the normal protocol.
    bool Feed(uint8_t byte, Clock::time_point at);
    // A firmware update's restart: the PC time and records heard so far are gone.
    void Forget();

private:
    enum class Stage { Off, Header, Data };

    void OnHeader(const std::string& text, Clock::time_point at);
    void OnDataByte(uint8_t byte, Clock::time_point at);
    void Finish(Clock::time_point at);
    // Replies with text (and its NUL), unless a fault for this stage strikes: then its error
    // reply or nothing, and the upload mode ends. True when text went out, garbled or late when
    // the switch's fault says so.
    bool Reply(const std::string& text, LoaderStage stage, int block, Clock::time_point at,
               std::optional<FaultKind> fault);
    // The device goes away on this item; the upload hears nothing more.
    void Vanish();
    // A PC time or ROM record taken at `at`: aids the receiver once both are current.
    void NoteRomAiding(const std::vector<uint8_t>& payload, Clock::time_point at);

    SendFn m_send;
    std::function<void()> m_vanish;
    FaultSwitch& m_switch;
    Recorder& m_recorder;
    const Options& m_options;
    Faults m_faults;
    std::vector<int> m_struck;

    Stage m_stage = Stage::Off;
    std::string m_text;
    long long m_size = 0;
    int m_checksum = 0;
    int m_checksumb = 0;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_block;
    long long m_hostCount = 0;

    AidedFn m_aided;
    bool m_pcTimeCurrent = false;
    std::set<int> m_currentRecords;  // satellites with a current ROM-aiding record
    bool m_romAided = false;
};

}  // namespace wren::sim
