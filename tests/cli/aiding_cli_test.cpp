// wren-cli agps, rom-agps and status end to end: the built binary against wren-sim on a pty and a
// real FTP server on loopback, each test in a configuration folder and working directory of its
// own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/child_process.h"
#include "support/cli_fixture.h"
#include "support/ftp_server.h"
#include "support/preload.h"
#include "support/sim_launch.h"
#include "support/temp_config.h"
#include "support/test_certs.h"

namespace wren::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same port number is spelled out as "COM7" in the arguments Cli() builds and in the messages
// several tests expect, so a change here has to be made there too.
constexpr int kCom = 7;
// The account password on every server StartServer makes. It is also the default written to
// FTP.ini, so a login succeeds unless a test passes another one.
constexpr const char* kPassword = "s3cret-pw";

// Stdout of a complete download, in order. Single entries are used as well: [0] is printed before
// the connection is tried, and [1] marks the moment a download is under way, which the signal
// tests wait for.
const std::vector<std::string> kDownloaded = {"Downloading Eph.dat Start...",
                                              "Connect to FTP Server Successful...",
                                              "Eph.dat Download Successful..."};
// Stdout of a complete upload. [0] appears when the upload begins, so a test can use it as the cue
// to act in the middle of one.
const std::vector<std::string> kUploaded = {"Set Ephemeris to Target...",
                                            "Set Ephemeris Successful..."};

// An ephemeris file whose first 4-hour set starts the given time before now: 6 sets of 4 records
// (2,064 bytes), or as many sets as given.
Bytes EphemerisAged(std::chrono::hours age, uint32_t seed, int sets = 6) {
    // The result depends on the clock, so two calls with the same arguments may give different
    // bytes. A test that compares contents later keeps the returned bytes in a variable and does
    // not call this again.
    const sim::GpsPoint p = sim::GpsTimeAt(std::chrono::system_clock::now() - age);
    sim::EphemerisFileSpec spec;
    spec.week = p.week;
    // Rounds down to a multiple of 16 seconds, so the first set may start up to 15 s earlier than
    // asked: 100,007 becomes 100,000.
    spec.referenceTime = p.seconds - p.seconds % 16;
    spec.sets = sets;
    // The order matters to the tests that cut records out of the file: within a set, satellite 5
    // is the second 86-byte record and satellite 17 the fourth. Four records make a set of 344
    // bytes.
    spec.satellites = {2, 5, 9, 17};
    spec.seed = seed;
    return sim::MakeEphemerisFile(spec);
}

