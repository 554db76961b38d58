#pragma once
// CReceiverLink: the GPS receiver at the other end of a serial port, as far as the port carries
// it. It holds the events the window listens to, the reader thread that announces every received
// record while connected, the state decoded from the sentences, and the receiver's binary
// commands. The firmware update (loader/) and the aiding operations (aiding/) work over it: they
// talk through its port and its command exchange, and tell through its events.
//
// Threads: AttachPort, StartReader and StopReader are called by the GUI thread or a task thread,
// never concurrently. While the reader runs it alone uses the port; every command and transfer
// runs on a task thread after StopReader. Events fire on the thread that produces them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "receiver/events.h"
#include "receiver/first_fix.h"
#include "receiver/link_fault.h"
#include "receiver/nmea_parser.h"
#include "receiver/rates.h"
#include "serial/frame.h"
#include "serial/serial_port.h"

namespace wren {

inline constexpr int kReaderPauseMs = 100;     // the reader's pause when a pass read nothing
inline constexpr int kStopReaderWaitMs = 500;  // StopReader's pause before it joins the thread
inline constexpr int kReopenSettleMs = 100;    // pause after a port is reopened at a new rate
// Replies that follow an ACK of the further commands (0x30, 0x63-0x65) and of the AGPS status
// query; the receiver sends them right behind the ACK, so a few seconds is ample.
inline constexpr int kFollowUpReplyMs = 3000;

// A stored return point, as commands 0x60 and 0x63 carry it.
struct ReturnPoint {
    uint8_t index = 0;
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    char text1[13] = {};
    char text2[13] = {};
    uint8_t extra = 0;
};

class CReceiverLink {
public:
    CReceiverLink();
    ~CReceiverLink();
    CReceiverLink(const CReceiverLink&) = delete;
    CReceiverLink& operator=(const CReceiverLink&) = delete;

    // Events, fired on the producer's thread.
    Velmora_receiver::PostMsgList PostMsgEvent;      // each received record (reader thread)
    Velmora_receiver::BinaryMsgList BinaryMsgEvent;  // firmware-loader status codes 80-89
    Velmora_receiver::ProgressList ProgressEvent;    // firmware-loader progress 0-100
    // The reader found the device gone (unplugged, or the pty's other side closed): fired once
    // per reader run, on the reader thread, with the port number. The reader idles on.
    Velmora_receiver::BinaryMsgList PortGoneEvent;
    // A sentence was decoded into the state Snapshot returns: fired on the reader thread after
    // the record's PostMsgEvent, with kDecodedSentence, plus kDecodedSkyCycle when it ended a
    // whole GSV cycle. Nothing is copied for it: a handler takes the Snapshot it wants.
    Velmora_receiver::BinaryMsgList DecodedEvent;
    static constexpr int kDecodedSentence = 1;
    static constexpr int kDecodedSkyCycle = 2;
    // AGPS events, fired by the aiding operations on their task thread.
    Velmora_receiver::BinaryMsgList AgpsMsgEvent;
    Velmora_agps::AgpsProgressList AgpsProgressEvent;
    Velmora_receiver::PostMsgList AgpsStatusEvent;
    // The error text of an FTP connection failure, NUL-terminated; the window shows it in a box.
    Velmora_receiver::PostMsgList FtpErrorEvent;

    // A port attached is a new connection: the time to first fix counts from it until a later
    // start (aiding, a firmware update) is marked.
    void AttachPort(CSerialPort* port) {
        m_port = port;
        MarkFixStart(FixStart::Connect);
    }
    CSerialPort* Port() const { return m_port; }

    void StartReader();
    // Stops the reader thread and returns once it has ended (at once when none runs).
    void StopReader();
    bool ReaderRunning() const { return m_reader.joinable(); }

    // Cuts the record at its line feed and hands text lines to the sentence handling.
    void HandleLine(uint8_t* buffer, int length);
    const RmcRecord& LastFix() const { return m_rmc; }

    // The state decoded from the sentences the reader received since it started, and the time to
    // first fix (any thread; a copy of some 2 KB taken under a lock the reader holds only to feed
    // one sentence).
    ReceiverSnapshot Snapshot() const;
    // Counts the time to first fix anew from now: the connect, the end of an ephemeris upload or
    // of ROM aiding, and the confirmed end of a firmware update mark it themselves.
    void MarkFixStart(FixStart since);

    // Commands (task threads, reader stopped).
    bool Probe();
    // Refuses a rate outside the receiver's table without sending anything. The port follows to
    // the new rate whether or not the receiver acknowledged; LastRateChange says how it answered.
    void SetBaudRate(int rate, uint8_t attribute);
    const RateChange& LastRateChange() const { return m_rateChange; }
    // Forgets the last rate change, so that one of an earlier task is not taken for a later one's.
    void ForgetRateChange() { m_rateChange = {}; }
    void ReopenPort(int rate);
    static uint8_t ReplyId(const uint8_t* frame);
    static int BuildMessage(uint8_t* out, const uint8_t* payload, int len) {
        return wren::BuildMessage(out, payload, len);
    }

    // Further commands that no task issues. Each returns its CommandResult; those that await a
    // reply after the ACK return 1 when it came and Timeout when it did not come in time.
    // 0x30: satellite data, 120 bytes per satellite into out; returns the byte count (or 0).
    int ReadSatelliteData(uint8_t* out, int outSize);
    int SetReturnPoint(const ReturnPoint& point);           // 0x60
    int Command61(uint8_t value);                           // 0x61
    int Command62(uint8_t value);                           // 0x62
    int GetReturnPoint(uint8_t index, ReturnPoint* point);  // 0x63, reply 0xD2
    int Query64(uint8_t* value);                            // 0x64, reply 0xD3
    int Query65(uint8_t* value);                            // 0x65, reply 0xD4

    // The command exchange the operations over the link share. SendPayload frames a payload,
    // sends it and returns how the receiver answered (a CommandResult; NotOpen without a port).
    int SendPayload(const uint8_t* payload, int len);
    // Reads records for up to kFollowUpReplyMs until one whose (checked) message ID is id and,
    // when match >= 0, whose next byte equals match. Returns the record length position, or 0 on
    // time-out.
    int AwaitReply(uint8_t id, int match, uint8_t* record);
    // Why a wait for a loader text, begun at from, ended without the text it awaited: the port
    // closed or the device gone, the reply limit passed, or something else came first.
    LinkFault MissedReply(std::chrono::steady_clock::time_point from) const;

private:
    void ReaderThread();
    int QueryByte(uint8_t id, uint8_t replyId, uint8_t* value);

    std::atomic<bool> m_stop{false};
    std::thread m_reader;
    uint8_t m_line[kRecordSize] = {};
    RmcRecord m_rmc{};
    // The decoded state and the first-fix clock, fed on the reader thread and copied by Snapshot.
    mutable std::mutex m_stateLock;
    std::unique_ptr<CNmeaDecoder> m_decoder;  // some 60 KB: on the heap
    CFirstFixClock m_firstFix;
    bool m_fixValid = false;
    int m_lastDecoded = 0;  // the DecodedEvent flags of the last line handled (reader thread)
    uint64_t m_decoded = 0;
    uint64_t m_received = 0;
    CSerialPort* m_port = nullptr;
    RateChange m_rateChange;
};

}  // namespace wren
