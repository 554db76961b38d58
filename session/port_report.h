#pragma once
// What one port's session did, tallied from its events: for the summary table, the JSON summary,
// the service log and a station's tile.
//
// Threads: a PortLine is plain data; whoever tallies into it holds its own lock.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "session/events.h"
#include "session/json_view.h"
#include "session/result.h"

namespace wren {

struct PortReport {
    std::string port;    // "COM3"
    std::string device;  // the device behind it, once connected
    SessionResult result = SessionResult::Running;
    std::string status;      // the last status text
    std::string error;       // the last error said about it, its first line ("" when none)
    std::vector<int> codes;  // the status codes raised, in order (a repeat kept only apart)
    long long bytesSent = 0;
    double seconds = 0;
    int verified = -1;  // proof of life: 1 heard, 0 not heard, -1 not checked
};

// A port's report as it runs: with the stage under way, its progress and the line's rate.
struct PortLine {
    PortReport report;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long long stageBytes = 0;
    int percent = 0;
    int baud = 0;  // the line's rate now, 0 before the port is open
};

// The bytes the stage a status code begins sends, where its events do not say (the ephemeris
// upload of a file the run fetched).
using StageBytes = std::map<int, long long>;

// Takes what event says into line.
void TallyEvent(PortLine& line, const Event& event, const StageBytes& stageBytes);
// The port's task ended with result: what its stage reached counts as sent, its time stops.
void FinishLine(PortLine& line, SessionResult result);

// The start of a JSON object about one port's run: the event's kind, the port, its device, the
// result and the last status text; the caller adds what its event says besides.
Json PortReportJson(const char* event, const PortReport& report);

}  // namespace wren