// The first list is taken by value and extended, so passing kDownloaded leaves the constant as it
// was.
std::vector<std::string> Lines(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Status lines only: the "PC time" diagnostics carry the clock.
std::vector<std::string> StatusLines(const ChildRun& run) {
    std::vector<std::string> lines;
    for (const auto& l : run.OutLines()) {
        // With a start position of 0, rfind can match at the front of the line and nowhere else,
        // which makes this a prefix test. A line with "PC time" further in is kept.
        if (l.rfind("PC time ", 0) != 0) lines.push_back(l);
    }
    return lines;
}

// Runs the command line program against a simulated receiver and, where needed, an FTP server that
// share one temporary configuration folder. A test starts the simulator, then the server, then
// gives the server its file, since each StartServer makes a new server. Cli() then runs the
// program, and the test reads the simulator's snapshot, the server's list of retrieved files and
// the working directory. The simulator's records accumulate over its life, so tests with several
// runs compare against earlier counts or look at the last entry.
class AidingCliTest : public CliFixture {
protected:
    void TearDown() override {
        // A test that never started a simulator leaves this null. A test may also have stopped the
        // simulator itself, in which case Stop() is called a second time here.
        if (m_sim) m_sim->Stop();
    }

    void StartSim(int baud, sim::Options o = {}) {
        o.configDir = m_config.Dir();
        // The new simulator is launched before the assignment destroys the old one, and both would
        // use the same port. A test that calls this in a loop therefore stops the earlier
        // simulator first.
        m_sim = LaunchSim(kCom, baud, o);
    }

    // A server with its own account (and a fault, if given); FTP.ini in the working directory
    // points at it, with extra lines after the keys.
    void StartServer(const std::string& iniPassword = kPassword, const std::string& fault = "none",
                     const std::string& extra = "", const CertFiles* cert = nullptr) {
        FtpServer::Options o;
        o.password = kPassword;
        o.fault = fault;
        // The number of bytes after which a "stall" or "drop" server acts. The default file of
        // 2,064 bytes would be through before that, so tests of those faults serve 42 sets: 42 * 4
        // * 86 = 14,448 bytes.
        o.after = 5000;
        if (cert) {
            o.cert = cert->cert;
            o.key = cert->key;
        }
        // The old server has to be gone before the new one is built, because both use the same
        // folder. Without this line make_unique would construct the second while the first still
        // ran.
        m_server.reset();
        m_server = std::make_unique<FtpServer>(m_config.Dir() / "ftp", o);
        // A fatal assertion in a helper returns from the helper and not from the test, which is
        // why callers wrap this method in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(m_server->Port(), 0) << m_server->Errors();
        // The stream is a temporary: it replaces any earlier FTP.ini, and it is flushed and closed
        // at the end of the statement, so the file is complete before a run reads it.
        std::ofstream(Work() / "FTP.ini") << "[FTP]\nHOST = 127.0.0.1\nPORT = " << m_server->Port()
                                          << "\nUSER = velmora\nPASSWORD = " << iniPassword << "\n"
                                          << extra;
    }

    // The task on the sim's port at m_baud.
    ChildRun Cli(const std::vector<std::string>& args,
                 const std::function<void(pid_t, const ChildRun&)>& watch = {},
                 const std::vector<std::string>& env = {}) {
        CliOptions options;
        options.watch = watch;
        options.env = env;
        options.skipAliveCheck = m_skipAliveCheck;
        std::vector<std::string> onPort = {"--port", "COM7", "--baud", std::to_string(m_baud)};
        onPort.insert(onPort.end(), args.begin(), args.end());
        // This method hides the base class's Cli, so the base has to be named to reach it.
        return CliFixture::Cli(onPort, options);
    }
    // The names in the working directory: what a run left behind.
    std::set<std::string> WorkEntries() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(Work())) names.insert(e.path().filename());
        return names;
    }
    // Counts from the start of the simulator, not of the current run. Where several runs share a
    // simulator, take the count before the run and subtract it.
    int FramesWithId(uint8_t id) const { return m_sim->Snapshot().FramesWithId(id); }

    bool m_skipAliveCheck = true;  // unset: the run listens for the receiver after a write
    std::unique_ptr<sim::Simulator> m_sim;
    std::unique_ptr<FtpServer> m_server;
    // The rate the program is told, which StartSim does not set. A test that starts the simulator
    // at 115200 must set this as well, or the two talk at different rates.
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
    // Compared as a bool, so a mismatch does not print both files byte by byte. The other
    // comparisons of file contents are written the same way.
    EXPECT_TRUE(seen.ephemeris == served);
    EXPECT_EQ(seen.ephemerisCompleted, 1);
    // Commanded to 115200 (code 5) for the transfer and back to 9600 (code 1) after it.
    std::vector<int> rateCodes;
    // The first payload byte is the message id and the third, in a 0x05 frame, the rate code. at()
    // throws on a shorter payload, so a malformed frame fails the test instead of reading past the
    // end.
    for (const auto& f : seen.frames) {
        if (f.payload.at(0) == 0x05) rateCodes.push_back(f.payload.at(2));
    }
    EXPECT_EQ(rateCodes, (std::vector<int>{5, 1}));
    EXPECT_EQ(m_sim->Baud(), 9600);
    EXPECT_EQ(m_server->Retrieved(), (std::vector<std::string>{"ephemeris//Eph.dat"}));
    EXPECT_FALSE(fs::exists(Work() / "Eph.dat"));  // sent, so gone
}

// The server's file goes to the receiver as it came, whatever its length: 20,000 bytes are no
// whole number of 86-byte records, and three bytes not even one.
TEST_F(AidingCliTest, AgpsUploadsAFileOfAnyLengthByteForByte) {
    sim::Options o;
    // The simulator writes what it received to ephemeris.bin in this folder, so each run's bytes
    // can be read back from disk as well as judged by the header.
    o.outDir = m_config.Dir() / "received";
    fs::create_directories(o.outDir);
    ASSERT_NO_FATAL_FAILURE(StartSim(115200, o));
    m_baud = 115200;
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Bytes twentyThousand(20000);
    for (size_t i = 0; i < twentyThousand.size(); ++i) {
        // The 256 bytes of a block are all different, as 31 is odd, and i / 256 shifts each block
        // against the one before: byte 0 is 0, byte 256 is 1. A lost, repeated or swapped block
        // therefore changes the contents.
        twentyThousand[i] = static_cast<uint8_t>(i * 31 + i / 256);
    }
    for (const Bytes& served : {twentyThousand, Bytes{0x01, 0x02, 0x03}}) {
        SCOPED_TRACE(std::to_string(served.size()) + " bytes");
        m_server->Serve("Eph.dat", served);

        const ChildRun run = Cli({"agps"});

        ASSERT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(run.OutLines(), Lines(kDownloaded, kUploaded)) << run;
        EXPECT_EQ(run.err.find("86-byte"), std::string::npos) << run;
        EXPECT_TRUE(ReadBytes(o.outDir / "ephemeris.bin") == served);
        const sim::Observed seen = m_sim->Snapshot();
        ASSERT_FALSE(seen.ephemerisHeaders.empty());
        // Checks the start of the latest header, for example "BINSIZE = 20000 Checksum = ". The
        // checksum's value is not compared here; the received bytes are, above.
        EXPECT_EQ(seen.ephemerisHeaders.back().rfind(
                      "BINSIZE = " + std::to_string(served.size()) + " Checksum = ", 0),
                  0u);
    }
    EXPECT_EQ(m_sim->Snapshot().ephemerisCompleted, 2);
}

