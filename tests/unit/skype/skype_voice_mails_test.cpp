/*
 * Tests how the Skype link files, marks, plays and records voice mails. VoiceMailsTest builds one
 * TOmbrelSkypeHandler wired to the test's settings and records, a recorder that notes what it
 * records, a rec-mon channel and a UI whose voice-mail dialog logs its callbacks. SkypeHas scripts
 * what skype_ answers about voice mails before Attach, while Say feeds single lines straight to
 * the handler. A filed voice mail gets a store record with an entry id and a marker file in the
 * cache folder named by its key, the partner plus the time, which keeps it from being filed twice.
 * Tests then check the store, the markers, the requests skype_ received and the recorder.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "capture/rec_mon_channel.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "fake_recorder.h"
#include "skype/skype_text.h"
#include "skype_fixture.h"
#include "store/conversation_records.h"

namespace dravenly {
namespace {

namespace fs = std::filesystem;
using testing::FakeRecorder;

// The control dialog as the link drives it; "&Stop" is Close().
class FakeVoiceMailDialog final : public platform::UiServices::VoiceMailDialog {
 public:
  // Each callback is logged as a text event so tests can check the order; the link is held by
  // reference and must outlive the dialog.
  explicit FakeVoiceMailDialog(Link& link) : link_(link) {}
  void SetDuration(int seconds) override { events.push_back("duration " + std::to_string(seconds)); }
  void PlaybackStarted() override { events.push_back("started"); }
  void PlaybackFailed(std::string_view status) override { events.push_back("failed " + std::string(status)); }
  // Close, the user's stop, logs the event and marks the dialog shut before telling the link, so
  // the link hears of the closing with open already false.
  void Close() override {
    events.push_back("closed");
    open = false;
    link_.VoiceMailDialogClosed();
  }
  // Reads the link's playing state, not any state of the dialog's own.
  bool Playing() const { return link_.IsPlayingVoiceMail(); }

  std::vector<std::string> events;
  bool open = true;

 private:
  Link& link_;
};

// The scripted user interface, with the voice-mail dialog.
class DialogUi final : public platform::UiServices {
 public:
  // Forwards every call to the scripted UI except the voice-mail dialog. It creates that dialog,
  // keeps it in dialogs and hands out a raw pointer that stays valid as long as this object.
  explicit DialogUi(platform::ScriptedUiServices& ui) : ui_(ui) {}
  platform::MessageBoxResult ShowMessage(platform::MessageBoxKind kind, std::string_view text,
                                         platform::MessageBoxButtons buttons) override {
    return ui_.ShowMessage(kind, text, buttons);
  }
  void ShowProblemRecording(const platform::LinkDialogTexts& texts) override {
    ui_.ShowProblemRecording(texts);
  }
  void OpenProgress(platform::ProgressWindow window, std::string_view message, bool at_once) override {
    ui_.OpenProgress(window, message, at_once);
  }
  void SetProgress(platform::ProgressWindow window, std::string_view message, int position,
                   int maximum) override {
    ui_.SetProgress(window, message, position, maximum);
  }
  void StepProgress(platform::ProgressWindow window, int amount) override {
    ui_.StepProgress(window, amount);
  }
  void CloseProgress(platform::ProgressWindow window) override { ui_.CloseProgress(window); }
  bool OpenUrl(std::string_view url) override { return ui_.OpenUrl(url); }
  bool OpenFile(std::string_view path) override { return ui_.OpenFile(path); }
  VoiceMailDialog* ShowVoiceMailDialog(VoiceMailDialog::Link& link) override {
    dialogs.push_back(std::make_unique<FakeVoiceMailDialog>(link));
    return dialogs.back().get();
  }

  std::vector<std::unique_ptr<FakeVoiceMailDialog>> dialogs;

 private:
  platform::ScriptedUiServices& ui_;
};

// Seconds since 1970 of a UTC time.
int64_t Unix(int year, int month, int day, int hour, int minute, int second = 0) {
  const platform::OleDate date = platform::OleDate::FromLocal({year, month, day, hour, minute, second, 0});
  // Turns the date's day count into seconds since 1970 and rounds to the nearest whole second, so
  // a fraction such as 1/86400 day loses nothing.
  return std::llround((date.days - 25569) * 86400.0);
}

// The test clock reads 2026-01-05 09:00:00.
const int64_t kThreeDaysAgo = Unix(2026, 1, 2, 10, 0);

// One voice mail as the scripted Skype describes it; by default it is incoming and unplayed.
struct SkypeVoiceMail {
  std::string id;
  std::string partner;
  int64_t timestamp;
  int duration;
  std::string type = "INCOMING";
  std::string status = "UNPLAYED";
};

class VoiceMailsTest : public SkypeTest {
 protected:
  VoiceMailsTest() {
    // One program talks to the fake Skype: a second link would take it
    // over at its first ping.
    link_owner_.reset();
    SetUi(&dialog_ui_);
    settings_.FStoreEachRecordingInAFolderWithHyperlink = true;  // the record names its audio
    MakeHandler();
  }

  // Builds a fresh handler with the test's settings, records, recorder and rec-mon channel.
  void MakeHandler() {
    SkypeLinkServices services = Services(&settings_, &records_);
    services.recorder = &recorder_;
    services.rec_mon = &rec_mon_;
    // The old handler is destroyed before the new one is made, so two links never talk to skype_
    // at once.
    handler_.reset();
    handler_ =
        std::make_unique<TOmbrelSkypeHandler>(loop_, own_windows_, services, nullptr, skype_.Environment());
  }
  void Attach() {
    // Starts skype_ only when it is not running, then gives the loop 1 s so the attach's requests,
    // the voice-mail search among them, get their replies.
    if (!skype_.running()) skype_.Start();
    handler_->EnsureSkypeRunningAndAttached(0);
    loop_.AdvanceTime(1000);
  }
  // What Skype tells of its voice mails when asked.
  void SkypeHas(const std::vector<SkypeVoiceMail>& voice_mails) {
    // Joins the ids into a list such as "65, 70" for SEARCH VOICEMAILS. It scripts one reply for
    // each GET of a voice mail's five properties, keyed by the exact request text.
    std::string list;
    for (const SkypeVoiceMail& vm : voice_mails) {
      list += (list.empty() ? "" : ", ") + vm.id;
      const std::string prefix = "VOICEMAIL " + vm.id + " ";
      for (const auto& [property, value] : {std::pair<std::string, std::string>{"PARTNER_HANDLE", vm.partner},
                                            {"TIMESTAMP", std::to_string(vm.timestamp)},
                                            {"DURATION", std::to_string(vm.duration)},
                                            {"TYPE", vm.type},
                                            {"STATUS", vm.status}})
        skype_.replies["GET " + prefix + property] = {prefix + property + " " + value};
    }
    skype_.replies["SEARCH VOICEMAILS"] = {"VOICEMAILS " + list};
  }
  void Say(const std::string& line) {
    // Bypasses skype_: nothing is sent and nothing waits for the loop, so the effect is there when
    // Say returns.
    const auto [keyword, rest] = SplitKeyword(line);
    handler_->ProcessNotification(keyword, rest);
  }
  SkypeVoiceMails& VoiceMails() { return handler_->VoiceMails(); }
  TOmbrelStoredConv* Record(const std::string& id) {
    // Records are found by Skype's voice-mail id at the current touch time.
    return handler_->Conversations().FindVoiceMail(id, handler_->TouchNow());
  }
  std::shared_ptr<TTazmeerMailItem> Filed(const std::string& id) {
    const TOmbrelStoredConv* vm = Record(id);
    // No record, or a record whose entry id finds no item, yields null: not filed.
    return vm ? records_.GetMailItemByEntryId(vm->OutlookConvEntryId) : nullptr;
  }
  std::string CacheFolder() const { return home_.documents() + "/Dravenly/VoiceMailCache"; }
  size_t RecordsInStore() const {
    // Counts files named e4.ini anywhere under documents, taken as the number of records in the
    // store; each comparison adds 0 or 1.
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home_.documents()))
      count += entry.path().filename() == "e4.ini";
    return count;
  }
  FakeVoiceMailDialog* Dialog() {
    // The latest dialog opened, or null when none has been.
    return dialog_ui_.dialogs.empty() ? nullptr : dialog_ui_.dialogs.back().get();
  }

  TOmbrelHelper settings_;
  TOmbrelOutlookHelper records_;
  FakeRecorder recorder_;
  TRecMonChannel rec_mon_;
  DialogUi dialog_ui_{ui_};
  std::unique_ptr<TOmbrelSkypeHandler> handler_;
};

TEST(VoiceMailKeyTest, TheKeyIsThePartnersNameInPlainCharactersAndTheTime) {
  // The key is the partner, with characters outside the kept set turned into underscores, followed
  // by the time as year, month, day, hour, minute and second. Dots and slashes become underscores,
  // while "+" and digits stay.
  const platform::OleDate time = VoiceMailTimestamp(Unix(2026, 1, 3, 7, 5, 9));
  const struct {
    std::string partner;
    std::string key;
  } cases[] = {
      {"bob.smith", "bob_smith20260103070509"},
      {"+4930123456", "+493012345620260103070509"},
      {"j\xC3\xBCrgen", "j_rgen20260103070509"},  // one underscore for one character
      {"../x", "___x20260103070509"},
  };
  for (const auto& c : cases) EXPECT_EQ(VoiceMailUniqueKey(c.partner, time), c.key) << c.partner;
}

// Skype gives UTC seconds: the key and the marker keep them as they are,
// the record shows the user's local time.
TEST_F(VoiceMailsTest, AReceivedVoiceMailIsFiledOnceAndNotAgainAfterARestart) {
  setenv("TZ", "XST-2", 1);  // two hours east of UTC; the home puts TZ back
  // The scripted voice mail is read and filed during Attach.
  SkypeHas({{"65", "bob", Unix(2026, 1, 3, 10, 0), 42}});
  Attach();
  const auto item = Filed("65");
  ASSERT_TRUE(item);
  const E4Fields& f = item->Fields();
  EXPECT_EQ(f.ConvType, 2);
  // The key keeps Skype's 10:00, while the received time shows 12:00, two hours later as TZ asks.
  EXPECT_EQ(f.VoiceMailKey, "bob20260103100000");
  EXPECT_EQ(f.AudioFlag, "Y");
  EXPECT_EQ(f.MCallFlag, "Y");
  EXPECT_EQ(f.SenderName, "Bob Builder");
  EXPECT_EQ(f.Subject, "Incoming Skype voice mail. Duration: 42 seconds");
  EXPECT_EQ(FormatDateTime(f.ReceivedTime, "-", " ", ":"), "2026-01-03 12:00:00");
  // The marker sits in a folder named after the current user, alice here.
  EXPECT_TRUE(fs::exists(CacheFolder() + "/alice/bob20260103100000.ini"));
  EXPECT_EQ(VoiceMails().FLastVoiceMailKey(), "bob20260103100000");
  EXPECT_EQ(RecordsInStore(), 1u);

  // Skype numbers its voice mails anew when it restarts.
  skype_.Quit();
  // Defaults are restored and the same voice mail is scripted under its new id 3, with a new
  // handler as after a restart.
  skype_.replies = testing::FakeSkype::DefaultReplies();
  SkypeHas({{"3", "bob", Unix(2026, 1, 3, 10, 0), 42}});
  MakeHandler();
  Attach();
  // A record for 3 exists but is not filed: the marker left by 65 stops a second filing, and the
  // store still holds one record.
  ASSERT_NE(Record("3"), nullptr);
  EXPECT_EQ(Record("3")->OutlookConvEntryId, "");
  EXPECT_EQ(RecordsInStore(), 1u);
}

TEST_F(VoiceMailsTest, OnlyTheLast31DaysAreFiledButEveryVoiceMailIsMarked) {
  // Voice mails 30 and 32 days old, counted back from the time the test clock reads. Only the
  // first is filed, but both get a marker. With no attach, no user handle is known, so the markers
  // lie at the cache folder's root.
  const struct {
    int days_old;
    bool filed;
  } cases[] = {{30, true}, {32, false}};
  int id = 1;
  for (const auto& c : cases) {
    const int64_t when = Unix(2026, 1, 5, 9, 0) - int64_t{c.days_old} * 86400;
    const std::string vm = std::to_string(id++);
    for (const std::string& line :
         std::vector<std::string>{"PARTNER_HANDLE carol", "DURATION 5", "TIMESTAMP " + std::to_string(when),
                                  "TYPE INCOMING", "STATUS PLAYED"})
      Say("VOICEMAIL " + vm + " " + line);
    EXPECT_EQ(Filed(vm) != nullptr, c.filed) << c.days_old;
    EXPECT_TRUE(
        fs::exists(CacheFolder() + "/" + VoiceMailUniqueKey("carol", VoiceMailTimestamp(when)) + ".ini"))
        << c.days_old;
  }
}

// A voice mail the store could not take is not marked as filed: it is
// filed once the store takes it again.
TEST_F(VoiceMailsTest, AVoiceMailTheStoreRefusesIsFiledLater) {
  const std::string blocker = home_.documents() + "/Dravenly/Conversations";
  // A plain file where the Conversations folder belongs makes the store fail to take the record.
  testing::WriteFile(blocker, "not a folder");
  const std::string when = std::to_string(kThreeDaysAgo);
  for (const std::string& line : std::vector<std::string>{
           "PARTNER_HANDLE carol", "DURATION 5", "TIMESTAMP " + when, "TYPE INCOMING", "STATUS UNPLAYED"})
    Say("VOICEMAIL 4 " + line);
  const std::string marker =
      CacheFolder() + "/" + VoiceMailUniqueKey("carol", VoiceMailTimestamp(kThreeDaysAgo)) + ".ini";
  // The failure leaves the entry id empty and writes no marker, so nothing claims the voice mail
  // is filed.
  EXPECT_EQ(Record("4")->OutlookConvEntryId, "");
  EXPECT_FALSE(fs::exists(marker));

  fs::remove(blocker);
  // With the file gone, any further line for voice mail 4 is enough to try filing again.
  Say("VOICEMAIL 4 STATUS UNPLAYED");
  EXPECT_TRUE(Filed("4"));
  EXPECT_TRUE(fs::exists(marker));
}

// A forged or broken notification neither makes a record nor asks Skype
// about it.
TEST_F(VoiceMailsTest, GarbageNotificationsAreSkipped) {
  // Attaching first means the later count covers only requests the garbage lines might cause.
  Attach();
  const size_t asked = Received("GET VOICEMAIL");
  // The lines cover an id that is not a number, is negative or is a path; a time that is not a
  // number or is too large; a duration that is negative or fractional; an empty type; and lines
  // missing their property or their id.
  for (const char* line :
       {"VOICEMAIL abc TYPE INCOMING", "VOICEMAIL -5 TYPE INCOMING", "VOICEMAIL 5/../6 STATUS PLAYING",
        "VOICEMAIL 5 TIMESTAMP yesterday", "VOICEMAIL 5 TIMESTAMP 99999999999999", "VOICEMAIL 5 DURATION -3",
        "VOICEMAIL 5 DURATION 4.5", "VOICEMAIL 5 TYPE ", "VOICEMAIL 5", "VOICEMAIL"})
    Say(line);
  // Lets any request the lines queued reach skype_ before counting.
  loop_.AdvanceTime(10);
  EXPECT_EQ(handler_->Conversations().Count(), 0u);
  EXPECT_EQ(Received("GET VOICEMAIL"), asked);
}

// The user's Skype name becomes a folder of the cache only when it cannot
// lead anywhere else.
TEST_F(VoiceMailsTest, AForgedUserNameCannotLeaveTheCache) {
  // Only a plain name such as alice gets its own folder. A path, "." or "..", a name with a NUL
  // inside and an empty name all fall back to the cache folder itself.
  const struct {
    std::string handle;
    std::string folder;
  } cases[] = {
      {"alice", "/alice"}, {"../../evil", ""}, {"..", ""}, {".", ""}, {std::string("a\0b", 3), ""}, {"", ""},
  };
  for (const auto& c : cases) {
    handler_->ProcessNotification("CURRENTUSERHANDLE", c.handle);
    // The handle is stored as given; only the choice of folder rejects it.
    ASSERT_EQ(handler_->Told().FCurrentUserHandle, c.handle);
    EXPECT_EQ(VoiceMails().GetOrCreateVoiceMailCacheUserDirectory(), CacheFolder() + c.folder);
  }
  EXPECT_FALSE(fs::exists(home_.documents() + "/Dravenly/evil"));
  EXPECT_FALSE(fs::exists(home_.documents() + "/evil"));
}

TEST_F(VoiceMailsTest, ATimeThatMovesBySecondsIsStillFoundAndTakesItsMarkerAlong) {
  // The time moves by 2 s: the marker is renamed to the new key, and the old key still finds voice
  // mail 7. A key 11 s early finds nothing, so small moves are matched and larger ones are not.
  const int64_t when = kThreeDaysAgo;
  SkypeHas({{"7", "bob", when, 20}});
  Attach();
  const std::string old_key = VoiceMailUniqueKey("bob", VoiceMailTimestamp(when));
  ASSERT_TRUE(fs::exists(CacheFolder() + "/alice/" + old_key + ".ini"));

  Say("VOICEMAIL 7 TIMESTAMP " + std::to_string(when + 2));
  const std::string new_key = VoiceMailUniqueKey("bob", VoiceMailTimestamp(when + 2));
  EXPECT_FALSE(fs::exists(CacheFolder() + "/alice/" + old_key + ".ini"));
  EXPECT_TRUE(fs::exists(CacheFolder() + "/alice/" + new_key + ".ini"));
  EXPECT_EQ(VoiceMails().FindVoiceMailIdByKey(old_key), "7");
  EXPECT_EQ(VoiceMails().FindVoiceMailIdByKey(VoiceMailUniqueKey("bob", VoiceMailTimestamp(when - 11))), "");
}

TEST_F(VoiceMailsTest, TheClosestVoiceMailOfThePartnerIsTakenWhenNoneMatches) {
  // Bob has two voice mails 600 s apart, and carol has one 200 s after bob's first. The key's
  // partner picks the candidates and the nearest time wins. +180 is nearer the first and +420 the
  // second. +300 is equally far from both and takes the later, and times outside the pair go to
  // the nearer end. An unknown partner, or a key too short to hold a time, gives an empty id.
  const int64_t first = kThreeDaysAgo, second = first + 600;
  SkypeHas({{"1", "bob", first, 20}, {"2", "bob", second, 20}, {"3", "carol", first + 200, 20}});
  Attach();
  const struct {
    std::string partner;
    int64_t when;
    std::string id;
  } cases[] = {
      {"bob", first + 180, "1"}, {"bob", first + 420, "2"},  {"bob", first + 300, "2"},  // a tie: the later
      {"bob", first - 900, "1"}, {"bob", second + 900, "2"}, {"bob", second, "2"},
      {"carol", second, "3"},    {"dave", first, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VoiceMails().GetClosestVoiceMailIdToUniqueKey(
                  VoiceMailUniqueKey(c.partner, VoiceMailTimestamp(c.when))),
              c.id)
        << c.partner << " " << c.when - first;
  EXPECT_EQ(VoiceMails().GetClosestVoiceMailIdToUniqueKey("short"), "");
}

// Played from its record: Skype plays it, the far side is recorded, and the
// audio goes to the record once Skype says it was played.
TEST_F(VoiceMailsTest, APlayedVoiceMailsAudioGoesToItsRecord) {
  SkypeHas({{"70", "bob", kThreeDaysAgo, 42}});
  Attach();
  const std::string entry = Record("70")->OutlookConvEntryId;
  const std::string key = VoiceMailUniqueKey("bob", VoiceMailTimestamp(kThreeDaysAgo));
  // Skype answers OPEN with two status lines, buffering and then playing.
  skype_.replies["OPEN VOICEMAIL 70"] = {"VOICEMAIL 70 STATUS BUFFERING", "VOICEMAIL 70 STATUS PLAYING"};

  handler_->PlayVoiceMail(key, entry);
  // The playing id is set and the dialog opened at once, before the loop runs.
  EXPECT_EQ(VoiceMails().FPlayingVoiceMailId(), "70");
  ASSERT_NE(Dialog(), nullptr);
  loop_.AdvanceTime(10);
  EXPECT_EQ(Received("SEARCH VOICEMAILS"), 2u);  // read again before playing
  EXPECT_EQ(Received("OPEN VOICEMAIL 70"), 1u);
  ASSERT_TRUE(recorder_.Recording());
  EXPECT_EQ(recorder_.scopes.back(), 3);  // the far side: Skype's playback
  // While playing, the recorder writes a file named only "Voice Mail.mp3".
  EXPECT_EQ(fs::path(recorder_.GetLastFileName()).filename(), "Voice Mail.mp3");
  EXPECT_TRUE(handler_->IsPlayingVoiceMail());
  EXPECT_TRUE(Dialog()->Playing());

  skype_.Notify("VOICEMAIL 70 STATUS PLAYED");
  loop_.AdvanceTime(10);
  EXPECT_FALSE(recorder_.Recording());
  const std::string audio = Filed("70")->Fields().AudioFileName;
  // Once PLAYED arrives, the record names a file carrying the partner's full name, and that file
  // exists on disk.
  EXPECT_EQ(fs::path(audio).filename(), "Recording of Voice Mail from Bob Builder.mp3");
  EXPECT_TRUE(fs::exists(audio));
  EXPECT_FALSE(handler_->IsPlayingVoiceMail());
  const std::vector<std::string>& events = Dialog()->events;
  EXPECT_EQ(events.front(), "duration 42");
  EXPECT_NE(std::find(events.begin(), events.end(), "started"), events.end());
  EXPECT_EQ(events.back(), "closed");
  // The audio joins the record made at attach; no second record appears.
  EXPECT_EQ(RecordsInStore(), 1u);
}

TEST_F(VoiceMailsTest, AStoppedOrFailedPlaybackAttachesNothing) {
  Attach();
  int n = 0;
  // Both endings run on one handler. Each round scripts a voice mail with its own id and a time
  // one hour later, so the keys differ, and ReadVoiceMails files it before the playback.
  for (const std::string ending : {"stop", "FAILED"}) {
    SCOPED_TRACE(ending);
    const std::string id = std::to_string(71 + n);
    const int64_t when = kThreeDaysAgo + 3600 * n++;
    SkypeHas({{id, "bob", when, 42}});
    handler_->ReadVoiceMails();
    loop_.AdvanceTime(10);
    ASSERT_NE(Record(id), nullptr);
    const std::string entry = Record(id)->OutlookConvEntryId;
    ASSERT_FALSE(entry.empty());
    // Only the playing status is scripted, so the playback runs until the test ends it.
    skype_.replies["OPEN VOICEMAIL " + id] = {"VOICEMAIL " + id + " STATUS PLAYING"};
    handler_->PlayVoiceMail(VoiceMailUniqueKey("bob", VoiceMailTimestamp(when)), entry);
    loop_.AdvanceTime(10);
    ASSERT_TRUE(recorder_.Recording());
    const std::string file = recorder_.GetLastFileName();
    if (ending == "stop") {
      // Closing sends STOPPLAYBACK and clears playing at once, and the PLAYED that Skype sends
      // afterwards must not attach the file.
      Dialog()->Close();  // the user's "&Stop"
      loop_.AdvanceTime(10);
      EXPECT_EQ(Received("ALTER VOICEMAIL " + id + " STOPPLAYBACK"), 1u);
      EXPECT_FALSE(handler_->IsPlayingVoiceMail());
      skype_.Notify("VOICEMAIL " + id + " STATUS PLAYED");
    } else {
      // A failed playback is shown in the still open dialog, which the test then closes itself.
      skype_.Notify("VOICEMAIL " + id + " STATUS FAILED");
    }
    loop_.AdvanceTime(10);
    EXPECT_FALSE(recorder_.Recording());
    EXPECT_TRUE(fs::exists(file));  // kept, but no record names it
    EXPECT_EQ(records_.GetMailItemByEntryId(entry)->Fields().AudioFileName, "");
    EXPECT_FALSE(handler_->IsPlayingVoiceMail());
    if (ending == "FAILED") {
      EXPECT_EQ(Dialog()->events.back(), "failed FAILED");
      ASSERT_TRUE(Dialog()->open);
      Dialog()->Close();
    }
  }
}

TEST_F(VoiceMailsTest, AVoiceMailSkypeDoesNotHaveIsReportedAndNothingIsSent) {
  SkypeHas({{"72", "bob", kThreeDaysAgo, 42}});
  Attach();
  // The key names dave, who has no voice mail in skype_'s list, so the link reports it, opens no
  // dialog and sends no OPEN.
  handler_->PlayVoiceMail(VoiceMailUniqueKey("dave", VoiceMailTimestamp(kThreeDaysAgo)), "some entry");
  EXPECT_EQ(Received("OPEN VOICEMAIL"), 0u);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Unable to find this message in the Skype Voice Mail message archive.");
  EXPECT_EQ(Dialog(), nullptr);
  EXPECT_FALSE(handler_->IsPlayingVoiceMail());
}

// Without a link, Skype is started and asked inside the progress dialog.
TEST_F(VoiceMailsTest, PlayingWithoutALinkStartsSkypeUnderTheProgressDialog) {
  // No attach is made here. Playing needs Skype, so the link starts it from this path and goes
  // through attaching and loading inside the progress dialog, which opens at once and closes at
  // the end.
  SetSkypePath("/opt/skype/skype");
  SkypeHas({{"73", "bob", kThreeDaysAgo, 42}});
  handler_->PlayVoiceMail(VoiceMailUniqueKey("bob", VoiceMailTimestamp(kThreeDaysAgo)), "entry");
  loop_.AdvanceTime(10);
  EXPECT_EQ(Received("OPEN VOICEMAIL 73"), 1u);
  const std::vector<std::string>& events = ui_.progress_events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), "open Initiating Voice Mail playback... (shown)");
  EXPECT_NE(std::find(events.begin(), events.end(), "set Checking that Skype is on-line... 20/29"),
            events.end());
  EXPECT_NE(std::find(events.begin(), events.end(), "set Loading voice mail message... 30/95"), events.end());
  EXPECT_EQ(events.back(), "close");
}

TEST_F(VoiceMailsTest, SkypeThatCannotBeStartedClosesTheProgressAndSaysWhy) {
  // No Skype path is set here, so Skype cannot be started, and the progress dialog closes before
  // the message says why.
  handler_->PlayVoiceMail("bob20260102100000", "entry");
  EXPECT_EQ(ui_.progress_events().back(), "close");
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Skype is not installed");
  EXPECT_FALSE(handler_->IsPlayingVoiceMail());
}

// The user records a voice mail for bob: the local side is recorded and
// filed with the voice mail once Skype has it.
TEST_F(VoiceMailsTest, ARecordedVoiceMailIsFiledWithItsAudio) {
  Attach();
  for (const std::string& line : std::vector<std::string>{"TYPE OUTGOING", "PARTNER_HANDLE bob",
                                                          "TIMESTAMP " + std::to_string(kThreeDaysAgo),
                                                          "DURATION 0", "STATUS RECORDING"})
    Say("VOICEMAIL 80 " + line);
  // STATUS RECORDING of an outgoing voice mail starts recording; UPLOADING stops it and files the
  // voice mail, with audio named after bob's full name.
  ASSERT_TRUE(recorder_.Recording());
  EXPECT_EQ(recorder_.scopes.back(), 1);
  Say("VOICEMAIL 80 STATUS UPLOADING");
  EXPECT_FALSE(recorder_.Recording());
  const auto item = Filed("80");
  ASSERT_TRUE(item);
  EXPECT_EQ(fs::path(item->Fields().AudioFileName).filename(), "Recording of Voice Mail to Bob Builder.mp3");
  EXPECT_EQ(item->Fields().AudioFlag, "Y");
  // Unlike an incoming voice mail, an outgoing one gets no MCallFlag and no key, and with a
  // duration of 0 its subject has no Duration part.
  EXPECT_EQ(item->Fields().MCallFlag, "");
  EXPECT_EQ(item->Fields().VoiceMailKey, "");
  EXPECT_EQ(item->Fields().Subject, "Outgoing Skype voice mail.");
}

// Skype may report a playback before it says what kind of voice mail it is.
TEST_F(VoiceMailsTest, APlaybackReportedBeforeTheTypeIsRecordedOnceTheTypeArrives) {
  Attach();
  // A PLAYING line with no type yet starts nothing. The TYPE line that follows starts the
  // recording, and PLAYED stops it and marks the record Played.
  Say("VOICEMAIL 10 STATUS PLAYING");
  EXPECT_FALSE(recorder_.Recording());
  Say("VOICEMAIL 10 TYPE INCOMING");
  ASSERT_TRUE(recorder_.Recording());
  EXPECT_EQ(recorder_.scopes.back(), 3);
  Say("VOICEMAIL 10 STATUS PLAYED");
  EXPECT_FALSE(recorder_.Recording());
  EXPECT_TRUE(Record("10")->Played);
}

// A voice mail that ends while a call is recorded leaves the call's
// recording running.
TEST_F(VoiceMailsTest, AVoiceMailEndingDuringACallLeavesTheCallsRecording) {
  Attach();
  loop_.clock().Advance(10'000);
  // Both call lines are needed before the recorder runs for the call.
  Say("CALL 5 STATUS INPROGRESS");
  Say("CALL 5 TYPE INCOMING_P2P");
  ASSERT_TRUE(recorder_.Recording());
  const std::string call_file = recorder_.GetLastFileName();
  for (const std::string& line :
       std::vector<std::string>{"TYPE INCOMING", "PARTNER_HANDLE bob", "STATUS PLAYING"})
    Say("VOICEMAIL 9 " + line);
  // When the voice mail ends, the recorder is restarted rather than stopped, the voice mail keeps
  // no file, and the call's running file is still the one it had.
  const int restarts = recorder_.restarts;
  Say("VOICEMAIL 9 STATUS PLAYED");
  EXPECT_TRUE(recorder_.Recording());
  EXPECT_GT(recorder_.restarts, restarts);
  EXPECT_EQ(Record("9")->FileName, "");
  EXPECT_EQ(handler_->Calls().RunningRecordingFile(), call_file);
}

// Skype dies while it plays a voice mail: the playback fails, its recording
// stops, and the next call after Skype's return is recorded.
TEST_F(VoiceMailsTest, SkypeDyingDuringPlaybackEndsIt) {
  SkypeHas({{"70", "bob", kThreeDaysAgo, 42}});
  Attach();
  const std::string entry = Record("70")->OutlookConvEntryId;
  skype_.replies["OPEN VOICEMAIL 70"] = {"VOICEMAIL 70 STATUS PLAYING"};
  handler_->PlayVoiceMail(VoiceMailUniqueKey("bob", VoiceMailTimestamp(kThreeDaysAgo)), entry);
  loop_.AdvanceTime(10);
  ASSERT_TRUE(recorder_.Recording());
  // Quitting skype_ and reporting a failed ping is how the link learns that Skype died; recording
  // then stops and playing ends.
  skype_.Quit();
  handler_->OnSkypePingFailed();
  loop_.AdvanceTime(10);
  EXPECT_FALSE(recorder_.Recording());
  EXPECT_FALSE(handler_->IsPlayingVoiceMail());
  skype_.replies = testing::FakeSkype::DefaultReplies();
  Attach();
  loop_.clock().Advance(10'000);
  // The full call that follows, with status and type before and after FINISHED, is filed with
  // audio, so nothing left from the voice mail holds the recorder.
  Say("CALL 5 STATUS INPROGRESS");
  Say("CALL 5 TYPE INCOMING_P2P");
  Say("CALL 5 STATUS FINISHED");
  Say("CALL 5 TYPE INCOMING_P2P");
  const auto item = records_.GetMailItemByEntryId(handler_->ConversationEntryId("5"));
  ASSERT_TRUE(item);
  EXPECT_NE(item->Fields().AudioFileName, "");
}

// A call that comes into conversation while a voice mail has the recorder
// is recorded once the voice mail ends.
TEST_F(VoiceMailsTest, ACallStartingDuringAVoiceMailIsRecordedWhenItEnds) {
  // Calls are recorded automatically, so a call that begins during the voice mail wants the
  // recorder that the voice mail holds.
  settings_.FStartRecordingAutomatically = true;
  Attach();
  loop_.clock().Advance(10'000);
  // Each literal is copied into a std::string so the comparisons below are string comparisons. The
  // rounds cover an incoming voice mail (PLAYING to PLAYED) and an outgoing one (RECORDING to
  // UPLOADING).
  for (const std::string kind : {"INCOMING", "OUTGOING"}) {
    SCOPED_TRACE(kind);
    const std::string id = kind == "INCOMING" ? "9" : "10";
    const std::string call = kind == "INCOMING" ? "5" : "6";
    for (const std::string& line :
         std::vector<std::string>{"TYPE " + kind, "PARTNER_HANDLE bob",
                                  kind == "INCOMING" ? "STATUS PLAYING" : "STATUS RECORDING"})
      Say("VOICEMAIL " + id + " " + line);
    ASSERT_TRUE(recorder_.Recording());
    Say("CALL " + call + " STATUS INPROGRESS");
    Say("CALL " + call + " TYPE INCOMING_P2P");
    // The voice mail ends while the call runs; recording goes on for the call, whose record gets
    // audio when it finishes.
    Say("VOICEMAIL " + id + (kind == "INCOMING" ? " STATUS PLAYED" : " STATUS UPLOADING"));
    EXPECT_TRUE(recorder_.Recording());
    Say("CALL " + call + " STATUS FINISHED");
    Say("CALL " + call + " TYPE INCOMING_P2P");
    const auto item = records_.GetMailItemByEntryId(handler_->ConversationEntryId(call));
    ASSERT_TRUE(item);
    EXPECT_NE(item->Fields().AudioFileName, "");
  }
}

// A marker that is a link (dangling or not) is never written through.
TEST_F(VoiceMailsTest, AMarkerThatIsALinkIsNotFollowed) {
  const std::string key = VoiceMailUniqueKey("carol", VoiceMailTimestamp(kThreeDaysAgo));
  fs::create_directories(CacheFolder());
  const std::string outside = home_.root() + "/outside-target";
  // A link to a path that does not exist sits where carol's marker will go; writing through it
  // would create outside-target.
  fs::create_symlink(outside, CacheFolder() + "/" + key + ".ini");
  for (const std::string& line : std::vector<std::string>{"PARTNER_HANDLE carol", "DURATION 5",
                                                          "TIMESTAMP " + std::to_string(kThreeDaysAgo),
                                                          "TYPE INCOMING", "STATUS PLAYED"})
    Say("VOICEMAIL 1 " + line);
  EXPECT_FALSE(fs::exists(outside));
}

// A voice mail from the future is not filed: it would stay "recent" for
// good.
TEST_F(VoiceMailsTest, AVoiceMailFromTheFutureIsSkipped) {
  // The timestamp lies far past the test clock, and the record must not be filed.
  for (const std::string& line :
       std::vector<std::string>{"PARTNER_HANDLE carol", "DURATION 9", "TIMESTAMP 253402300799",
                                "TYPE INCOMING", "STATUS UNPLAYED"})
    Say("VOICEMAIL 77 " + line);
  EXPECT_FALSE(Filed("77"));
}

// A marker that cannot be written (a name too long for the file system, a
// full disk) does not file the voice mail again at every reading.
TEST_F(VoiceMailsTest, AVoiceMailIsFiledOnceEvenWithoutItsMarker) {
  // A 300-character partner gives a marker name too long for the file system, so no marker is
  // written, yet two further readings still leave one record in the store.
  const std::string partner(300, 'a');
  SkypeHas({{"65", partner, kThreeDaysAgo, 42}});
  Attach();
  ASSERT_TRUE(Filed("65"));
  handler_->ReadVoiceMails();
  loop_.AdvanceTime(10);
  handler_->ReadVoiceMails();
  loop_.AdvanceTime(10);
  EXPECT_EQ(RecordsInStore(), 1u);
}

// The dialog closing itself once the voice mail has played tells Skype
// nothing.
TEST_F(VoiceMailsTest, APlayedVoiceMailSendsNoStop) {
  SkypeHas({{"70", "bob", kThreeDaysAgo, 42}});
  Attach();
  const std::string entry = Record("70")->OutlookConvEntryId;
  skype_.replies["OPEN VOICEMAIL 70"] = {"VOICEMAIL 70 STATUS PLAYING"};
  handler_->PlayVoiceMail(VoiceMailUniqueKey("bob", VoiceMailTimestamp(kThreeDaysAgo)), entry);
  loop_.AdvanceTime(10);
  // Skype's own PLAYED ends the playback, so no STOPPLAYBACK is sent and no stopped id is kept.
  skype_.Notify("VOICEMAIL 70 STATUS PLAYED");
  loop_.AdvanceTime(10);
  EXPECT_EQ(Received("ALTER VOICEMAIL 70 STOPPLAYBACK"), 0u);
  EXPECT_EQ(VoiceMails().FStoppedVoiceMailId(), "");
}

}  // namespace
}  // namespace dravenly
