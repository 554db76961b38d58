// wren-cli on several ports at once: the built binary against several wren-sims on ptys (and a
// real FTP server for agps), each test in a configuration folder and working directory of its
// own. stdout is no terminal here, so each status line comes prefixed with its port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "serial/unique_fd.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/ftp_server.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Json = nlohmann::json;

constexpr auto kHardLimit = 120s;
constexpr size_t kPromBytes = 40000;

Bytes SomeImage(size_t size) {
    std::minstd_rand rng(20241217);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// The digest as coreutils' sha256sum gives it.
std::string Sha256Sum(const fs::path& path) {
    const std::string command = "sha256sum '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    char digest[65] = {};
    const size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
}

std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> objects;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) objects.push_back(Json::parse(line));
    return objects;
}

// The summary table's row of a port, its cells split on blanks; empty when there is none.
std::vector<std::string> Row(const ChildRun& run, const std::string& port) {
    for (const std::string& line : run.OutLines()) {
        if (line.rfind(port + " ", 0) != 0) continue;
        std::vector<std::string> cells;
        std::istringstream in(line);
        for (std::string cell; in >> cell;) cells.push_back(cell);
        return cells;
    }
    return {};
}

class BatchCliTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Work()); }
    void TearDown() override {
        for (auto& [com, sim] : m_sims) sim->Stop();
    }

    fs::path Work() const { return m_config.Dir() / "work"; }

    void StartSim(int com, sim::Faults faults = {}, int flashDelayMs = 0, int baud = 9600) {
        sim::Options o;
        o.flashDelayMs = flashDelayMs;
        o.nmea = false;
        o.configDir = m_config.Dir();
        o.faults = std::move(faults);
        m_sims[com] = LaunchSim(com, baud, o);
        ASSERT_FALSE(HasFailure());
    }
    sim::Simulator& Sim(int com) { return *m_sims.at(com); }

    ChildRun Cli(const std::vector<std::string>& args,
                 const std::function<void(pid_t, const ChildRun&)>& watch = {}) {
        return RunCliIn(WREN_CLI, args, Work(), m_config.Dir(), kHardLimit, watch);
    }

    TempConfig m_config;
    std::map<int, std::unique_ptr<sim::Simulator>> m_sims;
};

// Four receivers: two take the image, one refuses the loader, one vanishes half-way through the
// image. The two get it byte for byte, the summary and the exit status name the other two, the
// one that refused is back at its rate, and the log has a line for each.
TEST_F(BatchCliTest, FirmwareOnFourReceiversNamesTheTwoThatFailed) {
    ASSERT_NO_FATAL_FAILURE(StartSim(3));
    sim::Faults nack;
    nack.points = {{.kind = sim::FaultKind::Nack, .stage = sim::FaultStage::Download}};
    ASSERT_NO_FATAL_FAILURE(StartSim(4, nack));
    sim::Faults vanish;
    vanish.vanishInImageBytes = 10000;
    ASSERT_NO_FATAL_FAILURE(StartSim(5, vanish));
    ASSERT_NO_FATAL_FAILURE(StartSim(6));
    const Bytes image = SomeImage(kPromBytes);
    Write(Work() / "prom.bin", image);

    const ChildRun run = Cli({"--port", "COM3-COM5", "--port", "6", "--baud", "9600", "--yes",
                              "--log", "service.log", "firmware"});

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_NE(run.err.find("wren-cli: 2 of 4 ports failed: COM4, COM5."), std::string::npos) << run;
    for (int com : {3, 6}) {
        const sim::Observed seen = Sim(com).Snapshot();
        EXPECT_TRUE(seen.firmware == image) << "COM" << com;
        EXPECT_EQ(seen.firmwareCompleted, 1) << "COM" << com;
        EXPECT_TRUE(run.OutHas("COM" + std::to_string(com) + ": Download Firmware Successful..."))
            << run;
    }
    EXPECT_EQ(Sim(4).Snapshot().firmwareCompleted, 0);
    EXPECT_EQ(Sim(4).Baud(), 9600);  // refused the loader, and put back at the user's rate
    EXPECT_EQ(Sim(5).Snapshot().mode, sim::Mode::Vanished);
    const std::map<std::string, std::string> results = {
        {"COM3", "done"}, {"COM4", "failed"}, {"COM5", "failed"}, {"COM6", "done"}};
    for (const auto& [port, result] : results) {
        const auto row = Row(run, port);
        ASSERT_GE(row.size(), 3u) << port << "\n" << run;
        EXPECT_EQ(row[2], result) << port << "\n" << run;
    }
    // The good ones sent the two loaders and the whole image.
    EXPECT_EQ(Row(run, "COM3").at(Row(run, "COM3").size() - 2),
              std::to_string(20680 + 24608 + kPromBytes));

    const auto lines = JsonLines(ReadText(Work() / "service.log"));
    ASSERT_EQ(lines.size(), 4u);
    const std::string sha = Sha256Sum(Work() / "prom.bin");
    ASSERT_EQ(sha.size(), 64u);
    for (const Json& line : lines) {
        const std::string port = line.at("port");
        EXPECT_EQ(line.at("result"), results.at(port)) << line;
        EXPECT_EQ(line.at("task"), "firmware");
        EXPECT_EQ(line.at("image_size"), kPromBytes);
        EXPECT_EQ(line.at("image_sha256"), sha);
        EXPECT_EQ(line.at("device"), Sim(std::stoi(port.substr(3))).SlavePath());
        EXPECT_TRUE(line.at("by_id").is_null());  // a pty has none
        EXPECT_FALSE(line.at("codes").empty());
        EXPECT_GT(line.at("seconds").get<double>(), 0.0);
        EXPECT_EQ(line.at("time").get<std::string>().size(), 20u);  // 2024-12-17T04:25:12Z
    }
}

