// wren-cli on several ports at once: the built binary against several wren-sims on ptys (and a
// real FTP server for agps), each test in a configuration folder and working directory of its
// own. stdout is no terminal here, so each status line comes prefixed with its port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "support/cli_fixture.h"
#include "support/ftp_server.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr auto kHardLimit = 120s;
constexpr size_t kPromBytes = 40000;
constexpr uint32_t kSeed = 20241217;  // the images of this file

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

class BatchCliTest : public CliFixture {
protected:
    BatchCliTest() { m_cliOptions.limit = kHardLimit; }
    void TearDown() override {
        for (auto& [com, sim] : m_sims) sim->Stop();
    }

    void StartSim(int com, sim::Faults faults = {}, int flashDelayMs = 0, int baud = 9600) {
        sim::Options o;
        o.flashDelayMs = flashDelayMs;
        o.nmea = m_nmea;
        o.configDir = m_config.Dir();
        o.faults = std::move(faults);
        m_sims[com] = LaunchSim(com, baud, o);
        ASSERT_FALSE(HasFailure());
    }
    sim::Simulator& Sim(int com) { return *m_sims.at(com); }

    std::map<int, std::unique_ptr<sim::Simulator>> m_sims;
    bool m_nmea = false;  // the sims started stream NMEA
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
    const Bytes image = SomeImage(kPromBytes, kSeed);
    WriteBytes(Work() / "prom.bin", image);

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

// Each receiver is listened for after its update, on its own: one streams at once, the other stays
// silent for the whole 15 s. Their lines, the summary and the log say which came back; the run
// succeeds, as only --verify makes a silent receiver a failure.
TEST_F(BatchCliTest, EachReceiverIsListenedForAfterItsUpdate) {
    m_nmea = true;
    ASSERT_NO_FATAL_FAILURE(StartSim(3));
    m_nmea = false;
    ASSERT_NO_FATAL_FAILURE(StartSim(4));
    WriteBytes(Work() / "prom.bin", SomeImage(kPromBytes, kSeed));
    m_cliOptions.skipAliveCheck = false;  // each receiver is listened for after its write

    const ChildRun run =
        Cli({"--port", "COM3,COM4", "--baud", "9600", "--yes", "--log", "service.log", "firmware"});

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_TRUE(
        run.OutHas("COM4: the receiver did not speak within 15 s at 9600 baud: switch it "
                   "off and on, or run auto to find it"))
        << run;
    EXPECT_NE(run.out.find("COM3: the receiver is back: NMEA at 9600 baud "), std::string::npos)
        << run;
    ASSERT_GE(Row(run, "COM3").size(), 4u) << run;
    EXPECT_EQ(Row(run, "COM3").at(3), "yes") << run;
    EXPECT_EQ(Row(run, "COM4").at(3), "no") << run;
    const auto lines = JsonLines(ReadText(Work() / "service.log"));
    ASSERT_EQ(lines.size(), 2u);
    for (const Json& line : lines) {
        EXPECT_EQ(line.at("verified"), line.at("port") == "COM3") << line;
    }
}

// While any receiver is being written a signal is refused for all of them; they all end. prom.bin
// replaced meanwhile changes neither what they get nor what the log says they got.
TEST_F(BatchCliTest, SignalsWhileAnyReceiverIsWrittenAreRefused) {
    // 60 ms per block keeps the image stage going long enough to be signalled inside it.
    for (int com : {3, 4}) ASSERT_NO_FATAL_FAILURE(StartSim(com, {}, 60));
    const Bytes image = SomeImage(kPromBytes, kSeed);
    WriteBytes(Work() / "prom.bin", image);
    WriteBytes(Work() / "sent.bin", image);
    WriteBytes(Work() / "other.bin", SomeImage(kPromBytes / 2, kSeed));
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
            EXPECT_EQ(e.at("bytes"), served.size()) << e;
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

    // ROM aiding from the same file, still fresh: a record message of 87 bytes per satellite.
    WriteBytes(Work() / "Eph.dat", served);
    const ChildRun rom = Cli({"--port", "COM3-COM5", "--baud", "9600", "--json", "rom-agps"});
    EXPECT_EQ(rom.exitCode, 0) << rom;
    int romSummaries = 0;
    for (const Json& e : JsonLines(rom.out)) {
        if (e.at("event") != "summary") continue;
        ++romSummaries;
        EXPECT_EQ(e.at("bytes"), 32 * 87) << e;
    }
    EXPECT_EQ(romSummaries, 3) << rom;
    // Each receiver's "PC time" line (stderr, with --json) says whose it is.
    for (const std::string port : {"COM3", "COM4", "COM5"}) {
        EXPECT_NE(rom.err.find(port + ": PC time "), std::string::npos) << rom;
    }
}

// The station: a receiver there before it starts is left alone; two plugged in one after the
// other are found at their rates, updated and counted; the first is not touched again when the
// second comes. Ctrl-C while none is written ends it, as that signal. prom.bin replaced between the
// two: the second gets the new image, and the log says which each got.
TEST_F(BatchCliTest, StationServicesEachReceiverPluggedInOnce) {
    ASSERT_NO_FATAL_FAILURE(StartSim(3));
    const Bytes image = SomeImage(kPromBytes, kSeed);
    const Bytes newer = SomeImage(kPromBytes / 2, kSeed);
    WriteBytes(Work() / "prom.bin", image);
    WriteBytes(Work() / "first.bin", image);
    WriteBytes(Work() / "second.bin", newer);
    int step = 0;
    const ChildRun run =
        Cli({"--yes", "--log", "service.log", "station", "firmware"},
            [&](pid_t pid, const ChildRun& soFar) {
                if (step == 0 && soFar.err.find("Ctrl-C ends.") != std::string::npos) {
                    StartSim(4);
                    ++step;
                } else if (step == 1 && soFar.out.find("1 done, 0 failed") != std::string::npos) {
                    WriteBytes(Work() / "prom.bin", newer);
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
    ASSERT_EQ(::mkfifo((Work() / "pipe.log").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--port", "COM3,COM3", "status"}, "--port: COM3 is given twice"},
        {{"--port", "COM5-COM3", "status"},
         "--port COM5-COM3: the range runs backwards; write it COM3-COM5"},
        {{"--port", "COM3,,COM4", "status"}, "--port COM3,,COM4: an empty item"},
        {{"--port", "COM3,", "status"}, "--port COM3,: an empty item"},
        {{"--port", std::string(300, '7'), "status"}, "--port 7777777777"},
        {{"--log", "", "status"}, "--log: give a file name"},
        {{"--log", "", "station", "agps"}, "--log: give a file name"},
        {{"--log", "x.log", "ports"}, "ports: --log is for the commands that service a receiver"},
        {{"--baud", "9600", "ports"}, "ports: --baud is for the commands that service a receiver"},
        {{"--port", "COM3,,", "ports"}, "an empty item"},
        {{"--baud", "9600", "station", "agps", "--rate", "38400"},
         "station: --baud 9600 and --rate 38400 differ"},
        {{"--baud", "1234", "station", "agps"}, "--baud 1234: pick one of"},
        {{"--port", "COM5-COM3", "station", "agps"}, "the range runs backwards"},
        {{"--port", "COM3,COM101", "status"}, "--port COM101: give COM numbers"},
        {{"--port", "COM3,COM4", "monitor"}, "monitor: one port at a time"},
        {{"--port", "COM3", "--log", "a-folder", "status"}, "--log a-folder: Is a directory"},
        {{"--port", "COM3", "--log", "link.log", "status"}, "--log link.log: is a symbolic link"},
        {{"--port", "COM3", "--log", "pipe.log", "status"}, "--log pipe.log: not a regular file"},
        {{"station", "status"}, "task: status not in {"},
        {{"station", "agps", "--rate", "1234"}, "--rate 1234: pick one of"},
    };
    for (const auto& c : cases) {
        const ChildRun run = Cli(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.says << "\n" << run;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.says << "\n" << run;
        // A long value is cut, not echoed whole.
        EXPECT_EQ(run.err.find(std::string(60, '7')), std::string::npos) << run;
    }
    EXPECT_FALSE(fs::exists(Work() / "elsewhere.log"));
    EXPECT_FALSE(fs::exists(Work() / "x.log"));
    const ChildRun help = Cli({"--help"});
    EXPECT_NE(help.out.find("4 the receivers were serviced but a line of the --log file could not "
                            "be written"),
              std::string::npos)
        << help;
}

// --log naming a file wren reads (the firmware image, FTP.ini here or in the system folder, the
// ephemeris file FTP.ini names), in any spelling a case-insensitive volume takes or as another
// link to it, is refused before a port is opened: nothing is sent and the file keeps its bytes.
TEST_F(BatchCliTest, LogNamingAFileWrenReadsIsRefusedBeforeAnythingIsSent) {
    ASSERT_NO_FATAL_FAILURE(StartSim(3));
    const Bytes image = SomeImage(kPromBytes, kSeed);
    WriteBytes(Work() / "prom.bin", image);
    const std::string ini = "[FTP]\nEPHEMERIS = Today.eph\n";
    std::ofstream(Work() / "FTP.ini") << ini;
    const fs::path system = m_config.Dir() / "system";
    fs::create_directories(system);
    const std::string systemIni = "[FTP]\nHOST = 127.0.0.1\n";
    std::ofstream(system / "FTP.ini") << systemIni;
    fs::create_hard_link(Work() / "prom.bin", Work() / "hard.log");
    fs::create_directory(Work() / "sub");
    const std::string firmware = "the firmware image prom.bin";
    const struct {
        std::string log;
        std::string names;
        const char* task;
    } cases[] = {
        {"prom.bin", firmware, "firmware"},
        {"PROM.BIN..", firmware, "firmware"},
        {"sub/../Prom.Bin", firmware, "status"},
        {(Work() / "prom.bin").string(), firmware, "agps"},
        {"hard.log", firmware, "firmware"},
        {"ftp.INI", "the FTP settings FTP.ini", "agps"},
        {"../system/ftp.ini", "the FTP settings " + (system / "FTP.ini").string(), "rom-agps"},
        {"today.eph", "the ephemeris file Today.eph (EPHEMERIS in FTP.ini)", "rom-agps"},
    };
    for (const auto& c : cases) {
        // One port with nothing behind it beside the receiver: nothing opens either.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--port", "COM3,COM9", "--baud", "9600", "--yes", "--log",
                                       c.log, c.task},
              std::vector<std::string>{"--yes", "--log", c.log, "station", "firmware"}}) {
            const ChildRun run = Cli(args);
            EXPECT_EQ(run.exitCode, 2) << c.log << "\n" << run;
            EXPECT_NE(
                run.err.find("--log " + c.log + ": that is " + c.names + ", which wren reads"),
                std::string::npos)
                << c.log << "\n"
                << run;
        }
    }
    EXPECT_TRUE(Sim(3).Snapshot().frames.empty());
    EXPECT_EQ(ReadText(Work() / "prom.bin").size(), kPromBytes);
    EXPECT_EQ(ReadText(Work() / "FTP.ini"), ini);
    EXPECT_EQ(ReadText(system / "FTP.ini"), systemIni);
    EXPECT_FALSE(fs::exists(Work() / "today.eph"));
    EXPECT_FALSE(fs::exists(Work() / "Today.eph"));
}

// A folder on a full disk: a tmpfs of 16 KiB (or, where mounting is not allowed, a file-size
// limit) holding a log that fills it but for a few bytes.
class FullDisk {
public:
    explicit FullDisk(const fs::path& dir) : m_dir(dir) {
        fs::create_directories(dir);
        m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=16k") == 0;
        std::ofstream(Log()) << std::string(kFilled - 1, 'x') << "\n";
    }
    ~FullDisk() {
        if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
    }
    fs::path Log() const { return m_dir / "service.log"; }
    // What runs the program: prlimit caps the size of what it writes where no tmpfs was had.
    std::vector<std::string> Prefix() const {
        if (m_mounted) return {};
        return {"prlimit", "--fsize=" + std::to_string(kFilled + kRoom)};
    }
    static constexpr size_t kFilled = 16384 - 40;
    static constexpr size_t kRoom = 40;

private:
    fs::path m_dir;
    bool m_mounted = false;
};

// Each lost line is said on stderr (and as a "log_failed" event), every receiver is serviced
// all the same, and the run ends 4 once they are done.
TEST_F(BatchCliTest, ALogLineThatCannotBeWrittenIsSaidAndTheRunEndsFour) {
    for (int com : {3, 4}) ASSERT_NO_FATAL_FAILURE(StartSim(com));
    const FullDisk full(Work() / "full");
    for (const bool json : {false, true}) {
        std::vector<std::string> args = {"--port", "COM3,COM4",         "--baud", "9600",
                                         "--log",  full.Log().string(), "status"};
        if (json) args.push_back("--json");
        CliOptions limited = AsGiven();
        limited.prefix = full.Prefix();
        const ChildRun run = Cli(args, limited);

        ASSERT_FALSE(run.hung) << run;
        EXPECT_EQ(run.exitCode, 4) << run;
        const std::string lost =
            "wren-cli: the service log " + full.Log().string() + " could not be written (";
        for (const std::string port : {"COM3", "COM4"}) {
            EXPECT_NE(run.err.find(port + "'s line is missing from it. Make room on its disk"),
                      std::string::npos)
                << run;
        }
        if (json) {
            std::map<std::string, int> failed;
            const auto events = JsonLines(run.out);
            for (const Json& e : events) {
                if (e.at("event") == "log_failed") {
                    ++failed[e.at("port")];
                    EXPECT_EQ(e.at("text").get<std::string>().rfind(lost, 0), 0u) << e;
                }
            }
            EXPECT_EQ(failed, (std::map<std::string, int>{{"COM3", 1}, {"COM4", 1}})) << run;
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), (Json{{"event", "result"}, {"exit", 4}}));
        } else {
            EXPECT_NE(run.err.find(lost), std::string::npos) << run;
            EXPECT_EQ(Row(run, "COM3").at(2), "done") << run;
            EXPECT_EQ(Row(run, "COM4").at(2), "done") << run;
        }
    }
    for (int com : {3, 4}) EXPECT_EQ(Sim(com).Snapshot().statusReplies, 2) << "COM" << com;
    // What fitted of the first line is there, and nothing more.
    const std::string text = ReadText(full.Log());
    ASSERT_EQ(text.size(), FullDisk::kFilled + FullDisk::kRoom);
    EXPECT_EQ(text.compare(FullDisk::kFilled, 9, "{\"time\":\""), 0)
        << text.substr(FullDisk::kFilled);
}

// The same device under two numbers (an entry linked to another's device) would be busy with
// this very run: refused before either is opened.
TEST_F(BatchCliTest, OneDeviceUnderTwoNumbersIsRefused) {
    ASSERT_NO_FATAL_FAILURE(StartSim(20));
    fs::create_symlink(Sim(20).SlavePath(), m_config.Dir() / "ports" / "COM21");

    const ChildRun run = Cli({"--port", "COM20,COM21", "--baud", "9600", "status"});

    EXPECT_EQ(run.exitCode, 2) << run;
    EXPECT_NE(run.err.find("--port: COM20 and COM21 are the same device (" + Sim(20).SlavePath() +
                           "); give it once"),
              std::string::npos)
        << run;
    EXPECT_TRUE(Sim(20).Snapshot().frames.empty());
}

// The one port of a run that fails is named as such, not as "1 of 1 ports".
TEST_F(BatchCliTest, TheOnlyPortThatFailedIsNamedInTheSingular) {
    sim::Faults nack;
    nack.points = {{.kind = sim::FaultKind::Nack, .stage = sim::FaultStage::Download}};
    ASSERT_NO_FATAL_FAILURE(StartSim(4, nack));
    WriteBytes(Work() / "prom.bin", SomeImage(kPromBytes, kSeed));

    const ChildRun run =
        Cli({"--port", "COM4", "--baud", "9600", "--yes", "--log", "service.log", "firmware"});

    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_NE(run.err.find("wren-cli: COM4 failed."), std::string::npos) << run;
    EXPECT_EQ(run.err.find("1 of 1"), std::string::npos) << run;
}

// The station with --port services only those ports, and takes --baud as its rate (no probe).
TEST_F(BatchCliTest, StationTakesPortAndBaud) {
    WriteBytes(Work() / "prom.bin", SomeImage(kPromBytes, kSeed));
    int step = 0;
    const ChildRun run =
        Cli({"--port", "COM5", "--baud", "9600", "--yes", "station", "firmware"},
            [&](pid_t pid, const ChildRun& soFar) {
                if (step == 0 && soFar.err.find("Ctrl-C ends.") != std::string::npos) {
                    StartSim(4);
                    StartSim(5);
                    ++step;
                } else if (step == 1 && soFar.out.find("1 done, 0 failed") != std::string::npos) {
                    ::kill(pid, SIGINT);
                    ++step;
                }
            });

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(step, 2) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;  // the station ends as the signal that ended it
    EXPECT_EQ(Sim(5).Snapshot().firmwareCompleted, 1) << run;
    EXPECT_TRUE(Sim(4).Snapshot().frames.empty()) << run;
    EXPECT_EQ(run.out.find("COM4"), std::string::npos) << run;
    EXPECT_EQ(run.out.find("GPS in COM"), std::string::npos) << run;  // no probe: --baud's rate
}

}  // namespace
}  // namespace wren::test
