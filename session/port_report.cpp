/*
 * Folds a session's events into a PortLine as they come and settles it when the session ends. The
 * stage under way is kept as a size and a percentage, and moves into bytesSent only when the next
 * sized stage begins or FinishLine runs. Nothing here locks, so the caller must keep two threads
 * off the same line.
 */
#include "session/port_report.h"

#include <algorithm>

namespace wren {

void TallyEvent(PortLine& line, const Event& event, const StageBytes& stageBytes) {
    PortReport& r = line.report;
    if (const auto* s = std::get_if<StatusEvent>(&event)) {
        // Only a repeat right after itself is dropped: 5, 5, 7, 5 is kept as 5, 7, 5. Code 0 is
        // not recorded.
        if (s->code != 0 && (r.codes.empty() || r.codes.back() != s->code)) {
            r.codes.push_back(s->code);
        }
        if (!s->text.empty()) r.status = s->text;
        const auto sized = stageBytes.find(s->code);
        // A size in the event wins over the table's. With neither, the status begins no sized
        // stage and the current one goes on counting.
        const long long bytes = s->stageBytes > 0           ? s->stageBytes
                                : sized != stageBytes.end() ? sized->second
                                                            : 0;
        if (bytes > 0) {
            // The stage before is credited as far as it got: 2000 bytes at 50 percent add 1000.
            // The first stage adds 0.
            r.bytesSent += line.stageBytes * line.percent / 100;
            line.stageBytes = bytes;
            line.percent = 0;
        }
    } else if (const auto* p = std::get_if<ProgressEvent>(&event)) {
        // The bar goes back to 0 as the task closes; what the stage reached was sent.
        line.percent = std::max(line.percent, std::clamp(p->percent, 0, 100));
    } else if (const auto* port = std::get_if<PortEvent>(&event)) {
        r.device = port->device;
    } else if (const auto* rate = std::get_if<RateEvent>(&event)) {
        line.baud = rate->baud;
    } else if (const auto* alive = std::get_if<AliveEvent>(&event)) {
        r.verified = alive->verified ? 1 : 0;
    } else if (const auto* message = std::get_if<MessageEvent>(&event)) {
        // Without a line break find_first_of gives npos, and substr then keeps the whole text. A
        // note leaves the last error standing.
        if (!message->note) r.error = message->text.substr(0, message->text.find_first_of("\r\n"));
    }
}

void FinishLine(PortLine& line, SessionResult result) {
    line.report.bytesSent += line.stageBytes * line.percent / 100;
    // Cleared so that these bytes cannot be added a second time.
    line.stageBytes = 0;
    line.report.result = result;
    line.report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - line.start).count();
}

Json PortReportJson(const char* event, const PortReport& report) {
    // What is not known becomes null, not an empty string or false: verified -1 gives null, 0
    // false, 1 true.
    return {{"event", event},
            {"port", report.port},
            {"device", report.device.empty() ? Json(nullptr) : Json(report.device)},
            {"result", ResultText(report.result)},
            {"status", report.status.empty() ? Json(nullptr) : Json(report.status)},
            {"verified", report.verified < 0 ? Json(nullptr) : Json(report.verified == 1)}};
}

}  // namespace wren
