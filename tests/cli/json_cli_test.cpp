// wren-cli --json end to end: every command against wren-sim (and a real FTP server on loopback
// for the downloads) writes one JSON object per line on stdout and nothing else, ending with its
// result; the texts for people stay on stderr.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/ftp_server.h"
#include "support/linked_sim.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr int kCom = 7;
constexpr size_t kPromBytes = 40000;

// Every line of stdout as a JSON object with an "event"; a line that is anything else fails
// the test. stdout must end with a whole line.
std::vector<Json> Events(const ChildRun& run) {
    std::vector<Json> events;
    if (!run.out.empty() && run.out.back() != '\n') ADD_FAILURE() << "a cut line\n" << run;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        const Json j = Json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("event") || !j["event"].is_string()) {
            ADD_FAILURE() << "not an event: " << line;
            continue;
        }
        events.push_back(j);
    }
    return events;
}

std::set<std::string> Kinds(const std::vector<Json>& events) {
    std::set<std::string> kinds;
    for (const Json& e : events) kinds.insert(e["event"]);
    return kinds;
}

// The result is the last line and says the exit status the run had.
void ExpectResult(const ChildRun& run, const std::vector<Json>& events, int exitStatus) {
    ASSERT_FALSE(events.empty()) << run;
    const Json& last = events.back();
    EXPECT_EQ(last["event"], "result") << run;
    EXPECT_EQ(last["exit"], exitStatus) << run;
    for (size_t i = 0; i + 1 < events.size(); ++i) EXPECT_NE(events[i]["event"], "result") << run;
}

class JsonCliTest : public CliFixture {
protected:
    void TearDown() override {
        if (m_sim) m_sim->Stop();
    }

    void StartSim(sim::Options o = {}, int baud = 9600) {
        if (m_sim) m_sim->Stop();
        o.baud = baud;
        m_sim = StartLinkedSim(m_config.Dir(), kCom, o);
    }
    // A server serving a fresh ephemeris file, named in FTP.ini here.
    void StartServer(const std::string& fault = "none") {
        FtpServer::Options o;
        o.fault = fault;
        o.after = 5000;
        m_server = std::make_unique<FtpServer>(m_config.Dir() / "ftp", o);
        ASSERT_NE(m_server->Port(), 0) << m_server->Errors();
        sim::EphemerisFileSpec spec = sim::SpecStartingAt(std::chrono::system_clock::now());
        spec.sets = fault == "none" ? 2 : 42;  // the faults strike after 5,000 bytes
        m_server->Serve("Eph.dat", sim::MakeEphemerisFile(spec));
        m_server->WriteIni(Work() / "FTP.ini");
    }
    void WriteProm() { WriteBytes(Work() / "prom.bin", SomeImage(kPromBytes)); }

    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<FtpServer> m_server;
};