// While any receiver is being written a signal is refused for all of them; they all end. prom.bin
// replaced meanwhile changes neither what they get nor what the log says they got.
TEST_F(BatchCliTest, SignalsWhileAnyReceiverIsWrittenAreRefused) {
    // 60 ms per block keeps the image stage going long enough to be signalled inside it.
    for (int com : {3, 4}) ASSERT_NO_FATAL_FAILURE(StartSim(com, {}, 60));
    const Bytes image = SomeImage(kPromBytes);
    Write(Work() / "prom.bin", image);
    Write(Work() / "sent.bin", image);
    Write(Work() / "other.bin", SomeImage(kPromBytes / 2));
    bool sent = false;
    const ChildRun run =
        Cli({"--port", "COM3,COM4", "--baud", "9600", "--yes", "--log", "service.log", "firmware"},
            [&](pid_t pid, const ChildRun& soFar) {
                if (!sent && soFar.OutHas("COM3: Start Download Firmware...")) {
                    fs::rename(Work() / "other.bin", Work() / "prom.bin");
                    ::kill(pid, SIGINT);
                    sent = true;
                }
            });

    ASSERT_TRUE(sent) << run;
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_NE(run.err.find("SIGINT refused: the firmware update cannot be stopped safely"),
              std::string::npos)
        << run;
    for (int com : {3, 4}) EXPECT_TRUE(Sim(com).Snapshot().firmware == image) << "COM" << com;
    const auto lines = JsonLines(ReadText(Work() / "service.log"));
    ASSERT_EQ(lines.size(), 2u);
    for (const Json& line : lines) {
        EXPECT_EQ(line.at("image_size"), kPromBytes) << line;
        EXPECT_EQ(line.at("image_sha256"), Sha256Sum(Work() / "sent.bin")) << line;
    }
}