// The receiver goes away during the upload or the ROM records: it is named as gone, never as a
// receiver that refused.
TEST_F(AidingCliTest, AReceiverGoneDuringTheUploadIsNamedAsGone) {
    using sim::FaultKind, sim::FaultStage;
    struct Case {
        const char* command;
        sim::StageFault fault;
        std::string where;
    };
    const Case cases[] = {
        {"agps",
         {.kind = FaultKind::Vanish, .stage = FaultStage::EphBlock, .k = 1},
         "during block 1 of the ephemeris"},
        {"rom-agps",
         {.kind = FaultKind::Vanish, .stage = FaultStage::Frame, .id = 0x31, .k = 1},
         "during the record of satellite 1"},
    };
    m_baud = 115200;
    // Each case needs a new simulator, since one that has vanished stays in that mode and could
    // not serve the next command.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        sim::Options o;
        o.faults.points = {c.fault};
        ASSERT_NO_FATAL_FAILURE(StartSim(115200, o));
        ASSERT_NO_FATAL_FAILURE(StartServer());
        m_server->Serve("Eph.dat", EphemerisAged(1h, 11));
        WriteBytes(Work() / "Eph.dat", EphemerisAged(1h, 11));  // fresh: rom-agps downloads nothing

        const ChildRun run = Cli({c.command});

        EXPECT_EQ(run.exitCode, 1) << run;
        // The text starts at the closing bracket because what stands before it differs from run to
        // run.
        EXPECT_NE(run.err.find(") is gone: the receiver was unplugged or switched off " + c.where +
                               ". Plug it in again and run it again."),
                  std::string::npos)
            << run;
        EXPECT_EQ(run.err.find("refused"), std::string::npos) << run;
        EXPECT_EQ(m_sim->Snapshot().mode, sim::Mode::Vanished);
        m_sim->Stop();
    }
}

TEST_F(AidingCliTest, SignalsDuringTheUpdateAreRefusedAndItEndsAsItWould) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Bytes served = EphemerisAged(1h, 1);
    m_server->Serve("Eph.dat", served);

    // Once the upload has begun the receiver is at 115200: a stop now would leave it there.
    const std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    std::vector<int> sent;
    // The callback is called again and again while the program runs and sends at most one signal
    // per call. The four signals thus arrive one after another, none before the upload has been
    // announced.
    const ChildRun run = Cli({"agps"}, [&](pid_t pid, const ChildRun& soFar) {
        if (sent.size() < signals.size() && soFar.OutHas(kUploaded[0])) {
            const int sig = signals[sent.size()];
            ::kill(pid, sig);
            sent.push_back(sig);
        }
    });

    // Without this check a run that finished before all four signals were sent would pass while
    // testing fewer of them.
    ASSERT_EQ(sent.size(), signals.size()) << run;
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
    // 0x35 is the frame that announces an upload, so none may have arrived. Frames that change the
    // rate are not counted here; the next line checks that the receiver ended at its own rate.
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
    // Fatal, because the lines below index both entries and would read past the end of a shorter
    // list.
    ASSERT_EQ(lines.size(), 2u) << run;
    EXPECT_EQ(lines[0], kDownloaded[0]);
    EXPECT_EQ(lines[1].rfind("ERROR!  ", 0), 0u) << run;
    EXPECT_NE(run.err.find("127.0.0.1 port " + std::to_string(m_server->Port())), std::string::npos)
        << run;
    EXPECT_NE(run.err.find("PASSWORD"), std::string::npos) << run;
    // Both the password that was sent and the server's real one are searched for. Neither contains
    // the other, so each search stands on its own.
    for (const std::string& secret : {wrong, std::string(kPassword)}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << run;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << run;
    }
    EXPECT_EQ(FramesWithId(0x35), 0);
}

