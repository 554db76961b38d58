#include "settings/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store_fixture.h"

namespace wren {
namespace {

using Bytes = std::vector<uint8_t>;

// Text is stored as its bytes plus a terminating NUL, so "COM7" takes 5 bytes. Passing false
// leaves the NUL out, as another program might.
Bytes TextBytes(const std::string& text, bool nul = true) {
    Bytes b(text.begin(), text.end());
    if (nul) b.push_back(0);
    return b;
}

// A registry on the existing key "Software\Test" under HKEY_CURRENT_USER.
class RegistryTest : public StoreTest {
protected:
    // The base SetUp runs first, and the key is created here because a value can only be put under
    // an open key.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(reg.SetKey("Software\\Test", true));
    }

    // Writes raw bytes with a chosen type, which WriteInt and WriteString cannot do, since each
    // has one fixed type.
    void Put(const std::string& name, uint32_t type, const Bytes& data) {
        ASSERT_TRUE(reg.WriteValue(name, type, data.data(), data.size()));
    }

    CRegistry reg;
};

TEST_F(StoreTest, SetRootKeyTakesOnlyTheFourRoots) {
    CRegistry reg;
    EXPECT_EQ(reg.Root(), HKEY_CURRENT_USER);
    for (RootKey root : {HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_USER}) {
        EXPECT_TRUE(reg.SetRootKey(root)) << root;
        EXPECT_EQ(reg.Root(), root);
    }
    ASSERT_TRUE(reg.SetRootKey(HKEY_USERS));
    // A refused root leaves the one chosen before in force, here HKEY_USERS, and does not fall
    // back to the starting root.
    for (RootKey other : {0u, 1u, 0x80000004u, 0x7fffffffu, 0xffffffffu}) {
        EXPECT_FALSE(reg.SetRootKey(other)) << other;
        EXPECT_EQ(reg.Root(), HKEY_USERS);
    }
}

TEST_F(StoreTest, ResetRestoresTheStartingState) {
    CRegistry reg;
    EXPECT_TRUE(reg.lazyWrite);
    EXPECT_EQ(reg.KeyPath(), "");
    EXPECT_EQ(reg.LastError(), kRegOk);

    ASSERT_TRUE(reg.SetRootKey(HKEY_LOCAL_MACHINE));
    reg.lazyWrite = false;
    ASSERT_TRUE(reg.SetKey("Software\\Test", true));
    // Root, lazyWrite and key path were all moved off their starting values above, so a Reset that
    // forgets one of them shows.
    reg.Reset();
    EXPECT_EQ(reg.Root(), HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.lazyWrite);
    EXPECT_EQ(reg.KeyPath(), "");
}

TEST_F(StoreTest, SetKeyOpensOnlyWhatWasCreated) {
    CRegistry reg;
    // Opening without create has no side effects: it does not even make the store file.
    EXPECT_FALSE(reg.SetKey("Software\\Velmora\\GPS", false));  // no store yet
    EXPECT_FALSE(std::filesystem::exists(StorePath()));

    ASSERT_TRUE(reg.SetKey("Software\\Other", true));
    EXPECT_FALSE(reg.SetKey("Software\\Velmora\\GPS", false));
    EXPECT_EQ(reg.LastError(), kRegNotFound);
    // A failed SetKey keeps the key that was open before, so later reads and writes still go to
    // Software\Other.
    EXPECT_EQ(reg.KeyPath(), "Software\\Other");

    ASSERT_TRUE(reg.SetKey("Software\\Velmora\\GPS", true));
    EXPECT_EQ(reg.KeyPath(), "Software\\Velmora\\GPS");
    // Creating a deep key creates its parents too, but nothing below it.
    EXPECT_TRUE(reg.KeyExists("Software"));
    EXPECT_TRUE(reg.KeyExists("Software\\Velmora"));
    EXPECT_FALSE(reg.KeyExists("Software\\Velmora\\GPS\\More"));

    CRegistry again;
    // Key paths are matched without regard to case, and by a second object, so the match comes
    // from the store and not from the first object's state.
    EXPECT_TRUE(again.SetKey("SOFTWARE\\velmora\\gps", false));
    EXPECT_EQ(again.LastError(), kRegOk);
    EXPECT_TRUE(again.SetKey("", false));
    EXPECT_EQ(again.KeyPath(), "");
}

TEST_F(StoreTest, EachRootHoldsItsOwnKeysAndValues) {
    CRegistry machine;
    ASSERT_TRUE(machine.SetRootKey(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(machine.SetKey("Software\\Test", true));
    ASSERT_TRUE(machine.WriteInt("n", 7));

    CRegistry user;  // HKEY_CURRENT_USER
    EXPECT_FALSE(user.SetKey("Software\\Test", false));
    ASSERT_TRUE(user.SetKey("Software\\Test", true));
    // The value n exists only under HKEY_LOCAL_MACHINE; the same path and name under the user root
    // gives the default.
    EXPECT_EQ(user.ReadInt("n", -1), -1);
    EXPECT_EQ(machine.ReadInt("n", -1), 7);
}

// The type is ignored and only the size counts. Up to 4 bytes are read little-endian with the
// missing high bytes as zero: {0x34, 0x12} gives 0x1234 and an empty value gives 0, not the
// default. With 5 bytes or more the default 99 comes back instead of a cut number.
TEST_F(RegistryTest, ReadIntTakesUpToFourBytesOfAnyType) {
    struct Case {
        const char* legend;
        uint32_t type;
        Bytes data;
        int32_t expected;
    };
    const Case cases[] = {
        {"binary 4 bytes", REG_BINARY, {0x06, 0, 0, 0}, 6},
        {"little-endian", REG_BINARY, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {"dword reads like binary", REG_DWORD, {0x00, 0x01, 0, 0}, 256},
        {"all ones", REG_BINARY, {0xff, 0xff, 0xff, 0xff}, -1},
        {"short value zero-filled", REG_BINARY, {0x34, 0x12}, 0x1234},
        {"empty value", REG_BINARY, {}, 0},
        {"text bytes count too", REG_SZ, {'A', 0}, 0x41},
        {"5 bytes", REG_BINARY, {1, 0, 0, 0, 0}, 99},
        {"8 bytes", REG_BINARY, {1, 0, 0, 0, 0, 0, 0, 0}, 99},
    };
    for (const Case& c : cases) {
        Put("v", c.type, c.data);
        EXPECT_EQ(reg.ReadInt("v", 99), c.expected) << c.legend;
    }
    EXPECT_EQ(reg.ReadInt("missing", 99), 99);
}

TEST_F(RegistryTest, ReadStringTakesShortTextValuesOnly) {
    // The limit is 255 bytes with the NUL: 254 characters just fit, while 255 need 256 bytes and
    // give the default.
    const std::string max(254, 'x');
    struct Case {
        const char* legend;
        uint32_t type;
        Bytes data;
        std::string expected;
        int32_t error;
    };
    const Case cases[] = {
        {"plain", REG_SZ, TextBytes("COM7"), "COM7", kRegOk},
        {"empty text is not the default", REG_SZ, TextBytes(""), "", kRegOk},
        {"expand kept unexpanded", REG_EXPAND_SZ, TextBytes("%HOME%/x"), "%HOME%/x", kRegOk},
        {"no terminating NUL", REG_SZ, TextBytes("abc", false), "abc", kRegOk},
        {"stops at the first NUL", REG_SZ, {'a', 0, 'b', 0}, "a", kRegOk},
        {"254 characters fill 255 bytes", REG_SZ, TextBytes(max), max, kRegOk},
        {"255 characters", REG_SZ, TextBytes(max + "x"), "DEF", kRegMoreData},
        {"dword", REG_DWORD, {1, 0, 0, 0}, "DEF", kRegOk},
        {"binary text", REG_BINARY, TextBytes("COM7"), "DEF", kRegOk},
    };
    for (const Case& c : cases) {
        Put("s", c.type, c.data);
        EXPECT_EQ(reg.ReadString("s", "DEF"), c.expected) << c.legend;
        // A value of the wrong type gives the default and still leaves kRegOk; only a text too
        // long or a missing value sets an error. LastError alone thus does not tell whether the
        // default was used.
        EXPECT_EQ(reg.LastError(), c.error) << c.legend;
    }
    EXPECT_EQ(reg.ReadString("missing", "DEF"), "DEF");
    EXPECT_EQ(reg.LastError(), kRegNotFound);
}

TEST_F(RegistryTest, WriteIntStoresFourBytesAsBinary) {
    for (bool lazy : {true, false}) {
        reg.lazyWrite = lazy;
        // Starting from a text value makes the first WriteInt replace type and size as well as the
        // bytes, in both lazyWrite modes.
        Put("n", REG_SZ, TextBytes("old text"));
        for (int32_t v : {0, 6, -1, INT32_MIN, INT32_MAX, 0x01020304}) {
            ASSERT_TRUE(reg.WriteInt("n", v)) << v;
            EXPECT_EQ(reg.ReadInt("n", 99), v);
            EXPECT_EQ(reg.GetDataType("n"), REG_BINARY);
            EXPECT_EQ(reg.GetDataSize("n"), 4u);
        }
    }
}

TEST_F(RegistryTest, WriteStringRefusesTextOf255CharactersOrMore) {
    struct Case {
        size_t length;
        bool written;
    };
    for (Case c :
         {Case{0, true}, Case{1, true}, Case{254, true}, Case{255, false}, Case{1000, false}}) {
        // A known text is put back before each length, so a refused write can be seen to leave the
        // old value whole.
        ASSERT_TRUE(reg.WriteString("s", "before"));
        const std::string text(c.length, 'y');
        EXPECT_EQ(reg.WriteString("s", text), c.written) << c.length;
        EXPECT_EQ(reg.ReadString("s", "DEF"), c.written ? text : "before") << c.length;
        EXPECT_EQ(reg.GetDataType("s"), REG_SZ);
        // The stored size counts the NUL: 254 characters give 255, and after a refusal "before"
        // gives 6 + 1 = 7.
        EXPECT_EQ(reg.GetDataSize("s"), (c.written ? c.length : 6) + 1) << c.length;
    }
}

TEST_F(RegistryTest, ValueNamesIgnoreCase) {
    ASSERT_TRUE(reg.WriteInt("Comport", 5));
    // Names differing only in case are one value, so this overwrites the 5, and one delete removes
    // it for every spelling.
    ASSERT_TRUE(reg.WriteInt("COMPORT", 6));
    EXPECT_EQ(reg.ReadInt("comport", 99), 6);
    EXPECT_TRUE(reg.DeleteValue("comPort"));
    EXPECT_FALSE(reg.ValueExists("Comport"));
    EXPECT_FALSE(reg.DeleteValue("comport"));
    EXPECT_EQ(reg.GetDataType("comport"), 0u);
    EXPECT_EQ(reg.LastError(), kRegNotFound);
}

// The store compares names without case, which stops at a NUL: "a\0x" and "a\0y" would be one.
TEST_F(RegistryTest, NamesHoldingANulAreRefused) {
    // The length is given because a string built from the bare literal would end at the NUL and be
    // just "a".
    const std::string first("a\0x", 3);
    const std::string second("a\0y", 3);
    // A name cut at its NUL would land on this value, so it must still be 5 after all the refused
    // calls.
    ASSERT_TRUE(reg.WriteInt("a", 5));
    const Bytes data = {1, 2};
    EXPECT_FALSE(reg.WriteInt(first, 1));
    EXPECT_FALSE(reg.WriteString(second, "t"));
    EXPECT_FALSE(reg.WriteValue(first, REG_BINARY, data.data(), data.size()));
    for (const std::string& name : {first, second}) {
        EXPECT_EQ(reg.ReadInt(name, 99), 99);
        EXPECT_EQ(reg.ReadString(name, "DEF"), "DEF");
        EXPECT_EQ(reg.GetDataType(name), 0u);
        EXPECT_FALSE(reg.ValueExists(name));
        EXPECT_FALSE(reg.DeleteValue(name));
    }
    EXPECT_EQ(reg.ReadInt("a", 99), 5);

    // 15 counts the 13 characters of Software\Test, the NUL and the x. Cut at the NUL, it would
    // name the key that is already open.
    const std::string key("Software\\Test\0x", 15);
    EXPECT_FALSE(reg.SetKey(key, true));
    EXPECT_FALSE(reg.SetKey(key, false));
    EXPECT_FALSE(reg.KeyExists(key));
    EXPECT_EQ(reg.KeyPath(), "Software\\Test");
}

TEST_F(RegistryTest, NothingIsWrittenOnceTheStoreIsGone) {
    // The key was opened in SetUp, so this takes the file away under a live object. Writes must
    // fail rather than make a new store.
    ASSERT_TRUE(std::filesystem::remove(StorePath()));
    EXPECT_FALSE(reg.WriteInt("n", 1));
    EXPECT_FALSE(reg.WriteString("s", "x"));
    EXPECT_EQ(reg.ReadInt("n", 99), 99);
    EXPECT_EQ(reg.GetDataType("n"), 0u);
    EXPECT_EQ(reg.LastError(), kRegStoreFailed);
    EXPECT_FALSE(std::filesystem::exists(StorePath()));
}

// wren and wren-cli may write at the same moment; the later writer waits for the lock.
TEST_F(RegistryTest, ConcurrentWritersAllSucceed) {
    constexpr int kWrites = 50;
    // Each thread has its own CRegistry and its own failure counter; the counters are read only
    // after join, so they need no lock.
    auto writer = [](const char* name, bool lazy, int& failures) {
        CRegistry r;
        r.lazyWrite = lazy;
        if (!r.SetKey("Software\\Test", true)) ++failures;
        for (int i = 0; i < kWrites; ++i) {
            if (!r.WriteInt(name, i)) ++failures;
        }
    };
    int failuresA = 0;
    int failuresB = 0;
    std::thread a(writer, "a", true, std::ref(failuresA));
    std::thread b(writer, "b", false, std::ref(failuresB));
    a.join();
    b.join();
    EXPECT_EQ(failuresA, 0);
    EXPECT_EQ(failuresB, 0);
    // The two threads write different names, so the end is certain whatever the interleaving: each
    // value holds the last number written, 49.
    EXPECT_EQ(reg.ReadInt("a", -1), kWrites - 1);
    EXPECT_EQ(reg.ReadInt("b", -1), kWrites - 1);
}

}  // namespace
}  // namespace wren