// A port another program holds: it is named and the run ends 3, while the others run.
TEST_F(BatchCliTest, ABusyPortAmongThemEndsThreeAndTheOthersRun) {
    for (int com : {3, 4, 5}) ASSERT_NO_FATAL_FAILURE(StartSim(com));
    const UniqueFd holder(::open(Sim(4).SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(holder.Valid());
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);

    const ChildRun run = Cli({"--port", "COM3,COM4,COM5", "--baud", "9600", "status"});

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, 3) << run;
    EXPECT_NE(run.err.find("COM4: wren-cli: COM4 ("), std::string::npos) << run;
    EXPECT_NE(run.err.find("busy: another program holds it"), std::string::npos) << run;
    EXPECT_NE(run.err.find("wren-cli: could not open COM4."), std::string::npos) << run;
    for (int com : {3, 5}) {
        EXPECT_EQ(Sim(com).Snapshot().statusReplies, 1) << "COM" << com;
        EXPECT_EQ(Row(run, "COM" + std::to_string(com)).at(2), "done") << run;
    }
    EXPECT_EQ(Row(run, "COM4").at(2), "not") << run;  // "not opened"
    EXPECT_EQ(Sim(4).Snapshot().frames.size(), 0u);
}

// agps on three receivers: one RETR on the server, the same file uploaded to each, every JSON
// event tagged with its port (the download's with none), a summary object per port and the log.
TEST_F(BatchCliTest, AgpsDownloadsOnceAndUploadsToEveryReceiver) {
    for (int com : {3, 4, 5}) ASSERT_NO_FATAL_FAILURE(StartSim(com));
    FtpServer server(m_config.Dir() / "ftp", {});
    ASSERT_NE(server.Port(), 0) << server.Errors();
    server.WriteIni(Work() / "FTP.ini");
    const sim::GpsPoint now = sim::GpsTimeAt(std::chrono::system_clock::now() - 1h);
    sim::EphemerisFileSpec spec;
    spec.week = now.week;
    spec.referenceTime = now.seconds - now.seconds % 16;
    spec.sets = 6;
    spec.satellites = {2, 5, 9, 17};
    spec.seed = 7;
    const Bytes served = sim::MakeEphemerisFile(spec);
    server.Serve("Eph.dat", served);

    const ChildRun run =
        Cli({"--port", "COM3-COM5", "--baud", "9600", "--json", "--log", "service.log", "agps"});

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(server.Retrieved(), (std::vector<std::string>{"ephemeris//Eph.dat"}));
    for (int com : {3, 4, 5}) {
        const sim::Observed seen = Sim(com).Snapshot();
        EXPECT_TRUE(seen.ephemeris == served) << "COM" << com;
        EXPECT_EQ(seen.ephemerisCompleted, 1) << "COM" << com;
        EXPECT_EQ(Sim(com).Baud(), 9600) << "COM" << com;
    }
    EXPECT_FALSE(fs::exists(Work() / "Eph.dat"));  // sent, so gone, as for one receiver

    std::map<std::string, int> uploads;
    int downloaded = 0;
    std::vector<std::string> summaries;
    const auto events = JsonLines(run.out);
    ASSERT_FALSE(events.empty()) << run;
    for (const Json& e : events) {
        if (e.at("event") == "result") continue;
        ASSERT_TRUE(e.contains("port")) << e;
        if (e.at("event") == "summary") {
            summaries.push_back(e.at("port"));
            EXPECT_EQ(e.at("result"), "done") << e;
            EXPECT_EQ(e.at("status"), "Set Ephemeris Successful...") << e;
        } else if (e.at("port").is_null()) {
            downloaded += e.at("event") == "status" && e.at("code") == 513;
        } else if (e.at("event") == "status" && e.at("code") == 530) {
            ++uploads[e.at("port")];
        }
    }
    EXPECT_EQ(downloaded, 1) << run;
    EXPECT_EQ(uploads, (std::map<std::string, int>{{"COM3", 1}, {"COM4", 1}, {"COM5", 1}})) << run;
    EXPECT_EQ(summaries, (std::vector<std::string>{"COM3", "COM4", "COM5"}));
    EXPECT_EQ(events.back(), (Json{{"event", "result"}, {"exit", 0}}));

    const auto lines = JsonLines(ReadText(Work() / "service.log"));
    ASSERT_EQ(lines.size(), 3u);
    for (const Json& line : lines) {
        EXPECT_EQ(line.at("task"), "agps");
        EXPECT_EQ(line.at("result"), "done");
        EXPECT_FALSE(line.contains("image_sha256"));
        EXPECT_EQ(line.at("codes").back(), 530) << line;
    }
}

