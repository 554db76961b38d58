// wren-cli end to end: the real binary as a child process against a simulated receiver on a pty,
// each test in a configuration folder and a working directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "resources/loader_images.h"
#include "serial/com_ports.h"
#include "serial/serial_port.h"
#include "serial/unique_fd.h"
#include "sim/simulator.h"
#include "support/as_root.h"
#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"
#include "support/terminal_run.h"
#include "support/wire.h"

namespace wren::cli::test {
namespace {

namespace fs = std::filesystem;
using wren::test::ChildRun;
using wren::test::CliOptions;
using wren::test::LaunchSim;
using wren::test::SomeImage;
using wren::test::Spawn;
using wren::test::WithoutAliveCheck;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kCom = 7;
// A run that takes longer than this is hung; it is killed and the test fails. The slowest run
// by design waits out the 20 s loader reply limit.
constexpr auto kHardLimit = 90s;
// Four full blocks and a short one of 7,232 bytes, which 40,000 is no multiple of.
constexpr size_t kPromBytes = 40000;

constexpr const char* kSrecStart = "Start Download Firmware SREC...";
constexpr const char* kSrecDone = "Download SREC Successful...";
constexpr const char* kPreStart = "Start Download pre-Loader...";
constexpr const char* kPreDone = "Downloading pre-Loader Successful...";
constexpr const char* kPreFail = "Downloading pre-Loader Fail...";
constexpr const char* kFwStart = "Start Download Firmware...";
constexpr const char* kFwDone = "Download Firmware Successful...";
constexpr const char* kFwFail = "Downloading Firmware Fail...";
constexpr const char* kPromMissing = "prom.bin not found";

// "$GP...*hh" with the right checksum: a sentence that crossed the line intact, at the right rate.
bool IntactSentence(const std::string& line) {
    const auto star = line.find('*');
    if (line.rfind("$GP", 0) != 0 || star == std::string::npos || star + 3 != line.size()) {
        return false;
    }
    unsigned sum = 0;
    for (size_t i = 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return line.compare(star + 1, 2, hex) == 0;
}

int IntactSentences(const ChildRun& run) {
    int n = 0;
    for (const auto& line : run.OutLines()) n += IntactSentence(line) ? 1 : 0;
    return n;
}

class CliTest : public wren::test::CliFixture {
protected:
    void TearDown() override {
        if (m_sim) m_sim->Stop();
    }

    static sim::Options SimAt(int baud) {
        sim::Options o;
        o.com = kCom;
        o.baud = baud;
        o.pace = false;
        return o;
    }
    void StartSim(int baud, sim::Faults faults = {}) {
        sim::Options o = SimAt(baud);
        o.faults = std::move(faults);
        StartSim(o);
    }
    void StartSim(sim::Options o) {
        o.configDir = m_config.Dir();
        m_sim = LaunchSim(o.com, o.baud, o);
    }
    // "COM7 (/dev/pts/N)", as wren-cli names the sim's port.
    std::string SimPortName() const { return "COM7 (" + m_sim->SlavePath() + ")"; }

    void WriteProm(const Bytes& image) { wren::test::WriteBytes(Work() / "prom.bin", image); }

    sim::Observed Seen() const { return m_sim->Snapshot(); }

    std::unique_ptr<sim::Simulator> m_sim;
};

// Nothing reached the receiver: no command frame, no loader text (which would have left it in
// the loader).
void ExpectNothingSent(const sim::Observed& o) {
    EXPECT_TRUE(o.frames.empty());
    EXPECT_EQ(o.mode, sim::Mode::Normal);
    EXPECT_TRUE(o.srecLines.empty());
    EXPECT_TRUE(o.binsizeLines.empty());
}

// ---------------------------------------------------------------------------------------------
// The firmware update

TEST_F(CliTest, FirmwareAt9600ReportsEveryStageAndDeliversTheImage) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    const Bytes prom = SomeImage(kPromBytes);
    WriteProm(prom);

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "--yes", "firmware"});

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.OutLines(), (std::vector<std::string>{kSrecStart, kSrecDone, kPreStart, kPreDone,
                                                        kFwStart, kFwDone}))
        << run;
    // stderr is a pipe: no progress bar, neither its terminal escapes nor its percentages.
    EXPECT_EQ(run.err.find('\033'), std::string::npos) << run;
    EXPECT_EQ(run.err.find("100%"), std::string::npos) << run;

    const sim::Observed seen = Seen();
    EXPECT_EQ(seen.badSrecLines, 0);
    EXPECT_EQ(seen.preLoadersCompleted, 1);
    EXPECT_EQ(seen.preLoader,
              Bytes(PreLoaderImage().data, PreLoaderImage().data + PreLoaderImage().size));
    EXPECT_EQ(seen.firmwareCompleted, 1);
    EXPECT_TRUE(seen.firmware == prom) << "the receiver got " << seen.firmware.size() << " of "
                                       << prom.size() << " bytes, or other bytes";
}

