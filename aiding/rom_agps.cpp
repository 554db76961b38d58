// The AGPS status query and ROM aiding: the PC time, then the ephemeris set for the current
// 4-hour period, one record per satellite.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "aiding/agps.h"
#include "aiding/diagnostics.h"
#include "aiding/ephemeris.h"
#include "aiding/frames.h"
#include "loader/transfer.h"
#include "receiver/link.h"
#include "receiver/status_codes.h"
#include "serial/com_ports.h"

namespace wren {

namespace {

// One flag for the whole process, shared by all CAgps objects. It is atomic so that one thread may
// set it while a worker prints.
std::atomic<bool> g_tagWithPort{false};

}  // namespace

void TagDiagnosticsWithPort(bool tag) {
    g_tagWithPort.store(tag);
}

bool DiagnosticsTaggedWithPort() {
    return g_tagWithPort.load();
}

// Reads the clock once, so the time printed and the time returned are the same instant. The line
// gets a port prefix only when tagging is on and the port is open; otherwise the tag is an empty
// text and the line starts with "PC time".
GpsTime CAgps::GetPcGpsTime() {
    CSerialPort* const port = m_link.Port();
    const UtcTime now = m_clock();
    const std::string tag = DiagnosticsTaggedWithPort() && port && port->IsOpen()
                                ? ComName(port->PortNumber()) + ": "
                                : std::string();
    std::printf("%sPC time %d/%d/%d %d:%d:%d\n", tag.c_str(), now.year, now.month, now.day,
                now.hour, now.minute, now.second);
    std::fflush(stdout);
    return UtcToGps(now);
}

void CAgps::QueryAgpsStatus() {
    // Cleared before anything can fail, so a cause left by an earlier run is not taken for this
    // one's.
    m_cause = {};
    uint8_t payload[kStatusQueryBytes];
    BuildStatusQuery(m_clock(), payload);
    const int result = m_link.SendPayload(payload, sizeof payload);
    if (result != Ack) {
        // SendPayload's result is sorted into three faults. Any result that is neither Ack,
        // NotOpen nor Nack counts as no reply, while Fail still gets the result itself as the
        // code.
        const AgpsFault fault = result == NotOpen ? AgpsFault::PortNotOpen
                                : result == Nack  ? AgpsFault::ErrorReply
                                                  : AgpsFault::NoReply;
        Fail(result, {.fault = fault, .stage = AgpsStage::StatusQuery});
        return;
    }
    uint8_t record[kRecordSize];
    // An Ack only confirms the query; the status comes as a message of its own. Its absence is
    // therefore reported as AckedNoReply, apart from a query that got no Ack.
    if (m_link.AwaitReply(kStatusReplyId, -1, record) == 0) {
        Fail(Timeout, {.fault = AgpsFault::AckedNoReply, .stage = AgpsStage::StatusQuery});
        return;
    }
    m_link.AgpsStatusEvent.Fire(record);
}

// True when the local file can serve as it is; otherwise the result is that of DownloadEphemeris.
// The checks run from cheap to costly: name, open, content, age.
bool CAgps::RefreshEphemerisIfStale() {
    m_cause = {};
    AgpsCause cause;
    if (!EphemerisNameUsable(&cause)) return DownloadEphemeris();  // which refuses the name
    LocalFile file = OpenLocalFile(m_settings.ephemerisFile.c_str(), kMaxEphemerisFileBytes);
    if (file.check == FileCheck::Missing) return DownloadEphemeris();
    const GpsTime pc = GetPcGpsTime();
    // A file that cannot serve (empty, a short first record, no records per set, too large, not a
    // regular file) would stay "fresh" for good: it is as stale as an old one. Its length is no
    // reason: bytes after the last set are never read.
    uint8_t first[kEphemerisRecordBytes] = {};
    // A file shorter than one record still counts as read when all its bytes arrive, which is why
    // the expected count is the smaller of the two sizes. CheckEphemerisFile then judges it by its
    // size.
    const bool read = file.check == FileCheck::Usable &&
                      ReadFully(file.fd.Get(), first, sizeof first) ==
                          std::min(sizeof first, static_cast<size_t>(file.size));
    if (!read || CheckEphemerisFile(file.size, first[0]) != EphemerisFault::None) {
        return DownloadEphemeris();
    }
    // The first record's time stands for the whole file; its distance from the PC time decides the
    // age.
    const GpsTime ref = EphemerisTime(first);
    if (EphemerisStale(GpsDifference(ref.week, ref.seconds, pc.week, pc.seconds))) {
        return DownloadEphemeris();
    }
    return true;
}

void CAgps::SendPcTime() {
    CSerialPort* const port = m_link.Port();
    if (!port || !port->IsOpen()) return;
    uint8_t payload[kPcTimeBytes];
    BuildPcTimeMessage(m_clock(), payload);
    uint8_t frame[kPcTimeBytes + kFrameOverhead];
    // BuildMessage fills frame and returns its length while the arguments are evaluated, so the
    // frame is complete before SendNoWait runs. No acknowledgement is awaited.
    port->SendNoWait(frame, BuildMessage(frame, payload, sizeof payload));
}

// Sends one record per satellite from the local file, in order, and stops at the first that is not
// acknowledged. Satellites before that one have already been sent; nothing takes them back.
bool CAgps::SendRomAgpsEphemeris() {
    CSerialPort* const port = m_link.Port();
    m_cause = {};
    const GpsTime pc = GetPcGpsTime();
    AgpsCause cause;
    if (!EphemerisNameUsable(&cause)) return Fail(kEphMissing, cause);
    LocalFile file = OpenLocalFile(m_settings.ephemerisFile.c_str(), kMaxEphemerisFileBytes);
    if (file.check == FileCheck::Missing) {
        return Fail(
            kEphMissing,
            {.fault = AgpsFault::LocalFile, .error = file.error, .file = FileCheck::Missing});
    }
    // Fired only once a file has been found: a missing file fails without this event, while an
    // empty, oversized or unreadable one fails after it.
    m_link.AgpsMsgEvent.Fire(kSetEphemeris);
    std::string bytes;
    if (file.check == FileCheck::Empty || file.check == FileCheck::TooLarge) {
        return Fail(kEphMissing,
                    {.fault = AgpsFault::NotEphemeris,
                     .content = file.check == FileCheck::Empty ? EphemerisFault::Empty
                                                               : EphemerisFault::TooLarge,
                     .size = file.size});
    }
    if (file.check != FileCheck::Usable || !ReadLocalFile(file, kMaxEphemerisFileBytes, &bytes)) {
        return Fail(kEphMissing,
                    {.fault = AgpsFault::LocalFile, .error = file.error, .file = file.check});
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // Reading data[0] is defined even for an empty text, because std::string keeps a NUL behind
    // its last byte.
    EphemerisFault fault = CheckEphemerisFile(static_cast<long long>(bytes.size()), data[0]);
    EphemerisSet set;
    if (fault == EphemerisFault::None) fault = FindEphemerisSet(data, bytes.size(), pc, &set);
    if (fault != EphemerisFault::None) {
        return Fail(kEphMissing, {.fault = AgpsFault::NotEphemeris,
                                  .content = fault,
                                  .size = static_cast<long long>(bytes.size())});
    }
    const uint8_t* records[kAidedSatellites];
    // Slot s - 1 holds the record for satellite s, so the loop below counts from 1 and indexes one
    // lower.
    PlanSatellites(set, records);
    for (int s = 1; s <= kAidedSatellites; ++s) {
        int result = NotOpen;
        if (!SendEphemerisRecord(records[s - 1], static_cast<uint16_t>(s), &result)) {
            const bool gone = port && port->IsGone();
            return Fail(kSetEphemerisFail,
                        {.fault = gone ? AgpsFault::Gone : AgpsFault::RecordRefused,
                         .stage = AgpsStage::Record,
                         .index = s,
                         .result = result});
        }
        m_link.AgpsProgressEvent.Fire(Percent(s, kAidedSatellites));
    }
    // Reached only when every satellite's record was acknowledged, so a partial run marks no fix
    // start.
    m_link.MarkFixStart(FixStart::RomAiding);
    m_link.AgpsMsgEvent.Fire(kSetEphemerisDone);
    return true;
}

// Builds the frame once and sends the same bytes up to kMaxRecordSends times until an Ack. When
// last is given, it holds the result of the latest try, not of the first.
bool CAgps::SendEphemerisRecord(const uint8_t* data, uint16_t satellite, int* last) {
    CSerialPort* const port = m_link.Port();
    uint8_t payload[kEphemerisRecordMessageBytes];
    BuildEphemerisRecordMessage(data, satellite, payload);
    uint8_t frame[kEphemerisRecordMessageBytes + kFrameOverhead];
    const int len = BuildMessage(frame, payload, sizeof payload);
    for (int sends = 0; sends < kMaxRecordSends; ++sends) {
        const int result = port ? port->SendCommandOnce(frame, len) : NotOpen;
        if (last) *last = result;
        // Fired for each try, so a record acknowledged on its third send gives three events.
        m_link.AgpsMsgEvent.Fire(result);
        if (result == Ack) return true;
        if (port && port->IsGone()) break;  // a vanished device takes no further send
    }
    return false;
}

}  // namespace wren
