#pragma once
// CReceiver: the GPS receiver at the other end of a serial port, as the dialog, the tasks and
// wren-cli hold it. It is its link (receiver/: the port, the reader thread, the events, the
// commands, the decoded state) with its FTP settings, and it hands the firmware update to a
// CFirmwareUpdate (loader/) and the assisted-GPS operations to a CAgps (aiding/), both working
// over that link. It lives above the three so that each of them includes only what lies below it.
//
// Threads: as CReceiverLink's; the operations run on task threads with the reader stopped.
#include <cstdint>
#include <functional>
#include <utility>

#include "aiding/agps.h"
#include "aiding/ephemeris.h"
#include "aiding/ftp_settings.h"
#include "files/local_file.h"
#include "loader/firmware_update.h"
#include "receiver/gps_time.h"
#include "receiver/link.h"

namespace wren {

class CReceiver : public CReceiverLink, public CFtpSettings {
public:
    // Reads FTP.ini of the current directory, or takes the defaults.
    CReceiver() : m_firmware(*this), m_agps(*this, *this) { ReadFtpSettingsOrDefaults(); }
    // The reader stops before the settings and operations go: the handlers it calls may reach
    // them through this receiver.
    ~CReceiver() { StopReader(); }

    // The firmware update (loader/firmware_update.h).
    bool DownloadSrecLoader() { return m_firmware.DownloadSrecLoader(); }
    bool DownloadPreLoader() { return m_firmware.DownloadPreLoader(); }
    bool DownloadFirmware(const char* path) { return m_firmware.DownloadFirmware(path); }
    bool DownloadFirmware(LocalFile& image) { return m_firmware.DownloadFirmware(image); }
    const LoaderCause& LastLoaderCause() const { return m_firmware.LastCause(); }
    void ResetLoaderCause() { m_firmware.ResetCause(); }

    // Assisted GPS (aiding/agps.h).
    bool DownloadEphemeris() { return m_agps.DownloadEphemeris(); }
    bool UploadEphemeris() { return m_agps.UploadEphemeris(); }
    bool ShareFetchedEphemeris(CReceiver& to) const {
        return m_agps.ShareFetchedEphemeris(to.m_agps);
    }
    bool SendEphemerisBlocks(const char* file, int blockSize) {
        return m_agps.SendEphemerisBlocks(file, blockSize);
    }
    void QueryAgpsStatus() { m_agps.QueryAgpsStatus(); }
    bool RefreshEphemerisIfStale() { return m_agps.RefreshEphemerisIfStale(); }
    void SendPcTime() { m_agps.SendPcTime(); }
    bool SendRomAgpsEphemeris() { return m_agps.SendRomAgpsEphemeris(); }
    bool SendEphemerisRecord(const uint8_t* data, uint16_t satellite, int* last = nullptr) {
        return m_agps.SendEphemerisRecord(data, satellite, last);
    }
    GpsTime GetPcGpsTime() { return m_agps.GetPcGpsTime(); }
    const AgpsCause& LastAgpsCause() const { return m_agps.LastCause(); }
    void SetStopCheck(std::function<bool()> stopAsked) {
        m_agps.SetStopCheck(std::move(stopAsked));
    }
    void SetUtcClock(UtcClock clock) { m_agps.SetUtcClock(std::move(clock)); }
    void SetFtpTimeouts(const FtpTimeouts& timeouts) { m_agps.SetFtpTimeouts(timeouts); }

    // GPS time as the aiding reads it.
    static GpsTime UtcToGpsTime(const UtcTime& utc) { return UtcToGps(utc); }
    static GpsTime GetEphemerisTime(const uint8_t* record) { return EphemerisTime(record); }
    static double GpsTimeDifference(uint16_t refWeek, double refSeconds, uint16_t pcWeek,
                                    double pcSeconds) {
        return GpsDifference(refWeek, refSeconds, pcWeek, pcSeconds);
    }

private:
    CFirmwareUpdate m_firmware;
    CAgps m_agps;
};

}  // namespace wren
