// The ephemeris download against a real FTP server on loopback (pyftpdlib), with its faults: the
// status codes in order, the bytes that arrive, what the server was asked for, and that a failed
// transfer never damages the last good file nor leaves a partial one behind.
#include <sys/stat.h>

#include <chrono>
#include <random>

#include "aiding_fixture.h"
#include "receiver/status_codes.h"
#include "support/ftp_server.h"

namespace wren::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "s3cret-pw";

Bytes SomeBytes(size_t size, uint32_t seed) {
    std::minstd_rand rng(seed);
    Bytes b(size);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

const Bytes kServed = SomeBytes(100000, 1);  // more than the data channel sends at once
const Bytes kOldFile = SomeBytes(5000, 2);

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
        receiver.ftpHost = "127.0.0.1";
        receiver.ftpPort = m_server->Port();
        receiver.ftpUser = "velmora";
        receiver.ftpPassword = kPassword;
        receiver.ephemerisFile = "Eph.dat";
        log.Attach(receiver);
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
    const Bytes other = SomeBytes(3000, 3);
    Server().Serve("Other name.bin", other);

    ASSERT_TRUE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 518}));
    EXPECT_TRUE(ReadFile("Eph.dat") == kServed);

    // Another EPHEMERIS name is asked for as it stands and stored under that name.
    receiver.ephemerisFile = "Other name.bin";
    ASSERT_TRUE(receiver.DownloadEphemeris());
    EXPECT_TRUE(ReadFile("Other name.bin") == other);
    EXPECT_EQ(Server().Retrieved(),
              (std::vector<std::string>{"ephemeris//Eph.dat", "ephemeris//Other name.bin"}));
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat", "Other name.bin"}));
    EXPECT_TRUE(log.ftpErrors.empty());
}

TEST_F(DownloadTest, MissingFileIsAnErrorReplyOfTheServer) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    receiver.ephemerisFile = "Absent.dat";

    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 516}));
    EXPECT_TRUE(WorkEntries().empty());
}

TEST_F(DownloadTest, ConnectionFailuresShowTheErrorAndRaiseNothingMore) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    struct Case {
        const char* name;
        void (*setUp)(CReceiver&);
    };
    const Case cases[] = {
        {"login refused", [](CReceiver& r) { r.ftpPassword = "wrong-s3cret-pw"; }},
        {"nobody listening", [](CReceiver& r) { r.ftpPort = 1; }},
        {"no such host", [](CReceiver& r) { r.ftpHost = "no-such-host.invalid"; }},
        {"no host set", [](CReceiver& r) { r.ftpHost = ""; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CReceiver r;
        AgpsLog events;
        events.Attach(r);
        r.ftpHost = receiver.ftpHost;
        r.ftpPort = receiver.ftpPort;
        r.ftpUser = receiver.ftpUser;
        r.ftpPassword = receiver.ftpPassword;
        r.ephemerisFile = "Eph.dat";
        c.setUp(r);

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(r.DownloadEphemeris());
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(events.codes, (std::vector<int>{512}));  // the status line keeps 512's text
        ASSERT_EQ(events.ftpErrors.size(), 1u);
        const std::string& text = events.ftpErrors[0];
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(out, "ERROR!  " + text + "\n");
        EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
        EXPECT_EQ(out.find(r.ftpPassword), std::string::npos) << out;
        EXPECT_TRUE(WorkEntries().empty());
    }
    EXPECT_TRUE(Server().Retrieved().empty());
}

TEST_F(DownloadTest, UnwritableTargetIs519AndStaysAsItWas) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    WriteFile("Eph.dat", kOldFile);
    ::chmod("Eph.dat", 0444);
    std::filesystem::create_directory("Folder.dat");

    EXPECT_FALSE(receiver.DownloadEphemeris());
    receiver.ephemerisFile = "Folder.dat";
    EXPECT_FALSE(receiver.DownloadEphemeris());

    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 519, 512, 513, 519}));
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_TRUE(std::filesystem::is_directory("Folder.dat"));
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat", "Folder.dat"}));
}

// A transfer that fails half way leaves the last good file byte for byte and no partial file.
struct FaultCase {
    const char* fault;
    int after;  // bytes sent before the fault
    int code;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.fault << " after " << c.after << " bytes";
}

class DownloadFaultTest : public DownloadTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFaultTest, KeepsTheLastGoodFile) {
    const FaultCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartServer(c.fault, c.after));
    receiver.SetFtpTimeouts({30000, 30, 2});  // a 2 s stall, the rest as in the field
    WriteFile("Eph.dat", kOldFile);

    EXPECT_FALSE(receiver.DownloadEphemeris());
    EXPECT_EQ(log.codes, (std::vector<int>{512, 513, c.code}));
    EXPECT_TRUE(ReadFile("Eph.dat") == kOldFile);
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"Eph.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Download, DownloadFaultTest,
                         ::testing::Values(FaultCase{"drop", 40000, 517},
                                           FaultCase{"stall", 0, 515}),
                         [](const auto& info) {
                             return std::string(info.param.fault) + "After" +
                                    std::to_string(info.param.after);
                         });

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

TEST_F(DownloadTest, NameThatLeavesTheDirectoryIsRefusedBeforeAnythingHappens) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    std::filesystem::create_directory("sub");
    for (const std::string& name :
         {std::string("../Eph.dat"), std::string("sub/Eph.dat"), std::string(".."), std::string(""),
          std::string("/tmp/Eph.dat"), std::string("Eph\0.dat", 8)}) {
        SCOPED_TRACE(name);
        log.codes.clear();
        receiver.ephemerisFile = name;
        EXPECT_FALSE(receiver.DownloadEphemeris());
        EXPECT_EQ(log.codes, (std::vector<int>{512, 517}));
    }
    EXPECT_TRUE(Server().Retrieved().empty());
    EXPECT_EQ(WorkEntries(), (std::set<std::string>{"sub"}));
    EXPECT_TRUE(std::filesystem::is_empty("sub"));
    EXPECT_FALSE(std::filesystem::exists(Dir() / "Eph.dat"));
}

}  // namespace
}  // namespace wren::test
