/*
 * Checks the texts the call window builds, in English and after a language switch. These are the
 * window title from a CallTitleFacts record, the default subject for a call's direction and kind,
 * and the spoken duration. Durations are passed as fractions of a day, so each test divides
 * seconds by 86400 before calling DurationText.
 */
#include "callwindow/call_window_texts.h"

#include "core_fixture.h"

namespace dravenly {
namespace {

class CallWindowTextsTest : public CoreTest {};

TEST_F(CallWindowTextsTest, TitlesFollowPartiesSubjectAndState) {
  const std::string incoming = DefaultCallSubject(false, false);
  // With no parties, the first flag picks "Call Summary" over "Call Details". Parties join with
  // commas and a final "and", and the third flag adds "Finished". A subject goes in front,
  // followed by " - ", only when it is non-empty and differs from the last field. That is why case
  // three, whose subject equals the default, gets no prefix.
  struct Case {
    CallTitleFacts facts;
    std::string title;
  } cases[] = {
      {{false, {}, false, "", ""}, "Call Details - Dravenly"},
      {{true, {}, false, "", ""}, "Call Summary - Dravenly"},
      {{false, {"a"}, false, incoming, incoming}, "Call with a - Dravenly"},
      {{false, {"a", "b"}, false, "", ""}, "Call with a and b - Dravenly"},
      {{false, {"a", "b", "c"}, false, "", ""}, "Call with a, b and c - Dravenly"},
      {{false, {"a", "b", "c"}, true, "", ""}, "Finished Call with a, b and c - Dravenly"},
      {{false, {"a", "b", "c", "d"}, false, "", ""}, "Call with a, b, c and d - Dravenly"},
      {{false, {"a"}, false, "Budget", incoming}, "Budget - Call with a - Dravenly"},
      {{true, {}, false, "Budget", incoming}, "Budget - Call Summary - Dravenly"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildCallTitle(c.facts), c.title);
}

TEST_F(CallWindowTextsTest, DefaultSubjectNamesDirectionAndKind) {
  // The first flag chooses outgoing over incoming, and the second chooses phone over voice.
  EXPECT_EQ(DefaultCallSubject(false, false), "Incoming Skype voice call");
  EXPECT_EQ(DefaultCallSubject(true, false), "Outgoing Skype voice call");
  EXPECT_EQ(DefaultCallSubject(false, true), "Incoming Skype phone call");
  EXPECT_EQ(DefaultCallSubject(true, true), "Outgoing Skype phone call");
}

TEST_F(CallWindowTextsTest, DurationsReadAsTheListShowsThem) {
  // Under an hour, the text spells out minutes and seconds in singular or plural and drops a zero
  // seconds part, so 60 gives "1 minute". From an hour on it switches to hours:minutes without
  // seconds, so 3900 s gives "01:05", and hours don't wrap at 24. A negative duration reads as 0
  // seconds.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 seconds"},
      {1, "1 second"},
      {59, "59 seconds"},
      {60, "1 minute"},
      {61, "1 minute and 1 second"},
      {65, "1 minute and 5 seconds"},
      {3599, "59 minutes and 59 seconds"},
      {3600 + 5 * 60, "01:05"},
      {25 * 3600, "25:00"},
      {-5, "0 seconds"},
  };
  // The streamed seconds name the failing case.
  for (const auto& c : cases) EXPECT_EQ(DurationText({c.seconds / 86400.0}), c.text) << c.seconds;
}

TEST_F(CallWindowTextsTest, DurationsAreTranslated) {
  // After switching to German, the duration is only required to differ from the English text. The
  // subject and title are compared in full.
  platform::SwitchLanguage("de");
  EXPECT_NE(DurationText({65 / 86400.0}), "1 minute and 5 seconds");
  EXPECT_EQ(DefaultCallSubject(false, false), "Eingehender Skype-Sprachanruf");
  EXPECT_EQ(BuildCallTitle({true, {}, false, "", ""}), "Anrufübersicht - Dravenly");
}

}  // namespace
}  // namespace dravenly
