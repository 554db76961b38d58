// wren-cli agps, rom-agps and status end to end: the built binary against wren-sim on a pty and a
// real FTP server on loopback, each test in a configuration folder and working directory of its
// own.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/ftp_server.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int kCom = 7;
constexpr const char* kPassword = "s3cret-pw";
constexpr auto kHardLimit = 90s;

const std::vector<std::string> kDownloaded = {"Downloading Eph.dat Start...",
                                              "Connect to FTP Server Successful...",
                                              "Eph.dat Download Successful..."};
const std::vector<std::string> kUploaded = {"Set Ephemeris to Target...",
                                            "Set Ephemeris Successful..."};

// An ephemeris file whose first 4-hour set starts the given time before now.
Bytes EphemerisAged(std::chrono::hours age, uint32_t seed) {
    const sim::GpsPoint p = sim::GpsTimeAt(std::chrono::system_clock::now() - age);
    sim::EphemerisFileSpec spec;
    spec.week = p.week;
    spec.referenceTime = p.seconds - p.seconds % 16;
    spec.sets = 6;
    spec.satellites = {2, 5, 9, 17};
    spec.seed = seed;
    return sim::MakeEphemerisFile(spec);
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> Lines(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Status lines only: the "PC time" diagnostics carry the clock.
std::vector<std::string> StatusLines(const ChildRun& run) {
    std::vector<std::string> lines;
    for (const auto& l : run.OutLines()) {
        if (l.rfind("PC time ", 0) != 0) lines.push_back(l);
    }
    return lines;
}

class AidingCliTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Work()); }
    void TearDown() override {
        if (m_sim) m_sim->Stop();
    }

    fs::path Work() const { return m_config.Dir() / "work"; }

    void StartSim(int baud, sim::Options o = {}) {
        o.com = kCom;
        o.baud = baud;
        o.pace = false;
        o.configDir = m_config.Dir();
        m_sim = std::make_unique<sim::Simulator>(o);
        std::string error;
        ASSERT_TRUE(m_sim->Start(&error)) << error;
    }

    // A server with its own account; FTP.ini in the working directory points at it.
    void StartServer(const std::string& iniPassword = kPassword) {
        FtpServer::Options o;
        o.password = kPassword;
        m_server = std::make_unique<FtpServer>(m_config.Dir() / "ftp", o);
        ASSERT_NE(m_server->Port(), 0) << m_server->Errors();
        std::ofstream(Work() / "FTP.ini") << "[FTP]\nHOST = 127.0.0.1\nPORT = " << m_server->Port()
                                          << "\nUSER = velmora\nPASSWORD = " << iniPassword << "\n";
    }

    ChildRun Cli(const std::vector<std::string>& args,
                 const std::function<void(pid_t, const ChildRun&)>& watch = {}) {
        std::vector<std::string> argv = {WREN_CLI, "--port", "COM7", "--baud",
                                         std::to_string(m_baud)};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunToEnd(argv, Work(),
                        {"WREN_CONFIG_DIR=" + m_config.Dir().string(),
                         "WREN_SYSTEM_DIR=" + (m_config.Dir() / "system").string()},
                        m_config.Dir(), kHardLimit, watch);
    }
    int FramesWithId(uint8_t id) const { return m_sim->Snapshot().FramesWithId(id); }

    TempConfig m_config;
    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<FtpServer> m_server;
    int m_baud = 9600;
};

TEST_F(AidingCliTest, AgpsAt9600FetchesAndUploadsAt115200ThenReturns) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Bytes served = EphemerisAged(1h, 1);
    m_server->Serve("Eph.dat", served);

    const ChildRun run = Cli({"agps"});

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.OutLines(), Lines(kDownloaded, kUploaded)) << run;
    const sim::Observed seen = m_sim->Snapshot();
    EXPECT_TRUE(seen.ephemeris == served);
    EXPECT_EQ(seen.ephemerisCompleted, 1);
    // Commanded to 115200 (code 5) for the transfer and back to 9600 (code 1) after it.
    std::vector<int> rateCodes;
    for (const auto& f : seen.frames) {
        if (f.payload.at(0) == 0x05) rateCodes.push_back(f.payload.at(2));
    }
    EXPECT_EQ(rateCodes, (std::vector<int>{5, 1}));
    EXPECT_EQ(m_sim->Baud(), 9600);
    EXPECT_EQ(m_server->Retrieved(), (std::vector<std::string>{"ephemeris//Eph.dat"}));
    EXPECT_FALSE(fs::exists(Work() / "Eph.dat"));  // sent, so gone
}