// After an update the receiver confirmed, wren-cli listens for its sentences at the user's rate:
// the sim restarts at its rate and streams at once; without NMEA it stays silent for the whole
// 15 s, which --verify makes a failure and --no-verify does not wait for.
TEST_F(CliTest, FirmwareListensForTheReceiverAfterTheUpdate) {
    const struct {
        const char* name;
        bool nmea;
        std::vector<std::string> flags;
        int exitCode;
        const char* says;  // the line on stdout after the status lines; empty: none
    } cases[] = {
        {"comes back", true, {}, 0, "the receiver is back: NMEA at 9600 baud "},
        {"silent under --verify",
         false,
         {"--verify"},
         1,
         "the receiver did not speak within 15 s at 9600 baud: switch it off and on, or run auto "
         "to find it"},
        {"not listened for", false, {"--no-verify"}, 0, ""},
    };
    WriteProm(SomeImage(kPromBytes));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o = SimAt(9600);
        o.nmea = c.nmea;
        ASSERT_NO_FATAL_FAILURE(StartSim(o));
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), {"--port", "COM7", "--baud", "9600", "--yes", "firmware"});
        CliOptions listened;
        listened.skipAliveCheck = false;

        const ChildRun run = Cli(args, listened);

        EXPECT_EQ(run.exitCode, c.exitCode) << run;
        const std::vector<std::string> lines = run.OutLines();
        ASSERT_FALSE(lines.empty()) << run;
        if (*c.says == '\0') {
            EXPECT_EQ(lines.back(), kFwDone) << run;
        } else {
            ASSERT_GE(lines.size(), 2u) << run;
            EXPECT_EQ(lines[lines.size() - 2], kFwDone) << run;
            EXPECT_EQ(lines.back().rfind(SimPortName() + ": " + c.says, 0), 0u) << run;
        }
        m_sim->Stop();
        m_sim.reset();
    }
}

