/*
 * Drives the add-in's start and shutdown through TOmbrelAddin with a scripted UI and a fake Skype.
 * It checks first-run settings, the permission guide, the first attach, menu commands, the codec
 * fallback and playback of recorded calls. Each addin builds its CoreServices from the fixture's
 * members through a factory. OnConnection creates the coordinator and OnBeginShutdown tears it
 * down and sets GShuttingDown, which tests clear again before starting a second addin. The
 * fixture's settings are reached through a reference into an optional, so re-emplacing it reloads
 * them from the registry in the same storage.
 */
#include "core/ombrel_addin.h"

#include <filesystem>
#include <fstream>

#include "audio/wmf_dll_caller.h"
#include "core/identity.h"
#include "core/settings.h"
#include "platform/registry.h"
#include "skype/call_recorder.h"
#include "skype/skype_text.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

TEST(PermissionGuide, SkypesVersionIsComparedAsText) {
  const std::pair<const char*, platform::SkypePermissionGuide> cases[] = {
      {"2.5.0.154", platform::SkypePermissionGuide::OldSkype},
      {"10.0.0.1", platform::SkypePermissionGuide::OldSkype},  // "1" < "3"
      {"3.7.9", platform::SkypePermissionGuide::OldSkype},
      {"3.8.0.139", platform::SkypePermissionGuide::Skype38},
      {"4.0", platform::SkypePermissionGuide::Skype40},
      {"8.110.0.215", platform::SkypePermissionGuide::Skype40},
      {"", platform::SkypePermissionGuide::Skype40},
  };
  for (const auto& [version, guide] : cases) EXPECT_EQ(PermissionGuideFor(version), guide) << version;
}

class NoPrompt final : public UpdatePrompt {
 public:
  // Never returns a reminder, so an update prompt never sets one up.
  std::optional<Reminder> Show(const std::string&, const std::string&) override { return std::nullopt; }
};

// A recorder that is busy whenever asked.
class BusyRecorder final : public CallRecorder {
 public:
  // Every start is reported as a success; whether the recorder is busy depends only on the flag.
  bool StartRecording(const std::string&, const std::string&, const std::string&) override { return true; }
  // Stopping clears the flag, so a test that sets it must expect a stop to end the busy state.
  void StopRecording() override { busy = false; }
  void TogglePause() override {}
  bool Recording() const override { return busy; }
  std::string GetLastFileName() const override { return {}; }
  std::string GetRawFolder() const override { return {}; }
  void SetScope(int) override {}
  void RestartSync() override {}
  bool busy = false;
};

class AddinTest : public SkypeTest {
 protected:
  TOmbrelAddin MakeAddin() {
    // The factory reads fixture members by reference through this, so it stays valid only while
    // the fixture lives.
    return TOmbrelAddin([this] {
      return CoreServices{loop_,
                          own_windows_,
                          app_status_,
                          call_window_,
                          settings_,
                          prompt_,
                          &recorder_,
                          nullptr,
                          skype_.Environment(),
                          nullptr,
                          "http://127.0.0.1:9/",
                          nullptr,
                          platform::kNullWaveDevice};
    });
  }
  static bool Flag(const char* name) {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kSettingsKey,
                                                 platform::RegAccess::ReadOnly);
    // A missing key or value reads as 0, so the flag counts as unset.
    return key && key->ReadDword(name).value_or(0) != 0;
  }

  // A missed call from bob, filed, whose record links `recording`.
  void FileCallWithRecording(TOmbrelHandler& coordinator, const std::string& recording) {
    // The call rings, gets a partner and type, and ends as missed, after which a conversation
    // entry exists for call id 5.
    for (const char* line : {"CALL 5 STATUS RINGING", "CALL 5 PARTNER_HANDLE bob", "CALL 5 TYPE INCOMING_P2P",
                             "CALL 5 STATUS MISSED", "CALL 5 TYPE INCOMING_P2P"}) {
      const auto [keyword, rest] = SplitKeyword(line);
      coordinator.Skype().ProcessNotification(keyword, rest);
    }
    // The recording is attached to the entry under call 5's conversation id, which PlayRecording
    // and PlayStoredConversation look up later.
    coordinator.Records().AttachRecording(coordinator.Skype().ConversationEntryId("5"), recording, "", "");
  }

  NoPrompt prompt_;
  BusyRecorder recorder_;
  // Declared before settings_, so the optional holds a value by the time the reference below binds
  // to it.
  std::optional<TOmbrelHelper> settings_holder_{std::in_place};
  // emplace rebuilds the object in the same storage, so this reference reaches the freshly loaded
  // settings.
  TOmbrelHelper& settings_ = *settings_holder_;
};

