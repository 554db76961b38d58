// The ephemeris download against a real FTP server on loopback (pyftpdlib), with its faults: the
// status codes in order and the cause beside each failure, the bytes that arrive, what the server
// was asked for, and that a failed transfer (or one that brings no ephemeris file) never damages
// the last good file nor leaves a partial one behind.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "aiding/ephemeris.h"
#include "aiding/ftp_settings.h"
#include "aiding_fixture.h"
#include "receiver/status_codes.h"
#include "sim/ephemeris_file.h"
#include "sim/simulator.h"
#include "support/ftp_server.h"
#include "support/sim_launch.h"

namespace wren::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "s3cret-pw";

// An ephemeris file of sets of the given satellites, 86 bytes each; seed varies the data bytes.
Bytes EphemerisFile(std::vector<int> satellites, uint32_t seed) {
    sim::EphemerisFileSpec spec;
    spec.week = 2300;
    spec.referenceTime = 16 * 1000;
    spec.satellites = std::move(satellites);
    spec.seed = seed;
    return sim::MakeEphemerisFile(spec);
}

std::vector<int> Satellites(int count) {
    std::vector<int> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) s[static_cast<size_t>(i)] = i + 1;
    return s;
}

// 42 sets of 28 records: 101,136 bytes, more than the data channel sends at once.
const Bytes kServed = EphemerisFile(Satellites(28), 1);
const Bytes kOldFile = EphemerisFile({3, 7}, 2);

class DownloadTest : public AidingTest {
protected:
    // Starts the server with a fault, serving kServed as Eph.dat, and points the receiver at it.
    void StartServer(const std::string& fault = "none", int after = 1000) {
        FtpServer::Options o;
        o.password = kPassword;
        o.fault = fault;
        o.after = after;
        m_server = std::make_unique<FtpServer>(Dir() / "ftp", o);
        ASSERT_NE(m_server->Port(), 0) << m_server->Errors();
        m_server->Serve("Eph.dat", kServed);
        PointAtServer(receiver);
        log.Attach(receiver);
    }
    void PointAtServer(CReceiver& r) const {
        r.ftpHost = "127.0.0.1";
        r.ftpPort = m_server->Port();
        r.ftpUser = "velmora";
        r.ftpPassword = kPassword;
        r.ephemerisFile = "Eph.dat";
    }
    FtpServer& Server() { return *m_server; }

    CReceiver receiver;
    AgpsLog log;

private:
    std::unique_ptr<FtpServer> m_server;
};

TEST_F(DownloadTest, FetchesEphemerisSlashSlashNameAndReplacesTheOldFile) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteFile("Eph.dat", kOldFile);
    const Bytes other = EphemerisFile({1, 2, 3}, 3);
    Server().Serve("Other name.bin", other);

    ASSERT_TRUE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 518}));
    EXPECT_TRUE(ReadFile("Eph.dat") == kServed);
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::None);

    // Another EPHEMERIS name is asked for as it stands and stored under that name.
    receiver.ephemerisFile = "Other name.bin";
    ASSERT_TRUE(receiver.DownloadEphemeris());
    EXPECT_TRUE(ReadFile("Other name.bin") == other);
    EXPECT_EQ(Server().Retrieved(),
              (std::vector<std::string>{"ephemeris//Eph.dat", "ephemeris//Other name.bin"}));
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat", "Other name.bin"}));
    EXPECT_TRUE(log.ftpErrors.empty());
}

TEST_F(DownloadTest, MissingFileIsAnErrorReplyOfTheServerWithItsText) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    receiver.ephemerisFile = "Absent.dat";

    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 516}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::ServerRefused);
    EXPECT_EQ(receiver.LastAgpsCause().reply.rfind("550 ", 0), 0u)
        << receiver.LastAgpsCause().reply;
    EXPECT_TRUE(WorkEntries().empty());
}