TEST_F(AidingCliTest, SignalsDuringTheUpdateAreRefusedAndItEndsAsItWould) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Bytes served = EphemerisAged(1h, 1);
    m_server->Serve("Eph.dat", served);

    // Once the upload has begun the receiver is at 115200: a stop now would leave it there.
    std::vector<int> sent;
    const ChildRun run = Cli({"agps"}, [&](pid_t pid, const ChildRun& soFar) {
        if (sent.size() < 3 && soFar.OutHas(kUploaded[0])) {
            const int sig = std::vector<int>{SIGINT, SIGTERM, SIGHUP}[sent.size()];
            ::kill(pid, sig);
            sent.push_back(sig);
        }
    });

    ASSERT_EQ(sent.size(), 3u) << run;
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.OutLines(), Lines(kDownloaded, kUploaded)) << run;
    EXPECT_NE(run.err.find("cannot be stopped safely"), std::string::npos) << run;
    EXPECT_TRUE(m_sim->Snapshot().ephemeris == served);
    EXPECT_EQ(m_sim->Baud(), 9600);
}

TEST_F(AidingCliTest, AgpsWithoutTheFileOnTheServerSendsTheReceiverNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());

    const ChildRun run = Cli({"agps"});

    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.OutLines(), (std::vector<std::string>{kDownloaded[0], kDownloaded[1],
                                                        "FTP Server not available..."}))
        << run;
    EXPECT_NE(run.err.find("ephemeris//Eph.dat"), std::string::npos) << run;
    EXPECT_EQ(FramesWithId(0x35), 0);
    EXPECT_EQ(m_sim->Baud(), 9600);
}

TEST_F(AidingCliTest, FtpConnectionFailureNamesTheServerButNeverThePassword) {
    ASSERT_NO_FATAL_FAILURE(StartSim(115200));
    const std::string wrong = "not-the-s3cret";
    ASSERT_NO_FATAL_FAILURE(StartServer(wrong));
    m_baud = 115200;

    const ChildRun run = Cli({"agps"});

    EXPECT_EQ(run.exitCode, 1) << run;
    const auto lines = run.OutLines();
    ASSERT_EQ(lines.size(), 2u) << run;
    EXPECT_EQ(lines[0], kDownloaded[0]);
    EXPECT_EQ(lines[1].rfind("ERROR!  ", 0), 0u) << run;
    EXPECT_NE(run.err.find("127.0.0.1 port " + std::to_string(m_server->Port())), std::string::npos)
        << run;
    EXPECT_NE(run.err.find("PASSWORD"), std::string::npos) << run;
    for (const std::string& secret : {wrong, std::string(kPassword)}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << run;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << run;
    }
    EXPECT_EQ(FramesWithId(0x35), 0);
}

TEST_F(AidingCliTest, RomAgpsUsesAFreshFileWithoutDownloading) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Bytes local = EphemerisAged(1h, 2);
    Write(Work() / "Eph.dat", local);

    const ChildRun run = Cli({"rom-agps"});

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(StatusLines(run), kUploaded) << run;
    EXPECT_NE(run.out.find("PC time "), std::string::npos) << run;
    EXPECT_TRUE(m_server->Retrieved().empty());
    const sim::Observed seen = m_sim->Snapshot();
    EXPECT_EQ(seen.pcTimes.size(), 1u);
    EXPECT_EQ(seen.romSatellites.size(), 32u);
    EXPECT_EQ(seen.romRecords.at(5), Bytes(local.begin() + 86 + 2, local.begin() + 2 * 86));
    EXPECT_EQ(m_sim->Baud(), 9600);  // ROM aiding keeps the rate
}

TEST_F(AidingCliTest, RomAgpsWithAStaleFileDownloadsFirst) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Write(Work() / "Eph.dat", EphemerisAged(8 * 24h, 3));
    const Bytes served = EphemerisAged(1h, 4);
    m_server->Serve("Eph.dat", served);

    const ChildRun run = Cli({"rom-agps"});

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(StatusLines(run), Lines(kDownloaded, kUploaded)) << run;
    EXPECT_EQ(m_server->Retrieved().size(), 1u);
    const sim::Observed seen = m_sim->Snapshot();
    EXPECT_EQ(seen.romRecords.at(17), Bytes(served.begin() + 3 * 86 + 2, served.begin() + 4 * 86));
}

TEST_F(AidingCliTest, StatusShowsTheAidingDaysOrWhyNot) {
    sim::Options o;
    o.agpsHours = 49;
    ASSERT_NO_FATAL_FAILURE(StartSim(9600, o));

    const ChildRun shown = Cli({"status"});
    sim::Faults nack;
    nack.nackIds = {0x34};
    m_sim->SetFaults(nack);
    const ChildRun refused = Cli({"status"});

    EXPECT_EQ(shown.exitCode, 0) << shown;
    EXPECT_EQ(shown.OutLines(),
              (std::vector<std::string>{"Aiding Days: 2 days 1 hours , APGS : enable"}))
        << shown;
    EXPECT_EQ(refused.exitCode, 1) << refused;
    EXPECT_EQ(refused.OutLines(), (std::vector<std::string>{"Target NACK..."})) << refused;
    EXPECT_NE(refused.err.find("NACK"), std::string::npos) << refused;
}

}  // namespace
}  // namespace wren::test
