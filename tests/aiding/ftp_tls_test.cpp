// The ephemeris download over explicit TLS (TLS = yes) against two real servers on loopback,
// pyftpdlib's TLS handler and vsftpd, each with certificates the test makes: a trusted one brings
// the file byte for byte; every refusal says which it was, and none lets the login out in the
// clear (what each server received is read back from its own log).
#include <algorithm>
#include <functional>

#include "aiding/ftp_settings.h"
#include "aiding_fixture.h"
#include "app/agps_text.h"
#include "support/ftp_server.h"
#include "support/test_certs.h"
#include "support/vsftpd_server.h"

namespace wren::test {
namespace {

constexpr const char* kPassword = "tls-s3cret-pw";
const Bytes kServed = [] {
    Bytes b(70000);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}();

bool Has(const std::vector<std::string>& commands, const std::string& name) {
    return std::find(commands.begin(), commands.end(), name) != commands.end();
}

std::string Joined(const std::vector<std::string>& commands) {
    std::string text;
    for (const auto& c : commands) text += c + " ";
    return text;
}

class TlsDownloadTest : public AidingTest {
protected:
    void SetUp() override {
        AidingTest::SetUp();
        m_certs = std::make_unique<TestCerts>(Dir() / "certs", "wren test CA");
        good = m_certs->Server("good", "DNS:localhost,IP:127.0.0.1");
        otherName = m_certs->Server("other", "DNS:other.example");
        selfSigned = m_certs->Server("rogue", "DNS:localhost,IP:127.0.0.1", true);
        ASSERT_TRUE(m_certs->Ok()) << m_certs->Errors();
        log.Attach(receiver);
    }

    // pyftpdlib, over TLS with cert (plain FTP without), serving kServed as Eph.dat.
    FtpServer& StartServer(const CertFiles* cert, const std::string& fault = "none") {
        FtpServer::Options o;
        o.password = kPassword;
        o.fault = fault;
        if (cert) {
            o.cert = cert->cert;
            o.key = cert->key;
        }
        m_server.reset();  // its logs go, and the next one's start empty
        std::filesystem::remove_all(Dir() / "ftp");
        m_server = std::make_unique<FtpServer>(Dir() / "ftp", o);
        m_server->Serve("Eph.dat", kServed);
        PointAt(m_server->Port(), "velmora");
        return *m_server;
    }
    void PointAt(int port, const std::string& user) {
        receiver.ftpHost = "127.0.0.1";
        receiver.ftpPort = port;
        receiver.ftpUser = user;
        receiver.ftpPassword = kPassword;
        receiver.ephemerisFile = "Eph.dat";
        receiver.ftpTls = true;
        receiver.ftpCaFile = CaFile().string();
    }
    std::filesystem::path CaFile() const { return m_certs->CaFile(); }
    FtpServer& Server() { return *m_server; }