// A failed connection or login: the client's text (and the server's, when it answered) on
// standard output and in the box, and no status code after 512.
struct ConnectCase {
    const char* name;
    std::function<void(CReceiver&)> setUp;
    const char* serverSaid;  // the start of the server's reply in the text, or nullptr for none
};

void ExpectConnectFailure(CReceiver& r, const AgpsLog& events, const std::string& out,
                          const ConnectCase& c) {
    EXPECT_EQ(events.codes, (std::vector<int>{512}));  // the status line keeps 512's text
    ASSERT_EQ(events.ftpErrors.size(), 1u);
    const std::string& text = events.ftpErrors[0];
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(out, "ERROR!  " + text + "\n");
    EXPECT_EQ(text.find("***"), std::string::npos) << text;  // nothing was there to mask
    const AgpsCause& cause = r.LastAgpsCause();
    EXPECT_EQ(cause.fault, AgpsFault::ConnectFailed);
    if (c.serverSaid) {
        EXPECT_EQ(cause.reply.rfind(c.serverSaid, 0), 0u) << cause.reply;
        EXPECT_NE(text.find(cause.reply), std::string::npos) << text;
    } else {
        EXPECT_TRUE(cause.reply.empty()) << cause.reply;
    }
}

TEST_F(DownloadTest, ConnectionFailuresShowTheErrorAndRaiseNothingMore) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const ConnectCase cases[] = {
        {"login refused", [](CReceiver& r) { r.ftpPassword = "wrong-s3cret-pw"; }, "530 "},
        {"nobody listening", [](CReceiver& r) { r.ftpPort = 1; }, nullptr},
        {"no such host", [](CReceiver& r) { r.ftpHost = "no-such-host.invalid"; }, nullptr},
        {"no host set", [](CReceiver& r) { r.ftpHost = ""; }, nullptr},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CReceiver r;
        AgpsLog events;
        events.Attach(r);
        PointAtServer(r);
        c.setUp(r);

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(r.DownloadEphemeris());
        const std::string out = ::testing::internal::GetCapturedStdout();

        ExpectConnectFailure(r, events, out, c);
        EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
        EXPECT_EQ(out.find(r.ftpPassword), std::string::npos) << out;
        EXPECT_TRUE(WorkEntries().empty());
    }
    EXPECT_TRUE(Server().Retrieved().empty());
}

// A short password is in no text the client makes, so nothing in them is masked: a masking of
// every occurrence would have turned "to" into "t***" and shown the password through the gaps.
TEST_F(DownloadTest, ShortPasswordsLeaveTheTextsAsTheyAre) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::string expected;
    for (const char* password : {"a-long-wrong-password", "o", "0", "to", "0 "}) {
        SCOPED_TRACE(password);
        CReceiver r;
        AgpsLog events;
        events.Attach(r);
        PointAtServer(r);
        r.ftpPassword = password;  // each of them wrong: the login is refused

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(r.DownloadEphemeris());
        ::testing::internal::GetCapturedStdout();

        ASSERT_EQ(events.ftpErrors.size(), 1u);
        if (expected.empty()) expected = events.ftpErrors[0];
        EXPECT_EQ(events.ftpErrors[0], expected);
        EXPECT_NE(expected.find("530"), std::string::npos) << expected;
    }
}

TEST_F(DownloadTest, ATlsOnlyServerIsNamedByItsOwnWords) {
    ASSERT_NO_FATAL_FAILURE(StartServer("tls-only"));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(receiver.DownloadEphemeris());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ExpectConnectFailure(receiver, log, out,
                         {"tls-only", {}, "530 Non-anonymous sessions must use encryption."});
}

