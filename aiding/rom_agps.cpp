// The AGPS status query and ROM aiding: the PC time, then the ephemeris set for the current
// 4-hour period, one record per satellite.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "aiding/messages.h"
#include "loader/transfer.h"
#include "receiver/receiver.h"
#include "receiver/status_codes.h"

namespace wren {

namespace {

enum class ReadResult { Ok, Missing, TooLarge };

// The whole ephemeris file (it is small; anything over kMaxEphemerisFileBytes is not one).
ReadResult ReadEphemerisFile(const std::string& name, std::vector<uint8_t>* bytes) {
    if (!IsPlainFileName(name)) return ReadResult::Missing;
    std::ifstream in(name, std::ios::binary | std::ios::ate);
    if (!in) return ReadResult::Missing;
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxEphemerisFileBytes) return ReadResult::TooLarge;
    in.seekg(0);
    bytes->resize(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes->data()), size);
    bytes->resize(static_cast<size_t>(in.gcount()));
    return ReadResult::Ok;
}

}  // namespace

GpsTime CReceiver::GetPcGpsTime() {
    const UtcTime now = m_clock();
    std::printf("PC time %d/%d/%d %d:%d:%d\n", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
    std::fflush(stdout);
    return UtcToGps(now);
}

void CReceiver::QueryAgpsStatus() {
    uint8_t payload[kStatusQueryBytes];
    BuildStatusQuery(m_clock(), payload);
    const int result = SendPayload(payload, sizeof payload);
    if (result != Ack) {
        AgpsMsgEvent.Fire(result);
        return;
    }
    uint8_t record[kRecordSize];
    if (AwaitReply(kStatusReplyId, -1, record) == 0) {
        AgpsMsgEvent.Fire(Timeout);  // acknowledged, but the status never came
        return;
    }
    AgpsStatusEvent.Fire(record);
}

bool CReceiver::RefreshEphemerisIfStale() {
    if (!IsPlainFileName(ephemerisFile)) return DownloadEphemeris();
    std::ifstream in(ephemerisFile, std::ios::binary);
    if (!in) return DownloadEphemeris();
    uint8_t first[kEphemerisRecordBytes];
    in.read(reinterpret_cast<char*>(first), sizeof first);
    const auto got = static_cast<size_t>(in.gcount());
    in.close();
    const GpsTime pc = GetPcGpsTime();
    if (got < sizeof first) return true;  // kept; sending reports it as unusable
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
    const GpsTime pc = GetPcGpsTime();
    std::vector<uint8_t> file;
    const ReadResult read = ReadEphemerisFile(ephemerisFile, &file);
    if (read == ReadResult::Missing) {
        AgpsMsgEvent.Fire(kEphMissing);
        return false;
    }
    AgpsMsgEvent.Fire(kSetEphemeris);
    EphemerisSet set;
    if (read != ReadResult::Ok ||
        FindEphemerisSet(file.data(), file.size(), pc, &set) != EphemerisFault::None) {
        AgpsMsgEvent.Fire(kEphMissing);
        return false;
    }
    const uint8_t* data[kAidedSatellites];
    PlanSatellites(set, data);
    for (int s = 1; s <= kAidedSatellites; ++s) {
        if (!SendEphemerisRecord(data[s - 1], static_cast<uint16_t>(s))) {
            AgpsMsgEvent.Fire(kSetEphemerisFail);
            return false;
        }
        AgpsProgressEvent.Fire(Percent(s, kAidedSatellites));
    }
    AgpsMsgEvent.Fire(kSetEphemerisDone);
    return true;
}

bool CReceiver::SendEphemerisRecord(const uint8_t* data, uint16_t satellite) {
    uint8_t payload[kEphemerisRecordMessageBytes];
    BuildEphemerisRecordMessage(data, satellite, payload);
    uint8_t frame[kEphemerisRecordMessageBytes + kFrameOverhead];
    const int len = BuildMessage(frame, payload, sizeof payload);
    for (int sends = 0; sends < kMaxRecordSends; ++sends) {
        const int result = m_port ? m_port->SendCommandOnce(frame, len) : NotOpen;
        AgpsMsgEvent.Fire(result);
        if (result == Ack) return true;
    }
    return false;
}

}  // namespace wren