// A first start finds no settings yet: it marks them configured, so the
// options the user saves afterwards survive the second start.
TEST_F(AddinTest, TheSecondStartKeepsWhatTheFirstRunChose) {
  {
    TOmbrelAddin addin = MakeAddin();
    addin.OnConnection();
    ASSERT_NE(addin.Coordinator(), nullptr);
    EXPECT_TRUE(Flag("Configured"));
    settings_.FRecordSTS = kRecordMeOnly;
    settings_.SaveToRegistry();
    addin.OnBeginShutdown();
  }
  // The first addin's shutdown set this global, and it has to be cleared or the second start would
  // behave as if the program were quitting.
  GShuttingDown = false;
  // Reconstructing the settings rereads them from the registry, as a new process would.
  settings_holder_.emplace();
  TOmbrelAddin again = MakeAddin();
  again.OnConnection();
  EXPECT_EQ(settings_.FRecordSTS, kRecordMeOnly);
}

// Settings present without the marker (an older copy's) are reset once.
TEST_F(AddinTest, SettingsWithoutTheMarkerAreResetOnce) {
  settings_.FRecordSTS = kRecordMeOnly;
  settings_.SaveToRegistry();
  // Removing the Configured marker makes the saved settings look like an older copy's.
  TOmbrelHelper::ClearConfigured();
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  // The reset brings back the default, all parties, in place of the saved "me only".
  EXPECT_EQ(settings_.FRecordSTS, kRecordAllParties);
  EXPECT_TRUE(Flag("Configured"));
}

TEST_F(AddinTest, ThePermissionGuideRunsUntilSkypeAllowedUs) {
  ui_.QueueGuideResult(2);
  // The Cancel answer to the restart question leaves the restart for later.
  ui_.QueueAnswer(platform::MessageBoxResult::Cancel);  // restart later
  {
    TOmbrelAddin addin = MakeAddin();
    addin.OnConnection();
    ASSERT_EQ(ui_.guides().size(), 1u);
    EXPECT_TRUE(Flag("GaveSkypePermissionFlag"));
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_NE(ui_.messages()[0].text.find("You need to restart your computer to allow Dravenly"),
              std::string::npos);
    EXPECT_NE(addin.Coordinator(), nullptr) << "a restart left for later goes on starting";
    EXPECT_EQ(ui_.wizards(), 1);
    addin.OnBeginShutdown();
  }
  GShuttingDown = false;
  // Marking the wizard complete, together with the permission flag saved by the first run, means
  // neither the guide nor the wizard runs again.
  settings_.FV2StartupWizardCompleted = true;
  TOmbrelAddin again = MakeAddin();
  again.OnConnection();
  EXPECT_EQ(ui_.guides().size(), 1u);
  EXPECT_EQ(ui_.wizards(), 1);
}

// With Skype running, the start waits in "Please wait..." until the first
// attach has come to an end.
TEST_F(AddinTest, TheFirstAttachRunsWhilePleaseWaitIsShown) {
  skype_.Start();
  bool finished_before = true, finished_after = false;
  // The scripted UI calls this while the waiting dialog is up. It sees the attach still running,
  // pumps the loop until it ends, and then records that it did end.
  ui_.while_attach_dialog = [&](const std::function<bool()>& attach_finished) {
    finished_before = attach_finished();
    loop_.WaitUntil(attach_finished, 30'000, 100);
    finished_after = attach_finished();
  };
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  EXPECT_FALSE(finished_before);
  EXPECT_TRUE(finished_after);
  EXPECT_TRUE(addin.Coordinator()->Skype().State().FAttached);
}

TEST_F(AddinTest, ShutdownRunsOnceAndLeavesTheDoorClosed) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  addin.OnBeginShutdown();
  // Shutdown both sets the global and drops the coordinator.
  EXPECT_TRUE(GShuttingDown);
  EXPECT_EQ(addin.Coordinator(), nullptr);
  // A second shutdown and a hang-up after it must return at once without touching the coordinator.
  addin.OnBeginShutdown();
  addin.HangUp("12");  // returns at once
  GShuttingDown = false;
}