// Under TLS = yes each refusal is named on stderr, and the password is in no output at all: not on
// stdout or stderr, in the --json lines or in the --log service log, whatever the server did. The
// FTP.ini that holds it can be read by all, which is said once per run.
TEST_F(AidingCliTest, TlsRefusalsAreNamedAndThePasswordIsInNoOutput) {
    ASSERT_NO_FATAL_FAILURE(StartSim(115200));
    m_baud = 115200;
    TestCerts certs(m_config.Dir() / "certs", "wren test CA");
    // Self-signed, but valid for both localhost and 127.0.0.1. The address therefore matches and
    // trust is the one ground for refusal, as the test CA in CAFILE did not issue it.
    const CertFiles rogue = certs.Server("rogue", "DNS:localhost,IP:127.0.0.1", true);
    ASSERT_TRUE(certs.Ok()) << certs.Errors();
    const std::string secret = "cli-S3cret-of-the-ini";  // the server's own is another
    const std::string ini = (Work() / "FTP.ini").string();
    struct Case {
        const char* name;
        const CertFiles* cert;  // nullptr: plain FTP only
        std::string extra;      // FTP.ini's lines after the usual keys
        std::string said;       // on stderr
    };
    // The server's port is not known until StartServer has run for the case, so the expected text
    // carries {port}, which the loop replaces. The first case is refused because FTP.ini holds a
    // password that is not the server's.
    const Case cases[] = {
        {"login refused", nullptr, "", "530"},
        {"plain-only server under TLS = yes", nullptr, "TLS = yes\n",
         "could not connect to the FTP server 127.0.0.1 port {port} over TLS: the server does not "
         "offer TLS"},
        {"untrusted certificate", &rogue, "TLS = yes\nCAFILE = " + certs.CaFile().string() + "\n",
         "the server's certificate is not trusted (self-signed certificate); it was issued by "
         "CN=rogue, and CAFILE"},
        {"TLS = maybe", nullptr, "TLS = maybe\n",
         "wren-cli: AGPS update failed: TLS = \"maybe\" in " + ini + " is neither yes nor no"},
    };
    const std::string warning = "holds the FTP password and other users can read it; run chmod 600";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartServer(secret, "none", c.extra, c.cert));
        // Set outright because the mode of a newly written file depends on the umask, and under a
        // strict one the warning would not be due. It has to follow StartServer, which writes the
        // file.
        ASSERT_EQ(::chmod(ini.c_str(), 0644), 0);
        std::string said = c.said;
        if (const size_t at = said.find("{port}"); at != std::string::npos) {
            said.replace(at, 6, std::to_string(m_server->Port()));
        }
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"agps"}, {"--json", "--log", "service.log", "agps"}}) {
            SCOPED_TRACE(args.front());
            // Removes the log of the previous run, so that its presence below says something about
            // this run: the plain run must leave none, the one with --log must.
            fs::remove(Work() / "service.log");
            const ChildRun run = Cli(args);
            EXPECT_EQ(run.exitCode, 1) << run;
            EXPECT_NE(run.err.find(said), std::string::npos) << run;
            const std::string all = run.out + run.err;
            size_t warnings = 0;
            // Counts over stdout and stderr together, so the warning has to appear exactly once
            // wherever it is printed. A second copy on the other stream would make two.
            for (size_t at = all.find(warning); at != std::string::npos;
                 at = all.find(warning, at + 1)) {
                ++warnings;
            }
            EXPECT_EQ(warnings, 1u) << run;
            const bool logged = args.size() > 1;
            EXPECT_EQ(fs::exists(Work() / "service.log"), logged);
            for (const std::string& text : {run.out, run.err, ReadText(Work() / "service.log")}) {
                EXPECT_EQ(text.find(secret), std::string::npos) << text;
            }
        }
        EXPECT_TRUE(m_server->Retrieved().empty());
    }
    EXPECT_EQ(FramesWithId(0x35), 0);
}

// A fresh file is used as it is, whatever its length: bytes after the last set are never read.
TEST_F(AidingCliTest, RomAgpsUsesAFreshFileWithoutDownloading) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Bytes sets = EphemerisAged(1h, 2);
    Bytes setsAndMore = sets;
    setsAndMore.insert(setsAndMore.end(), {0x11, 0x22, 0x33});
    int runs = 0;
    // Three lengths: 2,064 bytes is whole, 2,067 has three bytes too many, and 2,014 ends 36 bytes
    // into the last record (23 * 86 = 1,978). The cut falls in the last set, not in the first,
    // which covers the present time.
    for (const Bytes& local : {sets, setsAndMore, Bytes(sets.begin(), sets.end() - 50)}) {
        SCOPED_TRACE(std::to_string(local.size()) + " bytes");
        WriteBytes(Work() / "Eph.dat", local);

        const ChildRun run = Cli({"rom-agps"});

        ASSERT_EQ(run.exitCode, 0) << run;
        EXPECT_EQ(StatusLines(run), kUploaded) << run;
        EXPECT_NE(run.out.find("PC time "), std::string::npos) << run;
        EXPECT_TRUE(m_server->Retrieved().empty());
        const sim::Observed seen = m_sim->Snapshot();
        // The increment happens here and the next line relies on it: satellites accumulate as 32,
        // 64 and 96. There is one record for each of 32 satellites although the file holds four.
        EXPECT_EQ(seen.pcTimes.size(), static_cast<size_t>(++runs));
        EXPECT_EQ(seen.romSatellites.size(), 32u * runs);
        // Satellite 5 is the second record of the first set, so it starts at byte 86. Its first
        // two bytes are not part of what the receiver gets: bytes 88 to 171 are, 84 in all. The
        // first set is the right one because it began an hour ago and lasts four.
        EXPECT_EQ(seen.romRecords.at(5), Bytes(local.begin() + 86 + 2, local.begin() + 2 * 86));
        EXPECT_TRUE(ReadBytes(Work() / "Eph.dat") == local);  // kept for the next run
        EXPECT_EQ(m_sim->Baud(), 9600);                       // ROM aiding keeps the rate
    }
}