// The station: a receiver there before it starts is left alone; two plugged in one after the
// other are found at their rates, updated and counted; the first is not touched again when the
// second comes. Ctrl-C while none is written ends it, as that signal. prom.bin replaced between the
// two: the second gets the new image, and the log says which each got.
TEST_F(BatchCliTest, StationServicesEachReceiverPluggedInOnce) {
    ASSERT_NO_FATAL_FAILURE(StartSim(3));
    const Bytes image = SomeImage(kPromBytes);
    const Bytes newer = SomeImage(kPromBytes / 2);
    Write(Work() / "prom.bin", image);
    Write(Work() / "first.bin", image);
    Write(Work() / "second.bin", newer);
    int step = 0;
    const ChildRun run =
        Cli({"--yes", "--log", "service.log", "station", "firmware"},
            [&](pid_t pid, const ChildRun& soFar) {
                if (step == 0 && soFar.err.find("Ctrl-C ends.") != std::string::npos) {
                    StartSim(4);
                    ++step;
                } else if (step == 1 && soFar.out.find("1 done, 0 failed") != std::string::npos) {
                    Write(Work() / "prom.bin", newer);
                    StartSim(5, {}, 0, 38400);
                    ++step;
                } else if (step == 2 && soFar.out.find("2 done, 0 failed") != std::string::npos) {
                    ::kill(pid, SIGINT);
                    ++step;
                }
            });

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(step, 3) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;  // it ends as the signal that ended it
    EXPECT_TRUE(Sim(3).Snapshot().frames.empty());
    for (int com : {4, 5}) {
        const sim::Observed seen = Sim(com).Snapshot();
        EXPECT_TRUE(seen.firmware == (com == 4 ? image : newer)) << "COM" << com;
        EXPECT_EQ(seen.firmwareCompleted, 1) << "COM" << com;
    }
    EXPECT_TRUE(run.OutHas("COM4: GPS in COM = 4 Baudrate = 9600")) << run;
    EXPECT_TRUE(run.OutHas("COM5: GPS in COM = 5 Baudrate = 38400")) << run;
    EXPECT_NE(run.err.find("station ended: 2 done, 0 failed."), std::string::npos) << run;
    const auto lines = JsonLines(ReadText(Work() / "service.log"));
    ASSERT_EQ(lines.size(), 2u);
    for (const Json& line : lines) {
        const bool first = line.at("port") == "COM4";
        EXPECT_EQ(line.at("image_size"), first ? kPromBytes : kPromBytes / 2) << line;
        EXPECT_EQ(line.at("image_sha256"), Sha256Sum(Work() / (first ? "first.bin" : "second.bin")))
            << line;
    }
}

// What cannot run on several ports, or log, says so and sends nothing.
TEST_F(BatchCliTest, UsageErrorsEndTwo) {
    fs::create_directory(Work() / "a-folder");
    fs::create_symlink("elsewhere.log", Work() / "link.log");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--port", "COM3,COM3", "status"}, "--port: COM3 is given twice"},
        {{"--port", "COM5-COM3", "status"}, "--port COM5-COM3: give COM numbers"},
        {{"--port", "COM3,COM101", "status"}, "--port COM101: give COM numbers"},
        {{"--port", "COM3,COM4", "monitor"}, "monitor: one port at a time"},
        {{"--port", "COM3", "--log", "a-folder", "status"}, "--log a-folder: Is a directory"},
        {{"--port", "COM3", "--log", "link.log", "status"}, "--log link.log: is a symbolic link"},
        {{"station", "status"}, "task: status not in {"},
        {{"station", "agps", "--rate", "1234"}, "--rate 1234: pick one of"},
    };
    for (const auto& c : cases) {
        const ChildRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.says << "\n" << run;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.says << "\n" << run;
    }
    EXPECT_FALSE(fs::exists(Work() / "elsewhere.log"));
}

}  // namespace
}  // namespace wren::test