struct FaultCase {
    const char* name;
    std::vector<sim::LoaderFault> loader;
    bool prom;
    const char* lastStatus;               // the last line on stdout
    const char* says;                     // on stderr: what failed, and what became of the receiver
    std::vector<const char*> neverShown;  // status lines that must not appear
    std::function<void(const sim::Observed&)> nothingMore;  // what the receiver must not have had
    bool silentReceiver = false;  // it answers nothing at all, and sends no NMEA either
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

sim::LoaderFault Fault(sim::LoaderStage stage, int block, int error, sim::Transfer transfer,
                       int times) {
    sim::LoaderFault f;
    f.stage = stage;
    f.block = block;
    f.error = error;
    f.transfer = transfer;
    f.times = times;
    return f;
}

class FirmwareFaultTest : public CliTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FirmwareFaultTest, FailsWithTheStageStatusAndGoesNoFurther) {
    const FaultCase& c = GetParam();
    sim::Options sim = SimAt(9600);
    sim.faults.loader = c.loader;
    if (c.silentReceiver) {
        sim.nmea = false;
        sim.faults.points = {sim::SilentFrames(0x05)};  // the rate change
    }
    ASSERT_NO_FATAL_FAILURE(StartSim(sim));
    if (c.prom) WriteProm(SomeImage(kPromBytes));

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "--yes", "firmware"});

    ASSERT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, 1) << run;
    const auto lines = run.OutLines();
    ASSERT_FALSE(lines.empty()) << run;
    EXPECT_EQ(lines.back(), c.lastStatus) << run;
    for (const char* text : c.neverShown) EXPECT_FALSE(run.OutHas(text)) << text << "\n" << run;
    // The error on stderr says what failed and whether the receiver may be without firmware, and,
    // when nothing came back at all, the likely causes.
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run;
    const std::string noReply = "wren-cli: no reply at all from " + SimPortName() + " at 9600 baud";
    EXPECT_EQ(run.err.find(noReply) != std::string::npos, c.silentReceiver) << run;
    // Only a receiver whose image transfer began is said to need the update before it is off.
    const bool imageBegun = std::string(c.lastStatus) == kFwFail && !c.silentReceiver;
    EXPECT_EQ(run.err.find("powering") != std::string::npos, imageBegun) << run;
    c.nothingMore(Seen());
}

INSTANTIATE_TEST_SUITE_P(
    Cli, FirmwareFaultTest,
    ::testing::Values(
        // One "Error2" in place of the "OK" after block 2: the transfer stops there. The fault
        // strikes once, so a third block sent anyway would have been taken as block 2.
        FaultCase{"Error2AfterFirmwareBlock2",
                  {Fault(sim::LoaderStage::Block, 2, 2, sim::Transfer::Firmware, 1)},
                  true,
                  kFwFail,
                  "wren-cli: the firmware update did not complete and the receiver may be without "
                  "firmware: the receiver on COM7 (",
                  {kFwDone},
                  [](const sim::Observed& o) {
                      EXPECT_EQ(o.firmware.size(), 8192u);
                      EXPECT_EQ(o.firmwareCompleted, 0);
                  }},
        // "Error4" in place of the pre-loader's "END" every time: three attempts, then give up.
        FaultCase{"PreLoaderNeverEnds",
                  {Fault(sim::LoaderStage::End, 0, 4, sim::Transfer::PreLoader, 0)},
                  true,
                  kPreFail,
                  ") at 115200 baud refused the end of the pre-loader (\"END\"), the last of 3 "
                  "attempts. The receiver waits in its loader",
                  {kPreDone, kFwStart},
                  [](const sim::Observed& o) {
                      EXPECT_EQ(o.binsizeLines.size(), 3u);
                      EXPECT_EQ(o.preLoadersCompleted, 0);
                      EXPECT_TRUE(o.firmware.empty());
                  }},
        // A receiver that answers nothing, not the rate change, not "$LOADER DOWNLOAD": fails once
        // the 20 s reply limit has passed.
        FaultCase{"ReceiverSilent",
                  {Fault(sim::LoaderStage::Download, 0, 0, sim::Transfer::Both, 0)},
                  true,
                  kFwFail,
                  ") did not acknowledge the change from 9600 to 115200 baud, and at 115200 baud "
                  "did not answer the loader request within 20 s. The receiver is untouched and "
                  "runs its own firmware. The likely cause is a wrong port or rate",
                  {kSrecStart, kPreStart},
                  [](const sim::Observed& o) {
                      EXPECT_TRUE(o.srecLines.empty());
                      EXPECT_TRUE(o.binsizeLines.empty());
                  },
                  true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// prom.bin is no usable image: the status line says "prom.bin not found", wren-cli says why in
// one line, and the receiver gets nothing, not even the rate change.
TEST_F(CliTest, FirmwareSaysWhatIsWrongWithPromBinAndSendsNothing) {
    struct Case {
        const char* legend;
        std::function<void(const fs::path&)> make;
        const char* says;
        bool rootReadsIt;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, "there is no prom.bin in ", false},
        {"empty", [](const fs::path& p) { std::ofstream{p}; }, "prom.bin is empty", false},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); },
         "prom.bin is not a regular file", false},
        {"2^31 bytes",
         [](const fs::path& p) {
             std::ofstream{p};
             fs::resize_file(p, 0x80000000ULL);  // sparse
         },
         "prom.bin is too large (2147483648 bytes", false},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink("prom.bin", p); },
         "prom.bin cannot be read (Too many levels of symbolic links)", false},
        {"mode 000",
         [](const fs::path& p) {
             std::ofstream{p} << "image";
             fs::permissions(p, fs::perms::none);
         },
         "prom.bin cannot be read (Permission denied)", true},
    };
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.legend);
        if (c.rootReadsIt && wren::test::SkippedAsRoot(c.legend)) continue;
        fs::remove_all(Work() / "prom.bin");
        c.make(Work() / "prom.bin");

        const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "--yes", "firmware"});

        EXPECT_EQ(run.exitCode, 1) << run;
        EXPECT_EQ(run.OutLines(), std::vector<std::string>{kPromMissing}) << run;
        EXPECT_NE(run.err.find(std::string("wren-cli: ") + c.says), std::string::npos) << run;
        EXPECT_NE(run.err.find("Nothing was sent to the receiver."), std::string::npos) << run;
        ExpectNothingSent(Seen());
    }
}