// After the receiver took the ephemeris, wren-cli listens for its sentences for 5 s: a silent
// receiver is said (and under --verify fails the run); --json gives the "alive" event.
TEST_F(AidingCliTest, AfterAidingTheReceiverIsHeardOrSaidSilent) {
    const struct {
        const char* name;
        const char* command;
        bool nmea;
        std::vector<std::string> flags;
        int exitCode;
        const char* says;  // on stdout (the "alive" object's text with --json)
    } cases[] = {
        {"heard after the upload", "agps", true, {}, 0, "the receiver is back: NMEA at 9600 baud "},
        {"silent after ROM aiding",
         "rom-agps",
         false,
         {},
         0,
         "the receiver did not speak within 5 s at 9600 baud"},
        {"silent under --verify", "rom-agps", false, {"--verify"}, 1, "did not speak within 5 s"},
        {"as JSON",
         "agps",
         true,
         {"--verify", "--json"},
         0,
         "\"event\":\"alive\",\"verified\":true"},
    };
    ASSERT_NO_FATAL_FAILURE(StartServer());
    m_server->Serve("Eph.dat", EphemerisAged(1h, 3));
    // The other tests skip the listening after a write. Here it is what is tested, so each silent
    // case waits out the full 5 s.
    m_skipAliveCheck = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Options o;
        o.nmea = c.nmea;
        // Whether the receiver sends sentences is fixed when the simulator starts, so each case
        // has its own. The server can be shared, as it keeps offering the same file.
        ASSERT_NO_FATAL_FAILURE(StartSim(9600, o));
        WriteBytes(Work() / "Eph.dat", EphemerisAged(1h, 4));  // rom-agps's fresh file
        std::vector<std::string> args = c.flags;
        args.push_back(c.command);

        const ChildRun run = Cli(args);

        EXPECT_EQ(run.exitCode, c.exitCode) << run;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << run;
        m_sim->Stop();
        m_sim.reset();
    }
}

TEST_F(AidingCliTest, RomAgpsWithAStaleFileDownloadsFirst) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // Six sets of four hours cover one day, so a file that began eight days ago has nothing for
    // the present. The served file has another seed, so the record checked below shows which of
    // the two was used.
    WriteBytes(Work() / "Eph.dat", EphemerisAged(8 * 24h, 3));
    const Bytes served = EphemerisAged(1h, 4);
    m_server->Serve("Eph.dat", served);

    const ChildRun run = Cli({"rom-agps"});

    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(StatusLines(run), Lines(kDownloaded, kUploaded)) << run;
    EXPECT_EQ(m_server->Retrieved().size(), 1u);
    const sim::Observed seen = m_sim->Snapshot();
    // Satellite 17 is the fourth record of the first set: bytes 260 to 343, again without the
    // record's first two bytes.
    EXPECT_EQ(seen.romRecords.at(17), Bytes(served.begin() + 3 * 86 + 2, served.begin() + 4 * 86));
}

TEST_F(AidingCliTest, StatusShowsTheAidingDaysOrWhyNot) {
    sim::Options o;
    // 49 hours is 2 * 24 + 1, so both the days and the hours of the expected line are nonzero.
    o.agpsHours = 49;
    ASSERT_NO_FATAL_FAILURE(StartSim(9600, o));

    const ChildRun shown = Cli({"status"});
    sim::Faults nack;
    nack.points = {sim::NackFrames(0x34)};
    // Faults can be changed while the simulator runs, so the second query reaches the same
    // receiver and differs in the refusal alone.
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

// ---------------------------------------------------------------------------------------------
// Signals while nothing is written to the receiver: each ends the run at once, as that signal,
// with the receiver at its rate and the last good ephemeris file as it was.

int ProcessThreads(pid_t pid) {
    int n = 0;
    std::error_code ec;
    // Linux lists each thread of a process as an entry in this directory. The error_code forms do
    // not throw: if the process has already ended, the loop stops and the count so far, possibly
    // 0, is returned.
    for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec)) {
        ++n;
    }
    return n;
}

