#pragma once
// CAgps: the receiver's assisted GPS over its link, with the FTP settings it is given: the
// ephemeris download from the FTP server (ftp_download.cpp), the ephemeris upload
// (upload.cpp), and the status query and ROM aiding (rom_agps.cpp). Status codes go to the link's
// AgpsMsgEvent, progress to AgpsProgressEvent, the status reply to AgpsStatusEvent and an FTP
// connection failure's text to FtpErrorEvent.
//
// Threads: every operation runs on a task thread with the link's reader stopped. LastCause is
// written there before a failure's code is raised: read it there, in an AgpsMsgEvent handler, or
// once the task has ended.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "aiding/agps_cause.h"
#include "aiding/ftp_settings.h"
#include "files/local_file.h"
#include "receiver/gps_time.h"
#include "receiver/link.h"

namespace wren {

// The AGPS status reply (0xB2) follows its ACK at once; after this long the query reports
// Timeout (9).
inline constexpr int kAgpsStatusReplyMs = kFollowUpReplyMs;
// One ephemeris record is sent at most this often (each send waits up to 2 s for its ACK); then
// ROM aiding gives up with 531 rather than loop on a silent or closed port.
inline constexpr int kMaxRecordSends = 5;

class CAgps {
public:
    CAgps(CReceiverLink& link, const CFtpSettings& settings) : m_link(link), m_settings(settings) {}
    CAgps(const CAgps&) = delete;
    CAgps& operator=(const CAgps&) = delete;

    // Fetches the settings' ephemeris file from the FTP server into the current directory (512,
    // 513, 515-519). Only a whole file of 1 byte to 4 MiB replaces the local one; until then that
    // stays byte for byte. A stop asked for (SetStopCheck) ends it as a failure (517) within
    // about a second.
    bool DownloadEphemeris();
    // Announces and sends the ephemeris file with the block transfer, then deletes it (529-531):
    // the file the last download fetched, whatever has become of the name since, and the name is
    // deleted only while it still stands for that file (another run may have put its own there).
    bool UploadEphemeris();
    // Gives to the file the last download fetched, for to's next upload, with a reading of its
    // own (an upload seeks and reads its whole file): one download can serve many receivers.
    // False when there is none, or it cannot be opened again; to's upload then opens the name.
    bool ShareFetchedEphemeris(CAgps& to) const;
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

    // Why the last failure code was raised (fault None after a success).
    const AgpsCause& LastCause() const { return m_cause; }
    // Asked by the download, about once a second and before it connects: true ends it. Set it
    // before a task runs; it is called on the task thread.
    void SetStopCheck(std::function<bool()> stopAsked) { m_stopAsked = std::move(stopAsked); }

    // For tests: the clock the operations read, and shorter FTP time-outs.
    void SetUtcClock(UtcClock clock) { m_clock = std::move(clock); }
    void SetFtpTimeouts(const FtpTimeouts& timeouts) { m_ftpTimeouts = timeouts; }

private:
    // Records the cause (with the link's port and rate), raises code, returns false.
    bool Fail(int code, AgpsCause cause);
    // Why an upload's wait at stage (index: the block), begun at from, ended without its text.
    AgpsCause ReplyFailure(AgpsStage stage, int index,
                           std::chrono::steady_clock::time_point from) const;
    // Whether the ephemeris file's name may be used; else the cause (NameNotPlain, NameOwnFile)
    // in *cause.
    bool EphemerisNameUsable(AgpsCause* cause) const;
    bool StopAsked() const { return m_stopAsked && m_stopAsked(); }
    // The block stage from file's descriptor (total bytes from its start); deletes path after it
    // while path still names that file.
    bool SendBlocks(LocalFile& file, const char* path, long long total, int blockSize);

    CReceiverLink& m_link;
    const CFtpSettings& m_settings;
    UtcClock m_clock = SystemUtcNow;
    FtpTimeouts m_ftpTimeouts;
    AgpsCause m_cause;
    std::function<bool()> m_stopAsked;
    // The file the last successful download put in place, open, until an upload takes it.
    LocalFile m_fetched;
    std::string m_fetchedName;
};

}  // namespace wren