TEST_F(CliTest, FirmwareWithoutYesAndNoTerminalSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    WriteProm(SomeImage(kPromBytes));

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "firmware"});

    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_NE(run.err.find("logger data and marked return points will be erased"),
              std::string::npos)
        << run;
    EXPECT_NE(run.err.find("--yes"), std::string::npos) << run;
    EXPECT_EQ(run.out, "") << run;
    ExpectNothingSent(Seen());
}

// ---------------------------------------------------------------------------------------------
// The receiver's decoded state: fix and monitor's events

// A pty linked as COMn playing a receiver: epoch(i), the i-th second's sentences, every 200 ms
// (five epochs a second), until the test ends.
class SentenceWriter {
public:
    SentenceWriter(int com, std::function<std::string(int)> epoch)
        : m_peer(com), m_epoch(std::move(epoch)) {
        m_thread = std::thread([this] {
            for (int i = 0; !m_stop.load(); ++i) {
                m_peer.Send(m_epoch(i));
                std::this_thread::sleep_for(200ms);
            }
        });
    }
    ~SentenceWriter() {
        m_stop = true;
        m_thread.join();
    }

private:
    wren::test::PtyPeer m_peer;
    std::function<std::string(int)> m_epoch;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string Line(const std::string& body) {
    return wren::test::SentenceOf(body) + "\r\n";
}
std::string TimeOf(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "1200%02d.00", i % 60);
    return text;
}
// No fix, and no satellite named: a receiver indoors just switched on.
std::string NoSatellites(int i) {
    return Line("GPGGA," + TimeOf(i) + ",,,,,0,00,,,M,,M,,");
}
// Satellites in view, none used: no fix yet.
std::string SatellitesNoFix(int i) {
    return NoSatellites(i) + Line("GPGSV,1,1,02,05,45,120,38,12,30,200,");
}
// A 3D fix without altitude, speed or course; one satellite untracked.
std::string FixWithoutAltitude(int i) {
    return Line("GPGGA," + TimeOf(i) + ",4807.038,N,01131.000,E,1,05,0.9,,M,,M,,") +
           Line("GPGSA,A,3,05,,,,,,,,,,,,1.8,0.9,1.5") +
           Line("GPGSV,1,1,02,05,45,120,41,12,30,200,");
}

