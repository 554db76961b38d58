#include "sim/state_file.h"

#include <cstdio>
#include <fstream>

namespace wren::sim {

namespace {

const char* ModeName(Mode mode) {
    switch (mode) {
        case Mode::Normal:
            return "normal";
        case Mode::Srec:
            return "srec";
        case Mode::BinaryLoader:
            return "loader";
        case Mode::Vanished:
            return "vanished";
    }
    return "unknown";
}

long long UnixMs(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

bool WriteStateFiles(const std::filesystem::path& dir, const Observed& o) {
    std::ofstream records(dir / "rom-records.bin", std::ios::binary | std::ios::trunc);
    for (const auto& [satellite, data] : o.romRecords) {
        records.put(static_cast<char>(satellite));
        records.write(reinterpret_cast<const char*>(data.data()),
                      static_cast<std::streamsize>(data.size()));
    }
    std::ofstream out(dir / "state", std::ios::trunc);
    out << "baud " << o.baud << "\n"
        << "host-baud " << o.hostBaud << "\n"
        << "mode " << ModeName(o.mode) << "\n"
        << "preloaders-confirmed " << o.preLoadersCompleted << "\n"
        << "firmware-confirmed " << o.firmwareCompleted << "\n"
        << "ephemeris-confirmed " << o.ephemerisCompleted << "\n"
        << "status-replies " << o.statusReplies << "\n"
        << "bad-srec-lines " << o.badSrecLines << "\n"
        << "strikes " << o.strikes << "\n";
    out << "struck";
    for (const std::string& s : o.struck) out << " " << s;
    out << "\nframes";
    for (const ReceivedFrame& f : o.frames) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%02X", f.payload.empty() ? 0 : f.payload[0]);
        out << " " << id << ":" << f.answer;
    }
    out << "\nrom-acked";
    for (int satellite : o.romSatellites) out << " " << satellite;
    out << "\n";
    // The first fix against what its time counts from, on the system clock, so that a script
    // can hold the moment a host saw the fix against it.
    const FixRecord& fix = o.fix;
    out << "fix " << (fix.fixed ? "yes" : "no") << "\n"
        << "ttff-from " << FixFromName(fix.from) << "\n"
        << "ttff-since-unix-ms " << UnixMs(fix.since) << "\n";
    if (fix.fixed) {
        out << "fix-unix-ms " << UnixMs(fix.at) << "\n"
            << "ttff-ms " << fix.ttff.count() << "\n";
    } else {
        out << "fix-unix-ms -\nttff-ms -\n";
    }
    out << "starts " << fix.starts << "\n"
        << "replay-epochs " << o.replayEpochs << "\n";
    return static_cast<bool>(out) && static_cast<bool>(records);
}

}  // namespace wren::sim