TEST_F(AidingCliTest, ASignalEndsTheRunWhileNothingIsWrittenToTheReceiver) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    ASSERT_NO_FATAL_FAILURE(StartServer(kPassword, "stall"));  // 5,000 bytes, then nothing
    m_server->Serve("Eph.dat", EphemerisAged(1h, 7, 42));      // 14,448 bytes
    struct Case {
        const char* name;
        const char* command;
        int sig;
        const char* sigName;
        Bytes local;  // the last good file; none for status
        std::vector<int> rateCodes;
    };
    // agps raises the rate before it downloads, so a signal during the download has to bring it
    // back: codes 5, then 1. It downloads even with a fresh local file, while rom-agps needs a
    // stale one to get that far, and it leaves the rate alone.
    const Case cases[] = {
        {"agps, during the download", "agps", SIGINT, "SIGINT", EphemerisAged(1h, 5), {5, 1}},
        {"agps, Ctrl-\\ during the download",
         "agps",
         SIGQUIT,
         "SIGQUIT",
         EphemerisAged(1h, 5),
         {5, 1}},
        {"rom-agps, during the download of a stale file",
         "rom-agps",
         SIGTERM,
         "SIGTERM",
         EphemerisAged(8 * 24h, 6),
         {}},
        {"status, while the receiver is silent", "status", SIGHUP, "SIGHUP", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share a working directory. Without this the status case, which has no local
        // file, would start with the one left by the case before.
        fs::remove(Work() / "Eph.dat");
        if (!c.local.empty()) WriteBytes(Work() / "Eph.dat", c.local);
        const bool status = std::string(c.command) == "status";
        sim::Faults faults;
        if (status) faults.points = {sim::SilentFrames(0x34)};
        // Set for every case: an empty list clears the faults, so the receiver is silent for the
        // status case alone.
        m_sim->SetFaults(faults);
        const size_t framesBefore = m_sim->Snapshot().frames.size();
        const int queriesBefore = FramesWithId(0x34);
        bool sent = false;

        const ChildRun run = Cli({c.command}, [&](pid_t pid, const ChildRun& soFar) {
            // The cue differs by command. A status query that gets no reply prints nothing to wait
            // for, so its arrival at the simulator is used; a download is recognised by the line
            // that reports the connection.
            const bool now =
                status ? FramesWithId(0x34) > queriesBefore : soFar.OutHas(kDownloaded[1]);
            if (!sent && now) {
                ::kill(pid, c.sig);
                sent = true;
            }
        });

        ASSERT_TRUE(sent) << run;
        EXPECT_FALSE(run.hung) << run;
        // A negative code means the process died of that signal, for example -2 for SIGINT. A
        // program that caught the signal and exited with a code of its own would fail here.
        EXPECT_EQ(run.exitCode, -c.sig) << run;
        EXPECT_NE(run.err.find(std::string("stopped by ") + c.sigName), std::string::npos) << run;
        EXPECT_FALSE(run.OutHas("Target Timeout...")) << run;
        const sim::Observed seen = m_sim->Snapshot();
        std::vector<int> rateCodes;
        for (size_t i = framesBefore; i < seen.frames.size(); ++i) {
            const Bytes& payload = seen.frames[i].payload;
            // Allows the rate command and the status query and nothing else, so any frame carrying
            // aiding data to the receiver fails the test.
            EXPECT_TRUE(payload[0] == 0x05 || payload[0] == 0x34) << int(payload[0]);
            if (payload[0] == 0x05) rateCodes.push_back(payload.at(2));
        }
        EXPECT_EQ(rateCodes, c.rateCodes);
        EXPECT_EQ(m_sim->Baud(), 9600);
        if (!c.local.empty()) {
            EXPECT_TRUE(ReadBytes(Work() / "Eph.dat") == c.local);
            // The server has sent 5,000 bytes by then, so this also shows that no partial download
            // was left under another name.
            EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat", "FTP.ini"}));
        }
    }
}

// FTP.ini whose open() never returns (as a FIFO's would, or a hung network share's): the signal
// watcher runs before it is read, so a signal still ends the program.
TEST_F(AidingCliTest, ASignalEndsARunStuckReadingFtpIni) {
    // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does. The
    // preloaded library is given this path and that of FTP.ini to make the program's open() hang.
    const fs::path fifo = m_config.Dir() / "never-written";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(Work() / "FTP.ini") << "[FTP]\n";
    bool sent = false;

    const ChildRun run =
        Cli({"agps"},
            [&](pid_t pid, const ChildRun&) {
                // The watcher's thread is the second; the main thread is then in the open().
                if (!sent && ProcessThreads(pid) >= 2) {
                    ::kill(pid, SIGTERM);
                    sent = true;
                }
            },
            {"LD_PRELOAD=" + PreloadList(WREN_BLOCK_OPEN),
             "WREN_TEST_BLOCK_OPEN=" + (fs::canonical(Work()) / "FTP.ini").string(),
             "WREN_TEST_BLOCK_FIFO=" + fifo.string()});

    // If the second thread had never been seen, no signal would have been sent and the checks
    // below would say nothing about signals.
    ASSERT_TRUE(sent) << run;
    EXPECT_FALSE(run.hung) << run;
    EXPECT_EQ(run.exitCode, -SIGTERM) << run;
}