TEST_F(CliTest, FixWaitsForTheFirstFixOrSaysWhatItSaw) {
    const struct {
        const char* name;
        bool sim;                                // wren-sim with its fixed sky: a fix at once
        bool nmea;                               // the sim streams its sentences
        std::function<std::string(int)> writer;  // else a pty sending these (none: no device)
        int exitCode;
        const char* says;  // on stdout with a fix, else on stderr
    } cases[] = {
        {"a fix", true, true, {}, 0, "first fix "},
        {"nothing received", true, false, {}, 1, "no fix within 2 s: nothing received from COM7"},
        {"no satellites", false, false, NoSatellites, 1, "name no satellite in view"},
        {"satellites but no fix", false, false, SatellitesNoFix, 1,
         "2 satellites in view but no fix"},
        {"no port", false, false, {}, 3, "COM7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SentenceWriter> writer;
        if (c.sim) {
            sim::Options o = SimAt(9600);
            o.nmea = c.nmea;
            o.sky.fixed = true;
            ASSERT_NO_FATAL_FAILURE(StartSim(o));
        } else if (c.writer) {
            writer = std::make_unique<SentenceWriter>(kCom, c.writer);
        }

        const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "fix", "--timeout", "2"});

        EXPECT_EQ(run.exitCode, c.exitCode) << run;
        EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.says), std::string::npos) << run;
        if (c.exitCode == 0) {
            ASSERT_EQ(run.OutLines().size(), 2u) << run;
            EXPECT_EQ(run.OutLines()[0].rfind(SimPortName() + ": 3D fix at ", 0), 0u) << run;
            EXPECT_NE(run.out.find(" s after the connect"), std::string::npos) << run;
        }
        if (m_sim) m_sim->Stop();
        m_sim.reset();
        writer.reset();
        fs::remove(ComEntryPath(kCom));
    }
}

TEST_F(CliTest, MonitorJsonGivesFixAndSkyEventsWithNullForWhatWasNotSent) {
    SentenceWriter writer(kCom, FixWithoutAltitude);

    const ChildRun run =
        Cli({"--json", "--port", "COM7", "--baud", "9600", "monitor", "--seconds", "2"});

    ASSERT_EQ(run.exitCode, 0) << run;
    std::vector<nlohmann::json> fixes, skies;
    for (const std::string& line : run.OutLines()) {
        const auto j = nlohmann::json::parse(line);
        if (j["event"] == "fix") fixes.push_back(j);
        if (j["event"] == "sky") skies.push_back(j);
    }
    // Every epoch the same but for its time: one fix event.
    ASSERT_EQ(fixes.size(), 1u) << run;
    const nlohmann::json& f = fixes[0];
    EXPECT_EQ(f["mode"], 3);
    EXPECT_EQ(f["quality"], 1);
    EXPECT_NEAR(f["lat"].get<double>(), 48.1173, 1e-6);
    EXPECT_NEAR(f["lon"].get<double>(), 11.516667, 1e-6);
    EXPECT_TRUE(f["alt"].is_null());
    EXPECT_TRUE(f["speed"].is_null());
    EXPECT_TRUE(f["course"].is_null());
    EXPECT_NEAR(f["hdop"].get<double>(), 0.9, 1e-9);
    EXPECT_NEAR(f["pdop"].get<double>(), 1.8, 1e-9);
    EXPECT_NEAR(f["vdop"].get<double>(), 1.5, 1e-9);
    EXPECT_EQ(f["used"], 5);
    EXPECT_EQ(f["time"].get<std::string>().substr(0, 6), "12:00:");  // no date was sent
    EXPECT_EQ(f["ttff"]["since"], "connect");
    ASSERT_GE(skies.size(), 5u) << run;  // one a cycle, five cycles a second
    const nlohmann::json& sky = skies.back();
    EXPECT_EQ(sky["in_view"], 2);
    EXPECT_EQ(sky["used"], 1);
    EXPECT_EQ(
        sky["satellites"][0],
        (nlohmann::json{
            {"prn", 5}, {"gnss", "GPS"}, {"el", 45}, {"az", 120}, {"snr", 41}, {"used", true}}));
    EXPECT_TRUE(sky["satellites"][1]["snr"].is_null());
    EXPECT_FALSE(sky["satellites"][1]["used"]);
}

