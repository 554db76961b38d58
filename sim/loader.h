#pragma once
// The receiver's loader: "$LOADER DOWNLOAD", the S-record lines, then at 115200 baud two block
// transfers (BINSIZE line, 8192-byte blocks answered "OK", "END"): first the pre-loader, then the
// firmware image, after which the receiver boots the new firmware.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/fault_switch.h"
#include "sim/line.h"
#include "sim/recorder.h"
#include "sim/simulator.h"
#include "sim/srec.h"

namespace wren::sim {

inline constexpr long long kMaxImageBytes = 16LL * 1024 * 1024;  // the receiver's flash

// What the loader does to the line; the engine provides it.
struct LoaderLine {
    std::function<void(std::vector<uint8_t> bytes, Clock::time_point at)> send;
    std::function<void(int baud)> setRate;
    std::function<void()> reboot;  // the new firmware starts once everything sent has gone out
    std::function<void()> vanish;
};

class Loader {
public:
    Loader(LoaderLine line, FaultSwitch& faultSwitch, Recorder& recorder, const Options& options);

    void SetFaults(const Faults& faults);
    bool Active() const { return m_stage != Stage::Off; }

    // "$LOADER DOWNLOAD" arrived at time at.
    void Start(Clock::time_point at);
    // One byte from the host while Active().
    void Feed(uint8_t byte, Clock::time_point at);

private:
    enum class Stage { Off, Srec, AwaitBinSize, Data };

    void SetStage(Stage stage);
    void OnSrecLine(const std::string& line);
    void OnText(const std::string& text, Clock::time_point at);
    void OnBinSize(const std::string& text, Clock::time_point at);
    void OnDataByte(uint8_t byte, Clock::time_point at);
    void Finish(Clock::time_point at);
    void Accept();
    // The fault that replaces this reply, if one strikes now.
    const LoaderFault* Strike(LoaderStage stage, int block);
    // The error number that replaces this reply (0: no reply at all) when the switch's fault or
    // a loader fault refuses it.
    std::optional<int> Refusal(std::optional<FaultKind> fault, LoaderStage stage, int block);
    // The text with its NUL, garbled or late when the switch's fault says so.
    void Reply(const std::string& text, Clock::time_point at,
               std::optional<FaultKind> fault = std::nullopt);
    void ReplyError(int error, Clock::time_point at);
    // The device goes away on this item; the loader hears nothing more.
    void Vanish();
    std::vector<uint8_t>& ImageOf(Observed& o) const;

    LoaderLine m_line;
    FaultSwitch& m_switch;
    Recorder& m_recorder;
    const Options& m_options;
    Faults m_faults;
    std::vector<int> m_struck;  // strikes per loader fault

    Stage m_stage = Stage::Off;
    Transfer m_transfer = Transfer::PreLoader;
    bool m_badSrec = false;
    std::string m_text;  // an S-record line or BINSIZE line being collected

    BinSize m_expect;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_block;
    unsigned m_sum = 0;
    long long m_hostCount = 0;  // block bytes the host has written in this attempt, repeats too
    long long m_firmwareBytesSeen = 0;
};

}  // namespace wren::sim