    CertFiles good, otherName, selfSigned;
    CReceiver receiver;
    AgpsLog log;

private:
    std::unique_ptr<TestCerts> m_certs;
    std::unique_ptr<FtpServer> m_server;
};

// Both servers, with a certificate of the CA in CAFILE: the whole file, and the login only after
// AUTH TLS and the data only after PROT P. A plain server under TLS = no is plain FTP as before.
TEST_F(TlsDownloadTest, ATrustedServerSendsTheFileByteForByte) {
    std::unique_ptr<VsftpdServer> vsftpd;
    std::unique_ptr<FtpServer> plain;
    struct Case {
        const char* name;
        std::function<int()> start;  // the server's port; 0 when it did not start
        std::function<std::vector<std::string>()> commands;
        const char* user;
        bool tls;
    };
    const Case cases[] = {
        {"pyftpdlib over TLS", [&] { return StartServer(&good).Port(); },
         [&] { return Server().Commands(); }, "velmora", true},
        {"vsftpd over TLS",
         [&] {
             vsftpd = std::make_unique<VsftpdServer>(Dir() / "vsftpd", good.cert, good.key);
             vsftpd->Serve("Eph.dat", kServed);
             return vsftpd->Port();
         },
         [&] { return vsftpd->Commands(); }, "anonymous", true},
        {"pyftpdlib plain under TLS = no",
         [&] {
             FtpServer::Options o;
             o.password = kPassword;
             plain = std::make_unique<FtpServer>(Dir() / "plain", o);
             plain->Serve("Eph.dat", kServed);
             return plain->Port();
         },
         [&] { return plain->Commands(); }, "velmora", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = c.start();
        ASSERT_NE(port, 0) << (vsftpd ? vsftpd->Errors() : std::string());
        PointAt(port, c.user);
        receiver.ftpTls = c.tls;
        log.codes.clear();
        std::filesystem::remove("Eph.dat");

        EXPECT_TRUE(receiver.DownloadEphemeris()) << AgpsCauseText(receiver);
        EXPECT_EQ(log.codes, (std::vector<int>{512, 513, 518}));
        EXPECT_TRUE(ReadFile("Eph.dat") == kServed);
        EXPECT_TRUE(log.ftpErrors.empty());
        // What the server received: TLS before the login and before the data, or none at all.
        const std::vector<std::string> commands = c.commands();
        SCOPED_TRACE(Joined(commands));
        ASSERT_TRUE(Has(commands, "PASS"));
        EXPECT_EQ(commands.front() == "AUTH", c.tls);
        EXPECT_EQ(Has(commands, "PROT"), c.tls);
    }
}

// Each refusal under TLS = yes: which it was, the facts to name it by, no login sent where no
// TLS session stood, and no file left behind.
TEST_F(TlsDownloadTest, EveryRefusalSaysWhichAndSendsNoLoginInTheClear) {
    const std::filesystem::path garbage = Dir() / "garbage.pem";
    WriteText(garbage, "not a certificate\n");
    struct Case {
        const char* name;
        const CertFiles* cert;  // nullptr: a plain-only server
        const char* fault;
        std::string caFile;
        TlsFault tls;
        std::vector<int> codes;
        std::string named;  // in the cause's words
        bool loginSent;
    };
    const Case cases[] = {
        {"self-signed certificate",
         &selfSigned,
         "none",
         CaFile().string(),
         TlsFault::Untrusted,
         {512},
         "issued by CN=rogue",
         false},
        {"CA not in the system's store",
         &good,
         "none",
         "",
         TlsFault::Untrusted,
         {512},
         "issued by CN=wren test CA",
         false},
        {"name not in the certificate",
         &otherName,
         "none",
         CaFile().string(),
         TlsFault::NameMismatch,
         {512},
         "does not name HOST 127.0.0.1 (it is for other.example)",
         false},
        {"plain-only server",
         nullptr,
         "none",
         CaFile().string(),
         TlsFault::NotOffered,
         {512},
         "the server does not offer TLS",
         false},
        {"CAFILE missing",
         &good,
         "none",
         (Dir() / "none.pem").string(),
         TlsFault::CaFile,
         {512},
         "there is no such file",
         false},
        {"CAFILE not a certificate",
         &good,
         "none",
         garbage.string(),
         TlsFault::CaFile,
         {512},
         "holds no CA certificate",
         false},
        {"data connection closed for session reuse",
         &good,
         "tls-data-closed",
         CaFile().string(),
         TlsFault::ReuseRefused,
         {512, 513, 517},
         "for not reusing the TLS session of the login",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpServer& server = StartServer(c.cert, c.fault);
        ASSERT_NE(server.Port(), 0) << server.Errors();
        receiver.ftpCaFile = c.caFile;
        log.codes.clear();
        log.ftpErrors.clear();

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(receiver.DownloadEphemeris());
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(log.codes, c.codes);
        EXPECT_EQ(receiver.LastAgpsCause().tls, c.tls);
        const std::string words = AgpsCauseText(receiver);
        EXPECT_NE(words.find(c.named), std::string::npos) << words;
        // A failure before the login is shown in the FTP error box, with the same words.
        EXPECT_EQ(log.ftpErrors.size(), c.loginSent ? 0u : 1u);
        if (!c.loginSent) {
            EXPECT_NE(FtpConnectFailureText(receiver).find(words), std::string::npos);
        }
        const std::vector<std::string> commands = server.Commands();
        EXPECT_EQ(Has(commands, "USER") || Has(commands, "PASS"), c.loginSent) << Joined(commands);
        EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
        EXPECT_EQ(words.find(kPassword), std::string::npos) << words;
        EXPECT_TRUE(WorkEntries().empty());
    }
}

// vsftpd refuses no less: a certificate CAFILE does not vouch for, or one for another name, ends
// the download before the login, named as with the other server.
TEST_F(TlsDownloadTest, VsftpdWithACertificateNotToTrustGetsNoLogin) {
    const struct {
        const char* name;
        const CertFiles* cert;
        TlsFault tls;
        const char* named;
    } cases[] = {
        {"self-signed certificate", &selfSigned, TlsFault::Untrusted, "issued by CN=rogue"},
        {"name not in the certificate", &otherName, TlsFault::NameMismatch,
         "does not name HOST 127.0.0.1 (it is for other.example)"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VsftpdServer vsftpd(Dir() / ("vsftpd" + std::to_string(++round)), c.cert->cert,
                            c.cert->key);
        ASSERT_NE(vsftpd.Port(), 0) << vsftpd.Errors();
        vsftpd.Serve("Eph.dat", kServed);
        PointAt(vsftpd.Port(), "anonymous");
        log.codes.clear();

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(receiver.DownloadEphemeris());
        ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(log.codes, (std::vector<int>{512}));
        EXPECT_EQ(receiver.LastAgpsCause().tls, c.tls);
        const std::string words = AgpsCauseText(receiver);
        EXPECT_NE(words.find(c.named), std::string::npos) << words;
        const std::vector<std::string> commands = vsftpd.Commands();
        EXPECT_FALSE(Has(commands, "USER") || Has(commands, "PASS")) << Joined(commands);
        EXPECT_TRUE(WorkEntries().empty());
    }
}

// A TLS value that is neither yes nor no stops the download before anything goes out, and says
// which file and key.
TEST_F(TlsDownloadTest, ABadTlsValueNamesTheFileAndKeyAndSendsNothing) {
    FtpServer& server = StartServer(nullptr);
    ASSERT_NE(server.Port(), 0) << server.Errors();
    const std::filesystem::path ini = Work() / "FTP.ini";
    WriteText(ini, "[FTP]\nHOST = 127.0.0.1\nPORT = " + std::to_string(server.Port()) +
                       "\nPASSWORD = " + kPassword + "\nTLS = maybe\n");
    ASSERT_TRUE(receiver.ReadFtpSettings(ini.c_str()));

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(receiver.DownloadEphemeris());
    ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(log.codes, (std::vector<int>{512}));
    EXPECT_EQ(receiver.LastAgpsCause().tls, TlsFault::BadSetting);
    EXPECT_EQ(AgpsCauseText(receiver),
              "TLS = \"maybe\" in " + ini.string() +
                  " is neither yes nor no, so nothing was sent to the server; give TLS = yes for "
                  "FTP over TLS, or TLS = no for plain FTP");
    EXPECT_TRUE(server.Commands().empty());
}

}  // namespace
}  // namespace wren::test