TEST_F(JsonCliTest, EveryCommandWritesOnlyEventsAndEndsWithItsResult) {
    ASSERT_NO_FATAL_FAILURE(StartSim());
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const std::vector<std::string> at = {"--port", "COM7", "--baud", "9600"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.begin(), at.begin(), at.end());
        return args;
    };
    struct Case {
        const char* legend;
        std::vector<std::string> args;
        std::function<void()> before;
        int exitStatus;
        std::set<std::string> kinds;  // events that must be among the lines
        const char* onStderr;         // a text for people that must be on stderr, not stdout
    };
    const Case cases[] = {
        {"monitor",
         with({"monitor", "--seconds", "1.5", "--json"}),
         {},
         0,
         {"port", "rate", "record", "result"},
         "listening on COM7"},
        {"firmware",
         with({"--yes", "firmware", "--json"}),
         [&] { WriteProm(); },
         0,
         {"port", "rate", "status", "progress", "result"},
         "logger data and marked return points"},
        {"status", with({"--json", "status"}), {}, 0, {"port", "rate", "status", "result"}, ""},
        {"agps",
         with({"agps", "--json"}),
         {},
         0,
         {"port", "rate", "status", "progress", "result"},
         ""},
        // Its "PC time" diagnostic line goes to stderr with the other texts for people.
        {"rom-agps",
         with({"rom-agps", "--json"}),
         {},
         0,
         {"port", "rate", "status", "result"},
         "PC time "},
        {"auto",
         {"auto", "--linked-only", "--json"},
         {},
         0,
         {"status", "port", "rate", "result"},
         "Found the receiver on COM7"},
        {"ports", {"ports", "--json"}, {}, 0, {"port", "result"}, ""},
        {"ports --all", {"--json", "ports", "--all"}, {}, 0, {"port", "result"}, ""},
        {"firmware without prom.bin",
         with({"--yes", "firmware", "--json"}),
         [&] { fs::remove(Work() / "prom.bin"); },
         1,
         {"port", "status", "result"},
         "wren-cli: there is no prom.bin in "},
        // The connection failure's "ERROR!" diagnostic line goes to stderr too.
        {"agps with no server",
         with({"agps", "--json"}),
         [&] { std::ofstream(Work() / "FTP.ini") << "[FTP]\nHOST = 127.0.0.1\nPORT = 1\n"; },
         1,
         {"status", "result"},
         "ERROR!  "},
        {"a port with no device",
         {"--port", "COM98", "monitor", "--json"},
         {},
         3,
         {"result"},
         "COM98: no such device"},
        {"a usage error", {"--json", "--baud", "1234", "status"}, {}, 2, {"result"}, "--baud 1234"},
        {"a line that does not parse",
         {"--json", "status", "--frobnicate"},
         {},
         2,
         {"result"},
         "--frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.legend);
        if (c.before) c.before();

        const ChildRun run = Cli(c.args);

        ASSERT_FALSE(run.hung) << run;
        EXPECT_EQ(run.exitCode, c.exitStatus) << run;
        const std::vector<Json> events = Events(run);
        ExpectResult(run, events, c.exitStatus);
        const std::set<std::string> kinds = Kinds(events);
        for (const std::string& kind : c.kinds) EXPECT_TRUE(kinds.count(kind)) << kind << run;
        EXPECT_NE(run.err.find(c.onStderr), std::string::npos) << run;
    }
}