// The first run's codec check: a format that cannot be made here moves
// recordings to Windows Media Audio; one that can changes nothing.
TEST_F(AddinTest, AFirstRunWhoseFormatCannotBeMadeRecordsWindowsMediaAudio) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  // On the first run the default MP3 format can be made, so the check leaves the settings alone.
  EXPECT_FALSE(settings_.FEncodingIsWMA) << "the default MP3 format is made here";
  EXPECT_EQ(settings_.FAudioExtension, "mp3");

  // WAVE_FORMAT 0x7777 at 8 kHz: no driver makes it.
  settings_.FAudioFormatBuffer = {0x77, 0x77, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
  // Running the check again with an unusable format switches the encoding to WMA and records that
  // the MP3 check failed.
  addin.Coordinator()->AdjustAudioCodecIfNeeded();
  EXPECT_TRUE(settings_.FEncodingIsWMA);
  EXPECT_FALSE(settings_.FEncodingIsACM);
  EXPECT_EQ(settings_.FAudioExtension, "wma");
  EXPECT_TRUE(settings_.FInitialMP3CodecCheckFailed);
  ASSERT_NE(GWmfDllCaller, nullptr) << "the plugin lies beside the tests";
  // A codec name is filled in only when the WMA plugin was loaded; the assertion above stops the
  // test early when it was not.
  EXPECT_FALSE(settings_.FWMACodec.empty());
  TOmbrelHelper saved;
  // A fresh TOmbrelHelper reads the registry, so this shows the change was saved and not only held
  // in memory.
  EXPECT_EQ(saved.FAudioExtension, "wma");
}

TEST_F(AddinTest, MenuCommandsOpenTheirPages) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  // The "|menu" suffix still selects the Contact Support command.
  addin.Coordinator()->ExecuteTag("Contact Support...|menu");
  addin.Coordinator()->ExecuteTag("Help...");
  ASSERT_EQ(ui_.opened().size(), 2u);
  EXPECT_EQ(ui_.opened()[0], GWebRoot + "/contactus");
  EXPECT_EQ(ui_.opened()[1], GWebRoot + "/help");
  // With this flag set, the Options command opens the screen-reader variant of the dialog.
  settings_.FScreenReaderCompatible = true;
  addin.Coordinator()->ExecuteTag("Options...");
  addin.Coordinator()->ExecuteTag("About...");
  // An unknown tag opens nothing; only two dialogs are recorded.
  addin.Coordinator()->ExecuteTag("No such command");
  EXPECT_EQ(ui_.dialogs(), (std::vector<std::string>{"options (screen reader)", "about"}));
  EXPECT_EQ(addin.Coordinator()->CurrentContext(), "AT_TOP_LEVEL");
}

// A quarter second of silence at 8 kHz, as the recorder would write it.
void WriteSilence(const std::string& path) {
  // A RIFF/WAVE header with one fmt chunk and one data chunk, little-endian throughout.
  std::string wav = "RIFF";
  auto put = [&wav](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  // The RIFF size counts everything after this field: 36 header bytes plus 4000 data bytes.
  put(36 + 4000, 4);
  wav += "WAVEfmt ";
  // PCM, 1 channel, 8000 samples per second, 16000 bytes per second, 2-byte blocks, 16 bits: 4000
  // bytes at 16000 per second play for 0.25 s.
  for (const auto& [value, bytes] :
       {std::pair{16u, 4}, {1u, 2}, {1u, 2}, {8000u, 4}, {16000u, 4}, {2u, 2}, {16u, 2}})
    put(value, bytes);
  wav += "data";
  put(4000, 4);
  wav.append(4000, '\0');
  std::ofstream(path, std::ios::binary) << wav;
}

// The program quits while a recording plays: the playback ends with it.
TEST_F(AddinTest, QuittingDuringPlaybackEndsIt) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  const std::string recording = home_.root() + "/call.wav";
  WriteSilence(recording);
  FileCallWithRecording(*addin.Coordinator(), recording);
  platform::WindowHandle quit;
  quit = loop_.CreateWindow([&](const platform::Message& message) -> intptr_t {
    if (message.id != platform::kWmTimer) return 0;
    // The timer is killed first so this handler acts only once.
    loop_.KillTimer(quit, 1);
    EXPECT_TRUE(addin.Coordinator()->Playing());
    addin.OnBeginShutdown();
    return 0;
  });
  // The timer fires at 150 ms, in the middle of the 250 ms of sound.
  loop_.SetTimer(quit, 1, 150);  // the recording plays from 100 to 350 ms
  addin.Coordinator()->PlayRecording("5");
  // The loop runs past the timer, so shutdown happens from inside the handler while the file is
  // still playing.
  loop_.AdvanceTime(1000);
  EXPECT_EQ(addin.Coordinator(), nullptr);
  loop_.DestroyWindow(quit);
  GShuttingDown = false;
}

