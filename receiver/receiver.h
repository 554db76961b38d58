#pragma once
// CReceiver: the GPS receiver at the other end of a serial port. It carries the six events the
// window listens to, the reader thread that announces every received record while connected,
// the receiver's binary commands, the loader transfers and the assisted-GPS operations with
// their FTP settings.
//
// Threads: AttachPort, StartReader and StopReader are called by the GUI thread or a task thread,
// never concurrently. While the reader runs it alone uses the port; every command and transfer
// runs on a task thread after StopReader. Events fire on the thread that produces them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "files/local_file.h"
#include "receiver/agps_cause.h"
#include "receiver/events.h"
#include "receiver/first_fix.h"
#include "receiver/ftp_session.h"
#include "receiver/gps_time.h"
#include "receiver/loader_cause.h"
#include "receiver/nmea_parser.h"
#include "serial/frame.h"
#include "serial/serial_port.h"

namespace wren {

inline constexpr int kReaderPauseMs = 100;     // the reader's pause when a pass read nothing
inline constexpr int kStopReaderWaitMs = 500;  // StopReader's pause before it joins the thread
inline constexpr int kReopenSettleMs = 100;    // pause after a port is reopened at a new rate
// Replies that follow an ACK of the further commands (0x30, 0x63-0x65); the receiver sends them
// right behind the ACK, so a few seconds is ample.
inline constexpr int kFollowUpReplyMs = 3000;
// The AGPS status reply (0xB2) also follows its ACK at once; after this long the query reports
// Timeout (9).
inline constexpr int kAgpsStatusReplyMs = kFollowUpReplyMs;
// One ephemeris record is sent at most this often (each send waits up to 2 s for its ACK); then
// ROM aiding gives up with 531 rather than loop on a silent or closed port.
inline constexpr int kMaxRecordSends = 5;

// A stored return point, as commands 0x60 and 0x63 carry it.
struct ReturnPoint {
    uint8_t index = 0;
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
    char text1[13] = {};
    char text2[13] = {};
    uint8_t extra = 0;
};

class CReceiver {
public:
    CReceiver();
    ~CReceiver();
    CReceiver(const CReceiver&) = delete;
    CReceiver& operator=(const CReceiver&) = delete;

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

    // Loader stages and the firmware image (loader/).
    bool DownloadSrecLoader();
    bool DownloadPreLoader();
    bool DownloadFirmware(const char* path);
    // The same from an image its caller opened and checked (OpenFirmwareImage): the size the
    // check found and the bytes sent come from that one file, whatever the name stands for by
    // now. It reads the descriptor from its start.
    bool DownloadFirmware(LocalFile& image);
    // Where and how the last loader stage that failed did so (stage None when none failed since
    // ResetLoaderCause). A failed loader request also holds the rate change made before it. Written
    // on the task thread before the failure's code is raised: read it there, or once the task has
    // ended.
    const LoaderCause& LastLoaderCause() const { return m_loaderCause; }
    // Forgets the last update's cause and rate change: called as a firmware update begins, so
    // that a rate change of an earlier task is not taken for this update's.
    void ResetLoaderCause() {
        m_loaderCause = {};
        m_rateChange = {};
    }

    // AGPS events (fired by the AGPS operations).
    Velmora_receiver::BinaryMsgList AgpsMsgEvent;
    Velmora_agps::AgpsProgressList AgpsProgressEvent;
    Velmora_receiver::PostMsgList AgpsStatusEvent;
    // The error text of an FTP connection failure, NUL-terminated; the window shows it in a box.
    Velmora_receiver::PostMsgList FtpErrorEvent;

    // FTP settings (aiding/) from FTP.ini in the current directory (ReadFtpSettingsOrDefaults).
    std::string ftpUser;
    std::string ftpPassword;
    std::string ftpHost;
    int32_t ftpPort = 0;  // the connection uses its low 16 bits; 0 is the FTP default
    std::string ephemerisFile;
    // TLS = yes: the login and the data over explicit TLS, or no download at all; the server's
    // certificate checked against ftpCaFile (CAFILE), or the system's store when that is empty.
    bool ftpTls = false;
    std::string ftpCaFile;
    // Fills the seven fields from the INI file at path; false, touching nothing, when none is there
    // (or what is there is no settings file: a folder, device or FIFO, unreadable, or larger than
    // kMaxIniBytes).
    bool ReadFtpSettings(const char* path);
    // How FTP.ini here and in the system folder were found when the settings were read.
    const FtpSettingsFiles& FtpSettingsRead() const { return m_ftpSettingsFiles; }
    // ReadFtpSettings of FTP.ini in the current directory; without one, every field's default
    // (the system folder's for HOST and PASSWORD). Done at construction; whoever keeps a receiver
    // across tasks does it again before each download, as FTP.ini may have been written since.
    void ReadFtpSettingsOrDefaults();