// The update's events in order: where it is connected, each change of the line's rate (to
// 115200 for the loader: at 9600 by the receiver's rate command before the first stage, at 38400
// once the S-record loader runs), each stage's status with its code (and at its start the bytes
// it sends), its progress up to 100, and the result.
TEST_F(JsonCliTest, FirmwareUpdateEventsComeInTheOrderOfItsStages) {
    auto status = [](int code, const char* text) {
        return Json{{"event", "status"}, {"code", code}, {"text", text}};
    };
    auto stage = [&](int code, const char* text, size_t bytes) {
        Json j = status(code, text);
        j["bytes"] = bytes;
        return j;
    };
    auto rate = [](int baud) { return Json{{"event", "rate"}, {"baud", baud}}; };
    const std::vector<Json> srec = {stage(82, "Start Download Firmware SREC...", 20680),
                                    status(83, "Download SREC Successful...")};
    const std::vector<Json> rest = {
        stage(87, "Start Download pre-Loader...", 24608),
        status(88, "Downloading pre-Loader Successful..."),
        stage(80, "Start Download Firmware...", kPromBytes),
        status(81, "Download Firmware Successful..."),
    };
    auto join = [](std::vector<std::vector<Json>> parts) {
        std::vector<Json> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        int baud;
        std::vector<Json> steps;  // after the port
    };
    const Case cases[] = {
        {9600, join({{rate(9600), rate(115200)}, srec, rest, {rate(9600)}})},
        {38400, join({{rate(38400)}, srec, {rate(115200)}, rest, {rate(38400)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baud);
        ASSERT_NO_FATAL_FAILURE(StartSim({}, c.baud));
        WriteProm();

        const ChildRun run = Cli(
            {"--json", "--port", "COM7", "--baud", std::to_string(c.baud), "--yes", "firmware"});

        ASSERT_EQ(run.exitCode, 0) << run;
        std::vector<Json> steps;
        std::vector<std::vector<int>> progress;  // per stage
        bool inStage = false;                    // from a stage's start to the next status
        for (const Json& e : Events(run)) {
            if (e["event"] == "record") continue;
            if (e["event"] == "progress") {
                if (inStage) {
                    progress.back().push_back(e["percent"]);
                } else {
                    // Outside a stage the bar only goes back to empty: as the task begins, and
                    // as the port closes.
                    EXPECT_EQ(e["percent"], 0) << run;
                }
                continue;
            }
            if (e["event"] == "status") {
                inStage = e.contains("bytes");
                if (inStage) progress.emplace_back();
            }
            steps.push_back(e);
        }
        const std::vector<Json> expected =
            join({{{{"event", "port"}, {"port", "COM7"}, {"device", m_sim->SlavePath()}}},
                  c.steps,
                  {{{"event", "result"}, {"exit", 0}}}});
        EXPECT_EQ(steps, expected) << run;
        ASSERT_EQ(progress.size(), 3u) << run;
        for (const auto& stagePercents : progress) {
            ASSERT_FALSE(stagePercents.empty()) << run;
            EXPECT_TRUE(std::is_sorted(stagePercents.begin(), stagePercents.end())) << run;
            EXPECT_EQ(stagePercents.back(), 100) << run;
        }
        EXPECT_EQ(m_sim->Snapshot().firmwareCompleted, 1);
    }
}

// A failed update: the stage's failure status with its code, the result's exit status 1, and
// the human message on stderr.
TEST_F(JsonCliTest, FailedUpdateEndsWithItsFailureStatusAndExit1) {
    sim::Options o;
    sim::LoaderFault fault;
    fault.stage = sim::LoaderStage::Block;
    fault.block = 2;
    fault.error = 2;
    fault.transfer = sim::Transfer::Firmware;
    fault.times = 1;
    o.faults.loader = {fault};
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    WriteProm();

    const ChildRun run = Cli({"--json", "--port", "COM7", "--baud", "9600", "--yes", "firmware"});

    EXPECT_EQ(run.exitCode, 1) << run;
    const std::vector<Json> events = Events(run);
    ExpectResult(run, events, 1);
    Json lastStatus;
    for (const Json& e : events) {
        if (e["event"] == "status") lastStatus = e;
    }
    EXPECT_EQ(lastStatus["code"], 85) << run;
    EXPECT_EQ(lastStatus["text"], "Downloading Firmware Fail...") << run;
    EXPECT_NE(run.err.find("wren-cli: the firmware update did not complete"), std::string::npos)
        << run;
}

// A run that a signal ends still ends its output with the result: the status the shell sees and
// the signal. status ends at once; agps ends its download and puts the receiver back first.
TEST_F(JsonCliTest, ARunEndedByASignalSaysSoInItsResult) {
    sim::Options o;
    o.faults.points = {sim::SilentFrames(0x34)};  // the status query is never answered
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    ASSERT_NO_FATAL_FAILURE(StartServer("stall"));  // 5,000 bytes, then nothing
    struct Case {
        const char* command;
        const char* when;  // the event text after which the signal is sent
        int sig;
        const char* name;
    };
    const Case cases[] = {
        {"status", "\"event\":\"rate\"", SIGHUP, "SIGHUP"},
        {"agps", "Connect to FTP Server Successful...", SIGINT, "SIGINT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        bool sent = false;
        const ChildRun run = Cli({"--json", "--port", "COM7", "--baud", "9600", c.command},
                                 [&](pid_t pid, const ChildRun& soFar) {
                                     if (!sent && soFar.out.find(c.when) != std::string::npos) {
                                         sent = true;
                                         ::kill(pid, c.sig);
                                     }
                                 });

        ASSERT_TRUE(sent) << run;
        EXPECT_EQ(run.exitCode, -c.sig) << run;
        const std::vector<Json> events = Events(run);
        ExpectResult(run, events, 128 + c.sig);
        EXPECT_EQ(events.back()["signal"], c.name) << run;
        EXPECT_NE(run.err.find(std::string("stopped by ") + c.name), std::string::npos) << run;
        EXPECT_EQ(m_sim->Baud(), 9600);
    }
}

}  // namespace
}  // namespace wren::test
