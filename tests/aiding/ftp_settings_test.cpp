// FTP.ini as a receiver reads it at construction: the INI reader's rules, the defaults for what is
// missing, the deployment defaults from the system folder, and the conversion of PORT.
#include "aiding/ftp_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "aiding/ini.h"
#include "aiding_fixture.h"
#include "app/agps_text.h"
#include "support/child_process.h"

namespace wren::test {
namespace {

// Every field a test checks sits in one value, so a single EXPECT_EQ compares all five and a field
// that changed unasked fails the row too. The four strings come before the port, and the brace
// lists in Of, kDefaults and the case tables rely on that order.
struct Settings {
    std::string host, user, password, file;
    int32_t port;
    bool operator==(const Settings&) const = default;
};

// GoogleTest finds this through the namespace of Settings and prints both sides of a failed
// comparison with it, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Settings& s) {
    return os << "{host '" << s.host << "', port " << s.port << ", user '" << s.user
              << "', password '" << s.password << "', file '" << s.file << "'}";
}

Settings Of(const CReceiver& r) {
    return {r.ftpHost, r.ftpUser, r.ftpPassword, r.ephemerisFile, r.ftpPort};
}

constexpr const char* kDeployHost = "ftp.deploy.example";
constexpr const char* kDeployPassword = "deploy-secret";
// HOST and PASSWORD are what SetUp writes to the system folder; the user, file and port are built
// in. The system file also says USER=not-a-default, so seeing "velmora" here shows that its USER
// is not taken as a default.
const Settings kDefaults = {kDeployHost, "velmora", kDeployPassword, "Eph.dat", 21};

class FtpSettingsTest : public AidingTest {
protected:
    // Runs before a test body constructs any CReceiver, which matters because construction is what
    // reads FTP.ini. Tests that need other system settings change or remove this file first.
    void SetUp() override {
        AidingTest::SetUp();
        std::filesystem::create_directories(SystemFolder());
        WriteText(SystemFolder() / "FTP.ini", std::string("[FTP]\nHOST=") + kDeployHost +
                                                  "\nPASSWORD=" + kDeployPassword +
                                                  "\nUSER=not-a-default\n");
    }
};

struct IniCase {
    const char* name;
    const char* ini;  // nullptr: no FTP.ini at all
    Settings expected;
};

// Takes the settings by value, so kDefaults stays as it is and a row states only how it differs.
// The change must be a lambda without captures, since only those convert to a plain function
// pointer.
Settings With(Settings s, void (*change)(Settings&)) {
    change(s);
    return s;
}

TEST_F(FtpSettingsTest, ConstructionReadsFtpIniWithDefaultsForWhatIsMissing) {
    const std::string longUser(600, 'u');
    // An empty HOST overrides the deployment default with "", while an empty PORT keeps 21. A PORT
    // with text converts as far as its digits go: "2121abc" gives 2121, "0x15" stops at the x and
    // gives 0, and "abc" gives 0 rather than the default.
    const IniCase cases[] = {
        {"no file", nullptr, kDefaults},
        {"HOST present but empty", "[FTP]\nHOST=\n",
         With(kDefaults, [](Settings& s) { s.host = ""; })},
        {"PORT empty", "[FTP]\nPORT=\n", kDefaults},
        {"PORT 2121abc", "[FTP]\nPORT=2121abc\n",
         With(kDefaults, [](Settings& s) { s.port = 2121; })},
        {"PORT abc", "[FTP]\nPORT=abc\n", With(kDefaults, [](Settings& s) { s.port = 0; })},
        {"PORT 0x15 in base 10", "[FTP]\nPORT=0x15\n",
         With(kDefaults, [](Settings& s) { s.port = 0; })},
        {"lower-case names, blanks and CR LF",
         "[ ftp ]\r\n  host =  h.example  \r\nPort\t= 2121\r\n",
         With(kDefaults,
              [](Settings& s) {
                  s.host = "h.example";
                  s.port = 2121;
              })},
        {"every key",
         "[FTP]\nHOST=10.0.0.9\nPORT=990\nUSER=me\nPASSWORD=pw\nEPHEMERIS=Other.bin\n",
         {"10.0.0.9", "me", "pw", "Other.bin", 990}},
        {"another section only", "[NOTFTP]\nHOST=elsewhere\nUSER=x\n", kDefaults},
        {"keys before any section are no keys", "HOST=elsewhere\n[FTP]\nUSER=me\n",
         With(kDefaults, [](Settings& s) { s.user = "me"; })},
    };
    for (const IniCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the row before, so that a row with nullptr finds none wherever it
        // stands in the table; removing a missing file is no error.
        std::filesystem::remove(Work() / "FTP.ini");
        if (c.ini) WriteText(Work() / "FTP.ini", c.ini);
        CReceiver receiver;
        EXPECT_EQ(Of(receiver), c.expected);
    }

    // A value of 600 characters must arrive whole, without the blanks around the equals sign.
    WriteText(Work() / "FTP.ini", "[FTP]\nUSER = " + longUser + "\n");
    CReceiver receiver;
    EXPECT_EQ(receiver.ftpUser, longUser);
}

// What is no settings file at all, here or in the system folder, counts as none: the defaults,
// and FtpSettingsRead() says why. Nothing of it is read, and nothing waits on it.
TEST_F(FtpSettingsTest, AnythingButABoundedRegularFileCountsAsNone) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Puts the unusable thing at the path given, which must be free: mkfifo and create_symlink
        // fail on an existing name. It returns void because ASSERT_EQ inside a lambda needs that.
        std::function<void(const fs::path&)> make;
        FileCheck check;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         FileCheck::NotRegular},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, FileCheck::NotRegular},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         FileCheck::NotRegular},
        {"one byte over 1 MiB",
         [](const fs::path& p) {
             // The file starts with a valid HOST and resize_file pads it with zero bytes. Getting
             // the defaults therefore shows that the size alone ruled it out, not that a first
             // part was read.
             WriteText(p, "[FTP]\nHOST=elsewhere\n");
             fs::resize_file(p, kMaxIniBytes + 1);
         },
         FileCheck::TooLarge},
        {"a link that loops", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
         FileCheck::Unreadable},
    };
    const fs::path local = Work() / "FTP.ini";
    const fs::path system = SystemFolder() / "FTP.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link takes away the link itself and not its target, so the /dev/zero row
        // leaves the device alone.
        fs::remove(local);
        // A failed ASSERT inside make only leaves the lambda; this wrapper ends the test as well,
        // so the checks below never run against a path that was not set up.
        ASSERT_NO_FATAL_FAILURE(c.make(local));
        {
            CReceiver receiver;
            EXPECT_EQ(Of(receiver), kDefaults);
            EXPECT_EQ(receiver.FtpSettingsRead().local.check, c.check);
            EXPECT_EQ(receiver.FtpSettingsRead().system.check, FileCheck::Usable);
        }
        fs::remove(local);
        WriteText(local, "[FTP]\nUSER=me\n");
        // The good system file steps aside so that its name is free for make, and comes back at
        // the end of the round for the next row's first half.
        fs::rename(system, Work() / "system.ini");
        ASSERT_NO_FATAL_FAILURE(c.make(system));
        {
            CReceiver receiver;
            // With the system file unusable, HOST and PASSWORD have no source left and are empty.
            // USER comes from the local file, and the file name and port are built in.
            EXPECT_EQ(Of(receiver), (Settings{"", "me", "", "Eph.dat", 21}));
            EXPECT_EQ(receiver.FtpSettingsRead().local.check, FileCheck::Usable);
            EXPECT_EQ(receiver.FtpSettingsRead().system.check, c.check);
        }
        // Has to come before the rename back, because a regular file cannot be renamed over a
        // folder.
        fs::remove(system);
        fs::rename(Work() / "system.ini", system);
        fs::remove(local);
    }

    // 1 MiB itself is a settings file still, and a byte-order mark hides nothing.
    WriteText(local, "\xEF\xBB\xBF[FTP]\nHOST=bom.example\n");
    // Grows the file to exactly the limit, one byte less than the row refused above. The zero
    // bytes come after the newline that ends HOST, so they are no part of the value.
    fs::resize_file(local, kMaxIniBytes);
    CReceiver receiver;
    EXPECT_EQ(receiver.ftpHost, "bom.example");
    EXPECT_EQ(receiver.FtpSettingsRead().local.check, FileCheck::Usable);
}