// On a terminal fix redraws a live line while it waits, and monitor --decoded draws the decoded
// table in place of the records.
TEST_F(CliTest, OnATerminalFixShowsALiveLineAndMonitorTheDecodedTable) {
    SentenceWriter writer(kCom, SatellitesNoFix);
    {
        const auto terminal =
            OnTerminal({"--port", "COM7", "--baud", "9600", "fix", "--timeout", "2"}, 24, 100);
        wren::test::TerminalRun& run = *terminal;
        EXPECT_EQ(run.Wait(10s), 1) << run.Seen();
        EXPECT_NE(run.Seen().find("\r\033[Kwaiting for a fix: 2 satellites in view, 0 used, best "
                                  "SNR 38 dB-Hz, "),
                  std::string::npos)
            << run.Seen();
    }
    {
        const auto terminal = OnTerminal(
            {"--port", "COM7", "--baud", "9600", "monitor", "--decoded", "--seconds", "2"}, 24,
            100);
        wren::test::TerminalRun& run = *terminal;
        EXPECT_EQ(run.Wait(10s), 0) << run.Seen();
        EXPECT_NE(run.Seen().find("SYSTEM    NO  ELEV  AZIM  SNR  USED"), std::string::npos)
            << run.Seen();
        EXPECT_NE(run.Seen().find("GPS        5    45   120   38"), std::string::npos)
            << run.Seen();
        EXPECT_NE(run.Seen().find("no fix"), std::string::npos) << run.Seen();
        EXPECT_EQ(run.Seen().find("$GPGGA"), std::string::npos) << run.Seen();  // no records
    }
}

// ---------------------------------------------------------------------------------------------
// Ports that cannot be opened, and usage errors

TEST_F(CliTest, ComNumberWithoutDeviceSaysWhatToDo) {
    // COM98 has no device name of its own; only a ports-folder entry could give it one.
    const ChildRun run = Cli({"--port", "COM98", "monitor", "--seconds", "1"});

    EXPECT_EQ(run.exitCode, 3) << run;
    EXPECT_NE(run.err.find("COM98"), std::string::npos) << run;
    EXPECT_NE(run.err.find("ln -s"), std::string::npos) << run;
}

TEST_F(CliTest, PortHeldByAnotherProgramIsBusyAndNamesTheHolder) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    CSerialPort holder;
    ASSERT_TRUE(holder.Open(kCom, 9600));

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "monitor", "--seconds", "1"});

    EXPECT_EQ(run.exitCode, 3) << run;
    EXPECT_NE(run.err.find("COM7"), std::string::npos) << run;
    EXPECT_NE(run.err.find("busy"), std::string::npos) << run;
    EXPECT_NE(run.err.find("pid " + std::to_string(::getpid())), std::string::npos) << run;
}

TEST_F(CliTest, PortThatIsADirectoryIsNotASerialPort) {
    fs::create_directory(m_config.Dir() / "folder");
    fs::create_symlink(m_config.Dir() / "folder", ComEntryPath(9));

    const ChildRun run = Cli({"--port", "COM9", "monitor", "--seconds", "1"});

    EXPECT_EQ(run.exitCode, 3) << run;
    EXPECT_NE(run.err.find("COM9 ("), std::string::npos) << run;
    EXPECT_NE(run.err.find("not a serial port"), std::string::npos) << run;
    EXPECT_EQ(run.err.find("Is a directory"), std::string::npos) << run;
}

