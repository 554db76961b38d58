/*
 * Builds the station's texts from plain values, with no state kept between calls. PositionTitle
 * takes a by-path name apart through UsbPositionText, which gives an empty text for a name that
 * does not fit the expected form, and then falls back on the name itself; without a name it uses
 * the COM number. StationPhaseText and EventLogLine word a tile's state and events, while
 * StationCountsText and ImageText put together the counts and the image.
 */
#include "session/station_text.h"

#include <cstdio>
#include <vector>

#include "i18n/words.h"
#include "serial/com_ports.h"
#include "session/result.h"

namespace wren {

namespace {

// Keeps empty parts and returns at least one, so back() on the result is valid: "1.3" split by '.'
// gives 1 and 3, an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(by, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// At most three digits, so std::stoi on a text that passed cannot throw or overflow.
bool Digits(const std::string& text) {
    if (text.empty() || text.size() > 3) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string UsbPositionText(const std::string& byPath) {
    // "pci-0000:00:14.0-usb-0:1.3:1.0-port0": after "usb" (or "usbv2", "usbv3") the bus, the
    // chain of ports, the configuration and interface; then the serial line, when it has several.
    const std::vector<std::string> tokens = Split(byPath, '-');
    size_t usb = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "usb" || tokens[i] == "usbv2" || tokens[i] == "usbv3") usb = i;
    }
    // For the name above, usb is 2 of 5 tokens: one token must follow it and at most two may.
    // Without a usb token, usb equals the size and the first test returns.
    if (usb + 1 >= tokens.size() || usb + 3 < tokens.size()) return {};
    int line = 0;
    if (usb + 2 < tokens.size()) {
        const std::string& port = tokens[usb + 2];
        if (port.rfind("port", 0) != 0 || !Digits(port.substr(4))) return {};
        line = std::stoi(port.substr(4));
    }
    const std::vector<std::string> fields = Split(tokens[usb + 1], ':');
    if (fields.size() != 3 || !Digits(fields[0])) return {};
    const std::vector<std::string> chain = Split(fields[1], '.');
    const std::vector<std::string> config = Split(fields[2], '.');
    if (config.size() != 2 || !Digits(config[0]) || !Digits(config[1])) return {};
    for (const std::string& port : chain) {
        if (!Digits(port)) return {};
    }
    std::string text = Words("port {}", chain.back());
    if (chain.size() > 1) {
        // For 1.4.2 the last port is 2 and the text before the last dot is 1.4, which gives "hub
        // 1.4, port 2".
        text = Words("hub {}, {}", fields[1].substr(0, fields[1].rfind('.')), text);
    }
    if (const int interface = std::stoi(config[1]); interface != 0) {
        text = Words("{}, interface {}", text, interface);
    }
    if (line != 0) text = Words("{}, line {}", text, line + 1);
    return text;
}

std::string PositionTitle(const StationPort& port) {
    if (!port.byPath.empty()) {
        const std::string words = UsbPositionText(port.byPath);
        return words.empty() ? port.byPath : words;
    }
    return ComName(port.com);
}

std::string StationTaskTitle(TaskId task) {
    switch (task) {
        case TaskId::Firmware:
            return N_("Firmware");
        case TaskId::Agps:
            return N_("AGPS");
        case TaskId::RomAgps:
            return N_("ROM AGPS");
        default:
            return TaskOf(task).name;
    }
}

std::string StationPhaseText(const StationState& state) {
    switch (state.phase) {
        case StationPhase::Waiting:
            return N_("waiting for a receiver");
        case StationPhase::FindingRate:
            return N_("finding its rate");
        case StationPhase::Writing:
            return N_("writing");
        case StationPhase::Verifying:
            return N_("verifying");
        case StationPhase::Done:
            return N_("done");
        case StationPhase::Failed: {
            // Cut at the first CR or LF; a cause that is empty after that gives way to the
            // result's text.
            std::string cause = state.cause;
            if (const size_t end = cause.find_first_of("\r\n"); end != std::string::npos) {
                cause.erase(end);
            }
            const std::string result = ResultText(state.result);
            // Avoids "failed: failed" when the result's own text is just that word.
            if (cause.empty()) return result == "failed" ? result : Words("failed: {}", result);
            return Words("failed: {}", cause);
        }
    }
    return {};
}

bool BatchComplete(int done, int expected) {
    return expected > 0 && done >= expected;
}

std::string StationCountsText(int done, int failed, int expected) {
    // Tested first, so 9 done of 8 expected still reads as complete.
    if (BatchComplete(done, expected)) {
        return Words("{}: {} done, {} failed", kBatchCompleteText, done, failed);
    }
    if (expected > 0) return Words("{} done, {} failed of {} expected", done, failed, expected);
    return Words("{} done, {} failed", done, failed);
}

std::string ShortDigest(const std::string& sha256) {
    return sha256.substr(0, 12);
}

std::string ByteCountText(long long bytes) {
    std::string digits = std::to_string(bytes < 0 ? 0 : bytes);
    // Works from the right, so the positions still to come do not shift: 1234567 becomes 1234,567
    // and then 1,234,567.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return bytes == 1 ? Words("{} byte", digits) : Words("{} bytes", digits);
}

std::string ImageText(const std::string& path, long long size, const std::string& sha256) {
    // A negative size stands for a missing file, whatever digest came with it.
    if (size < 0) return Words("{}: not found", path);
    if (sha256.empty()) return path + ", " + ByteCountText(size);
    return Words("{}, {}, SHA-256 {}", path, ByteCountText(size), ShortDigest(sha256));
}

std::optional<std::string> EventLogLine(const Event& event) {
    if (const auto* e = std::get_if<StatusEvent>(&event)) {
        // A status with neither text nor code gets no line; code 3 without text becomes "status
        // (3)".
        if (e->text.empty() && e->code == 0) return std::nullopt;
        std::string line = e->text.empty() ? "status" : e->text;
        if (e->code != 0) line += " (" + std::to_string(e->code) + ")";
        return line;
    }
    if (const auto* e = std::get_if<PortEvent>(&event)) {
        if (e->device.empty()) return Words("connected to COM{}", e->com);
        return Words("connected to COM{} ({})", e->com, e->device);
    }
    if (const auto* e = std::get_if<RateEvent>(&event)) {
        return Words("rate {} baud", e->baud);
    }
    if (const auto* e = std::get_if<MessageEvent>(&event)) {
        std::string text = e->text;
        const std::string own = "wren-cli: ";
        // The prefix is dropped only at the start; elsewhere in the message it stays.
        if (text.rfind(own, 0) == 0) text.erase(0, own.size());
        return text;
    }
    if (const auto* e = std::get_if<AliveEvent>(&event)) return e->text;
    return std::nullopt;
}

}  // namespace wren
