#pragma once
// The port and rate indexes as the settings hold them, written as raw values so that numbers
// beyond a byte can be stored too.
#include <gtest/gtest.h>

#include "settings/registry.h"
#include "settings/settings.h"

namespace wren::test {

inline void StoreEntries(int comport, int baudrate) {
    CRegistry reg;
    ASSERT_TRUE(reg.SetRootKey(HKEY_LOCAL_MACHINE));
    ASSERT_TRUE(reg.SetKey(kSettingsKeyPath, true));
    ASSERT_TRUE(reg.WriteInt("comport", comport));
    ASSERT_TRUE(reg.WriteInt("baudrate", baudrate));
}

}  // namespace wren::test
