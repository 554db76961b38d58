#include "sim/commands.h"

#include <algorithm>
#include <map>

#include "serial/frame.h"
#include "sim/agps.h"

namespace wren::sim {

namespace {

constexpr uint8_t kHeader0 = 0xA0;
constexpr uint8_t kHeader1 = 0xA1;
constexpr uint8_t kProbeId = 0x02;
constexpr uint8_t kBaudChangeId = 0x05;
constexpr size_t kBaudChangeBytes = 4;  // 05 00 code attribute

std::vector<uint8_t> Frame(uint8_t id, uint8_t value) {
    const uint8_t payload[] = {id, value};
    std::vector<uint8_t> frame(sizeof payload + kFrameOverhead);
    BuildMessage(frame.data(), payload, static_cast<int>(sizeof payload));
    return frame;
}

Answer Ack(uint8_t id) {
    return {Frame(kAckId, id)};
}
Answer Nack(uint8_t id) {
    return {Frame(kNackId, id)};
}

// 02 01: is anyone there.
Answer Probe(const std::vector<uint8_t>&) {
    return Ack(kProbeId);
}

// 05 00 code attribute: answered at the old rate, then the receiver moves to the new one.
Answer ChangeBaud(const std::vector<uint8_t>& p) {
    constexpr size_t kRateCount = sizeof kRates / sizeof kRates[0];
    if (p.size() < kBaudChangeBytes || p[2] >= kRateCount) return Nack(kBaudChangeId);
    Answer a = Ack(kBaudChangeId);
    a.newBaud = kRates[p[2]];
    return a;
}

// The aiding messages, acknowledged when whole; sim/agps.cpp does the rest.
Answer AnswerAiding(const std::vector<uint8_t>& p) {
    return AidingPayloadOk(p) ? Ack(p[0]) : Nack(p[0]);
}

using Handler = Answer (*)(const std::vector<uint8_t>&);
const std::map<uint8_t, Handler> kHandlers = {
    {kProbeId, Probe},
    {kBaudChangeId, ChangeBaud},
    {kPcTimeId, AnswerAiding},
    {kRomRecordId, AnswerAiding},
    {kStatusQueryId, AnswerAiding},
    {kAnnounceId, AnswerAiding},
};

}  // namespace

void FrameReader::Feed(uint8_t byte, std::vector<HostItem>* out) {
    m_buf.push_back(byte);
    while (!m_buf.empty() && !TakeOne(out)) {
    }
}

bool FrameReader::TakeOne(std::vector<HostItem>* out) {
    auto drop = [this](size_t n) { m_buf.erase(m_buf.begin(), m_buf.begin() + n); };
    if (m_buf[0] == '$') {
        auto nul = std::find(m_buf.begin(), m_buf.end(), uint8_t{0});
        if (nul != m_buf.end()) {
            out->push_back({HostItem::Kind::Text, {}, std::string(m_buf.begin(), nul)});
            drop(static_cast<size_t>(nul - m_buf.begin()) + 1);
            return false;
        }
        if (m_buf.size() > kMaxText) m_buf.clear();
        return true;
    }
    if (m_buf[0] != kHeader0) {
        drop(1);
        return false;
    }
    if (m_buf.size() >= 2 && m_buf[1] != kHeader1) {
        drop(1);
        return false;
    }
    if (m_buf.size() < 4) return true;
    size_t len = static_cast<size_t>(m_buf[2]) << 8 | m_buf[3];
    if (len == 0 || len > kMaxPayload) {
        drop(1);
        return false;
    }
    size_t total = len + kFrameOverhead;
    if (m_buf.size() < total) return true;
    if (m_buf[total - 2] != 0x0D || m_buf[total - 1] != 0x0A) {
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

std::optional<Answer> AnswerCommand(const std::vector<uint8_t>& payload, const Faults& faults) {
    uint8_t id = payload.at(0);
    if (faults.silentIds.count(id) != 0) return std::nullopt;
    if (faults.nackIds.count(id) != 0) return Nack(id);
    auto it = kHandlers.find(id);
    if (it == kHandlers.end()) return Nack(id);
    return it->second(payload);
}

}  // namespace wren::sim
