// The AGPS status query and ROM aiding: the PC time, then the ephemeris set for the current
// 4-hour period, one record per satellite.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "aiding/diagnostics.h"
#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "loader/transfer.h"
#include "receiver/receiver.h"
#include "receiver/status_codes.h"

namespace wren {

namespace {

std::atomic<bool> g_tagWithPort{false};

}  // namespace

void TagDiagnosticsWithPort(bool tag) {
    g_tagWithPort.store(tag);
}

bool DiagnosticsTaggedWithPort() {
    return g_tagWithPort.load();
}

GpsTime CReceiver::GetPcGpsTime() {
    const UtcTime now = m_clock();
    const std::string tag = DiagnosticsTaggedWithPort() && m_port && m_port->IsOpen()
                                ? "COM" + std::to_string(m_port->PortNumber()) + ": "
                                : std::string();
    std::printf("%sPC time %d/%d/%d %d:%d:%d\n", tag.c_str(), now.year, now.month, now.day,
                now.hour, now.minute, now.second);
    std::fflush(stdout);
    return UtcToGps(now);
}

GpsTime CReceiver::GetEphemerisTime(const uint8_t* record) {
    return EphemerisTime(record);
}

void CReceiver::QueryAgpsStatus() {
    m_agpsCause = {};
    uint8_t payload[kStatusQueryBytes];
    BuildStatusQuery(m_clock(), payload);
    const int result = SendPayload(payload, sizeof payload);
    if (result != Ack) {
        const AgpsFault fault = result == NotOpen ? AgpsFault::PortNotOpen
                                : result == Nack  ? AgpsFault::ErrorReply
                                                  : AgpsFault::NoReply;
        FailAgps(result, {.fault = fault, .stage = AgpsStage::StatusQuery});
        return;
    }
    uint8_t record[kRecordSize];
    if (AwaitReply(kStatusReplyId, -1, record) == 0) {
        FailAgps(Timeout, {.fault = AgpsFault::AckedNoReply, .stage = AgpsStage::StatusQuery});
        return;
    }
    AgpsStatusEvent.Fire(record);
}

bool CReceiver::RefreshEphemerisIfStale() {
    m_agpsCause = {};
    AgpsCause cause;
    if (!EphemerisNameUsable(&cause)) return DownloadEphemeris();  // which refuses the name
    LocalFile file = OpenLocalFile(ephemerisFile.c_str(), kMaxEphemerisFileBytes);
    if (file.check == FileCheck::Missing) return DownloadEphemeris();
    const GpsTime pc = GetPcGpsTime();
    // A file that cannot serve (empty, a short first record, no records per set, too large, not a
    // regular file) would stay "fresh" for good: it is as stale as an old one. Its length is no
    // reason: bytes after the last set are never read.
    uint8_t first[kEphemerisRecordBytes] = {};
    const bool read = file.check == FileCheck::Usable &&
                      ReadFully(file.fd.Get(), first, sizeof first) ==
                          std::min(sizeof first, static_cast<size_t>(file.size));
    if (!read || CheckEphemerisFile(file.size, first[0]) != EphemerisFault::None) {
        return DownloadEphemeris();
    }
    const GpsTime ref = EphemerisTime(first);
    if (EphemerisStale(GpsDifference(ref.week, ref.seconds, pc.week, pc.seconds))) {
        return DownloadEphemeris();
    }
    return true;
}

void CReceiver::SendPcTime() {
    if (!m_port || !m_port->IsOpen()) return;
    uint8_t payload[kPcTimeBytes];
    BuildPcTimeMessage(m_clock(), payload);
    uint8_t frame[kPcTimeBytes + kFrameOverhead];
    m_port->SendNoWait(frame, BuildMessage(frame, payload, sizeof payload));
}

bool CReceiver::SendRomAgpsEphemeris() {
    m_agpsCause = {};
    const GpsTime pc = GetPcGpsTime();
    AgpsCause cause;
    if (!EphemerisNameUsable(&cause)) return FailAgps(kEphMissing, cause);
    LocalFile file = OpenLocalFile(ephemerisFile.c_str(), kMaxEphemerisFileBytes);
    if (file.check == FileCheck::Missing) {
        return FailAgps(
            kEphMissing,
            {.fault = AgpsFault::LocalFile, .error = file.error, .file = FileCheck::Missing});
    }
    AgpsMsgEvent.Fire(kSetEphemeris);
    std::string bytes;
    if (file.check == FileCheck::Empty || file.check == FileCheck::TooLarge) {
        return FailAgps(kEphMissing,
                        {.fault = AgpsFault::NotEphemeris,
                         .content = file.check == FileCheck::Empty ? EphemerisFault::Empty
                                                                   : EphemerisFault::TooLarge,
                         .size = file.size});
    }
    if (file.check != FileCheck::Usable || !ReadLocalFile(file, kMaxEphemerisFileBytes, &bytes)) {
        return FailAgps(kEphMissing,
                        {.fault = AgpsFault::LocalFile, .error = file.error, .file = file.check});
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EphemerisFault fault = CheckEphemerisFile(static_cast<long long>(bytes.size()), data[0]);
    EphemerisSet set;
    if (fault == EphemerisFault::None) fault = FindEphemerisSet(data, bytes.size(), pc, &set);
    if (fault != EphemerisFault::None) {
        return FailAgps(kEphMissing, {.fault = AgpsFault::NotEphemeris,
                                      .content = fault,
                                      .size = static_cast<long long>(bytes.size())});
    }
    const uint8_t* records[kAidedSatellites];
    PlanSatellites(set, records);
    for (int s = 1; s <= kAidedSatellites; ++s) {
        int result = NotOpen;
        if (!SendEphemerisRecord(records[s - 1], static_cast<uint16_t>(s), &result)) {
            const bool gone = m_port && m_port->IsGone();
            return FailAgps(kSetEphemerisFail,
                            {.fault = gone ? AgpsFault::Gone : AgpsFault::RecordRefused,
                             .stage = AgpsStage::Record,
                             .index = s,
                             .result = result});
        }
        AgpsProgressEvent.Fire(Percent(s, kAidedSatellites));
    }
    MarkFixStart(FixStart::RomAiding);
    AgpsMsgEvent.Fire(kSetEphemerisDone);
    return true;
}

bool CReceiver::SendEphemerisRecord(const uint8_t* data, uint16_t satellite, int* last) {
    uint8_t payload[kEphemerisRecordMessageBytes];
    BuildEphemerisRecordMessage(data, satellite, payload);
    uint8_t frame[kEphemerisRecordMessageBytes + kFrameOverhead];
    const int len = BuildMessage(frame, payload, sizeof payload);
    for (int sends = 0; sends < kMaxRecordSends; ++sends) {
        const int result = m_port ? m_port->SendCommandOnce(frame, len) : NotOpen;
        if (last) *last = result;
        AgpsMsgEvent.Fire(result);
        if (result == Ack) return true;
        if (m_port && m_port->IsGone()) break;  // a vanished device takes no further send
    }
    return false;
}

}  // namespace wren
