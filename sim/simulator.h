#pragma once
// A simulated receiver on a pseudo-terminal. It links "COMn" in the ports folder to the pty's
// slave, so the host opens it like any other port, and plays the receiver: NMEA once a second
// from a moving sky (or a recording), with a first fix that comes sooner once aided, a silent
// boot and a cold restart after a firmware update, ACK/NACK to binary commands, the baud-rate
// change, and the loader text protocol with the S-record, pre-loader and firmware image stages.
// Faults can be switched on to exercise the host's error paths.
//
// Threads: one Simulator runs one thread of its own from Start to Stop. Every public member may be
// called from any thread; Start and Stop must not race each other. The library never prints.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/fix_model.h"
#include "sim/nmea.h"

namespace wren::sim {

// The rates the receiver knows, in the order of their baud-rate codes 0..6. wren-sim keeps its
// own copies of the protocol's facts (this table, the frame bytes in commands.cpp, the loader's
// texts): it is the tests' independent oracle, so a wrong fact in wren_core cannot agree with it.
inline constexpr int kRates[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400};
// The loader runs at this rate once the S-record stage has ended.
inline constexpr int kLoaderBaud = 115200;
inline constexpr int kBlockBytes = 8192;

enum class Transfer { PreLoader, Firmware, Both };
enum class LoaderStage { Download, BinSize, Block, End };

// One loader reply replaced: "ErrorN" in its place, or no reply at all.
struct LoaderFault {
    LoaderStage stage = LoaderStage::Download;
    int block = 0;                       // 1-based block number, for LoaderStage::Block
    int error = 0;                       // N of "ErrorN" (1..6); 0 sends nothing
    Transfer transfer = Transfer::Both;  // which transfer it hits; not used for Download
    int times = 0;                       // how many times it strikes; 0 is every time
};

// The general fault switch: the K-th item of a stage, or every one, meets a fault of a kind.
enum class FaultKind {
    Vanish,   // the device goes away instead of answering
    Nack,     // refused: NACK for a frame, "Error5" for a loader or ephemeris reply
    Silence,  // no reply at all, and the item is not taken
    Garbage,  // the item is taken, but its reply is random bytes of the same length
    Slow,     // the item is taken, and its reply leaves near the end of the host's wait
    Rate,     // acknowledged, but the receiver stays at its rate
};
// What the host sends (frames, loader texts, blocks), and the two replies that end a transfer and
// the receiver's NMEA seconds, which it does not.
enum class FaultStage {
    Any,        // every item the host sends: frames, texts, S-record lines, blocks
    Frame,      // a binary frame, of any message ID or of one
    Download,   // "$LOADER DOWNLOAD"
    Srec,       // an S-record line
    BinSize,    // a loader BINSIZE line (the pre-loader's, then the image's)
    Block,      // a loader block as heard, repeats included
    End,        // the "END" after a loader transfer's last block
    EphHeader,  // the ephemeris upload's header line
    EphBlock,   // an ephemeris block
    EphEnd,     // the "END" after the ephemeris upload
    Nmea,       // one second of NMEA sentences
};
struct StageFault {
    FaultKind kind = FaultKind::Silence;
    FaultStage stage = FaultStage::Any;
    int id = -1;  // FaultStage::Frame: the message ID it hits; -1 every ID
    int k = 0;    // the K-th item of the stage (from 1); 0 every one
    bool operator==(const StageFault&) const = default;
};

// Every frame of one message ID refused, or never answered: --nack ID and --silent ID.
inline StageFault NackFrames(uint8_t id) {
    return {FaultKind::Nack, FaultStage::Frame, id, 0};
}
inline StageFault SilentFrames(uint8_t id) {
    return {FaultKind::Silence, FaultStage::Frame, id, 0};
}

struct Faults {
    std::vector<StageFault> points;     // the general switch (--fault, --nack, --silent)
    bool garbage = false;               // random bytes before every NMEA sentence
    long long vanishAfterBytes = -1;    // the device disappears after sending this many; -1 never
    long long vanishInImageBytes = -1;  // ... after this many firmware image bytes arrived
    std::vector<LoaderFault> loader;
    // Ephemeris upload replies replaced: BinSize is its header line; transfer is not used.
    std::vector<LoaderFault> ephemeris;
    bool noAgpsStatus = false;  // the status query (0x34) is acknowledged but no 0xB2 follows
};

// What the receiver streams: a moving sky (the default), the fixed sentences, or a recording.
struct SkyOptions {
    bool fixed = false;  // the same second always: a fix at once, eight satellites, GP only
    uint32_t seed = 1;   // which sky: the satellites' passes follow from it and the clock
    FixTiming timing;    // cold and aided time to first fix, or never
    // Silent after a firmware update's "END" has gone out, before it starts again.
    std::chrono::milliseconds bootTime{1500};
    bool keepAiding = false;  // aiding survives a firmware update's restart
    Talker talker = Talker::Gp;
    std::filesystem::path replay;  // a recording to play instead of the sky; empty: none
};

struct Options {
    int com = 0;           // 1..100
    int baud = 9600;       // the rate it starts at, and returns to after a firmware update
    bool pace = true;      // 10 bits per byte of its rate, both ways
    int replyDelayMs = 0;  // processing time before each answer
    int flashDelayMs = 0;  // time to write one loader block
    bool nmea = true;
    std::filesystem::path configDir;  // empty: ConfigDir()
    std::filesystem::path
        outDir;          // where preloader.bin, firmware.bin, ephemeris.bin go; empty: nowhere
    int agpsHours = 48;  // aiding time the status reply (0xB2) reports
    int agpsFlag = 1;    // its AGPS flag: 1 enabled, anything else disabled
    Faults faults;
    SkyOptions sky;
};

enum class Mode { Normal, Srec, BinaryLoader, Vanished };

// A return point as the receiver decoded it from command 0x60.
struct StoredPoint {
    double latitude = 0;  // degrees
    double longitude = 0;
    std::string text1;  // up to its first NUL
    std::string text2;
    uint8_t extra = 0;
};

struct ReceivedFrame {
    std::vector<uint8_t> payload;
    std::chrono::steady_clock::time_point at;  // when the sim read its last byte
    std::string answer;                        // "ack", "nack", "none", "garbage" or "vanish"
};

// The receiver's first fix since it last started.
struct FixRecord {
    bool fixed = false;
    FixFrom from = FixFrom::Start;                  // what the time to first fix counts from
    std::chrono::system_clock::time_point since{};  // that moment, on the system clock
    std::chrono::system_clock::time_point at{};     // the first epoch that reported the fix
    std::chrono::milliseconds ttff{0};              // from since to at
    int starts = 0;                                 // the start, then each restart
};

// What the sim has heard so far. Only what arrived at the right rate counts.
struct Observed {
    std::vector<ReceivedFrame> frames;   // frames with a good checksum, in normal mode
    std::vector<std::string> srecLines;  // S-record lines as received, LF removed
    int badSrecLines = 0;
    std::vector<std::string> binsizeLines;  // texts starting with "BINSIZE", NUL removed
    std::vector<uint8_t> preLoader;         // the latest pre-loader attempt, as far as it came
    std::vector<uint8_t> firmware;          // the latest firmware image attempt, as far as it came
    int preLoadersCompleted = 0;            // transfers answered with "END"
    int firmwareCompleted = 0;
    std::map<int, StoredPoint> returnPoints;  // by index
    Mode mode = Mode::Normal;
    int baud = 0;

