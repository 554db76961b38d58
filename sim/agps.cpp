/*
 * Acts out the receiver's side of aiding: an ephemeris upload run byte by byte as a state machine,
 * and the PC time and ROM records that arrive as ordinary commands. OnAnswered hears of each
 * answered command; 0x35 opens the header stage, after which Feed passes bytes to OnHeader, then
 * OnDataByte, until Finish checks the sums. "OK" and "END" go through Reply, where a fault can put
 * an error or silence in their place. An error, a refusal or a vanish sets m_stage to Off, which
 * hands the host's bytes back to the normal protocol. Both ways of aiding report through m_aided.
 */
#include "sim/agps.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string_view>

#include "serial/frame.h"
#include "sim/commands.h"
#include "sim/ephemeris_file.h"

namespace wren::sim {

namespace {

constexpr uint8_t kPcTimeSub = 0x02;
constexpr uint8_t kStatusReply = 0xB2;
constexpr size_t kPcTimeBytes = 15;
constexpr size_t kRecordBytes = 87;  // ID, satellite (2), 84 data bytes
constexpr size_t kStatusQueryBytes = 8;
constexpr std::string_view kHeaderStart = "BINSIZE = ";
constexpr long long kChecksumbBytes = 65536;
constexpr int kMalformed = 1;    // "Error1": a header it cannot read
constexpr int kBadSize = 2;      // "Error2": a size it cannot take
constexpr int kBadChecksum = 3;  // "Error3": the bytes do not add up

// A loader text as it goes on the wire: the characters and a NUL.
std::vector<uint8_t> TextBytes(const std::string& text) {
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

std::string ErrorText(int n) {
    return "Error" + std::to_string(n);
}

// A PC time message's date (year high byte first, month, day, hour, minute, second) near the
// receiver's clock.
bool PcTimeCurrent(const std::vector<uint8_t>& p) {
    std::tm tm{};
    // The bytes 07 E8 make 2024, stored as 124 because tm counts years from 1900; its months count
    // from 0.
    tm.tm_year = ((p[2] << 8) | p[3]) - 1900;
    tm.tm_mon = p[4] - 1;
    tm.tm_mday = p[5];
    tm.tm_hour = p[6];
    tm.tm_min = p[7];
    tm.tm_sec = p[8];
    // timegm reads the fields as UTC; mktime would apply the local zone and could put a correct
    // time hours outside the tolerance. Fields out of range are carried over, so month 13 becomes
    // the next January.
    const std::time_t told = timegm(&tm);
    const auto now = std::chrono::system_clock::now();
    const auto apart = std::chrono::abs(now - std::chrono::system_clock::from_time_t(told));
    return told != static_cast<std::time_t>(-1) && apart <= kPcTimeTolerance;
}

// Whether an upload holds a record (86 bytes each) that serves now.
bool UploadCurrent(const std::vector<uint8_t>& file) {
    const auto now = std::chrono::system_clock::now();
    // A tail shorter than a record is ignored: 200 bytes give records at 0 and 86, and the last 28
    // are not looked at.
    for (size_t at = 0; at + kEphemerisRecord <= file.size(); at += kEphemerisRecord) {
        // The data starts 2 bytes into the record, so 6 and 22 are its bytes 4 and 20, the same
        // two fields NoteRomAiding passes from a 0x31 message.
        if (EphemerisCurrent(&file[at + 6], &file[at + 22], now)) return true;
    }
    return false;
}

}  // namespace

// OnAnswered and its helpers index an acknowledged payload without checking its length again, so
// these minimums must cover every byte they read. Longer payloads pass; an empty one throws from
// at().
bool AidingPayloadOk(const std::vector<uint8_t>& p) {
    switch (p.at(0)) {
        case kPcTimeId:
            return p.size() >= kPcTimeBytes && p[1] == kPcTimeSub;
        case kRomRecordId:
            return p.size() >= kRecordBytes;
        case kStatusQueryId:
            return p.size() >= kStatusQueryBytes;
        case kAnnounceId:
            return true;
        default:
            return false;
    }
}

Aiding::Aiding(SendFn send, std::function<void()> vanish, FaultSwitch& faultSwitch,
               Recorder& recorder, const Options& options, AidedFn aided)
    : m_send(std::move(send)),
      m_vanish(std::move(vanish)),
      m_switch(faultSwitch),
      m_recorder(recorder),
      m_options(options),
      m_aided(std::move(aided)) {
    SetFaults(options.faults);
}

void Aiding::SetFaults(const Faults& faults) {
    m_faults = faults;
    // One strike count for each fault, at the same index, so Reply can walk both lists together.
    // Setting faults anew starts the counts from 0.
    m_struck.assign(faults.ephemeris.size(), 0);
}

bool Aiding::Acknowledges(const std::vector<uint8_t>& answer) {
    // Byte 4 is the first payload byte, after two sync bytes and two length bytes.
    return answer.size() > 4 && answer[4] == kAckId;
}

void Aiding::OnAnswered(const std::vector<uint8_t>& p, bool acked, Clock::time_point at) {
    const uint8_t id = p.at(0);
    if (id == kAnnounceId) {
        // The host sends the header after a NACK too; this receiver takes it either way.
        m_stage = Stage::Header;
        // The text of an earlier header stays until here and would otherwise be taken as the start
        // of the new one.
        m_text.clear();
    } else if (id == kStatusQueryId && acked && !m_faults.noAgpsStatus) {
        const int hours = m_options.agpsHours;
        // The hours go low byte first: 300 is 0x012C and leaves as 2C 01.
        m_send(FrameOf({kStatusReply, static_cast<uint8_t>(hours & 0xFF),
                        static_cast<uint8_t>((hours >> 8) & 0xFF),
                        static_cast<uint8_t>(m_options.agpsFlag)}),
               at);
        m_recorder.Update([](Observed& o) { ++o.statusReplies; });
    } else if (id == kPcTimeId && acked) {
        m_recorder.Update([&](Observed& o) { o.pcTimes.push_back(p); });
        NoteRomAiding(p, at);
    } else if (id == kRomRecordId && acked) {
        const int satellite = (p[1] << 8) | p[2];
        m_recorder.Update([&](Observed& o) {
            // Takes the 84 data bytes and drops any surplus. The map keeps a satellite's latest
            // record, while romSatellites gets an entry for each message, repeats included.
            o.romRecords[satellite].assign(p.begin() + 3, p.begin() + kRecordBytes);
            o.romSatellites.push_back(satellite);
        });
        NoteRomAiding(p, at);
    }
}

// The time and the records may come in either order, as the condition is tested after each. A
// later PC time replaces the verdict of the one before, but a satellite once counted stays until
// Forget; being a set, it counts a satellite sent twice once.
void Aiding::NoteRomAiding(const std::vector<uint8_t>& p, Clock::time_point at) {
    if (p[0] == kPcTimeId) {
        m_pcTimeCurrent = PcTimeCurrent(p);
    } else if (EphemerisCurrent(&p[3 + 4], &p[3 + 20], std::chrono::system_clock::now())) {
        m_currentRecords.insert((p[1] << 8) | p[2]);  // the record's data: its bytes 2..85
    }
    const bool aided =
        m_pcTimeCurrent && static_cast<int>(m_currentRecords.size()) >= kAidedSatellites;
    // m_romAided makes this report once, however many records follow, until Forget clears it.
    if (aided && !m_romAided) {
        m_romAided = true;
        if (m_aided) m_aided(at);
    }
}

void Aiding::Forget() {
    m_pcTimeCurrent = false;
    m_currentRecords.clear();
    m_romAided = false;
}

bool Aiding::Feed(uint8_t byte, Clock::time_point at) {
    if (m_stage == Stage::Data) {
        OnDataByte(byte, at);
        return true;
    }
    const size_t n = m_text.size();
    // The fixed start is matched byte by byte, so a host that goes on with a normal frame leaves
    // the upload at once: A0 is not 'B', Feed returns false and the engine gives that byte to the
    // frame reader. A NUL inside the fixed start is a mismatch too.
    const bool fits =
        n < kHeaderStart.size() ? byte == static_cast<uint8_t>(kHeaderStart[n]) : n < kMaxText;
    if (!fits) {
        m_stage = Stage::Off;
        return false;
    }
    if (byte != 0) {
        m_text.push_back(static_cast<char>(byte));
    } else {
        OnHeader(m_text, at);
    }
    return true;
}

void Aiding::Vanish() {
    m_stage = Stage::Off;
    m_vanish();
}

void Aiding::OnHeader(const std::string& text, Clock::time_point at) {
    m_recorder.Update([&](Observed& o) { o.ephemerisHeaders.push_back(text); });
    const auto fault = m_switch.Count(FaultStage::EphHeader);
    if (fault == FaultKind::Vanish) return Vanish();
    long long size = 0, sum = 0, sumb = 0;
    char again[128];
    // sscanf alone would accept loose spacing, leading zeros and trailing text. Printing the
    // numbers back and comparing demands the exact form, final space included: "BINSIZE = 08192"
    // comes back without its zero and gets "Error1".
    const bool parsed =
        std::sscanf(text.c_str(), "BINSIZE = %lld Checksum = %lld Checksumb = %lld", &size, &sum,
                    &sumb) == 3 &&
        std::snprintf(again, sizeof again, "BINSIZE = %lld Checksum = %lld Checksumb = %lld ", size,
                      sum, sumb) > 0 &&
        text == again;
    // Off comes first so that each early return below ends the upload; only an "OK" that went out
    // moves on to Data.
    m_stage = Stage::Off;
    if (!parsed) {
        m_send(TextBytes(ErrorText(kMalformed)), at);
        return;
    }
    if (size < 0 || size > kMaxEphemerisBytes || sum > 255 || sumb > 255) {
        m_send(TextBytes(ErrorText(kBadSize)), at);
        return;
    }
    if (!Reply("OK", LoaderStage::BinSize, 0, at, fault)) return;
    m_stage = Stage::Data;
    m_size = size;
    m_checksum = static_cast<int>(sum);
    m_checksumb = static_cast<int>(sumb);
    m_image.clear();
    m_block.clear();
    m_hostCount = 0;
    m_recorder.Update([](Observed& o) { o.ephemeris.clear(); });
    // With no data to come, OnDataByte would never run to finish the upload.
    if (size == 0) Finish(at);
}

void Aiding::OnDataByte(uint8_t byte, Clock::time_point at) {
    m_block.push_back(byte);
    // A block is full at kBlockBytes or at what is left of the image: 20000 bytes come as 8192,
    // 8192 and 3616.
    const auto blockLen = static_cast<size_t>(
        std::min<long long>(kBlockBytes, m_size - static_cast<long long>(m_image.size())));
    if (m_block.size() < blockLen) return;
    const auto fault = m_switch.Count(FaultStage::EphBlock);
    if (fault == FaultKind::Vanish) return Vanish();
    // The host waits for "OK" only when its running count is a whole multiple of the block.
    m_hostCount += static_cast<long long>(blockLen);
    // The divisor is this block's own length, so a short last block seldom gets an "OK". After
    // 20000 bytes, 20000 % 3616 is 1920 and only "END" follows; after 12288, the last block is
    // 4096, which divides evenly, so "OK" comes before "END".
    const bool hostWaits = m_hostCount % static_cast<long long>(blockLen) == 0;
    // Counted from 1, and worked out before the block joins the image, which would shift it.
    const int blockNo = static_cast<int>(m_image.size() / kBlockBytes) + 1;
    const auto flashed = at + std::chrono::milliseconds(m_options.flashDelayMs);
    m_image.insert(m_image.end(), m_block.begin(), m_block.end());
    m_recorder.Update([this](Observed& o) {
        o.ephemeris.insert(o.ephemeris.end(), m_block.begin(), m_block.end());
    });
    m_block.clear();
    if (hostWaits && !Reply("OK", LoaderStage::Block, blockNo, flashed, fault)) return;
    if (static_cast<long long>(m_image.size()) == m_size) Finish(flashed);
}

void Aiding::Finish(Clock::time_point at) {
    m_stage = Stage::Off;
    unsigned sum = 0, sumb = 0;
    for (size_t i = 0; i < m_image.size(); ++i) {
        sum += m_image[i];
        // Only the first 65536 bytes enter the second sum: of a 70000-byte image the last 4464
        // count in the first sum alone.
        if (static_cast<long long>(i) < kChecksumbBytes) sumb += m_image[i];
    }
    if (static_cast<int>(sum % 256) != m_checksum || static_cast<int>(sumb % 256) != m_checksumb) {
        m_send(TextBytes(ErrorText(kBadChecksum)), at);
        return;
    }
    const auto fault = m_switch.Count(FaultStage::EphEnd);
    if (fault == FaultKind::Vanish) return Vanish();
    if (!Reply("END", LoaderStage::End, 0, at, fault)) return;
    // The file is written even when the "END" was garbled, though such an upload is not counted as
    // completed below.
    if (!m_options.outDir.empty()) {
        std::ofstream(m_options.outDir / "ephemeris.bin", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(m_image.data()),
                   static_cast<std::streamsize>(m_image.size()));
    }
    // Only an "END" the host can read confirms the upload.
    if (fault == FaultKind::Garbage) return;
    m_recorder.Update([](Observed& o) { ++o.ephemerisCompleted; });
    if (m_aided && UploadCurrent(m_image)) m_aided(at);
}

bool Aiding::Reply(const std::string& text, LoaderStage stage, int block, Clock::time_point at,
                   std::optional<FaultKind> fault) {
    // The switch's fault is judged before the list, so a refusal from it uses up no strike. An
    // error of 0 means silence.
    if (const auto error = RefusalError(fault)) {
        m_stage = Stage::Off;
        if (*error > 0) m_send(TextBytes(ErrorText(*error)), at);
        return false;
    }
    for (size_t i = 0; i < m_faults.ephemeris.size(); ++i) {
        const LoaderFault& f = m_faults.ephemeris[i];
        const bool here = f.stage == stage && (stage != LoaderStage::Block || f.block == block);
        // With times 2 a fault strikes twice and the third try passes; with times 0 it strikes
        // every time. The block number matters only at the Block stage.
        if (!here || (f.times > 0 && m_struck[i] >= f.times)) continue;
        ++m_struck[i];
        m_stage = Stage::Off;
        if (f.error > 0) m_send(TextBytes(ErrorText(f.error)), at);
        return false;
    }
    if (fault == FaultKind::Slow) at += kSlowText;
    // The noise is as long as the text with its NUL, so a garbled "OK" is 3 bytes.
    m_send(fault == FaultKind::Garbage ? m_switch.Garble(text.size() + 1) : TextBytes(text), at);
    return true;
}

}  // namespace wren::sim
