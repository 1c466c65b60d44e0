#include "platform/ui_services.h"

#include <gtest/gtest.h>

#include "platform/scripted_ui_services.h"

namespace dravenly::platform {
namespace {

// With nobody to ask, a question gets the answer that leaves everything as
// it is; the scripted interface of tests falls back to the same answer once
// its queue runs dry.
TEST(UiServices, UnansweredQuestionsChangeNothing) {
  struct Case {
    MessageBoxButtons buttons;
    MessageBoxResult answer;
  };
  const Case cases[] = {
      {MessageBoxButtons::Ok, MessageBoxResult::Ok},
      {MessageBoxButtons::OkCancel, MessageBoxResult::Cancel},
      {MessageBoxButtons::YesNo, MessageBoxResult::No},
  };
  HeadlessUiServices headless;
  ScriptedUiServices scripted;
  for (const Case& c : cases) {
    EXPECT_EQ(headless.ShowMessage(MessageBoxKind::Confirmation, "Delete the call?", c.buttons), c.answer);
    EXPECT_EQ(scripted.ShowMessage(MessageBoxKind::Confirmation, "Delete the call?", c.buttons), c.answer);
  }

  scripted.QueueAnswer(MessageBoxResult::Yes);
  EXPECT_EQ(scripted.ShowMessage(MessageBoxKind::Confirmation, "Again?", MessageBoxButtons::YesNo),
            MessageBoxResult::Yes);
  EXPECT_EQ(scripted.ShowMessage(MessageBoxKind::Confirmation, "Again?", MessageBoxButtons::YesNo),
            MessageBoxResult::No);
  EXPECT_EQ(scripted.messages().size(), 5u);
}

}  // namespace
}  // namespace dravenly::platform
