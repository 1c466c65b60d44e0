#pragma once

#include <sys/stat.h>

#include "core/settings.h"
#include "core_fixture.h"
#include "store/store_state.h"
#include "store/tazmeer_store.h"

namespace dravenly {

// A core test with the store's process-wide values reset and a settings
// object at its defaults.
class StoreTest : public CoreTest {
 protected:
  StoreTest() {
    GStoredItemCount = 0;
    GStoreChangedTime = {};
    GShowAllPrevCalls = false;
    GMaxPrevCallsShown = 50;
  }
  ~StoreTest() override { GShowAllPrevCalls = false; }

  static bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
  }

  TOmbrelHelper settings_;
};

}  // namespace dravenly