// ---------------------------------------------------------------------------------------------
// What the messages say: the cause beside each failure, never a guess, and nothing unbounded.

TEST_F(AidingCliTest, FailuresSayTheirCause) {
    ASSERT_NO_FATAL_FAILURE(StartSim(115200));
    m_baud = 115200;
    // Used both as the served file and as the local one, so a single comparison after each run
    // covers an upload that worked and a local file that had to stay untouched.
    const Bytes good = EphemerisAged(1h, 8);
    // Has no HOST, so a run with just these settings fails with "no FTP server is set" before it
    // connects anywhere.
    const std::string settings = "[FTP]\nUSER = me\n";
    struct Case {
        const char* name;
        const char* command;
        // Run by the loop after the clean-up, not when the table is built. The lambdas capture by
        // reference, so they act on the fixture and the variables of this test.
        std::function<void()> setUp;
        int exitCode;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"a TLS-only server",
         "agps",
         [&] { StartServer(kPassword, "tls-only"); },
         1,
         {"the server said \"530 Non-anonymous sessions must use encryption.\""}},
        {"a system FTP.ini that cannot be read",
         "agps",
         [&] {
             std::ofstream(Work() / "FTP.ini") << settings;
             // A relative link target is resolved from the link's own folder, so system/FTP.ini
             // points at itself and not at the file in the working directory.
             fs::create_symlink("FTP.ini", m_config.Dir() / "system" / "FTP.ini");  // a loop
         },
         1,
         {"system/FTP.ini cannot be read (Too many levels of symbolic links)",
          "no FTP server is set: HOST is not in FTP.ini"}},
        {"FTP.ini over 1 MiB",
         "agps",
         [&] {
             std::ofstream(Work() / "FTP.ini") << settings;
             // 2 << 20 is 2,097,152 bytes, twice the bound of 1024 KiB. The settings at the start
             // are well formed, so size is the reason for the refusal.
             fs::resize_file(Work() / "FTP.ini", 2 << 20);
         },
         1,
         {"FTP.ini in the current directory is larger than 1024 KiB", "no FTP server is set"}},
        {"a byte-order mark before [FTP]",
         "agps",
         [&] {
             StartServer();
             m_server->Serve("Eph.dat", good);
             // Read before the next line, which truncates the file as it opens it. The bytes put
             // in front are the UTF-8 byte-order mark, and the run has to succeed in spite of
             // them.
             const std::string text = ReadText(Work() / "FTP.ini");
             std::ofstream(Work() / "FTP.ini") << "\xEF\xBB\xBF" << text;
         },
         0,
         {}},
        {"a HOST of a million characters",
         "agps",
         [&] {
             // There is no PORT line, so the message shows 21, the standard FTP port. The host
             // name has to be shortened in it, or the limit on line length below would be broken.
             std::ofstream(Work() / "FTP.ini") << "[FTP]\nHOST = " << std::string(1000000, 'h');
         },
         1,
         {"FTP server hhhhhhhh", "... (1000000 characters) port 21"}},
        {"EPHEMERIS naming FTP.ini",
         "agps",
         [&] { StartServer(kPassword, "none", "EPHEMERIS = ftp.ini\n"); },
         1,
         {"EPHEMERIS \"ftp.ini\" names FTP.ini, a file wren itself reads; nothing was written or "
          "deleted"}},
        {"an empty file on the server",
         "agps",
         [&] {
             StartServer();
             m_server->Serve("Eph.dat", {});
             // A good local file stands by, so that the run can be seen to keep it when the
             // download turns out empty.
             WriteBytes(Work() / "Eph.dat", good);
         },
         1,
         {"(ephemeris//Eph.dat) is not an ephemeris file: it is empty; the local \"Eph.dat\" is "
          "untouched"}},
        {"Eph.dat a folder",
         "agps",
         [&] {
             StartServer();
             m_server->Serve("Eph.dat", good);
             fs::create_directory(Work() / "Eph.dat");
         },
         1,
         {"\"Eph.dat\" in the current directory is not a regular file", "not replaced"}},
        {"a dropped connection",
         "agps",
         [&] {
             StartServer(kPassword, "drop");
             m_server->Serve("Eph.dat", EphemerisAged(1h, 9, 42));  // 14,448 bytes: cut at 5,000
         },
         1,
         {"the transfer broke off ("}},
        {"a status acknowledged, then nothing",
         "status",
         [&] {
             sim::Faults f;
             f.noAgpsStatus = true;
             m_sim->SetFaults(f);
         },
         1,
         {"the receiver on COM7 (",
          "at 115200 baud acknowledged the status query but did not "
          "send its status within 3 s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(Work())) fs::remove_all(e.path());
        fs::remove_all(m_config.Dir() / "system");
        fs::create_directories(m_config.Dir() / "system");
        // Some cases start no server, and none of them may find the one left by the case before.
        m_server.reset();
        m_sim->SetFaults({});
        ASSERT_NO_FATAL_FAILURE(c.setUp());
        // One simulator serves all the cases, so uploads are counted as a difference: one for the
        // case that succeeds, none for the failures.
        const int announcedBefore = FramesWithId(0x35);
        const bool hadIni = fs::exists(Work() / "FTP.ini");
        const std::string ini = ReadText(Work() / "FTP.ini");

        const ChildRun run = Cli({c.command});

        EXPECT_EQ(run.exitCode, c.exitCode) << run;
        for (const std::string& text : c.says) {
            EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run;
        }
        // The guesses the cause replaced.
        EXPECT_EQ(run.err.find("must be a plain file name, and the file must"), std::string::npos);
        EXPECT_EQ(run.err.find("check that it and the directory are writable"), std::string::npos);
        for (const std::string& text : {run.out, run.err}) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                // Holds for every line of both streams, whatever the input. On failure just the
                // first 200 characters are printed, so the test's own output stays short too.
                EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
            }
        }
        EXPECT_EQ(FramesWithId(0x35) - announcedBefore, c.exitCode == 0 ? 1 : 0);
        m_sim->SetFaults({});
        const sim::Observed seen = m_sim->Snapshot();
        if (c.exitCode == 0) {
            EXPECT_TRUE(seen.ephemeris == good);
        }
        // Eph.dat may be absent, or a folder in one case. If it is a regular file it must hold the
        // good bytes, never an empty or cut-off download.
        if (fs::exists(Work() / "Eph.dat") && fs::is_regular_file(Work() / "Eph.dat")) {
            EXPECT_TRUE(ReadBytes(Work() / "Eph.dat") == good);
        }
        // FTP.ini is never overwritten, never deleted.
        EXPECT_EQ(fs::exists(Work() / "FTP.ini"), hadIni);
        EXPECT_TRUE(ReadText(Work() / "FTP.ini") == ini);
    }
}