    // Assisted GPS (aiding/), on task threads with the reader stopped. Status codes go to
    // AgpsMsgEvent, progress to AgpsProgressEvent, the status reply to AgpsStatusEvent.
    // Fetches ephemerisFile from the FTP server into the current directory (512, 513, 515-519).
    // Only a whole file of 1 byte to 4 MiB replaces the local one; until then that stays
    // byte for byte.
    // A stop asked for (SetStopCheck) ends it as a failure (517) within about a second.
    bool DownloadEphemeris();
    // Announces and sends ephemerisFile with the block transfer, then deletes it (529-531): the
    // file the last download fetched, whatever has become of the name since, and the name is
    // deleted only while it still stands for that file (another run may have put its own there).
    bool UploadEphemeris();
    // Gives to the file this receiver's last download fetched, for to's next upload, with a
    // reading of its own (an upload seeks and reads its whole file): one download can serve
    // many receivers. False when there is none, or it cannot be opened again; to's upload then
    // opens the name.
    bool ShareFetchedEphemeris(CReceiver& to) const;
    // The block stage alone, from file opened by name; deletes it afterwards, as the upload does.
    bool SendEphemerisBlocks(const char* file, int blockSize);
    // Sends the PC time with a status query; raises the 0xB2 reply, or 0, 2 or 9.
    void QueryAgpsStatus();
    // True when a usable ephemeris file is there: kept when recent, else downloaded anew.
    bool RefreshEphemerisIfStale();
    void SendPcTime();
    // Sends the set for the current 4-hour period, one record per satellite (529, 530, 517, 531).
    bool SendRomAgpsEphemeris();
    // Sends one record until it is acknowledged: at most kMaxRecordSends times, and not again
    // once the device has gone away; true on ACK.
    // *last, when given, is the last exchange's result.
    bool SendEphemerisRecord(const uint8_t* data, uint16_t satellite, int* last = nullptr);
    // The PC clock as GPS time; writes "PC time ..." to standard output.
    GpsTime GetPcGpsTime();
    static GpsTime UtcToGpsTime(const UtcTime& utc) { return UtcToGps(utc); }
    static GpsTime GetEphemerisTime(const uint8_t* record);
    static double GpsTimeDifference(uint16_t refWeek, double refSeconds, uint16_t pcWeek,
                                    double pcSeconds) {
        return GpsDifference(refWeek, refSeconds, pcWeek, pcSeconds);
    }

    // Why the last failure code of an aiding operation was raised (fault None after a success).
    // Written on the task thread before the code is raised: read it there, in an AgpsMsgEvent
    // handler, or once the task has ended.
    const AgpsCause& LastAgpsCause() const { return m_agpsCause; }
    // Asked by the download, about once a second and before it connects: true ends it. Set it
    // before a task runs; it is called on the task thread.
    void SetStopCheck(std::function<bool()> stopAsked) { m_stopAsked = std::move(stopAsked); }

    // For tests: the clock the aiding operations read, and shorter FTP time-outs.
    void SetUtcClock(UtcClock clock) { m_clock = std::move(clock); }
    void SetFtpTimeouts(const FtpTimeouts& timeouts) { m_ftpTimeouts = timeouts; }

private:
    void ReaderThread();
    int SendPayload(const uint8_t* payload, int len);
    // Reads records until one whose (checked) message ID is id and, when match >= 0, whose next
    // byte equals match. Returns the record length position, or 0 on time-out.
    int AwaitReply(uint8_t id, int match, uint8_t* record);
    int QueryByte(uint8_t id, uint8_t replyId, uint8_t* value);
    // Records the cause (with the link's port and rate), raises code, returns false.
    bool FailAgps(int code, AgpsCause cause);
    // The same for a loader stage: records the cause, raises code (none when 0), returns false.
    bool FailLoader(int code, LoaderCause cause);
    // Why a wait for a loader text, begun at from, ended without the text it awaited: the port
    // closed or the device gone, the reply limit passed, or something else came first.
    LinkFault MissedReply(std::chrono::steady_clock::time_point from) const;
    // The same for an ephemeris upload's wait at stage (index: the block).
    AgpsCause ReplyFailure(AgpsStage stage, int index,
                           std::chrono::steady_clock::time_point from) const;
    // Whether ephemerisFile may be used; else the cause (NameNotPlain, NameOwnFile) in *cause.
    bool EphemerisNameUsable(AgpsCause* cause) const;
    bool StopAsked() const { return m_stopAsked && m_stopAsked(); }
    // The block stage from file's descriptor (total bytes from its start); deletes path after it
    // while path still names that file.
    bool SendBlocks(LocalFile& file, const char* path, long long total, int blockSize);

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
    UtcClock m_clock = SystemUtcNow;
    FtpTimeouts m_ftpTimeouts;
    FtpSettingsFiles m_ftpSettingsFiles;
    AgpsCause m_agpsCause;
    LoaderCause m_loaderCause;
    RateChange m_rateChange;
    std::function<bool()> m_stopAsked;
    // The file the last successful download put in place, open, until an upload takes it.
    LocalFile m_fetched;
    std::string m_fetchedName;
};

}  // namespace wren
