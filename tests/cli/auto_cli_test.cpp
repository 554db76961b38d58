// wren-cli auto end to end: the built binary against wren-sim and silent ptys linked in the
// test's ports folder, a real FTP server on loopback, and drivers that hang in open() (a
// preloaded stand-in, tests/support/block_open.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/com_ports.h"
#include "serial/unique_fd.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/ftp_server.h"
#include "support/preload.h"
#include "support/pty_peer.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> LinesWith(const ChildRun& run, const std::string& tag) {
    std::vector<std::string> lines;
    for (const auto& l : run.OutLines()) {
        if (l.find(tag) != std::string::npos) lines.push_back(l);
    }
    return lines;
}
// Status lines that name COMn.
std::vector<std::string> LinesOfPort(const ChildRun& run, int com) {
    return LinesWith(run, "COM = " + std::to_string(com) + " Baudrate");
}

class AutoCliTest : public CliFixture {
protected:
    void TearDown() override {
        for (auto& s : m_sims) s->Stop();
    }

    sim::Simulator& Receiver(int com, int baud) {
        sim::Options o;
        o.configDir = m_config.Dir();
        m_sims.push_back(LaunchSim(com, baud, o));
        return *m_sims.back();
    }
    void Silent(int com) {
        m_silent.push_back(std::make_unique<PtyPeer>(com));
        ASSERT_TRUE(m_silent.back()->Ok());
    }

    std::vector<std::unique_ptr<sim::Simulator>> m_sims;
    std::vector<std::unique_ptr<PtyPeer>> m_silent;
};

TEST_F(AutoCliTest, FindsTheReceiverUpdatesItAndTheNextCommandUsesItsPort) {
    FtpServer server(m_config.Dir() / "ftp", {});
    ASSERT_NE(server.Port(), 0) << server.Errors();
    sim::EphemerisFileSpec spec = sim::SpecStartingAt(std::chrono::system_clock::now());
    spec.sets = 2;
    const std::vector<uint8_t> served = sim::MakeEphemerisFile(spec);
    server.Serve("Eph.dat", served);
    server.WriteIni(Work() / "FTP.ini");
    ASSERT_NO_FATAL_FAILURE(Silent(1));
    sim::Simulator& receiver = Receiver(2, 57600);
    ASSERT_NO_FATAL_FAILURE(Silent(3));
    const std::string where = "COM2 (" + receiver.SlavePath() + ")";

    const ChildRun run = Cli({"auto", "--linked-only"}, AsGiven());

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(LinesOfPort(run, 2),
              (std::vector<std::string>{
                  "Scan GPS COM = 2 Baudrate = 38400", "Scan GPS COM = 2 Baudrate = 57600",
                  "GPS in COM = 2 Baudrate = 57600", "GPS in COM = 2 Baudrate = 57600"}))
        << run;
    const auto lines = run.OutLines();
    ASSERT_GE(lines.size(), 7u) << run;
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 7, lines.end()),
        (std::vector<std::string>{
            "Downloading Eph.dat Start...", "Connect to FTP Server Successful...",
            "Eph.dat Download Successful...", "Set Ephemeris to Target...",
            "Set Ephemeris Successful...", "Found the receiver on " + where + " at 57600 baud.",
            "AGPS: the receiver took the ephemeris."}))
        << run;
    EXPECT_TRUE(receiver.Snapshot().ephemeris == served);
    EXPECT_EQ(receiver.Baud(), 57600);

    // The port and rate found are the saved entries now.
    const ChildRun monitor = Cli({"monitor", "--seconds", "1"}, AsGiven());
    EXPECT_EQ(monitor.exitCode, 0) << monitor;
    EXPECT_NE(monitor.err.find("listening on " + where + " at 57600 baud"), std::string::npos)
        << monitor;
}

TEST_F(AutoCliTest, NoReceiverExitsWith1AndSaysWhereItLooked) {
    const ChildRun nothing = Cli({"auto", "--linked-only"}, AsGiven());
    EXPECT_EQ(nothing.exitCode, 1) << nothing;
    EXPECT_NE(nothing.err.find("no serial ports to search in " + PortsDir().string()),
              std::string::npos)
        << nothing;

    ASSERT_NO_FATAL_FAILURE(Silent(4));
    const ChildRun silent = Cli({"auto", "--linked-only"}, AsGiven());
    EXPECT_EQ(silent.exitCode, 1) << silent;
    EXPECT_EQ(silent.OutLines(),
              (std::vector<std::string>{
                  "Scan GPS COM = 4 Baudrate = 38400", "Scan GPS COM = 4 Baudrate = 57600",
                  "Scan GPS COM = 4 Baudrate = 19200", "Scan GPS COM = 4 Baudrate = 115200",
                  "Scan GPS COM = 4 Baudrate = 9600", "Scan GPS COM = 4 Baudrate = 4800"}))
        << silent;
    EXPECT_NE(silent.err.find("no receiver answered on COM4 at any rate (38400, 57600, 19200, "
                              "115200, 9600 or 4800)"),
              std::string::npos)
        << silent;
}

