/*
 * Turns a snapshot of what the simulator observed into JSON text and puts it on disk beside the
 * raw ROM-aiding records. StateJson only builds the string; WriteStateFiles joins the records into
 * one byte string and passes both results to ReplaceFile, which reports failure as false.
 */
#include "sim/state_file.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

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

// Writes bytes to a temporary name beside path and renames it over path.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    // The process ID keeps two processes that write to one directory off each other's temporary
    // file. Staying in the same directory matters too, because a rename cannot cross file systems.
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing first brings a full disk or similar write error into the stream state, where
        // the test below sees it; the destructor would close the file without a word.
        out.flush();
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) std::filesystem::remove(temp, ec);
    return !ec;
}

}  // namespace

std::string StateJson(const Observed& o) {
    using nlohmann::json;
    json frames = json::array();
    for (const ReceivedFrame& f : o.frames) {
        // A frame without payload has no ID byte to read and is listed with ID 0.
        frames.push_back({{"id", f.payload.empty() ? 0 : f.payload[0]}, {"answer", f.answer}});
    }
    // The first fix against what its time counts from, on the system clock, so that a script
    // can hold the moment a host saw the fix against it.
    const FixRecord& fix = o.fix;
    const json fixJson = {
        {"fixed", fix.fixed},
        {"from", FixFromName(fix.from)},
        {"since_unix_ms", UnixMs(fix.since)},
        {"at_unix_ms", fix.fixed ? json(UnixMs(fix.at)) : json(nullptr)},
        {"ttff_ms", fix.fixed ? json(fix.ttff.count()) : json(nullptr)},
        {"starts", fix.starts},
    };
    const json state = {
        {"baud", o.baud},
        {"host_baud", o.hostBaud},
        {"mode", ModeName(o.mode)},
        {"preloaders_confirmed", o.preLoadersCompleted},
        {"firmware_confirmed", o.firmwareCompleted},
        {"ephemeris_confirmed", o.ephemerisCompleted},
        {"status_replies", o.statusReplies},
        {"bad_srec_lines", o.badSrecLines},
        {"strikes", o.strikes},
        {"struck", o.struck},
        {"frames", frames},
        {"rom_acked", o.romSatellites},
        {"fix", fixJson},
        {"replay_epochs", o.replayEpochs},
    };
    return state.dump() + "\n";
}

bool WriteStateFiles(const std::filesystem::path& dir, const Observed& o) {
    std::string records;
    for (const auto& [satellite, data] : o.romRecords) {
        // Records are joined without length or separator, so a reader depends on their equal size
        // to find the next one.
        records.push_back(static_cast<char>(satellite));
        records.append(data.begin(), data.end());
    }
    // The result is kept rather than returned at once, so state.json is still written when the
    // records fail.
    const bool recordsWritten = ReplaceFile(dir / "rom-records.bin", records);
    return ReplaceFile(dir / "state.json", StateJson(o)) && recordsWritten;
}

}  // namespace wren::sim
