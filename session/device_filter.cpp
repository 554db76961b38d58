/*
 * Keeps a list of device patterns and tells whether a port matches at least one of them. Adding
 * sorts each pattern into one of two kinds, a USB vendor and product pair or a glob, and matching
 * treats the kinds separately. A rejected pattern leaves the list unchanged.
 */
#include "session/device_filter.h"

#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "serial/com_ports.h"

namespace wren {

namespace {

bool FourHex(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(),
                                           [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Glob(const std::string& pattern, const std::string& name) {
    // With flags 0 a * also crosses slashes, so a glob can match within a whole path. Empty names
    // are refused first, as a bare * would match them.
    return !name.empty() && ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// The name and the whole path of a link (by-id, by-path) against the glob.
bool GlobLink(const std::string& pattern, const std::string& link) {
    if (link.empty()) return false;
    return Glob(pattern, link) || Glob(pattern, std::filesystem::path(link).filename().string());
}

}  // namespace

bool DeviceFilter::Add(const std::string& pattern, std::string* error) {
    const auto printable = [](unsigned char c) { return c > 0x20 && c < 0x7F; };
    if (pattern.empty() || pattern.size() > kMaxPatternLength ||
        !std::all_of(pattern.begin(), pattern.end(), printable)) {
        *error =
            "--only: give a USB vendor:product, as 067b:2303, or a pattern of a "
            "/dev/serial/by-id name, as 'usb-FTDI*' (at most " +
            std::to_string(kMaxPatternLength) + " characters, no spaces)";
        return false;
    }
    if (m_patterns.size() >= kMaxPatterns) {
        *error = "--only: at most " + std::to_string(kMaxPatterns) + " patterns";
        return false;
    }
    // Only four hex digits on both sides of the first colon make an id pair: 067B:2303 is stored
    // as 067b and 2303. A by-path glob such as pci-0000:00* has eight characters before its colon
    // and stays a glob.
    const size_t colon = pattern.find(':');
    if (colon != std::string::npos && FourHex(pattern.substr(0, colon)) &&
        FourHex(pattern.substr(colon + 1))) {
        m_patterns.push_back(
            {Lower(pattern.substr(0, colon)), Lower(pattern.substr(colon + 1)), {}});
    } else {
        m_patterns.push_back({{}, {}, pattern});
    }
    return true;
}

bool DeviceFilter::Matches(const ComPortInfo& port) const {
    // An empty list lets every port through.
    if (m_patterns.empty()) return true;
    const SerialDevice& hw = port.hardware;
    // Stays empty for a port that does not come from an entry, and Glob then never matches it.
    const std::string entry = port.fromEntry ? ComName(port.number) : std::string();
    for (const Pattern& p : m_patterns) {
        // A filled vendor marks an id pair. Its glob is empty, so the loop moves on to the next
        // pattern without trying names.
        if (!p.vendor.empty()) {
            if (hw.usb && Lower(hw.vendorId) == p.vendor && Lower(hw.productId) == p.product)
                return true;
            continue;
        }
        if (GlobLink(p.glob, hw.byId) || GlobLink(p.glob, hw.byPath) || Glob(p.glob, port.device) ||
            Glob(p.glob, entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace wren
