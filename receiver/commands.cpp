/*
 * Builds the receiver's binary commands as short payloads that start with a command id, has
 * BuildMessage frame them and sends them through m_port. Queries need a second step: once the
 * command is acknowledged, the data comes as a separate frame, picked out of the incoming records
 * by its id and checksum. A rate change also reopens the PC's port, since both ends have to
 * switch. Multi-byte values travel with the high byte first.
 */
#include <bit>
#include <chrono>
#include <cstring>
#include <thread>

#include "receiver/link.h"
#include "receiver/rates.h"

namespace wren {

namespace {

void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(kReopenSettleMs));
}

uint32_t Be24(const uint8_t* p) {
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

void PutBe16(uint8_t* p, int16_t v) {
    p[0] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
int16_t Be16s(const uint8_t* p) {
    return static_cast<int16_t>((p[0] << 8) | p[1]);
}
uint32_t Be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | Be24(p + 1);
}

// A coordinate as whole degrees (truncated toward zero) and the rest in minutes.
void PutCoordinate(uint8_t* p, double degrees) {
    // The minutes keep the sign, so GetCoordinate can simply add the two parts: -12.5 becomes -12
    // and -30.0, while -0.5 becomes 0 and -30.0, where the minutes alone carry the sign.
    int16_t whole = static_cast<int16_t>(degrees);
    float minutes = static_cast<float>((degrees - whole) * 60.0);
    PutBe16(p, whole);
    PutBe32(p + 2, std::bit_cast<uint32_t>(minutes));
}
double GetCoordinate(const uint8_t* p) {
    return Be16s(p) + static_cast<double>(std::bit_cast<float>(Be32(p + 2))) / 60.0;
}

// Layout shared by the 0x60 payload and the 0xD2 reply: id, index, lat (6), lon (6), 12, 12, 1.
constexpr int kPointPayload = 39;

}  // namespace

bool CReceiverLink::Probe() {
    const uint8_t payload[] = {0x02, 0x01};
    uint8_t frame[16];
    int len = BuildMessage(frame, payload, sizeof payload);
    return m_port && m_port->SendCommandQuick(frame, len);
}

// A rate missing from the receiver's table or a port that is not open changes nothing,
// m_rateChange included.
void CReceiverLink::SetBaudRate(int rate, uint8_t attribute) {
    const ReceiverRate* entry = FindReceiverRate(rate);
    if (!entry || !m_port || !m_port->IsOpen()) return;
    const uint8_t payload[] = {0x05, 0x00, entry->code, attribute};
    uint8_t frame[16];
    int len = BuildMessage(frame, payload, sizeof payload);
    // The receiver changes its rate whether or not its ACK reaches us; follow it in every case.
    // How it answered is kept: a refusal or silence is what a failure at the new rate goes back to.
    m_rateChange = {
        .from = m_port->BaudRate(), .to = rate, .result = m_port->SendCommandOnce(frame, len)};
    m_port->Close();
    m_port->Open(m_port->PortNumber(), rate);
    m_port->Purge();
    Settle();
}

// Changes the PC side only; no command goes to the receiver.
void CReceiverLink::ReopenPort(int rate) {
    if (!m_port) return;
    if (m_port->IsOpen()) m_port->Close();
    m_port->Open(m_port->PortNumber(), rate);
    m_port->Purge();
    Settle();
}

// The payload length is in frame[3], so a 39-byte payload has its XOR checksum at frame[43]. An
// empty payload or a wrong checksum gives 0.
uint8_t CReceiverLink::ReplyId(const uint8_t* frame) {
    const int len = frame[3];
    if (len == 0) return 0;
    return XorOf(frame + 4, len) == frame[4 + len] ? frame[4] : 0;
}

int CReceiverLink::SendPayload(const uint8_t* payload, int len) {
    if (!m_port) return NotOpen;
    uint8_t frame[256 + kFrameOverhead];
    int n = BuildMessage(frame, payload, len);
    return m_port->SendCommand(frame, n);
}

// Skips NMEA sentences and other frames until one carries id and, unless match is negative, match
// as its second payload byte. All reads share one deadline, so steady traffic cannot stretch the
// wait. Returns the position of the frame's last byte, or 0.
int CReceiverLink::AwaitReply(uint8_t id, int match, uint8_t* record) {
    Deadline limit = Deadline::After(std::chrono::milliseconds(kFollowUpReplyMs));
    while (!limit.Passed()) {
        std::memset(record, 0, kRecordSize);
        int n = m_port->ReadLine(record, kRecordSize, limit);
        if (n > 0 && record[0] == kFrameSync0 && ReplyId(record) == id &&
            (match < 0 || record[5] == match)) {
            return n;
        }
        // ReadLine answers at once on a lost device, so without this the loop would spin until the
        // limit.
        if (m_port->IsGone()) break;
    }
    return 0;
}

