/*
 * Builds one JSON object for an event and writes it as a line to a private copy of the original
 * stdout. JsonView::Show sends messages to stderr as text and passes other events through
 * EventJson to JsonOut::Write, until a result has been shown. Show runs under the view's lock and
 * Write takes JsonOut's own inside it, so several views can share one JsonOut.
 */
#include "session/json_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "serial/com_ports.h"
#include "session/decoded.h"
#include "session/messages.h"

namespace wren {

namespace {

// An absent value becomes null and its key stays, so every fix object has the same keys.
template <class T>
Json OrNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

Json FixJson(const FixEvent& e) {
    const FixRecord& f = e.fix;
    const std::string time = IsoTime(f);
    Json j = {{"event", "fix"},
              {"mode", OrNull(f.mode)},
              {"quality", OrNull(f.quality)},
              {"time", time.empty() ? Json(nullptr) : Json(time)},
              {"lat", OrNull(f.latitude)},
              {"lon", OrNull(f.longitude)},
              {"alt", OrNull(f.altitude)},
              {"speed", OrNull(f.speed)},
              {"course", OrNull(f.course)},
              {"hdop", OrNull(f.hdop)},
              {"pdop", OrNull(f.pdop)},
              {"vdop", OrNull(f.vdop)},
              {"used", OrNull(f.used)},
              {"ttff", nullptr}};
    if (e.ttffSeconds) {
        // Replaces the null set above; the key keeps its place, as it already exists. Seconds are
        // rounded to tenths: 34.27 becomes 342.7, then 343, then 34.3.
        j["ttff"] = {{"seconds", std::round(*e.ttffSeconds * 10) / 10}, {"since", e.since}};
    }
    return j;
}

Json SkyJson(const SkyEvent& e) {
    // Made an array from the start, so a cycle without satellites prints [] where a default Json
    // would print null.
    Json satellites = Json::array();
    int used = 0;
    for (const SatelliteInView& s : e.satellites) {
        // The braces in int{...} allow only a widening conversion, so elevation and SNR are stored
        // as plain integers and a type that could lose digits wouldn't compile.
        satellites.push_back({{"prn", s.number},
                              {"gnss", ConstellationName(s.system)},
                              {"el", s.elevation ? Json(int{*s.elevation}) : Json(nullptr)},
                              {"az", OrNull(s.azimuth)},
                              {"snr", s.snr ? Json(int{*s.snr}) : Json(nullptr)},
                              {"used", s.used}});
        used += s.used ? 1 : 0;
    }
    return {{"event", "sky"},
            {"satellites", satellites},
            {"in_view", e.satellites.size()},
            {"used", used}};
}

// A text as JSON, or null when there is none.
Json TextOrNull(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

}  // namespace

// The copy gets a descriptor of 3 or above, even when a standard one is closed, and isn't
// inherited across exec. If stdout was closed, the copy fails and Write returns false.
JsonOut::JsonOut() : m_fd(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) {
    // Text still buffered belongs to the old stdout; flushed after the dup2 it would come out on
    // stderr.
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

bool JsonOut::Write(const Json& object) {
    // Texts from outside (a device's names, a server's words) may not be UTF-8: such bytes are
    // replaced, never a reason to lose the line.
    const std::string line = object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_fd.Valid()) return false;
    // One write may take only part of the line: after 60 of 100 bytes the next starts at byte 60.
    // The lock is held until the last byte, so no other line gets in between.
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(m_fd.Get(), line.data() + done, line.size() - done);
        // A signal that interrupts the write before any byte went out is no failure, so the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Json EventJson(const Event& event) {
    // The branch is chosen at compile time for each type in Event. The last else takes whatever
    // isn't named before it, which is ResultEvent, so a new event type needs its own branch.
    return std::visit(
        [](const auto& e) -> Json {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, StatusEvent>) {
                Json j = {{"event", "status"},
                          {"code", e.code != 0 ? Json(e.code) : Json(nullptr)},
                          {"text", TextOrNull(e.text)}};
                // Present only when a transfer stage begins; StageBytes gives 0 for other codes.
                if (e.stageBytes > 0) j["bytes"] = e.stageBytes;
                return j;
            } else if constexpr (std::is_same_v<T, ProgressEvent>) {
                return {{"event", "progress"}, {"percent", e.percent}};
            } else if constexpr (std::is_same_v<T, PortEvent>) {
                return {
                    {"event", "port"}, {"port", ComName(e.com)}, {"device", TextOrNull(e.device)}};
            } else if constexpr (std::is_same_v<T, RateEvent>) {
                return {{"event", "rate"}, {"baud", e.baud}};
            } else if constexpr (std::is_same_v<T, RecordEvent>) {
                return {{"event", "record"}, {"text", e.text}};
            } else if constexpr (std::is_same_v<T, MessageEvent>) {
                return {{"event", "message"}, {"text", e.text}};
            } else if constexpr (std::is_same_v<T, FixEvent>) {
                return FixJson(e);
            } else if constexpr (std::is_same_v<T, SkyEvent>) {
                return SkyJson(e);
            } else if constexpr (std::is_same_v<T, AliveEvent>) {
                return {{"event", "alive"},
                        {"verified", e.verified},
                        {"baud", e.baud},
                        {"seconds", std::round(e.seconds * 10) / 10},
                        {"limit", e.limitSeconds},
                        {"other_baud", e.otherBaud != 0 ? Json(e.otherBaud) : Json(nullptr)},
                        {"after", e.after},
                        {"text", e.text}};
            } else {
                Json j = {{"event", "result"}, {"exit", e.exitCode}};
                // A run that no signal ended has no "signal" key at all, unlike the fields that
                // are null when empty.
                if (e.signal != 0) j["signal"] = SignalName(e.signal);
                return j;
            }
        },
        event);
}

void JsonView::Show(const Event& event) {
    std::lock_guard<std::mutex> g(m_lock);
    // Handled before the m_ended test, so a message still reaches stderr after the result.
    if (const auto* message = std::get_if<MessageEvent>(&event)) {
        std::fprintf(stderr, "%s\n", Unix(message->text).c_str());
        std::fflush(stderr);
        return;
    }
    if (m_ended) return;
    // Set after the test above, so the result itself is written and later events are dropped.
    m_ended = std::holds_alternative<ResultEvent>(event);
    if (!m_out.Write(EventJson(event))) OutputFailed();
}

}  // namespace wren
