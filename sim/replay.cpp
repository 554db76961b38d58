/*
 * Turns a text recording into epochs for playback. The file is checked and read whole, then split
 * into lines, which are grouped by the time in their GGA and RMC sentences. Use the vector only
 * when the result is true: an over-long line stops the load after earlier epochs have been stored.
 */
#include "sim/replay.h"

#include <cstring>
#include <string_view>

#include "files/local_file.h"

namespace wren::sim {

namespace {

constexpr char kWhat[] =
    "give a recording of plain NMEA lines, e.g. one saved with "
    "`wren-cli monitor > FILE`";

// The time field of a GGA or RMC sentence of any talker ("$GPGGA,123519.00,..."); empty for
// any other line.
std::string_view EpochTime(std::string_view line) {
    // Seven characters are the "$", two of talker, three of type and the comma, which makes the
    // fixed offsets below valid.
    if (line.size() < 7 || line[0] != '$') return {};
    const std::string_view type = line.substr(3, 3);
    if ((type != "GGA" && type != "RMC") || line[6] != ',') return {};
    const std::string_view rest = line.substr(7);
    // Stops at the checksum mark as well as the comma. An empty time field gives an empty result,
    // so that sentence cannot start an epoch.
    return rest.substr(0, rest.find_first_of(",*"));
}

}  // namespace

bool LoadReplay(const std::filesystem::path& path, std::vector<ReplayEpoch>* epochs,
                std::string* error) {
    const std::string name = "--replay " + path.string() + ": ";
    LocalFile file = OpenLocalFile(path.c_str(), kMaxReplayBytes);
    switch (file.check) {
        case FileCheck::Usable:
            break;
        case FileCheck::Missing:
            *error = name + "no such file; " + kWhat;
            return false;
        case FileCheck::Unreadable:
            *error =
                name + "cannot be read (" + std::strerror(file.error) + "); check its permissions";
            return false;
        case FileCheck::NotRegular:
            *error = name + "not a regular file (a directory, device, FIFO or socket); " + kWhat;
            return false;
        case FileCheck::Empty:
            *error = name + "the file is empty; " + kWhat;
            return false;
        case FileCheck::TooLarge:
            *error = name + std::to_string(file.size) + " bytes is over the " +
                     std::to_string(kMaxReplayBytes / (1024 * 1024)) +
                     " MiB a recording may hold; cut it shorter, e.g. with head -n";
            return false;
    }
    std::string bytes;
    if (!ReadLocalFile(file, kMaxReplayBytes, &bytes)) {
        *error = name + "cannot be read (" + std::strerror(file.error) + ")";
        return false;
    }
    epochs->clear();
    ReplayEpoch epoch;
    std::string epochTime;
    size_t lineNumber = 0;
    for (size_t start = 0; start < bytes.size();) {
        size_t end = bytes.find('\n', start);
        // The last line may lack a newline; start then passes the end and the loop stops.
        if (end == std::string::npos) end = bytes.size();
        ++lineNumber;
        std::string_view line(bytes.data() + start, end - start);
        start = end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > kMaxReplayLine) {
            *error = name + "line " + std::to_string(lineNumber) + " is over " +
                     std::to_string(kMaxReplayLine) + " characters, which no NMEA line is; " +
                     kWhat;
            return false;
        }
        // Skipped only after counting, so line numbers in messages match the file.
        if (line.empty()) continue;
        const std::string_view time = EpochTime(line);
        // Untimed lines stay with the current epoch: GGA 120000, GSV, RMC 120000, GGA 120001
        // splits just before the last.
        const bool newTime = !time.empty() && !epochTime.empty() && time != epochTime;
        // The cap splits even within one time: 250 lines of the same second become epochs of 100,
        // 100 and 50.
        if (!epoch.empty() && (newTime || epoch.size() == kMaxEpochLines)) {
            epochs->push_back(std::move(epoch));
            epoch.clear();
            // Forgets the old time, so the new epoch takes its time from the first timed line it
            // receives.
            epochTime.clear();
        }
        if (!time.empty()) epochTime = time;
        epoch.push_back(std::string(line) + "\r\n");
    }
    if (!epoch.empty()) epochs->push_back(std::move(epoch));
    // Reached when the file has only blank lines. Success thus means at least one epoch, which
    // matters because NmeaPlayer takes an empty replay to mean that there is no recording.
    if (epochs->empty()) {
        *error = name + "holds no lines; " + kWhat;
        return false;
    }
    return true;
}

}  // namespace wren::sim