int CReceiverLink::ReadSatelliteData(uint8_t* out, int outSize) {
    const uint8_t payload[] = {0x30, 0x00};
    if (SendPayload(payload, sizeof payload) != Ack) return 0;
    constexpr int kSatFrame = 94;    // position of the last byte is 93 for an 87-byte payload
    constexpr int kSatGroupsAt = 3;  // payload offset of the first group
    constexpr int kPerSatellite = 120;
    int stored = 0;
    uint8_t record[kRecordSize];
    Deadline limit = Deadline::After(std::chrono::milliseconds(kFollowUpReplyMs));
    for (;;) {
        std::memset(record, 0, sizeof record);
        int n = m_port->ReadLine(record, kRecordSize, limit);
        // Silence or the first record of another size ends the list; what is stored by then is
        // still returned.
        if (n == 0 || n + 1 != kSatFrame) break;
        // Only whole 120-byte entries are written, so outSize is never exceeded.
        if (stored + kPerSatellite > outSize) break;
        // Payload: id, satellite number (2 bytes), then three groups of a leading byte and nine
        // 3-byte words.
        const uint8_t* group = record + 4 + kSatGroupsAt;
        uint32_t words[30] = {};
        for (int g = 0; g < 3; ++g, group += 28) {
            // The 24 bits land in bits 6 to 29 and the low six stay zero: 0x8B0000 becomes
            // 0x22C00000. Words 0, 10 and 20 are skipped and stay 0.
            for (int w = 0; w < 9; ++w) words[g * 10 + 1 + w] = Be24(group + 1 + 3 * w) << 6;
        }
        std::memcpy(out + stored, words, sizeof words);
        stored += kPerSatellite;
    }
    return stored;
}

int CReceiverLink::SetReturnPoint(const ReturnPoint& p) {
    uint8_t payload[kPointPayload] = {0x60, p.index};
    PutCoordinate(payload + 2, p.latitude);
    PutCoordinate(payload + 8, p.longitude);
    std::memcpy(payload + 14, p.text1, 12);
    std::memcpy(payload + 26, p.text2, 12);
    payload[38] = p.extra;
    return SendPayload(payload, sizeof payload);
}

int CReceiverLink::Command61(uint8_t value) {
    const uint8_t payload[] = {0x61, value};
    return SendPayload(payload, sizeof payload);
}

int CReceiverLink::Command62(uint8_t value) {
    const uint8_t payload[] = {0x62, value};
    return SendPayload(payload, sizeof payload);
}

int CReceiverLink::GetReturnPoint(uint8_t index, ReturnPoint* point) {
    const uint8_t payload[] = {0x63, index};
    int r = SendPayload(payload, sizeof payload);
    if (r != Ack) return r;
    uint8_t record[kRecordSize];
    // A reply too short for the whole layout also counts as Timeout; point is still untouched
    // here.
    if (AwaitReply(0xD2, index, record) == 0 || record[3] < kPointPayload) return Timeout;
    const uint8_t* body = record + 4;
    point->index = body[1];
    point->latitude = GetCoordinate(body + 2);
    point->longitude = GetCoordinate(body + 8);
    std::memcpy(point->text1, body + 14, 12);
    std::memcpy(point->text2, body + 26, 12);
    // The 12 bytes received need not end in a NUL, so each text needs room for 13.
    point->text1[12] = point->text2[12] = 0;
    point->extra = body[38];
    return Ack;
}

int CReceiverLink::QueryByte(uint8_t id, uint8_t replyId, uint8_t* value) {
    const uint8_t payload[] = {id};
    int r = SendPayload(payload, sizeof payload);
    if (r != Ack) return r;
    uint8_t record[kRecordSize];
    // This reply has no index to compare, so -1 accepts it on its id alone.
    if (AwaitReply(replyId, -1, record) == 0) return Timeout;
    *value = record[5];
    return Ack;
}

int CReceiverLink::Query64(uint8_t* value) {
    return QueryByte(0x64, 0xD3, value);
}

int CReceiverLink::Query65(uint8_t* value) {
    return QueryByte(0x65, 0xD4, value);
}

}  // namespace wren
