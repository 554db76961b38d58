/*
 * Turns the texts of a port option into one flat list of COM numbers, and checks that no two of
 * them lead to the same device. ParsePortList looks at the text alone and gives up at the first
 * item it cannot use; SameDeviceTwice asks the file system, so it comes after, on the numbers
 * already parsed. Problems come back as message text for the caller to show; nothing is printed
 * here.
 */
#include "cli/port_list.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "i18n/words.h"
#include "serial/com_ports.h"

namespace wren {

namespace {

// A value longer than this is cut in messages: a whole pasted line helps no one read the error.
constexpr size_t kShownValueChars = 40;

std::string PortUsage(const std::string& text) {
    return Words(
        "--port {}: give COM numbers from 1 to {}, as COM7 or 7, several as "
        "COM3,COM5-COM8",
        ShownValue(text), kMaxComNumber);
}

}  // namespace

std::string ShownValue(const std::string& text) {
    if (text.size() <= kShownValueChars) return text;
    // The dots count towards the limit: a text of 50 characters becomes its first 37 plus "...",
    // 40 in all.
    return text.substr(0, kShownValueChars - 3) + "...";
}

std::vector<int> ParsePortList(const std::vector<std::string>& texts, std::string* error) {
    std::vector<int> ports;
    // Shared by all the texts, so a number repeated in a second option is caught as well.
    std::set<int> seen;
    for (const std::string& text : texts) {
        size_t from = 0;
        while (true) {
            const size_t comma = text.find(',', from);
            // After the last comma the length is computed from npos, still past the end, and
            // substr stops at the end of the text.
            const std::string item = text.substr(from, comma - from);
            const size_t dash = item.find('-');
            // "COM5-COM8" gives 5 and 8. Without a dash the whole item is the name and high equals
            // low, so a single port is a range of one. A 0 at either end is treated as not a port.
            const int low = ParseComName(item.substr(0, dash), ComNameForm::Given);
            const int high = dash == std::string::npos
                                 ? low
                                 : ParseComName(item.substr(dash + 1), ComNameForm::Given);
            // Tested ahead of the other checks so that "COM3,,COM5" gets a message of its own.
            if (item.empty()) {
                *error = Words(
                    "--port {}: an empty item (two commas, or one at an end); give COM "
                    "numbers from 1 to {}, as COM7 or 7, several as COM3,COM5-COM8",
                    ShownValue(text), kMaxComNumber);
                return {};
            }
            if (low != 0 && high != 0 && high < low) {
                *error = Words("--port {}: the range runs backwards; write it {}-COM{}",
                               ShownValue(item), ComName(high), low);
                return {};
            }
            if (low == 0 || high == 0) {
                *error = PortUsage(item);
                return {};
            }
            for (int n = low; n <= high; ++n) {
                // insert reports false for a number already there: "COM3-COM5,COM4" fails at 4.
                if (!seen.insert(n).second) {
                    *error = Words("--port: COM{} is given twice", n);
                    return {};
                }
                ports.push_back(n);
            }
            if (comma == std::string::npos) break;
            // For "COM3," this is the text's length, where substr still gives an empty string, so
            // the next pass reports the empty item.
            from = comma + 1;
        }
    }
    return ports;
}

std::string SameDeviceTwice(const std::vector<int>& ports) {
    // A character device by its device number, whatever node or link reaches it; anything else
    // by its file.
    std::map<std::pair<dev_t, ino_t>, int> seen;
    for (int n : ports) {
        const std::string path = ComDevicePath(n);
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
        // The zero stands in for the inode, so two nodes with the same device number get equal
        // keys.
        const auto key = S_ISCHR(st.st_mode) ? std::make_pair(st.st_rdev, ino_t{0})
                                             : std::make_pair(st.st_dev, st.st_ino);
        // emplace keeps an existing entry, so it->second is the number given earlier.
        const auto [it, added] = seen.emplace(key, n);
        if (added) continue;
        std::error_code ec;
        const std::filesystem::path device = std::filesystem::canonical(path, ec);
        if (ec)
            return Words("--port: COM{} and COM{} are the same device; give it once", it->second,
                         n);
        return Words("--port: COM{} and COM{} are the same device ({}); give it once", it->second,
                     n, device.string());
    }
    return {};
}

}  // namespace wren