TEST(MaskUserInfo, MasksOnlyTheSecretOfAUrlsUserInfo) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"Failed to connect to 127.0.0.1 port 2139", "Failed to connect to 127.0.0.1 port 2139"},
        {"Access denied: 530", "Access denied: 530"},
        {"ftp://velmora:o@127.0.0.1:21/x", "ftp://velmora:***@127.0.0.1:21/x"},
        {"velmora:0@host", "velmora:***@host"},
        {"at ftp://u:p@h and ftp://v:q@k", "at ftp://u:***@h and ftp://v:***@k"},
        {"ftp://user@host", "ftp://user@host"},  // no password in it
        {"mail admin@example.org", "mail admin@example.org"},
        {"[::1]:21", "[::1]:21"},
        {"ftp://u:***@h", "ftp://u:***@h"},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskUserInfo(c.text), c.expected) << c.text;
}

TEST_F(DownloadTest, UnwritableTargetIs519AndStaysAsItWas) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteFile("Eph.dat", kOldFile);
    ::chmod("Eph.dat", 0444);
    std::filesystem::create_directory("Folder.dat");
    ASSERT_EQ(::mkfifo("Pipe.dat", 0600), 0);

    struct Case {
        const char* name;
        AgpsFault fault;
    };
    for (const Case& c :
         {Case{"Eph.dat", AgpsFault::TargetReadOnly}, Case{"Folder.dat", AgpsFault::TargetNotFile},
          Case{"Pipe.dat", AgpsFault::TargetNotFile}}) {
        SCOPED_TRACE(c.name);
        log.codes.clear();
        receiver.ephemerisFile = c.name;
        Server().Serve(c.name, kServed);
        EXPECT_FALSE(receiver.DownloadEphemeris());
        EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 519}));
        EXPECT_EQ(receiver.LastAgpsCause().fault, c.fault);
    }
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_TRUE(std::filesystem::is_directory("Folder.dat"));
    EXPECT_TRUE(std::filesystem::is_fifo("Pipe.dat"));
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat", "Folder.dat", "Pipe.dat"}));
}

// A write that fails half way (here a file size limit, as a full disk would) keeps its errno.
TEST_F(DownloadTest, AFailedWriteIs519WithItsErrno) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteFile("Eph.dat", kOldFile);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit small = saved;
    small.rlim_cur = 40000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const bool downloaded = receiver.DownloadEphemeris();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_FALSE(downloaded);
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 519}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::WriteFailed);
    EXPECT_EQ(receiver.LastAgpsCause().error, EFBIG);
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));
}

// A transfer that fails half way leaves the last good file byte for byte and no partial file.
struct FaultCase {
    const char* fault;
    int after;  // bytes sent before the fault
    int code;
    AgpsFault cause;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.fault << " after " << c.after << " bytes";
}

class DownloadFaultTest : public DownloadTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFaultTest, KeepsTheLastGoodFile) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartServer(c.fault, c.after));
    receiver.SetFtpTimeouts({30000, 30, 2, 300});  // a 2 s stall, the rest as in the field
    WriteFile("Eph.dat", kOldFile);

    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, c.code}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, c.cause);
    EXPECT_FALSE(receiver.LastAgpsCause().detail.empty());
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadFaultTest,
                         ::testing::Values(FaultCase{"drop", 40000, 517, AgpsFault::Dropped},
                                           FaultCase{"stall", 0, 515, AgpsFault::TimedOut}),
                         [](const auto& info) {
                             return std::string(info.param.fault) + "After" +
                                    std::to_string(info.param.after);
                         });

// A data channel that trickles above the stall limit ends at the bound on the whole download.
TEST_F(DownloadTest, ATrickleEndsAtTheBoundOnTheWholeDownload) {
    ASSERT_NO_FATAL_FAILURE(StartServer("trickle"));
    receiver.SetFtpTimeouts({30000, 30, 2, 4});  // 2 bytes/s passes the 2 s stall limit
    WriteFile("Eph.dat", kOldFile);

    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 515}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::TimedOut);
    EXPECT_EQ(receiver.LastAgpsCause().wholeLimit, 4);
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));
}

