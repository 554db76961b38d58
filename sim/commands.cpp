/*
 * Turns the host's byte stream into frames and texts, and answers each frame. FrameReader gathers
 * bytes and takes complete or broken items off the front of its buffer; AnswerCommand looks up a
 * payload's first byte in kHandlers and runs that handler. A handler gets only the payload and the
 * Memory, so sending the answer and applying newBaud are left to the caller.
 */
#include "sim/commands.h"

#include <algorithm>
#include <map>

#include "serial/frame.h"
#include "sim/agps.h"
#include "sim/stored_data.h"

namespace wren::sim {

namespace {

constexpr uint8_t kBaudChangeId = 0x05;
constexpr size_t kBaudChangeBytes = 4;  // 05 00 code attribute

// 02 01: is anyone there.
Answer Probe(const std::vector<uint8_t>&, Memory&) {
    return AckOf(kProbeId);
}

// 05 00 code attribute: answered at the old rate, then the receiver moves to the new one.
Answer ChangeBaud(const std::vector<uint8_t>& p, Memory&) {
    constexpr size_t kRateCount = sizeof kRates / sizeof kRates[0];
    // The code indexes kRates, so it is checked against the table's length first; a refused change
    // leaves newBaud at 0 and the rate as it is.
    if (p.size() < kBaudChangeBytes || p[2] >= kRateCount) return NackOf(kBaudChangeId);
    Answer a = AckOf(kBaudChangeId);
    a.newBaud = kRates[p[2]];
    return a;
}

// The aiding messages, acknowledged when whole; sim/agps.cpp does the rest.
Answer AnswerAiding(const std::vector<uint8_t>& p, Memory&) {
    return AidingPayloadOk(p) ? AckOf(p[0]) : NackOf(p[0]);
}

using Handler = Answer (*)(const std::vector<uint8_t>&, Memory&);
const std::map<uint8_t, Handler> kHandlers = {
    {kProbeId, Probe},
    {kBaudChangeId, ChangeBaud},
    {kPcTimeId, AnswerAiding},
    {kRomRecordId, AnswerAiding},
    {kStatusQueryId, AnswerAiding},
    {kAnnounceId, AnswerAiding},
    {kSatelliteDataCommand, SatelliteData},
    {kStorePointCommand, StorePoint},
    {kCommand61, TakeOneByte},
    {kCommand62, TakeOneByte},
    {kReportPointCommand, ReportPoint},
    {kQuery64Command, AnswerQuery},
    {kQuery65Command, AnswerQuery},
};

}  // namespace

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
    BuildMessage(frame.data(), payload.data(), static_cast<int>(payload.size()));
    return frame;
}

Answer AckOf(uint8_t id) {
    return {FrameOf({kAckId, id}), {}, 0};
}

Answer NackOf(uint8_t id) {
    return {FrameOf({kNackId, id}), {}, 0};
}

void FrameReader::Feed(uint8_t byte, std::vector<HostItem>* out) {
    m_buf.push_back(byte);
    // Dropping a broken front can uncover items already in the buffer, so one byte may yield
    // several.
    while (!m_buf.empty() && !TakeOne(out)) {
    }
}

bool FrameReader::TakeOne(std::vector<HostItem>* out) {
    auto drop = [this](size_t n) {
        m_buf.erase(m_buf.begin(), m_buf.begin() + n);
        // The count is a position from the buffer's front and means nothing once the front has
        // moved.
        m_textScanned = 0;
    };
    if (m_buf[0] == '$') {
        auto nul = std::find(m_buf.begin() + static_cast<std::ptrdiff_t>(m_textScanned),
                             m_buf.end(), uint8_t{0});
        if (nul != m_buf.end()) {
            out->push_back({HostItem::Kind::Text, {}, std::string(m_buf.begin(), nul)});
            drop(static_cast<size_t>(nul - m_buf.begin()) + 1);
            return false;
        }
        // Clearing loses the start of an overlong text; its remaining bytes are then searched like
        // any others.
        if (m_buf.size() > kMaxText) m_buf.clear();
        m_textScanned = m_buf.size();
        return true;
    }
    if (m_buf[0] != kFrameSync0) {
        drop(1);
        return false;
    }
    // A lone A0 is kept: the marker after it cannot be judged until it arrives, and the size test
    // below waits for it.
    if (m_buf.size() >= 2 && m_buf[1] != kFrameSync1) {
        drop(1);
        return false;
    }
    if (m_buf.size() < 4) return true;
    // High byte first: 00 08 announces 8 payload bytes, 15 with the markers, length, XOR, CR and
    // LF.
    size_t len = static_cast<size_t>(m_buf[2]) << 8 | m_buf[3];
    if (len == 0 || len > kMaxPayload) {
        drop(1);
        return false;
    }
    size_t total = len + kFrameOverhead;
    if (m_buf.size() < total) return true;
    // The end markers are tested before the XOR: if they are missing the length itself is
    // doubtful, so only one byte is dropped and the search goes on inside the supposed frame.
    if (m_buf[total - 2] != kFrameCr || m_buf[total - 1] != kFrameLf) {
        drop(1);
        return false;
    }
    const uint8_t* payload = m_buf.data() + 4;
    if (XorOf(payload, static_cast<int>(len)) == m_buf[4 + len]) {
        out->push_back({HostItem::Kind::Frame, std::vector<uint8_t>(payload, payload + len), {}});
    }
    drop(total);
    return false;
}

Answer AnswerCommand(const std::vector<uint8_t>& payload, Memory& memory) {
    uint8_t id = payload.at(0);
    auto it = kHandlers.find(id);
    if (it == kHandlers.end()) return NackOf(id);
    return it->second(payload, memory);
}

}  // namespace wren::sim