// The upload's header is never answered: the message names the port and the rate it ran at.
TEST_F(AidingCliTest, AReceiverSilentToTheUploadIsNamedWithPortAndRate) {
    sim::Options o;
    sim::LoaderFault silent;
    silent.stage = sim::LoaderStage::BinSize;
    silent.error = 0;  // no reply at all
    // The fault concerns the upload's loader stages, so the receiver still answers the rate
    // command and the run gets as far as the header.
    o.faults.ephemeris = {silent};
    ASSERT_NO_FATAL_FAILURE(StartSim(9600, o));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    m_server->Serve("Eph.dat", EphemerisAged(1h, 10));

    const ChildRun run = Cli({"agps"});

    EXPECT_EQ(run.exitCode, 1) << run;
    EXPECT_EQ(run.OutLines(), Lines(kDownloaded, {kUploaded[0], "Set Ephemeris Fail..."})) << run;
    EXPECT_NE(run.err.find("the receiver on COM7 ("), std::string::npos) << run;
    // The message gives the rate in force when the header went unanswered, 115200, and not the
    // 9600 of the command line. The last check shows that the receiver is brought back to 9600
    // even so.
    EXPECT_NE(run.err.find(") at 115200 baud did not answer the ephemeris header"),
              std::string::npos)
        << run;
    EXPECT_EQ(m_sim->Baud(), 9600);
}

// A settings file far over its bound is refused by its size alone: auto's probes (each of which
// builds a receiver that reads FTP.ini) stay quick, and the receiver is found.
TEST_F(AidingCliTest, AutoFindsTheReceiverBesideAHugeFtpIni) {
    ASSERT_NO_FATAL_FAILURE(StartSim(9600));
    std::ofstream(Work() / "FTP.ini") << "[FTP]\nHOST = 127.0.0.1\n";
    fs::resize_file(Work() / "FTP.ini", 300LL << 20);  // sparse: 300 MB that take no room

    // Calls the base directly, because the fixture's own Cli would add --port and --baud, which
    // are the very things auto has to find.
    const ChildRun run = CliFixture::Cli({"auto", "--linked-only"}, AsGiven());

    EXPECT_EQ(run.exitCode, 0) << run;
    EXPECT_TRUE(run.OutHas("Found the receiver on COM7 (" + m_sim->SlavePath() + ") at 9600 baud."))
        << run;
    EXPECT_NE(run.err.find("FTP.ini in the current directory is larger than 1024 KiB"),
              std::string::npos)
        << run;
}

}  // namespace
}  // namespace wren::test