// A stop asked for ends a download that would otherwise wait out the stall limit.
TEST_F(DownloadTest, AStopEndsTheDownloadAndKeepsTheLastGoodFile) {
    ASSERT_NO_FATAL_FAILURE(StartServer("stall", 5000));
    receiver.SetFtpTimeouts({30000, 30, 120, 300});
    WriteFile("Eph.dat", kOldFile);
    // Asked for once the file has been requested: its first 5,000 bytes come, then nothing.
    receiver.SetStopCheck([this] { return !Server().Retrieved().empty(); });

    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 517}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::Stopped);
    EXPECT_TRUE(log.ftpErrors.empty());
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));

    // Asked for before the download: no connection at all.
    receiver.SetStopCheck([] { return true; });
    log.codes.clear();
    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 517}));
    EXPECT_EQ(receiver.LastAgpsCause().fault, AgpsFault::Stopped);
    EXPECT_EQ(Server().Retrieved().size(), 1u);
}

// Whatever arrives in full is stored as it came, whatever its length or first byte: the upload
// takes a file of any length, and ROM aiding reads what it needs. Only nothing at all, or more
// than an ephemeris file may be, is a failed download, and the last good file stays.
TEST_F(DownloadTest, OnlyAnEmptyOrOversizedFileIsAFailedDownload) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Bytes noRecords = kOldFile;
    noRecords[0] = 0;
    Bytes pattern(20000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Case {
        const char* name;
        Bytes served;
        EphemerisFault refused;  // None: stored
    };
    const Case cases[] = {
        {"empty", {}, EphemerisFault::Empty},
        {"over the size bound", Bytes(kMaxEphemerisFileBytes + 1, 1), EphemerisFault::TooLarge},
        {"20,000 bytes, no whole number of records", pattern, EphemerisFault::None},
        {"shorter than a record", Bytes(kOldFile.begin(), kOldFile.begin() + 85),
         EphemerisFault::None},
        {"cut mid-record", Bytes(kOldFile.begin(), kOldFile.end() - 1), EphemerisFault::None},
        {"first byte 0", noRecords, EphemerisFault::None},
        {"exactly the size bound", Bytes(kMaxEphemerisFileBytes, 2), EphemerisFault::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("Eph.dat", kOldFile);
        Server().Serve("Eph.dat", c.served);
        log.codes.clear();

        const bool stored = c.refused == EphemerisFault::None;
        EXPECT_EQ(receiver.DownloadEphemeris(), stored);
        EXPECT_EQ(log.codes, (std::vector<int>{512, 513, stored ? 518 : 517}));
        EXPECT_EQ(receiver.LastAgpsCause().fault,
                  stored ? AgpsFault::None : AgpsFault::NotEphemeris);
        EXPECT_EQ(receiver.LastAgpsCause().content, c.refused);
        EXPECT_TRUE(ReadFile("Eph.dat") == (stored ? c.served : kOldFile));
        EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));
    }
}

// The server's 30 s response limit as it stands: a RETR that is never answered.
TEST_F(DownloadTest, UnansweredRetrTimesOutAfterTheResponseLimit) {
    ASSERT_NO_FATAL_FAILURE(StartServer("retr-hang"));
    WriteFile("Eph.dat", kOldFile);

    const auto start = Clock::now();
    EXPECT_FALSE(receiver.DownloadEphemeris());
    const auto took = Clock::now() - start;

    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 515}));
    EXPECT_GE(took, 30s);
    EXPECT_LT(took, 45s);
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));
}