// The result tells whether there was a file to read, not whether it had an [FTP] section. A
// missing file leaves the fields alone; one with only [OTHER] returns true and sets them to the
// defaults, so "kept" gives way to the deployment host.
TEST_F(FtpSettingsTest, ReadFtpSettingsTouchesNothingWithoutAFile) {
    CReceiver receiver;
    receiver.ftpHost = "kept";
    EXPECT_FALSE(receiver.ReadFtpSettings((Work() / "missing.ini").c_str()));
    EXPECT_EQ(receiver.ftpHost, "kept");
    WriteText(Work() / "other.ini", "[OTHER]\nHOST=x\n");
    EXPECT_TRUE(receiver.ReadFtpSettings((Work() / "other.ini").c_str()));
    EXPECT_EQ(receiver.ftpHost, kDeployHost);
}

TEST_F(FtpSettingsTest, WithoutSystemSettingsTheServerAndPasswordAreEmpty) {
    std::filesystem::remove(SystemFolder() / "FTP.ini");
    CReceiver receiver;
    EXPECT_EQ(Of(receiver), (Settings{"", "velmora", "", "Eph.dat", 21}));
}

// TLS and CAFILE: FTP.ini here, else the system folder's, else plain FTP and the system's store.
// A value that is neither yes nor no is kept with the file that gave it, for the download to
// refuse; a relative CAFILE of the system folder is taken from there.
TEST_F(FtpSettingsTest, TlsAndCaFileComeFromHereOrTheSystemFolder) {
    const std::string local = (Work() / "FTP.ini").string();
    const std::string system = (SystemFolder() / "FTP.ini").string();
    struct Case {
        const char* name;
        const char* here;   // lines after [FTP] in FTP.ini here; nullptr: no file
        const char* there;  // lines added to the system folder's FTP.ini
        bool tls;
        std::string caFile;
        // An empty badTls does not mean that TLS was accepted: "TLS =" is refused with an empty
        // value, and only badFile shows it.
        std::string badTls;  // the value refused, and where it came from
        std::string badFile;
    };
    // A local TLS value settles the matter even when it is refused: "maybe" here with yes in the
    // system folder leaves TLS off and blames the local file. A CAFILE here is kept as written,
    // while a relative one from the system folder gets that folder put in front.
    const Case cases[] = {
        {"neither file says", "USER=me\n", "", false, "", "", ""},
        {"yes here", "TLS = yes\nCAFILE = ca.pem\n", "", true, "ca.pem", "", ""},
        {"any case", "tls=YES\n", "", true, "", "", ""},
        {"no here", "TLS=No\n", "TLS=yes\n", false, "", "", ""},
        {"the system folder's", nullptr, "TLS=yes\nCAFILE=private/ca.pem\n", true,
         (SystemFolder() / "private/ca.pem").string(), "", ""},
        {"an absolute CAFILE there", "USER=me\n", "TLS=yes\nCAFILE=/etc/ssl/ca.pem\n", true,
         "/etc/ssl/ca.pem", "", ""},
        {"a CAFILE here wins", "CAFILE=/here.pem\n", "CAFILE=/there.pem\n", false, "/here.pem", "",
         ""},
        {"maybe here", "TLS = maybe\n", "TLS=yes\n", false, "", "maybe", local},
        {"empty here", "TLS =\n", "", false, "", "", local},
        {"1 there", "USER=me\n", "TLS=1\n", false, "", "1", system},
        {"yes with more", "TLS=yes please\n", "", false, "", "yes please", local},
    };
    // Read once before the loop, so each row adds its lines to the original text and not to those
    // of earlier rows. The added lines fall under [FTP], the only section there.
    const std::string base = ReadText(system);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(local);
        if (c.here) WriteText(local, std::string("[FTP]\n") + c.here);
        WriteText(system, base + c.there);
        CReceiver r;
        EXPECT_EQ(r.ftpTls, c.tls);
        EXPECT_EQ(r.ftpCaFile, c.caFile);
        EXPECT_EQ(r.FtpSettingsRead().badTls, c.badTls);
        EXPECT_EQ(r.FtpSettingsRead().badTlsFile, c.badFile);
    }
}