TEST_F(CliTest, PortsListsOnlySerialLines) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    fs::create_directory(m_config.Dir() / "folder");
    std::ofstream(m_config.Dir() / "file") << "not a device";
    fs::create_symlink("/dev/null", ComEntryPath(8));
    fs::create_symlink(m_config.Dir() / "folder", ComEntryPath(9));
    fs::create_symlink(m_config.Dir() / "file", ComEntryPath(10));
    fs::create_symlink(m_config.Dir() / "nothing", ComEntryPath(11));

    const ChildRun run = Cli({"ports"});

    EXPECT_EQ(run.exitCode, 0) << run;
    bool sim = false;
    for (const auto& line : run.OutLines()) {
        if (line.rfind("COM7 ", 0) == 0) sim = line.find(m_sim->SlavePath()) != std::string::npos;
        for (const char* other : {"COM8 ", "COM9 ", "COM10 ", "COM11 "}) {
            EXPECT_NE(line.rfind(other, 0), 0u) << run;
        }
    }
    EXPECT_TRUE(sim) << run;
}

TEST_F(CliTest, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"},
        {"--port", "0", "monitor", "--seconds", "1"},
        {"--port", "COM101", "monitor", "--seconds", "1"},
        {"--port", "", "monitor", "--seconds", "1"},
        {"--baud", "1234", "monitor", "--seconds", "1"},
        {"--baud", "", "monitor", "--seconds", "1"},
        {"--baud", "fast", "monitor", "--seconds", "1"},
        {"monitor", "--seconds", "-1"},
        {"monitor", "--seconds", "0"},
        {"monitor", "--seconds", ""},
        {"monitor", "--seconds", "1e10"},
        {"monitor", "--seconds", "1e300"},
        {"monitor", "--seconds", "nan"},
        {"monitor", "--seconds", "inf"},
        {"monitor", "--seconds", "2s"},
        {"--port", "7", "auto"},
        {"--baud", "9600", "auto", "--linked-only"},
        {"--json", "monitor", "--decoded"},
        {"--verify", "--no-verify", "firmware"},
        {"fix", "--timeout", "0"},
        {"fix", "--timeout", "soon"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        const ChildRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << run;
        EXPECT_FALSE(run.err.empty()) << run;
    }
}

// ---------------------------------------------------------------------------------------------
// monitor, and the entries a successful connect saves

TEST_F(CliTest, MonitorPrintsTheSentencesWithoutLineEnds) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));

    const ChildRun run = Cli({"--port", "7", "--baud", "9600", "monitor", "--seconds", "2"});

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.err.rfind(
                  "wren-cli: listening on " + SimPortName() + " at 9600 baud; Ctrl-C ends.\n", 0),
              0u)
        << run;
    const auto lines = run.OutLines();
    ASSERT_GE(lines.size(), 4u) << run;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << run;
    // The first line may be the tail of a sentence the connect cut into; every other must be whole.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(IntactSentence(lines[i])) << lines[i];
}

TEST_F(CliTest, NextRunWithoutPortAndBaudUsesTheSavedEntries) {
    // Neither the default port (COM1) nor the default rate (4800) would hear this receiver.
    ASSERT_NO_FATAL_FAILURE(StartSim(38400));
    const ChildRun first = Cli({"--port", "COM7", "--baud", "38400", "monitor", "--seconds", "1"});
    ASSERT_EQ(first.exitCode, 0) << first;

    const ChildRun again = Cli({"monitor", "--seconds", "1.5"});

    ASSERT_EQ(again.exitCode, 0) << again;
    EXPECT_GE(IntactSentences(again), 2) << again;
}

// Shown once: the hint waits 5 s by design.
TEST_F(CliTest, MonitorSaysOnceThatNothingArrivedAndWhy) {
    sim::Options o = SimAt(9600);
    o.nmea = false;
    ASSERT_NO_FATAL_FAILURE(StartSim(o));

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "monitor", "--seconds", "6"});

    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(run.out, "") << run;
    const std::string hint = "wren-cli: nothing received in 5 s from " + SimPortName() +
                             " at 9600 baud. Check that the receiver is switched on";
    const auto at = run.err.find(hint);
    EXPECT_NE(at, std::string::npos) << run;
    EXPECT_EQ(run.err.find(hint, at + 1), std::string::npos) << run;
}