// A name that leaves the directory, or names a file wren reads itself (however spelt, or through
// a link), is refused before anything is fetched, written or deleted.
TEST_F(DownloadTest, BadNamesAreRefusedBeforeAnythingHappens) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::filesystem::create_directory("sub");
    const Bytes settings = Bytes{'[', 'F', 'T', 'P', ']', '\n'};
    const Bytes image(300, 0x5A);
    WriteFile("FTP.ini", settings);
    WriteFile("prom.bin", image);
    std::filesystem::create_directories(SystemFolder());
    WriteFile(SystemFolder() / "FTP.ini", settings);
    std::filesystem::create_symlink("FTP.ini", "link.dat");
    std::filesystem::create_hard_link("prom.bin", "hard.dat");
    std::filesystem::create_symlink(SystemFolder() / "FTP.ini", "system.dat");
    const std::set<std::string> before = WorkEntries();

    struct Case {
        std::string name;
        AgpsFault fault;
    };
    const Case cases[] = {
        {"../Eph.dat", AgpsFault::NameNotPlain},
        {"sub/Eph.dat", AgpsFault::NameNotPlain},
        {"..", AgpsFault::NameNotPlain},
        {"", AgpsFault::NameNotPlain},
        {"/tmp/Eph.dat", AgpsFault::NameNotPlain},
        {std::string("Eph\0.dat", 8), AgpsFault::NameNotPlain},
        {"FTP.ini", AgpsFault::NameOwnFile},
        {"ftp.INI", AgpsFault::NameOwnFile},   // one file on a case-insensitive volume
        {"FTP.ini.", AgpsFault::NameOwnFile},  // trailing dots dropped there too
        {"prom.bin", AgpsFault::NameOwnFile},
        {"PROM.BIN", AgpsFault::NameOwnFile},
        {"link.dat", AgpsFault::NameOwnFile},
        {"hard.dat", AgpsFault::NameOwnFile},
        {"system.dat", AgpsFault::NameOwnFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.codes.clear();
        receiver.ephemerisFile = c.name;
        EXPECT_FALSE(receiver.DownloadEphemeris());
        EXPECT_EQ(log.codes, (std::vector<int>{512, 517}));
        EXPECT_EQ(receiver.LastAgpsCause().fault, c.fault);
    }
    EXPECT_TRUE(Server().Retrieved().empty());
    EXPECT_EQ(WorkEntries(), before);
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
    EXPECT_FALSE(std::filesystem::exists(Dir() / "Eph.dat"));
    EXPECT_TRUE(ReadFile("FTP.ini") == settings);
    EXPECT_TRUE(ReadFile("prom.bin") == image);
    EXPECT_TRUE(ReadFile(SystemFolder() / "FTP.ini") == settings);
}

// Two runs in one folder (two receivers): each uploads the file it fetched, and neither deletes
// the other's.
class TwoRunsTest : public DownloadTest {
protected:
    void TearDown() override {
        port.Close();
        if (m_sim) m_sim->Stop();
        DownloadTest::TearDown();
    }
    void StartSim() {
        sim::Options o;
        o.nmea = false;
        o.configDir = Dir();
        m_sim = test::LaunchSim(7, 115200, o);
        ASSERT_TRUE(port.Open(7, 115200));
    }
    sim::Simulator& Sim() { return *m_sim; }

    CSerialPort port;

private:
    std::unique_ptr<sim::Simulator> m_sim;
};

TEST_F(TwoRunsTest, EachUploadsItsOwnFileAndDeletesOnlyThat) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(StartSim());
    CReceiver other;
    PointAtServer(other);
    receiver.AttachPort(&port);
    other.AttachPort(&port);
    const Bytes first = EphemerisFile({1, 2}, 11);
    const Bytes second = EphemerisFile({4, 5, 6}, 12);

    Server().Serve("Eph.dat", first);
    ASSERT_TRUE(receiver.DownloadEphemeris());
    Server().Serve("Eph.dat", second);
    ASSERT_TRUE(other.DownloadEphemeris());  // replaces the name while the first is not sent yet

    EXPECT_TRUE(receiver.UploadEphemeris());
    EXPECT_TRUE(Sim().Snapshot().ephemeris == first);
    EXPECT_TRUE(ReadFile("Eph.dat") == second);  // the other run's file is left alone

    EXPECT_TRUE(other.UploadEphemeris());
    EXPECT_TRUE(Sim().Snapshot().ephemeris == second);
    EXPECT_TRUE(WorkEntries().empty());
    EXPECT_EQ(Sim().Snapshot().ephemerisCompleted, 2);
}

}  // namespace
}  // namespace wren::test