// Three ports whose drivers hang in open(), taken first by the three workers: each is given up
// after 10 s and the search goes on to the receiver. One driver lets go half a second after it
// was given up; its probe must send nothing and show nothing more. The other two still hang in
// open() when wren-cli ends, which it must do as usual.
TEST_F(AutoCliTest, HungDriversAreGivenUpAfter10sAndTheProgramStillEnds) {
    Receiver(1, 4800);
    for (int com : {2, 3, 4}) ASSERT_NO_FATAL_FAILURE(Silent(com));
    const fs::path fifo = m_config.Dir() / "hang.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path log = m_config.Dir() / "woke.log";
    const std::vector<std::string> env = {
        "LD_PRELOAD=" + PreloadList(WREN_BLOCK_OPEN),
        "WREN_TEST_BLOCK_OPEN=" + ComEntryPath(2).string() + ";" + ComEntryPath(3).string() +
            "@10500;" + ComEntryPath(4).string(),
        "WREN_TEST_BLOCK_FIFO=" + fifo.string(),
        "WREN_TEST_BLOCK_LOG=" + log.string(),
    };
    const auto start = Clock::now();

    CliOptions blocked = AsGiven();
    blocked.env = env;
    const ChildRun run = Cli({"auto", "--linked-only"}, blocked);

    const auto took = Clock::now() - start;
    ASSERT_FALSE(run.hung) << run;
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_GE(took, 10s) << run;
    for (int com : {2, 3, 4}) {
        const std::string scan = "Scan GPS COM = " + std::to_string(com) + " Baudrate = 38400";
        EXPECT_EQ(LinesOfPort(run, com), std::vector<std::string>{scan}) << com << "\n" << run;
    }
    EXPECT_EQ(LinesOfPort(run, 1),
              (std::vector<std::string>{
                  "Scan GPS COM = 1 Baudrate = 38400", "Scan GPS COM = 1 Baudrate = 57600",
                  "Scan GPS COM = 1 Baudrate = 19200", "Scan GPS COM = 1 Baudrate = 115200",
                  "Scan GPS COM = 1 Baudrate = 9600", "Scan GPS COM = 1 Baudrate = 4800",
                  "GPS in COM = 1 Baudrate = 4800", "GPS in COM = 1 Baudrate = 4800"}))
        << run;
    // COM1 was taken only once the hung ports had been given up.
    const auto lines = run.OutLines();
    const auto first = std::find(lines.begin(), lines.end(), "Scan GPS COM = 1 Baudrate = 38400");
    for (int com : {2, 3, 4}) {
        const std::string scan = "Scan GPS COM = " + std::to_string(com) + " Baudrate = 38400";
        EXPECT_LT(std::find(lines.begin(), lines.end(), scan), first) << run;
    }
    EXPECT_NE(run.out.find("Found the receiver on COM1 ("), std::string::npos) << run;
    EXPECT_EQ(ReadText(log), "woke " + ComEntryPath(3).string() + "\n") << run;
}

// Two wren-cli at once: one holds COM1, where the receiver is (here `monitor`; a second `auto`
// holds it the same way while it updates the receiver). The search must not say that nothing
// answered there: it names the port as busy, with its holder, and exits 3.
TEST_F(AutoCliTest, APortAnotherWrenHoldsIsNamedAsBusyAndExits3) {
    sim::Simulator& receiver = Receiver(1, 38400);
    ASSERT_NO_FATAL_FAILURE(Silent(2));
    const fs::path holderErr = m_config.Dir() / "holder.err";
    const UniqueFd err(::open(holderErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const UniqueFd out(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(err.Valid() && out.Valid());
    const pid_t holder = Spawn({WREN_CLI, "--port", "1", "--baud", "38400", "monitor"}, Work(),
                               CliEnv(), out.Get(), err.Get());
    ASSERT_GT(holder, 0);
    const auto end = Clock::now() + 20s;
    while (ReadText(holderErr).find("listening on") == std::string::npos && Clock::now() < end) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string holderSaid = ReadText(holderErr);

    const ChildRun run = Cli({"auto", "--linked-only"}, AsGiven());

    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_NE(holderSaid.find("listening on"), std::string::npos) << holderSaid;
    const std::string held = "(wren-cli, pid " + std::to_string(holder) + ")";
    EXPECT_EQ(run.exitCode, 3) << run;
    EXPECT_EQ(LinesWith(run, "COM1"),
              (std::vector<std::string>{"COM1 is busy: another program holds it " + held,
                                        "COM1 was busy, held by another program " + held +
                                            ". Close that program and try Auto again."}))
        << run;
    EXPECT_EQ(run.err,
              "wren-cli: no receiver answered on COM2 at any rate (38400, 57600, 19200, "
              "115200, 9600 or 4800). COM1 (" +
                  receiver.SlavePath() + ") was busy, held by another program " + held +
                  ". Close that program and run auto again.\n")
        << run;
    EXPECT_TRUE(receiver.Snapshot().frames.empty());
}

TEST_F(AutoCliTest, SignalDuringTheSearchEndsItAtOnce) {
    // Six ports where nothing answers: two rounds of 4.2 s each were it not stopped.
    for (int com = 1; com <= 6; ++com) ASSERT_NO_FATAL_FAILURE(Silent(com));
    std::optional<Clock::time_point> sent;

    CliOptions interrupted = AsGiven();
    interrupted.watch = [&](pid_t pid, const ChildRun& soFar) {
        if (!sent && soFar.out.find("Scan GPS COM") != std::string::npos) {
            sent = Clock::now();
            ::kill(pid, SIGINT);
        }
    };
    const ChildRun run = Cli({"auto", "--linked-only"}, interrupted);

    ASSERT_TRUE(sent) << run;
    EXPECT_LT(Clock::now() - *sent, 3s) << run;
    EXPECT_EQ(run.exitCode, -SIGINT) << run;
    EXPECT_NE(run.err.find("wren-cli: stopped by SIGINT during the search; no port was opened."),
              std::string::npos)
        << run;
}

}  // namespace
}  // namespace wren::test