TEST_F(CliTest, MonitorEndsWhenTheDeviceGoesAway) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    const std::string name = SimPortName();
    bool pulled = false;
    const auto pull = [&](pid_t, const ChildRun& soFar) {
        if (!pulled && soFar.OutLines().size() >= 2) {
            pulled = true;
            m_sim->Stop();  // closes the pty: the device is gone
        }
    };
    const auto start = Clock::now();

    const ChildRun run =
        Cli({"--port", "COM7", "--baud", "9600", "monitor", "--seconds", "60"}, pull);

    ASSERT_TRUE(pulled) << run;
    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_NE(run.err.find("wren-cli: " + name + " is gone"), std::string::npos) << run;
    EXPECT_LT(Clock::now() - start, 20s) << run;
}

// ---------------------------------------------------------------------------------------------
// Signals, and output that nobody reads any more

// While the receiver is being written, SIGHUP, SIGINT, SIGTERM and SIGQUIT are refused with a
// warning, and a consumer of stdout that goes away does not end the update either.
TEST_F(CliTest, UpdateOutlivesSignalsAndALostStdout) {
    sim::Options o = SimAt(9600);
    o.flashDelayMs = 300;  // the pre-loader and the image take nine blocks: close to 3 s
    ASSERT_NO_FATAL_FAILURE(StartSim(o));
    const Bytes prom = SomeImage(kPromBytes);
    WriteProm(prom);
    CliOptions hooks;
    bool sent = false;
    hooks.watch = [&](pid_t pid, const ChildRun& soFar) {
        if (sent || soFar.out.find(kPreStart) == std::string::npos) return;
        sent = true;
        for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) ::kill(pid, sig);
    };
    hooks.closeStdoutWhen = [&](const ChildRun&) { return sent; };

    const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "--yes", "firmware"}, hooks);

    ASSERT_TRUE(sent) << run;
    EXPECT_EQ(run.exitCode, 0) << run;
    const std::string warning = "cannot be stopped safely";
    size_t warnings = 0;
    for (size_t at = 0; (at = run.err.find(warning, at)) != std::string::npos; ++at) ++warnings;
    EXPECT_EQ(warnings, 4u) << run;
    EXPECT_EQ(Seen().firmwareCompleted, 1);
    EXPECT_TRUE(Seen().firmware == prom);
}

// At the y/N prompt nothing has been sent yet: each signal ends wren-cli at once, as that signal,
// with the receiver untouched.
TEST_F(CliTest, SignalAtThePromptEndsAtOnceAndSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    WriteProm(SomeImage(kPromBytes));
    int master = -1, slave = -1;
    char terminalName[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, terminalName, nullptr, nullptr), 0);
    UniqueFd terminal(master), terminalLine(slave);  // a terminal nobody types on
    const std::pair<int, const char*> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    for (const auto& [sig, name] : signals) {
        SCOPED_TRACE(name);
        CliOptions hooks;
        hooks.stdinPath = terminalName;
        hooks.limit = 20s;
        bool sent = false;
        hooks.watch = [&, sig = sig](pid_t pid, const ChildRun& soFar) {
            if (!sent && soFar.err.find("Continue? [y/N]") != std::string::npos) {
                sent = true;
                ::kill(pid, sig);
            }
        };
        const auto start = Clock::now();

        const ChildRun run = Cli({"--port", "COM7", "--baud", "9600", "firmware"}, hooks);

        ASSERT_TRUE(sent) << run;
        EXPECT_FALSE(run.hung) << run;
        EXPECT_EQ(run.exitCode, -sig) << run;
        EXPECT_NE(run.err.find(std::string("wren-cli: stopped by ") + name +
                               "; nothing was sent to the receiver."),
                  std::string::npos)
            << run;
        EXPECT_LT(Clock::now() - start, 5s) << run;
        ExpectNothingSent(Seen());
    }
}

}  // namespace
}  // namespace wren::cli::test
