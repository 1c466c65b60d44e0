/*
 * Checks that the call window's stored options load with their defaults, come back after a save,
 * and ignore damaged entries. Each test builds a TCallWindowHelper, whose constructor reads the
 * settings key. The round trip saves with UpdateOptionsInRegistry and then builds a second helper
 * to read the values back. The first test expects no stored values, so it depends on the CoreTest
 * fixture leaving the key without them.
 */
#include "callwindow/call_window_helper.h"

#include "core/settings.h"
#include "core_fixture.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;

class CallWindowHelperTest : public CoreTest {
 protected:
  // Opens the key the helper uses, creating it if needed, so tests can plant raw values or read
  // what was written.
  static RegistryKey Key() {
    return *RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::Create);
  }
};

TEST_F(CallWindowHelperTest, MissingKeyLeavesTheDefaults) {
  const TCallWindowHelper helper;
  // Some position fields default to 0 and others to -10000, so a check on a field must expect the
  // right one.
  EXPECT_EQ(helper.CallWindowDefaultExpansionLevel, 1);
  EXPECT_TRUE(helper.CallWindowVisible);
  EXPECT_EQ(helper.FCallWindowWidthFull, 0);
  EXPECT_EQ(helper.CallWindowTopSimple, -10000);
  EXPECT_EQ(helper.CallWindowLeftToolbarOnly, -10000);
  EXPECT_EQ(helper.CallWindowTopFull, -10000);
  EXPECT_EQ(helper.CallWindowTopRecordCallsInfo, 0);
  EXPECT_EQ(helper.ExplorerLeft, 0);
}

TEST_F(CallWindowHelperTest, EverySavedValueComesBack) {
  TCallWindowHelper helper;
  helper.CallWindowDefaultExpansionLevel = 2;
  helper.CallWindowVisible = false;
  helper.FCallWindowWidthFull = 700;
  helper.CallWindowHeightFull = 500;
  helper.CallWindowTopSimple = -5;
  helper.CallWindowLeftFull = 1200;
  helper.ExplorerWidth = 698;
  helper.ExplorerTop = 40;
  // One save writes every field, not only the ones changed above.
  helper.UpdateOptionsInRegistry();

  // A fresh helper reads the key again in its constructor, so equal values prove the stored copy
  // and not the first object's memory.
  const TCallWindowHelper again;
  EXPECT_EQ(again.CallWindowDefaultExpansionLevel, 2);
  EXPECT_FALSE(again.CallWindowVisible);
  EXPECT_EQ(again.FCallWindowWidthFull, 700);
  EXPECT_EQ(again.CallWindowHeightFull, 500);
  EXPECT_EQ(again.CallWindowTopSimple, -5);
  EXPECT_EQ(again.CallWindowLeftFull, 1200);
  EXPECT_EQ(again.ExplorerWidth, 698);
  EXPECT_EQ(again.ExplorerTop, 40);
  // Written as the registry keeps them: numbers, the flag as 0 or 1.
  EXPECT_EQ(Key().ReadDword("CallWindowVisible"), 0u);
  // A negative int is stored as its 32-bit two's-complement DWORD, so -5 reads back as 4294967291.
  EXPECT_EQ(Key().ReadDword("CallWindowTopSimple"), static_cast<uint32_t>(-5));
  // This field was never set, so its default 0 was written along with the rest.
  EXPECT_EQ(Key().ReadDword("CallWindowLeftRecordCallsInfo"), 0u);
}

TEST_F(CallWindowHelperTest, DamagedValuesKeepTheirDefaults) {
  // A string where a number belongs is ignored, and the default 0 stays.
  Key().WriteString("CallWindowWidthFull", "wide");
  // The helper rejects 9 for the expansion level, so 1 stays. The valid 480 written beside it
  // still loads, so one bad entry doesn't block the others.
  Key().WriteDword("CallWindowDefaultExpansionLevel", 9);
  Key().WriteDword("CallWindowHeightFull", 480);
  const TCallWindowHelper helper;
  EXPECT_EQ(helper.FCallWindowWidthFull, 0);
  EXPECT_EQ(helper.CallWindowDefaultExpansionLevel, 1);
  EXPECT_EQ(helper.CallWindowHeightFull, 480);
}

}  // namespace
}  // namespace dravenly
