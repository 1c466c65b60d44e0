#include "capture/problem_recording.h"

#include <gtest/gtest.h>

#include "core/identity.h"
#include "platform/scripted_ui_services.h"

namespace dravenly {
namespace {

TEST(ProblemRecording, ShownForCallsAndVoiceMailsOfTheUserButNotForPlayback) {
  GWebRoot = "https://example.test/lang-de";
  const struct {
    RecordingKind kind;
    bool shown;
  } cases[] = {{RecordingKind::Call, true},
               {RecordingKind::VoiceMailRecording, true},
               {RecordingKind::VoiceMailPlayback, false}};
  for (const auto& c : cases) {
    platform::ScriptedUiServices ui;
    ReportRecordingNotStarted(c.kind, ui);
    ASSERT_EQ(ui.problem_dialogs().size(), c.shown ? 1u : 0u) << static_cast<int>(c.kind);
    EXPECT_TRUE(ui.messages().empty());
    if (!c.shown) continue;
    const platform::LinkDialogTexts& dialog = ui.problem_dialogs()[0];
    EXPECT_EQ(dialog.caption, "How to get recording going");
    EXPECT_EQ(dialog.heading, "There was a problem starting the recorder.");
    EXPECT_EQ(dialog.link, "Click here to see how to resolve this issue.");
    EXPECT_EQ(dialog.url, "https://example.test/lang-de/recprob");
  }
}

}  // namespace
}  // namespace dravenly
