/*
 * Runs a background thread that reads records from the port, parses RMC sentences into m_rmc and
 * passes each record to PostMsgEvent. StartReader begins it. StopReader, which the destructor also
 * calls, raises the stop flags and joins it.
 */
#include "receiver/receiver.h"

#include <chrono>
#include <cstring>

namespace wren {

CReceiver::CReceiver() {
    LoadFtpSettings();
}

CReceiver::~CReceiver() {
    StopReader();
}

void CReceiver::StartReader() {
    if (m_reader.joinable()) return;  // one reader per receiver
    m_stop.store(false);
    m_reader = std::thread(&CReceiver::ReaderThread, this);
}

void CReceiver::StopReader() {
    if (!m_reader.joinable()) return;
    m_stop.store(true);
    if (m_port) m_port->SetStop(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(kStopReaderWaitMs));
    m_reader.join();
    // Cleared only after the join: sooner, the reader could miss the stop and the join would not
    // return.
    m_stop.store(false);
    if (m_port) m_port->SetStop(false);
}

void CReceiver::ReaderThread() {
    if (m_port) m_port->Purge();
    m_rmc = RmcRecord{};
    bool goneTold = false;
    for (;;) {
        std::memset(m_line, 0, sizeof m_line);
        int n = m_port ? m_port->ReadLine(m_line, kRecordSize) : 0;
        // A record read as the stop came is dropped unannounced.
        if (m_stop.load()) break;
        if (n == 0 && !goneTold && m_port && m_port->IsGone()) {
            goneTold = true;
            PortGoneEvent.Fire(m_port->PortNumber());
        }
        if (n != 0) {
            // Runs before the event, so listeners get the record with its last line feed already
            // zeroed.
            HandleLine(m_line,
                       static_cast<int>(strnlen(reinterpret_cast<char*>(m_line), kRecordSize)));
            PostMsgEvent.Fire(m_line);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kReaderPauseMs));
    }
}

void CReceiver::HandleLine(uint8_t* buffer, int length) {
    // Searches backwards, so only the last line feed goes; one at index 0 stays.
    for (int i = length - 1; i >= 1; --i) {
        if (buffer[i] == 0x0A) {
            buffer[i] = 0;
            length -= 1;
            break;
        }
    }
    const char* text = reinterpret_cast<const char*>(buffer);
    CNmeaParser parser;
    if (parser.ClassifySentence(text, length) == SentenceType::Rmc) {
        parser.ParseRmc(m_rmc, text, length);
    }
}

}  // namespace wren
