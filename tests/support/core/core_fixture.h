#pragma once

#include <gtest/gtest.h>

#include "core/identity.h"
#include "core/runtime.h"
#include "core/translate.h"
#include "platform/manual_message_loop.h"
#include "platform/scripted_ui_services.h"
#include "platform/translation.h"
#include "temp_home.h"

namespace dravenly {

// A private home, the identity globals, English texts, a manual loop whose
// clock reads 2026-01-05 09:00:00, and a scripted user interface.
class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    InitIdentityGlobals();
    InitTranslations();
    platform::SwitchLanguage("");
    SetMainLoop(&loop_);
    SetUi(&ui_);
  }
  ~CoreTest() override {
    SetMainLoop(nullptr);
    SetUi(nullptr);
    platform::SwitchLanguage("");
  }

  testing::TempHome home_;
  platform::ManualMessageLoop loop_;
  platform::ScriptedUiServices ui_;
};

}  // namespace dravenly
