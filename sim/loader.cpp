/*
 * Plays the receiver's side of a firmware update. Feed collects NUL-ended texts, or raw bytes
 * while an image is coming in, and the stage decides which handler gets them. A download request
 * leads to S-record lines, then a BINSIZE line, data blocks and "END", first for the pre-loader
 * and then for the firmware, after which the receiver reboots. At each of these items the fault
 * switch is asked first, and the loader's own fault list may then refuse the reply.
 */
#include "sim/loader.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace wren::sim {

namespace {

constexpr std::string_view kDownload = "$LOADER DOWNLOAD";
constexpr std::string_view kBinSizeWord = "BINSIZE";
constexpr std::string_view kBinSizeStart = "BINSIZE = ";
constexpr int kChecksumModulo = 256;
constexpr int kMalformed = 1;  // "Error1": a bad S-record earlier, or a BINSIZE line it can't read
constexpr int kBadSize = 2;    // "Error2": the image does not fit
constexpr int kBadChecksum = 3;  // "Error3": the bytes do not add up to the checksum

bool StartsWith(std::string_view s, std::string_view prefix) {
    // substr cuts the count to what is there, so a shorter text compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

std::string ErrorText(int n) {
    return "Error" + std::to_string(n);
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

Loader::Loader(LoaderLine line, FaultSwitch& faultSwitch, Recorder& recorder,
               const Options& options)
    : m_line(std::move(line)), m_switch(faultSwitch), m_recorder(recorder), m_options(options) {
    SetFaults(options.faults);
}

void Loader::SetFaults(const Faults& faults) {
    m_faults = faults;
    // One strike counter per fault, matched by index, so the two lists must be replaced together.
    m_struck.assign(faults.loader.size(), 0);
}

std::vector<uint8_t>& Loader::ImageOf(Observed& o) const {
    return m_transfer == Transfer::PreLoader ? o.preLoader : o.firmware;
}

// Drops any half-collected text or block, so a handler that still needs those bytes must copy them
// before calling this.
void Loader::SetStage(Stage stage) {
    m_stage = stage;
    m_text.clear();
    m_block.clear();
    Mode mode = stage == Stage::Off    ? Mode::Normal
                : stage == Stage::Srec ? Mode::Srec
                                       : Mode::BinaryLoader;
    m_recorder.Update([mode](Observed& o) { o.mode = mode; });
}

// Returns the first fault that fits and counts the strike, so call it just once per reply.
const LoaderFault* Loader::Strike(LoaderStage stage, int block) {
    for (size_t i = 0; i < m_faults.loader.size(); ++i) {
        const LoaderFault& f = m_faults.loader[i];
        if (f.stage != stage || (stage == LoaderStage::Block && f.block != block)) continue;
        bool otherTransfer = f.transfer != Transfer::Both && f.transfer != m_transfer;
        // The transfer is not compared for a download: Start sets m_transfer after this check, so
        // it still holds the value from before.
        if (stage != LoaderStage::Download && otherTransfer) continue;
        // With times 2 the fault strikes twice and is then passed over, so a later entry may
        // match. A times of 0 never runs out.
        if (f.times > 0 && m_struck[i] >= f.times) continue;
        ++m_struck[i];
        return &f;
    }
    return nullptr;
}

std::optional<int> Loader::Refusal(std::optional<FaultKind> fault, LoaderStage stage, int block) {
    // When the switch refuses, Strike is not called and the loader fault keeps its remaining
    // times. A result of 0 is still a refusal, one with no reply.
    if (const auto error = RefusalError(fault)) return error;
    if (const LoaderFault* f = Strike(stage, block)) return f->error;
    return std::nullopt;
}

void Loader::Reply(const std::string& text, Clock::time_point at, std::optional<FaultKind> fault) {
    auto due = at + std::chrono::milliseconds(m_options.replyDelayMs);
    if (fault == FaultKind::Slow) due += kSlowText;
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    // Same length as the real reply with its NUL: "OK" becomes three random bytes.
    if (fault == FaultKind::Garbage) bytes = m_switch.Garble(bytes.size());
    m_line.send(std::move(bytes), due);
}

void Loader::ReplyError(int error, Clock::time_point at) {
    if (error > 0) Reply(ErrorText(error), at);
}

void Loader::Vanish() {
    // Set directly and not through SetStage, so the recorded mode stays what it was when the
    // receiver vanished.
    m_stage = Stage::Off;
    m_line.vanish();
}

void Loader::Start(Clock::time_point at) {
    const auto fault = m_switch.Count(FaultStage::Download);
    if (fault == FaultKind::Vanish) return Vanish();
    // A refused request returns before anything changes, so the stage stays as it was and the host
    // can ask again.
    if (const auto error = Refusal(fault, LoaderStage::Download, 0)) {
        ReplyError(*error, at);
        return;
    }
    Reply("OK", at, fault);
    m_transfer = Transfer::PreLoader;
    m_badSrec = false;
    SetStage(Stage::Srec);
}

void Loader::Feed(uint8_t byte, Clock::time_point at) {
    // Image bytes may be 0, so in this stage a NUL must not end a text.
    if (m_stage == Stage::Data) {
        OnDataByte(byte, at);
        return;
    }
    if (byte != 0) {
        m_text.push_back(static_cast<char>(byte));
        // Without this limit a sender that never sends a NUL would grow the text forever. What
        // follows the cut is collected as a new text.
        if (m_text.size() > kMaxText) {
            if (m_stage == Stage::Srec) OnSrecLine(m_text);  // counts as a bad line
            m_text.clear();
        }
        return;
    }
    std::string text;
    text.swap(m_text);
    // Repeated NULs are skipped and not counted as bad lines.
    if (text.empty()) return;
    if (m_stage == Stage::Srec) {
        OnSrecLine(text);
    } else {
        OnText(text, at);
    }
}

// A line comes as "record LF" (the host drops the CR); anything else is a bad line.
void Loader::OnSrecLine(const std::string& line) {
    const auto fault = m_switch.Count(FaultStage::Srec);
    if (fault == FaultKind::Vanish) return Vanish();
    // The size test also marks a piece that Feed cut off as bad, even if it happens to end in LF.
    // That matters because Feed passes m_text itself, and an End record would clear it through
    // SetStage.
    bool framed = line.size() > 1 && line.back() == '\n' && line.size() <= kMaxText;
    std::string record = framed ? line.substr(0, line.size() - 1) : line;
    // A refused line is a bad one: the loader answers the BINSIZE line that follows with Error1.
    SrecKind kind = framed && fault != FaultKind::Nack ? CheckSrecord(record) : SrecKind::Bad;
    // Stays set until the next accepted download, so each BINSIZE line until then gets Error1. The
    // bad line itself is not answered.
    if (kind == SrecKind::Bad) m_badSrec = true;
    m_recorder.Update([&](Observed& o) {
        o.srecLines.push_back(record);
        if (kind == SrecKind::Bad) ++o.badSrecLines;
    });
    if (kind == SrecKind::End) {
        // The S-record loader now runs, and it talks at 115200 baud.
        if (fault != FaultKind::Rate) m_line.setRate(kLoaderBaud);
        SetStage(Stage::AwaitBinSize);
    }
}

// Any other text is dropped without a reply.
void Loader::OnText(const std::string& text, Clock::time_point at) {
    if (text == kDownload) {
        Start(at);
    } else if (StartsWith(text, kBinSizeWord)) {
        OnBinSize(text, at);
    }
}

void Loader::OnBinSize(const std::string& text, Clock::time_point at) {
    m_recorder.Update([&](Observed& o) { o.binsizeLines.push_back(text); });
    const auto fault = m_switch.Count(FaultStage::BinSize);
    if (fault == FaultKind::Vanish) return Vanish();
    BinSize b;
    // Faulty lines are answered before Refusal is asked, so they use up none of a loader fault's
    // times. The switch has counted them already.
    if (m_badSrec || !ParseBinSize(text, &b)) {
        Reply(ErrorText(kMalformed), at);
        return;
    }
    if (b.size < 0 || b.size > kMaxImageBytes) {
        Reply(ErrorText(kBadSize), at);
        return;
    }
    if (const auto error = Refusal(fault, LoaderStage::BinSize, 0)) {
        ReplyError(*error, at);
        return;
    }
    Reply("OK", at, fault);
    m_expect = b;
    m_image.clear();
    m_sum = 0;
    m_hostCount = 0;
    // Each accepted firmware BINSIZE starts the count again, so vanishInImageBytes applies to one
    // attempt.
    if (m_transfer == Transfer::Firmware) m_firmwareBytesSeen = 0;
    m_recorder.Update([this](Observed& o) { ImageOf(o).clear(); });
    SetStage(Stage::Data);
    // No data byte will come to trigger the end of an empty image, so it finishes here; its sum is
    // 0, and so must its checksum be.
    if (b.size == 0) Finish(at);
}

void Loader::OnDataByte(uint8_t byte, Clock::time_point at) {
    m_block.push_back(byte);
    // Counts bytes as heard, including blocks that are refused and sent again.
    if (m_transfer == Transfer::Firmware && m_faults.vanishInImageBytes >= 0 &&
        ++m_firmwareBytesSeen >= m_faults.vanishInImageBytes) {
        Vanish();
        return;
    }
    // After a block it gave up on, the host starts the attempt over with a new BINSIZE line.
    if (byte == 0 && m_block.size() <= kMaxText && m_block.size() > kBinSizeStart.size() &&
        std::equal(kBinSizeStart.begin(), kBinSizeStart.end(), m_block.begin())) {
        // Copied out because SetStage clears m_block.
        std::string text(m_block.begin(), m_block.end() - 1);
        BinSize ignored;
        if (ParseBinSize(text, &ignored)) {
            SetStage(Stage::AwaitBinSize);
            OnBinSize(text, at);
            return;
        }
    }
    // The last block is what remains: with blocks of 1000, an image of 2500 comes as 1000, 1000
    // and 500.
    auto blockLen = static_cast<size_t>(
        std::min<long long>(kBlockBytes, m_expect.size - static_cast<long long>(m_image.size())));
    if (m_block.size() < blockLen) return;
    const auto fault = m_switch.Count(FaultStage::Block);
    if (fault == FaultKind::Vanish) return Vanish();

    // The host waits for "OK" only when its running count is a whole multiple of the block.
    m_hostCount += static_cast<long long>(blockLen);
    // The count includes repeats and is divided by the current block's length. With blocks of 1000
    // and an image of 2300, the last 300 bytes bring it to 2300, no multiple of 300, so no "OK" is
    // sent. Had one block been repeated, 3300 is a multiple and the host waits.
    bool hostWaits = m_hostCount % static_cast<long long>(blockLen) == 0;
    // Derived from accepted bytes, so a block sent again keeps its number and can be struck again
    // by the same fault.
    int blockNo = static_cast<int>(m_image.size() / kBlockBytes) + 1;
    auto flashed = at + std::chrono::milliseconds(m_options.flashDelayMs);
    // A loader fault strikes only a reply the host waits for; the switch's refusals any block.
    const auto error = RefusalError(fault) || hostWaits
                           ? Refusal(fault, LoaderStage::Block, blockNo)
                           : std::nullopt;
    if (error) {
        // Not written: the host sends this block again or gives up.
        ReplyError(*error, flashed);
        m_block.clear();
        return;
    }
    // The block must join the image before the size is compared below, or the last block would
    // never finish the transfer.
    Accept();
    if (hostWaits) Reply("OK", flashed, fault);
    if (static_cast<long long>(m_image.size()) == m_expect.size) Finish(flashed);
}

void Loader::Accept() {
    // The sum grows with accepted blocks alone; a refused one would otherwise be added twice after
    // its repeat.
    for (uint8_t b : m_block) m_sum += b;
    m_image.insert(m_image.end(), m_block.begin(), m_block.end());
    m_recorder.Update([this](Observed& o) {
        auto& image = ImageOf(o);
        image.insert(image.end(), m_block.begin(), m_block.end());
    });
    m_block.clear();
}

void Loader::Finish(Clock::time_point at) {
    // Only the sum's low eight bits count: a sum of 4660 leaves 52.
    if (static_cast<long long>(m_sum % kChecksumModulo) != m_expect.checksum) {
        Reply(ErrorText(kBadChecksum), at);
        // Back to waiting for a BINSIZE line: the host can send the image again without new
        // S-records. A wrong checksum is not counted as an End item.
        SetStage(Stage::AwaitBinSize);
        return;
    }
    const auto fault = m_switch.Count(FaultStage::End);
    if (fault == FaultKind::Vanish) return Vanish();
    if (const auto error = Refusal(fault, LoaderStage::End, 0)) {
        // The image is neither written to outDir nor counted as completed, though the recorder
        // keeps its bytes.
        ReplyError(*error, at);
        SetStage(Stage::AwaitBinSize);
        return;
    }
    Reply("END", at, fault);
    bool preLoader = m_transfer == Transfer::PreLoader;
    if (!m_options.outDir.empty()) {
        WriteFile(m_options.outDir / (preLoader ? "preloader.bin" : "firmware.bin"), m_image);
    }
    // The receiver has the image either way; only an "END" the host can read confirms it.
    if (fault != FaultKind::Garbage) {
        m_recorder.Update([preLoader](Observed& o) {
            ++(preLoader ? o.preLoadersCompleted : o.firmwareCompleted);
        });
    }
    if (preLoader) {
        // The firmware needs no download request of its own; its BINSIZE line comes next.
        m_transfer = Transfer::Firmware;
        SetStage(Stage::AwaitBinSize);
    } else {
        // Off comes before the reboot, so the loader is already back in normal mode when the
        // line's owner is told.
        SetStage(Stage::Off);
        m_line.reboot();
    }
}

}  // namespace wren::sim
