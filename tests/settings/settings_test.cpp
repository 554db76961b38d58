/*
 * Checks how the settings record is loaded from and saved to the registry store, and what happens
 * when that store is odd, broken or out of reach. LoadSettings fills a record in place, value by
 * value, using a default where a stored value does not fit; when the store itself fails, the
 * record stays as the caller made it. SaveSettings reports nothing, so its effect is checked by
 * loading again, through CRegistry, or by reading the database with SQLite. The folder comes from
 * the fixture and WREN_CONFIG_DIR, and the default firmware path from the working directory, which
 * makes both part of each test's state.
 */
#include "settings/settings.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "settings/config_dir.h"
#include "settings/registry.h"
#include "store_fixture.h"

namespace wren {

// GoogleTest finds this by argument-dependent lookup, so it stands in wren and not in the unnamed
// namespace. The int{} casts make the 8-bit indexes print as numbers; streamed as they are, they
// would come out as characters.
void PrintTo(const SettingsRecord& r, std::ostream* os) {
    *os << "{" << int{r.comport} << ", " << int{r.baudrate} << ", \"" << r.comport_string
        << "\", \"" << r.firmware << "\"}";
}

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Worked out at each call, since a test may change the working directory before it loads.
std::string DefaultFirmware() {
    return fs::current_path().string() + "/prom.bin";
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A failed stat
// gives 0, which matches none of the modes expected.
unsigned Mode(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Runs in a child process: as nobody when started as root, since root may write anywhere.
// The exit code says whether the record and the folder stayed as they were.
int LoadAndSaveUnprivileged(const fs::path& store) {
    const gid_t nogroup = 65534;
    const uid_t nobody = 65534;
    // The order matters: groups first, then gid, then uid, because once the uid is given up the
    // process may no longer change the other two.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0)) {
        std::fputs("cannot drop root\n", stderr);
        // 2 keeps a failed setup apart from 1, a failed check.
        return 2;
    }
    // These values differ both from the defaults and from the record saved below, so a load that
    // changes anything is noticed.
    const SettingsRecord made{3, 2, "caller", "kept"};
    SettingsRecord r = made;
    LoadSettings(r);
    SaveSettings(SettingsRecord{6, 4, "", ""});
    int result = 0;
    if (!(r == made)) {
        std::fputs("record changed\n", stderr);
        result = 1;
    }
    if (fs::exists(store)) {
        std::fputs("store was created\n", stderr);
        result = 1;
    }
    return result;
}

class SettingsTest : public StoreTest {
protected:
    // Stores a value under the settings key, as another tool might have put it there.
    static void Put(const std::string& name, uint32_t type, const Bytes& data) {
        // Uses its own CRegistry on HKEY_LOCAL_MACHINE, the root where the settings are kept;
        // under the starting root LoadSettings would not see the value.
        CRegistry reg;
        ASSERT_TRUE(reg.SetRootKey(HKEY_LOCAL_MACHINE));
        ASSERT_TRUE(reg.SetKey(kSettingsKeyPath, true));
        ASSERT_TRUE(reg.WriteValue(name, type, data.data(), data.size()));
    }
    static void PutText(const std::string& name, uint32_t type, const std::string& text) {
        Bytes b(text.begin(), text.end());
        b.push_back(0);
        Put(name, type, b);
    }
};

TEST_F(SettingsTest, FirstRunCreatesTheKeyAndGivesDefaults) {
    SettingsRecord r;
    LoadSettings(r);
    // With nothing stored, both indexes are 0, the port text is COM1 and the firmware is prom.bin
    // in the working directory.
    EXPECT_EQ(r, (SettingsRecord{0, 0, "COM1", DefaultFirmware()}));

    CRegistry reg;
    ASSERT_TRUE(reg.SetRootKey(HKEY_LOCAL_MACHINE));
    // Opened without create, so this succeeds only if LoadSettings made the key.
    EXPECT_TRUE(reg.SetKey("Software\\Velmora\\GPS", false));
    EXPECT_FALSE(reg.ValueExists("comport"));  // loading writes no values
}

TEST_F(SettingsTest, StoreIsPrivateToTheUser) {
    SaveSettings(SettingsRecord{6, 4, "", ""});
    EXPECT_EQ(Mode(ConfigPath()), 0700u);
    EXPECT_EQ(Mode(StorePath()), 0600u);
}

TEST_F(SettingsTest, FirmwareDefaultKeepsALongCurrentDirectory) {
    // The three names with their separators add 303 characters, more than the 254 a stored text
    // may have. The default is not a stored text and must not be cut to that limit.
    const fs::path deep =
        Base() / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
    fs::create_directories(deep);
    fs::current_path(deep);
    SettingsRecord r;
    LoadSettings(r);
    EXPECT_EQ(r.firmware, deep.string() + "/prom.bin");
}

TEST_F(SettingsTest, StoredIndexesKeepTheirLow8Bits) {
    struct Case {
        const char* legend;
        uint32_t type;
        Bytes data;
        uint8_t expected;
    };
    // The number read is cut to its low byte with no range check: 256 is 0x100 and gives 0, 511 is
    // 0x1ff and gives 255, and 100 stays 100, so users of the index must check it. Eight bytes are
    // too many for ReadInt, and the default 0 is taken.
    const Case cases[] = {
        {"as saved", REG_BINARY, {6, 0, 0, 0}, 6},
        {"256 selects the first entry", REG_BINARY, {0, 1, 0, 0}, 0},
        {"100 is past the lists", REG_BINARY, {100, 0, 0, 0}, 100},
        {"511", REG_BINARY, {0xff, 1, 0, 0}, 255},
        {"dword", REG_DWORD, {5, 0, 0, 0}, 5},
        {"8 bytes", REG_BINARY, {6, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"text", REG_SZ, {'7', 0}, '7'},
    };
    for (const Case& c : cases) {
        Put("comport", c.type, c.data);
        Put("baudrate", c.type, c.data);
        // Starting from 9 shows that the load really sets both fields, even where the expected
        // result is 0.
        SettingsRecord r{9, 9, "", ""};
        LoadSettings(r);
        EXPECT_EQ(r.comport, c.expected) << c.legend;
        EXPECT_EQ(r.baudrate, c.expected) << c.legend;
    }
}

TEST_F(SettingsTest, StoredTextsFallBackToTheirDefaults) {
    const std::string longest(254, 'p');
    struct Case {
        const char* legend;
        uint32_t type;
        std::string text;
        bool kept;
    };
    const Case cases[] = {
        {"plain", REG_SZ, "COM7", true},
        {"expand", REG_EXPAND_SZ, "$HOME/prom.bin", true},
        {"254 characters", REG_SZ, longest, true},
        {"255 characters", REG_SZ, longest + "p", false},
        {"binary", REG_BINARY, "COM7", false},
    };
    for (const Case& c : cases) {
        PutText("comport_string", c.type, c.text);
        PutText("firmware", c.type, c.text);
        SettingsRecord r;
        LoadSettings(r);
        // Expandable text is kept as written, so $HOME stays in the path. A text of 255 characters
        // or one stored as binary gives the default, not a shortened text.
        EXPECT_EQ(r.comport_string, c.kept ? c.text : "COM1") << c.legend;
        EXPECT_EQ(r.firmware, c.kept ? c.text : DefaultFirmware()) << c.legend;
    }

    Put("comport_string", REG_DWORD, {1, 0, 0, 0});
    // Only the firmware treats empty text as missing; an empty comport_string is kept as it is.
    PutText("firmware", REG_SZ, "");
    SettingsRecord r;
    LoadSettings(r);
    EXPECT_EQ(r.comport_string, "COM1");
    EXPECT_EQ(r.firmware, DefaultFirmware());  // an empty path is no path
}

TEST_F(SettingsTest, SaveThenLoadKeepsWhatConnectWrote) {
    SaveSettings(SettingsRecord{1, 1, "COM2", "/opt/fw/prom.bin"});
    // Connect on "COM7" at 57600: the dialog saves both indexes and empty texts.
    SaveSettings(SettingsRecord{6, 4, "", ""});
    SettingsRecord r;
    LoadSettings(r);
    // The two empty texts are handled differently: comport_string is overwritten with "", while an
    // empty firmware is not written, so the path from the first save survives.
    EXPECT_EQ(r, (SettingsRecord{6, 4, "", "/opt/fw/prom.bin"}));

    // A text too long to store is skipped; the rest is still written.
    SaveSettings(SettingsRecord{2, 3, std::string(300, 'z'), std::string(255, 'f')});
    LoadSettings(r);
    // 300 and 255 characters are both over the limit of 254, so the texts keep their earlier
    // values while the indexes change to 2 and 3.
    EXPECT_EQ(r, (SettingsRecord{2, 3, "", "/opt/fw/prom.bin"}));
}

// Other tools read the file directly: one row per value with its type and raw bytes.
TEST_F(SettingsTest, SavedValuesHaveTheDocumentedLayout) {
    SaveSettings(SettingsRecord{6, 4, "", ""});

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(StorePath().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Owns the connection from here on, so it is also closed when a later ASSERT leaves the test
    // early.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    std::vector<std::string> rows;
    auto collect = [](void* out, int n, char** values, char**) {
        std::string row;
        // SQLite passes a null pointer for an SQL NULL, and a std::string must not be built from
        // one.
        for (int i = 0; i < n; ++i) row += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        // Any other return value would make sqlite3_exec stop with SQLITE_ABORT.
        return 0;
    };
    ASSERT_EQ(sqlite3_exec(db.get(),
                           "SELECT root, key_path, value_name, type, hex(data)"
                           " FROM registry_values ORDER BY value_name",
                           collect, &rows, nullptr),
              SQLITE_OK);
    // Type 3 is REG_BINARY and 1 is REG_SZ. The index 6 is stored as four little-endian bytes,
    // 06000000, and the empty text as its NUL alone, 00. There is no firmware row, because an
    // empty path is not saved.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "HKEY_LOCAL_MACHINE|Software\\Velmora\\GPS|baudrate|3|04000000",
                        "HKEY_LOCAL_MACHINE|Software\\Velmora\\GPS|comport|3|06000000",
                        "HKEY_LOCAL_MACHINE|Software\\Velmora\\GPS|comport_string|1|00",
                    }));
}

TEST_F(SettingsTest, BrokenStoreLeavesTheRecordAsTheCallerMadeIt) {
    struct Case {
        const char* legend;
        std::function<void(const fs::path& store, const fs::path& base)> breakIt;
    };
    const Case cases[] = {
        {"garbage bytes", [](const fs::path& store,
                             const fs::path&) { WriteFile(store, std::string(4096, '\x5a')); }},
        {"database header then garbage",
         [](const fs::path& store, const fs::path&) {
             // The length 16 takes in the NUL that ends SQLite's header string; without it the
             // literal would stop one byte short.
             WriteFile(store, std::string("SQLite format 3\0", 16) + std::string(4080, 'g'));
         }},
        {"directory in place of the file",
         [](const fs::path& store, const fs::path&) { fs::create_directories(store); }},
        {"folder cannot be created",
         [](const fs::path&, const fs::path& base) {
             // A plain file in the parent's place makes creating the folder fail for root as well,
             // which permissions would not.
             WriteFile(base / "plain-file", "x");
             setenv("WREN_CONFIG_DIR", (base / "plain-file" / "config").c_str(), 1);
         }},
    };
    const SettingsRecord made{3, 2, "caller", "kept"};
    for (const Case& c : cases) {
        // Each case starts afresh: the one before may have left a directory in place of the store,
        // a plain file, or the variable pointing elsewhere.
        fs::remove_all(ConfigPath());
        fs::remove(Base() / "plain-file");
        setenv("WREN_CONFIG_DIR", ConfigPath().c_str(), 1);
        EnsureDir(ConfigPath());
        c.breakIt(StorePath(), Base());
        // Taken after breakIt, since two of the cases leave no regular file whose bytes could be
        // compared.
        const bool isFile = fs::is_regular_file(StorePath());
        const std::string before = isFile ? ReadFile(StorePath()) : "";

        SettingsRecord r = made;
        LoadSettings(r);
        SaveSettings(SettingsRecord{6, 4, "", ""});
        // The second load shows that the save in between neither repaired nor replaced the store;
        // otherwise 6 and 4 would turn up in the record.
        LoadSettings(r);
        EXPECT_EQ(r, made) << c.legend;
        if (isFile) {
            EXPECT_EQ(ReadFile(StorePath()), before) << c.legend;
        }

        CRegistry reg;
        EXPECT_FALSE(reg.SetKey(kSettingsKeyPath, true)) << c.legend;
        EXPECT_FALSE(reg.SetKey(kSettingsKeyPath, false)) << c.legend;
        EXPECT_EQ(reg.LastError(), kRegStoreFailed) << c.legend;
        // With no key open, reads still give the caller's default and writes answer false.
        EXPECT_EQ(reg.ReadInt("comport", 99), 99) << c.legend;
        EXPECT_FALSE(reg.WriteInt("comport", 1)) << c.legend;
    }
}

TEST_F(SettingsTest, UnwritableFolderLeavesTheRecordAsTheCallerMadeIt) {
    ASSERT_TRUE(EnsureDir(ConfigPath()));
    // The child may run as nobody, who needs execute permission on both folders to look up the
    // store path. Without it the check for a created store could not see into the folder.
    fs::permissions(Base(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // No one has write permission here, not even the owner, so the test also holds when it is not
    // started as root.
    fs::permissions(ConfigPath(), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    // EXPECT_EXIT runs the statement in a child process, so giving up root there does not touch
    // the later tests. _Exit hands over the result without running exit handlers or static
    // destructors in the child.
    EXPECT_EXIT(std::_Exit(LoadAndSaveUnprivileged(StorePath())), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wren
