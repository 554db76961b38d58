#include "cli/port_list.h"

#include <set>

#include "serial/com_ports.h"

namespace wren {

namespace {

std::string PortUsage(const std::string& text) {
    return "--port " + text + ": give COM numbers from 1 to " + std::to_string(kMaxComNumber) +
           ", as COM7 or 7, several as COM3,COM5-COM8";
}

}  // namespace

int ParsePort(const std::string& text) {
    std::string digits = text;
    if (digits.size() > 3 &&
        (digits.compare(0, 3, "COM") == 0 || digits.compare(0, 3, "com") == 0)) {
        digits = digits.substr(3);
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 3) {
        return 0;
    }
    int n = std::stoi(digits);
    return (n >= 1 && n <= kMaxComNumber) ? n : 0;
}

std::vector<int> ParsePortList(const std::vector<std::string>& texts, std::string* error) {
    std::vector<int> ports;
    std::set<int> seen;
    for (const std::string& text : texts) {
        size_t from = 0;
        while (true) {
            const size_t comma = text.find(',', from);
            const std::string item = text.substr(from, comma - from);
            const size_t dash = item.find('-');
            const int low = ParsePort(item.substr(0, dash));
            const int high = dash == std::string::npos ? low : ParsePort(item.substr(dash + 1));
            if (low == 0 || high == 0 || high < low) {
                *error = PortUsage(item.empty() ? text : item);
                return {};
            }
            for (int n = low; n <= high; ++n) {
                if (!seen.insert(n).second) {
                    *error = "--port: COM" + std::to_string(n) + " is given twice";
                    return {};
                }
                ports.push_back(n);
            }
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return ports;
}

}  // namespace wren
