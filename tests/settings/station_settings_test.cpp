// What the station window keeps: the filter, the feedback switch, the log file and the number
// expected come back as saved; a filter longer than the store holds leaves the one saved before
// whole; a number out of range, as a hand-edited store may hold, is not taken.
#include <gtest/gtest.h>

#include <string>

#include "settings/registry.h"
#include "settings/window_settings.h"
#include "store_fixture.h"

namespace wren {
namespace {

using StationSettingsTest = StoreTest;

TEST_F(StationSettingsTest, SavedAsLeftAndBoundedAsRead) {
    EXPECT_EQ(LoadStationSettings(), StationSettings{});  // the first start
    StationSettings saved;
    saved.filter = "067b:2303 usb-FTDI*";
    saved.feedback = false;
    saved.logPath = "/bench/logs/service.log";
    saved.expected = 32;
    SaveStationSettings(saved);
    EXPECT_EQ(LoadStationSettings(), saved);

    StationSettings longer = saved;
    longer.filter = std::string(kMaxStringBytes + 1, 'x');
    SaveStationSettings(longer);
    EXPECT_EQ(LoadStationSettings().filter, saved.filter);

    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.SetKey(kStationKeyPath, true));
    ASSERT_TRUE(reg.WriteInt("expected", -5));
    EXPECT_EQ(LoadStationSettings().expected, 0);
    ASSERT_TRUE(reg.WriteInt("expected", 1 << 30));
    EXPECT_EQ(LoadStationSettings().expected, kMaxExpected);
}

}  // namespace
}  // namespace wren