    // The aiding side.
    std::vector<std::string> ephemerisHeaders;  // header lines after 0x35, NUL removed
    std::vector<uint8_t> ephemeris;             // the latest ephemeris upload, as far as it came
    int ephemerisCompleted = 0;                 // uploads answered with "END"
    std::vector<std::vector<uint8_t>> pcTimes;  // payloads of 0x01 0x02 messages
    std::map<int, std::vector<uint8_t>> romRecords;  // satellite -> data of its last record
    std::vector<int> romSatellites;                  // satellites of the records ACKed, in order
    int statusReplies = 0;                           // 0xB2 frames sent

    // The general switch: how often a fault struck, and the first strikes, described.
    int strikes = 0;
    std::vector<std::string> struck;
    int hostBaud = 0;  // the host's line speed when the sim stopped; 0 once it vanished

    FixRecord fix;
    int replayEpochs = 0;  // epochs of a recording sent

    // How many of the frames heard had this message ID.
    int FramesWithId(uint8_t id) const {
        int n = 0;
        for (const ReceivedFrame& f : frames) n += !f.payload.empty() && f.payload[0] == id;
        return n;
    }
};

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pty, links COMn to its slave (replacing a link left behind by an earlier run) and
    // starts the thread. False with a message saying what went wrong and what to do. Once only.
    bool Start(std::string* error);
    // Ends the thread, closes the pty and removes the link. Safe to call more than once.
    void Stop();

    std::string SlavePath() const;
    std::filesystem::path EntryPath() const;
    int Baud() const;

    // Replaces the faults; strike counts start again. Whatever the host writes after this returns
    // meets the new faults.
    void SetFaults(const Faults& faults);

    Observed Snapshot() const;
    // Waits until done(observed) holds or the limit passes; true when it held.
    bool WaitFor(const std::function<bool(const Observed&)>& done,
                 std::chrono::milliseconds limit) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace wren::sim