// A file that gives the password warns while anyone but its owner can read it, or, for the
// system folder's, anyone but its owner and group; the warning names the file and the fix.
TEST_F(FtpSettingsTest, APasswordOthersCanReadIsWarnedOfOnce) {
    const std::filesystem::path local = Work() / "FTP.ini";
    const std::filesystem::path system = SystemFolder() / "FTP.ini";
    const std::string localFix = "chmod 600 " + local.string();
    const std::string systemFix = "chmod 640 " + system.string();
    struct Case {
        const char* name;
        const char* here;  // FTP.ini here
        mode_t hereMode;
        mode_t systemMode;  // the system folder's holds PASSWORD
        bool warnHere;
        bool warnSystem;
    };
    // The same mode counts differently by place: 0640 warns here but not in the system folder,
    // where the group may read. A file without a password, or with an empty one, does not warn
    // even at 0666.
    const Case cases[] = {
        {"both private", "[FTP]\nPASSWORD=x\n", 0600, 0600, false, false},
        {"group may read here", "[FTP]\nPASSWORD=x\n", 0640, 0600, true, false},
        {"all may read here", "[FTP]\nPASSWORD=x\n", 0644, 0640, true, false},
        {"others only here", "[FTP]\nPASSWORD=x\n", 0604, 0600, true, false},
        {"group may read there", "[FTP]\nUSER=me\n", 0644, 0640, false, false},
        {"all may read there", "[FTP]\nUSER=me\n", 0644, 0644, false, true},
        {"no password here", "[FTP]\nPASSWORD=\n", 0666, 0600, false, false},
        {"both", "[FTP]\nPASSWORD=x\n", 0644, 0604, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(local, c.here);
        // Set after writing, so the umask has no say in the mode tested. Every mode in the table
        // lets the owner read and write, so the next row can rewrite the file.
        ASSERT_EQ(::chmod(local.c_str(), c.hereMode), 0);
        ASSERT_EQ(::chmod(system.c_str(), c.systemMode), 0);
        CReceiver r;
        const std::string warning = SecretFileWarning(r);
        EXPECT_EQ(warning.find(localFix) != std::string::npos, c.warnHere) << warning;
        EXPECT_EQ(warning.find(systemFix) != std::string::npos, c.warnSystem) << warning;
    }
    // No file here: the system folder's alone, which holds the password.
    std::filesystem::remove(local);
    // The system file still has mode 0604 from the last row of the table, and the warning below
    // depends on it. A new last row must also let others read that file.
    CReceiver r;
    EXPECT_EQ(SecretFileWarning(r),
              "Warning: " + system.string() +
                  " holds the FTP password and every user can read it; run " + systemFix +
                  " and give it the group of wren's users (chgrp GROUP " + system.string() + ").");
}

TEST(IniToInt, ConvertsAsThePlatformsUnsignedLongInTheBaseGiven) {
    struct Case {
        const char* text;
        int base;
        int32_t expected;
    };
    // Values saturate at 32 bits and are then taken as signed: 4294967296 becomes 4294967295,
    // hence -1, where cutting a 64-bit result would give 0. 2147483648 has only the top bit set,
    // hence INT32_MIN. Digits end at the first one outside the base, so "19" in base 8 is 1. Base
    // 7 counts as 10: "12" gives 12, not 9.
    const Case cases[] = {
        {"42", 10, 42},         {"  \t42x", 10, 42},
        {"+7", 10, 7},          {"-1", 10, -1},
        {"4294967295", 10, -1}, {"99999999999", 10, -1},
        {"4294967296", 10, -1}, {"2147483648", 10, INT32_MIN},
        {"0x1F", 16, 31},       {"1f", 16, 31},
        {"0x", 16, 0},          {"101", 2, 5},
        {"17", 8, 15},          {"19", 8, 1},
        {"12", 7, 12},          {"", 10, 0},
        {"-", 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniToInt(c.text, c.base), c.expected) << "'" << c.text << "' base " << c.base;
    }
}

TEST(FindIniValue, FirstMatchingKeyOfTheSectionAndEmptyValues) {
    // Section B appears twice in different case, and its first k is empty. Looking up k must stop
    // at the empty value instead of going on to k=2, and j is found only if the search carries on
    // into the second [b].
    const std::string text = "[A]\nk=1\n[B]\nk = \nk=2\n[b]\nj=3\n";
    std::string v = "unchanged";
    EXPECT_TRUE(FindIniValue(text, "b", "K", &v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(FindIniValue(text, "B", "j", &v));
    EXPECT_EQ(v, "3");
    EXPECT_FALSE(FindIniValue(text, "A", "j", &v));
    EXPECT_FALSE(FindIniValue("[A", "A", "k", &v));
    // The length is given because a string built from the literal alone would end at the leading
    // zero byte and be empty.
    EXPECT_FALSE(FindIniValue(std::string("\0[A]\nk=1", 8), "B", "k", &v));
    EXPECT_TRUE(FindIniValue("\xEF\xBB\xBF[A]\nk=4\n", "A", "k", &v));  // the mark is no name
    EXPECT_EQ(v, "4");
}

TEST(IsPlainFileName, OnlyNamesThatStayInTheCurrentDirectory) {
    for (const std::string& ok : {std::string("Eph.dat"), std::string("a b.bin"),
                                  std::string(".hidden"), std::string(100, 'n')}) {
        EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    }
    // Stricter than staying in the folder needs: "x..y" is refused for its two dots and "a\b" for
    // the backslash. The length limit lies between 100, accepted above, and 101. The name with a
    // zero byte needs its explicit length of 8, or only "Eph" would be tested.
    for (const std::string& bad :
         {std::string(""), std::string("."), std::string(".."), std::string("../Eph.dat"),
          std::string("sub/Eph.dat"), std::string("/etc/passwd"), std::string("a\\b"),
          std::string("x..y"), std::string("Eph\0.dat", 8), std::string(101, 'n')}) {
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
    }
}

}  // namespace
}  // namespace wren::test