class PlayerTest : public CoreTest {};

TEST_F(PlayerTest, PlaysAFileAtItsPaceUntilItsEndOrStop) {
  const std::string path = home_.root() + "/call.wav";
  WriteSilence(path);
  TRecordingPlayer player(loop_, platform::kNullWaveDevice);
  player.Play(path);
  EXPECT_TRUE(player.Playing());
  // Playback follows the loop's clock: it goes on after 100 ms and is over once 1100 ms have
  // passed, well beyond the file's 250 ms.
  loop_.AdvanceTime(100);
  EXPECT_TRUE(player.Playing());
  loop_.AdvanceTime(1000);
  EXPECT_FALSE(player.Playing());

  player.Play(path);
  player.Stop();
  EXPECT_FALSE(player.Playing());
  // A missing file and a file that is not audio both throw std::runtime_error in place of starting
  // playback.
  EXPECT_THROW(player.Play(home_.root() + "/none.wav"), std::runtime_error);
  testing::WriteFile(home_.root() + "/text.wav", "not audio");
  EXPECT_THROW(player.Play(home_.root() + "/text.wav"), std::runtime_error);
}

TEST_F(AddinTest, ARecordingIsPlayedToItsEndUnlessSomethingStandsInTheWay) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  TOmbrelHandler& coordinator = *addin.Coordinator();
  const std::string recording = home_.root() + "/call.wav";
  WriteSilence(recording);
  FileCallWithRecording(coordinator, recording);

  coordinator.PlayRecording("5");
  loop_.AdvanceTime(2000);
  EXPECT_FALSE(coordinator.Playing());
  EXPECT_TRUE(ui_.messages().empty()) << ui_.messages().front().text;

  // While the recorder reports a call being recorded, playback is refused with a message.
  recorder_.busy = true;
  coordinator.PlayRecording("5");
  loop_.AdvanceTime(200);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Cannot play an audio message while a call is being recorded.");
  recorder_.busy = false;

  std::filesystem::remove(recording);
  // With the file gone, playing shows which path could not be found.
  coordinator.PlayRecording("5");
  loop_.AdvanceTime(200);
  ASSERT_EQ(ui_.messages().size(), 2u);
  EXPECT_EQ(ui_.messages()[1].text, "Unable to locate the file " + recording);
}

// The previous-calls list plays a stored call by its entry id: the same way,
// whether or not Skype still knows the call.
TEST_F(AddinTest, AStoredConversationIsPlayedByItsEntryId) {
  TOmbrelAddin addin = MakeAddin();
  addin.OnConnection();
  TOmbrelHandler& coordinator = *addin.Coordinator();
  const std::string recording = home_.root() + "/call.wav";
  WriteSilence(recording);
  FileCallWithRecording(coordinator, recording);
  const std::string entry_id = coordinator.Skype().ConversationEntryId("5");
  ASSERT_FALSE(entry_id.empty());

  coordinator.PlayStoredConversation(entry_id);
  loop_.AdvanceTime(2000);
  EXPECT_TRUE(ui_.messages().empty()) << ui_.messages().front().text;

  std::filesystem::remove(recording);
  coordinator.PlayStoredConversation(entry_id);
  loop_.AdvanceTime(200);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].text, "Unable to locate the file " + recording);

  // A later play by call id is not taken for the stored one.
  coordinator.PlayStoredConversation(home_.root() + "/no such entry");
  coordinator.PlayRecording("5");
  loop_.AdvanceTime(200);
  EXPECT_EQ(ui_.messages().size(), 2u);
}

}  // namespace
}  // namespace dravenly
