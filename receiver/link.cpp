#include "receiver/link.h"

#include <chrono>
#include <cstring>

namespace wren {

namespace {

bool IsHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The end of a sentence whose beginning a purge dropped ("12,30*77", "77"): no '$' in it, and it
// ends as a sentence ends, in "*hh" or a piece of that.
bool SentenceTail(const uint8_t* record, int length) {
    if (std::memchr(record, '$', static_cast<size_t>(length))) return false;
    while (length > 0 && (record[length - 1] == '\r' || record[length - 1] == '\n')) --length;
    if (length <= 2) {
        for (int i = 0; i < length; ++i) {
            if (!IsHexDigit(record[i])) return false;
        }
        return true;
    }
    return record[length - 3] == '*' && IsHexDigit(record[length - 2]) &&
           IsHexDigit(record[length - 1]);
}

}  // namespace

CReceiverLink::CReceiverLink() : m_decoder(std::make_unique<CNmeaDecoder>()) {}

CReceiverLink::~CReceiverLink() {
    StopReader();
}

void CReceiverLink::StartReader() {
    if (m_reader.joinable()) return;  // one reader per receiver
    m_stop.store(false);
    m_reader = std::thread(&CReceiverLink::ReaderThread, this);
}

void CReceiverLink::StopReader() {
    if (!m_reader.joinable()) return;
    m_stop.store(true);
    if (m_port) m_port->SetStop(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopReaderWaitMs));
    m_reader.join();
    m_stop.store(false);
    if (m_port) m_port->SetStop(false);
}

void CReceiverLink::ReaderThread() {
    if (m_port) m_port->Purge();
    m_rmc = RmcRecord{};
    {
        // What was decoded before belongs to the receiver as it was before this task.
        std::lock_guard<std::mutex> g(m_stateLock);
        m_decoder->Reset();
        m_fixValid = false;
        m_decoded = 0;
        m_received = 0;
    }
    bool goneTold = false;
    // The receiver may have been in the middle of a sentence when the purge dropped its start.
    bool first = true;
    for (;;) {
        std::memset(m_line, 0, sizeof m_line);
        int n = m_port ? m_port->ReadLine(m_line, kRecordSize) : 0;
        if (m_stop.load()) break;
        if (n == 0 && !goneTold && m_port && m_port->IsGone()) {
            goneTold = true;
            PortGoneEvent.Fire(m_port->PortNumber());
        }
        if (n != 0) {
            int length = static_cast<int>(strnlen(reinterpret_cast<char*>(m_line), kRecordSize));
            const bool frame = length > 1 && m_line[0] == kFrameSync0 && m_line[1] == kFrameSync1;
            bool tail = false;
            if (first && !frame) {
                // What comes before the first '$' is the end of a sentence the purge cut.
                if (auto* dollar = static_cast<uint8_t*>(std::memchr(m_line, '$', length))) {
                    length -= static_cast<int>(dollar - m_line);
                    std::memmove(m_line, dollar, static_cast<size_t>(length) + 1);
                } else {
                    tail = SentenceTail(m_line, length);
                }
            }
            first = false;
            if (!tail) {
                HandleLine(m_line, length);
                PostMsgEvent.Fire(m_line);
                if (m_lastDecoded != 0) DecodedEvent.Fire(m_lastDecoded);
            }
            // The next record may already wait in the read-ahead: take it at once, so that a
            // receiver's burst of sentences is handed on as fast as the line carries it.
            continue;
        }
        // ReadLine waits in poll() until a record completes; it returns nothing only for a stop,
        // a device gone or a port not open, which answer at once: pause rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPauseMs));
    }
}

ReceiverSnapshot CReceiverLink::Snapshot() const {
    ReceiverSnapshot snap;
    std::lock_guard<std::mutex> g(m_stateLock);
    snap.state = m_decoder->State();
    snap.since = m_firstFix.Since();
    if (m_firstFix.Started()) {
        snap.secondsSinceStart =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_firstFix.StartedAt())
                .count();
    }
    snap.ttffSeconds = m_firstFix.Seconds();
    snap.decoded = m_decoded;
    snap.received = m_received;
    return snap;
}

void CReceiverLink::MarkFixStart(FixStart since) {
    std::lock_guard<std::mutex> g(m_stateLock);
    m_firstFix.Start(since, std::chrono::steady_clock::now());
}

LinkFault CReceiverLink::MissedReply(std::chrono::steady_clock::time_point from) const {
    if (!m_port || !m_port->IsOpen()) return LinkFault::NotOpen;
    if (m_port->IsGone()) return LinkFault::Gone;
    const bool ranOut =
        std::chrono::steady_clock::now() - from >= std::chrono::milliseconds(kReplyMs);
    return ranOut ? LinkFault::NoReply : LinkFault::ErrorReply;
}

void CReceiverLink::HandleLine(uint8_t* buffer, int length) {
    for (int i = length - 1; i >= 1; --i) {
        if (buffer[i] == 0x0A) {
            buffer[i] = 0;
            length -= 1;
            break;
        }
    }
    const char* text = reinterpret_cast<const char*>(buffer);
    {
        std::lock_guard<std::mutex> g(m_stateLock);
        ++m_received;
        const FeedResult fed = m_decoder->Feed(std::string_view(text, static_cast<size_t>(length)));
        if (fed.fix != FixChange::None) m_fixValid = fed.fix == FixChange::Acquired;
        m_lastDecoded = 0;
        if (fed.use == SentenceUse::Decoded) {
            m_lastDecoded = kDecodedSentence | (fed.skyCycle ? kDecodedSkyCycle : 0);
            ++m_decoded;
            // A start marked while the fix already held is answered by the next sentence.
            if (m_fixValid) m_firstFix.OnValidFix(std::chrono::steady_clock::now());
        }
    }
    CNmeaParser parser;
    if (parser.ClassifySentence(text, length) == SentenceType::Rmc) {
        parser.ParseRmc(m_rmc, text, length);
    }
}

}  // namespace wren
