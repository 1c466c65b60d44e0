/*
 * Tests the settings object against the emulated registry and login entry under the fixture's
 * temporary home. Building the object loads the stored values, SaveToRegistry writes them all
 * back, and Describe returns each value as a name and text pair in a fixed order. The tests cover
 * the defaults, a full round trip, the registry types used, how recording off and start-at-login
 * are saved, and saves that fail part way. They also cover what a reset keeps, how a wrongly typed
 * value is handled, how many file replaces a save costs, the configured marker and a translated
 * default.
 */
#include "core/settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core_fixture.h"
#include "file_replaces.h"
#include "platform/autostart.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;

RegistryKey SettingsKey() {
  // Opened with Create, so the key exists afterwards; ConfiguredMarker relies on this to create an
  // empty key.
  return *RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::Create);
}

class SettingsTest : public CoreTest {};

TEST_F(SettingsTest, EmptyHomeLoadsTheDefaults) {
  TOmbrelHelper settings;
  // The constructor registers the object as the global settings instance.
  EXPECT_EQ(GOmbrelHelper, &settings);
  EXPECT_FALSE(settings.LoadError());
  // Flags appear as "0" or "1", integers as decimal text, and empty strings or binaries as "".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"StartWithWindows", "1"},
      {"StartMinimized", "0"},
      {"CallWindowAutoShow", "1"},
      {"CallWindowAutoHide", "0"},
      {"SuppressCreditWarning", "0"},
      {"RecordVoiceConvs", "1"},
      {"SuppressVcCreationDialog", "0"},
      {"RecSignal", "0"},
      {"RecPulse", "0"},
      {"StartRecordingAutomatically", "1"},
      {"RecordSTS", "AllParties"},
      {"RecordPSTN", "AllParties"},
      {"LastPromptForUpdate", ""},
      {"CreditAtLastCheck", "0"},
      {"UpdateReminderDays", "1"},
      {"V2StartupWizardCompleted", "0"},
      {"CodecWarningDone", "0"},
      {"_CountryCode", ""},
      {"LangCode", ""},
      {"CountryName", ""},
      {"StoreEachRecordingInAFolderWithHyperlink", "0"},
      {"FolderToStoreHyperlinkedRecordingsIn", ""},
      {"AudioFormatBuffer", ""},
      {"AudioExtension", "mp3"},
      {"StoreRawAudio", "0"},
      {"FolderToStoreRawAudioIn", ""},
      {"TextChatStoreId", ""},
      {"TextChatFolderId", ""},
      {"CallStoreId", ""},
      {"CallFolderId", ""},
      {"CallFolderName", "Conversations"},
      {"ExplorerColWidths", ""},
      {"EncodingIsWMA", "0"},
      {"EncodingIsACM", "1"},
      {"ScreenReaderCompatible", "0"},
      {"StayOnTop", "0"},
      {"WMAProfileXml", ""},
      {"WMACodec", ""},
      {"WMAFormat", ""},
      {"SyncSoundToMachineTime", "1"},
      {"InitialMP3CodecCheckFailed", "0"},
      {"RecordSidesInStereo", "0"}};
  EXPECT_EQ(settings.Describe(), expected);
  // With no settings key stored at all, the program counts as configured (see ConfiguredMarker).
  EXPECT_TRUE(TOmbrelHelper::IsConfigured());
}

TEST_F(SettingsTest, EverythingSurvivesASaveAndLoad) {
  {
    TOmbrelHelper settings;
    settings.FStartMinimized = true;
    settings.FCallWindowAutoShow = false;
    settings.FRecordSTS = kRecordMeOnly;
    settings.FUpdateReminderDays = 30;
    settings.FCountryName = "Côte d'Ivoire (225) — 日本語 😀";
    settings.FCallFolderName = "Разговоры";
    // 1024 bytes is the largest buffer that still loads; BadValues shows 1025 rejected.
    settings.FAudioFormatBuffer.assign(1024, 0x5a);
    settings.FAudioExtension = "wav";
    settings.FSyncSoundToMachineTime = false;
    settings.FRecordSidesInStereo = true;
    settings.SaveToRegistry();
  }
  TOmbrelHelper reloaded;
  EXPECT_FALSE(reloaded.LoadError());
  EXPECT_TRUE(reloaded.FStartMinimized);
  EXPECT_FALSE(reloaded.FCallWindowAutoShow);
  EXPECT_EQ(reloaded.FRecordSTS, kRecordMeOnly);
  EXPECT_EQ(reloaded.FUpdateReminderDays, 30);
  EXPECT_EQ(reloaded.FCountryName, "Côte d'Ivoire (225) — 日本語 😀");
  EXPECT_EQ(reloaded.FCallFolderName, "Разговоры");
  EXPECT_EQ(reloaded.FAudioFormatBuffer, std::vector<uint8_t>(1024, 0x5a));
  EXPECT_EQ(reloaded.FAudioExtension, "wav");
  EXPECT_FALSE(reloaded.FSyncSoundToMachineTime);
  EXPECT_TRUE(reloaded.FRecordSidesInStereo);
  EXPECT_EQ(SettingsKey().ValueType("RecordSidesInStereo"), platform::RegType::Dword);
  // Stored as the registry types the other tools expect.
  EXPECT_EQ(SettingsKey().ValueType("StartMinimized"), platform::RegType::Dword);
  EXPECT_EQ(SettingsKey().ValueType("CountryName"), platform::RegType::Sz);
  EXPECT_EQ(SettingsKey().ValueType("AudioFormatBuffer"), platform::RegType::Binary);
}

TEST_F(SettingsTest, RecordingSwitchedOffSavesBothScopesAsNoRecording) {
  TOmbrelHelper settings;
  settings.FRecordVoiceConvs = false;
  // With recording off, both scopes are saved as kNoRecording, whatever their fields hold.
  settings.SaveToRegistry();
  EXPECT_EQ(SettingsKey().ReadString("RecordSTS"), kNoRecording);
  EXPECT_EQ(SettingsKey().ReadString("RecordPSTN"), kNoRecording);
}

TEST_F(SettingsTest, StartAtLoginFollowsTheRunValue) {
  TOmbrelHelper settings;
  // The start-at-login default is on, so the first save turns the login entry on.
  settings.SaveToRegistry();
  EXPECT_TRUE(TOmbrelHelper::IsStartWithWindows());
  EXPECT_TRUE(platform::AutostartEntryEnabled("dravenly"));

  settings.FStartWithWindows = false;
  settings.SaveToRegistry();
  const auto run = RegistryKey::Open(RegRoot::CurrentUser, kRunKey, RegAccess::ReadOnly);
  // Turning the option off leaves the Run value in place but empty; the reload reads that as off.
  EXPECT_EQ(run->ReadString("AppDravenly"), "");  // emptied, not deleted
  EXPECT_FALSE(platform::AutostartEntryEnabled("dravenly"));
  settings.LoadFromRegistry();
  EXPECT_FALSE(settings.FStartWithWindows);
}

// A save is whole or nothing: the registry and the login entry never
// disagree with what the user was told.
TEST_F(SettingsTest, AFailedSaveLeavesRegistryAndLoginEntryAsTheyWere) {
  TOmbrelHelper settings;
  settings.SaveToRegistry();
  const std::string autostart = home_.config() + "/autostart";
  const std::string registry = home_.config() + "/Tazmeer/hkcu.reg";

  // The login entry cannot be written: nothing reaches the registry.
  settings.FStartWithWindows = false;
  settings.FStartMinimized = true;
  // Replacing the autostart directory with a plain file makes writing the login entry fail, so the
  // save throws before anything reaches the registry, and a fresh load still sees StartMinimized
  // off.
  ASSERT_EQ(std::system(("rm -rf '" + autostart + "' && touch '" + autostart + "'").c_str()), 0);
  EXPECT_ANY_THROW(settings.SaveToRegistry());
  EXPECT_FALSE(TOmbrelHelper().FStartMinimized);
  // Removing that file lets the next save write the login entry again.
  ASSERT_EQ(std::remove(autostart.c_str()), 0);

  // The registry cannot be written: the login entry comes back.
  settings.SaveToRegistry();
  settings.FStartWithWindows = true;
  // The registry file is moved away and a directory takes its name, so the registry write fails.
  // The login entry, already switched on by this save, is set back to off.
  ASSERT_EQ(
      std::system(("mv '" + registry + "' '" + registry + ".kept' && mkdir '" + registry + "'").c_str()), 0);
  EXPECT_ANY_THROW(settings.SaveToRegistry());
  EXPECT_FALSE(platform::AutostartEntryEnabled("dravenly"));
}

TEST_F(SettingsTest, ResetKeepsTheWindowFlags) {
  TOmbrelHelper settings;
  settings.FStartMinimized = true;
  settings.FSuppressCreditWarning = true;
  settings.FRecSignal = true;
  settings.FAudioExtension = "wma";
  settings.FCallFolderName = "Calls";
  settings.FRecordSidesInStereo = true;
  settings.SaveToRegistry();
  ASSERT_TRUE(SettingsKey().HasValue("RecordSidesInStereo"));
  // Reset keeps StartMinimized and SuppressCreditWarning. It returns the other fields shown to
  // their defaults and deletes their values from the key rather than writing the defaults.
  settings.ResetToDefaults();
  EXPECT_FALSE(settings.FRecordSidesInStereo);
  EXPECT_FALSE(SettingsKey().HasValue("RecordSidesInStereo"));
  EXPECT_TRUE(settings.FStartMinimized);
  EXPECT_TRUE(settings.FSuppressCreditWarning);
  EXPECT_FALSE(settings.FRecSignal);
  EXPECT_EQ(settings.FAudioExtension, "mp3");
  EXPECT_EQ(settings.FCallFolderName, "Conversations");
  EXPECT_FALSE(SettingsKey().HasValue("AudioExtension"));
}

// A bad value keeps its default and is named in LoadError; the values after
// it are read all the same.
TEST_F(SettingsTest, BadValuesKeepTheirDefaultsAndTheLoadGoesOn) {
  struct Case {
    const char* name;
    platform::RegData bad;
    std::string loaded;  // as Describe() shows the default
  };
  const Case cases[] = {
      {"CallWindowAutoShow", std::string("0"), "1"},             // text where a flag belongs
      {"RecordPSTN", uint32_t{1}, "AllParties"},                 // integer where text belongs
      {"UpdateReminderDays", std::string("7"), "1"},             // text where an integer belongs
      {"AudioFormatBuffer", std::vector<uint8_t>(1025, 1), ""},  // over 1024 bytes
  };
  for (const Case& c : cases) {
    // Each case starts from an empty key so only that case's bad value is present.
    platform::DeleteRegistryKey(RegRoot::CurrentUser, kSettingsKey);
    RegistryKey key = SettingsKey();
    key.WriteDword("StartMinimized", 1);   // before every bad value
    key.WriteString("WMACodec", "Voice");  // after every bad value
    // Exactly one of these matches, since each bad value holds one of the three types.
    if (auto* text = std::get_if<std::string>(&c.bad)) key.WriteString(c.name, *text);
    if (auto* number = std::get_if<uint32_t>(&c.bad)) key.WriteDword(c.name, *number);
    if (auto* bytes = std::get_if<std::vector<uint8_t>>(&c.bad)) key.WriteBinary(c.name, *bytes);

    TOmbrelHelper settings;
    // LoadError names the value with the wrong type, while the values written before and after it
    // still load.
    ASSERT_TRUE(settings.LoadError()) << c.name;
    EXPECT_NE(settings.LoadError()->find(c.name), std::string::npos) << *settings.LoadError();
    EXPECT_TRUE(settings.FStartMinimized) << c.name;
    EXPECT_EQ(settings.FWMACodec, "Voice") << c.name;
    // Describe shows the default for the rejected value.
    for (const auto& [name, value] : settings.Describe())
      if (name == c.name) {
        EXPECT_EQ(value, c.loaded) << c.name;
      }
  }
}

// A value written with the wrong type by hand must not cost the user the
// choices stored after it once the next whole save runs.
TEST_F(SettingsTest, AWholeSaveAfterABadValueKeepsTheUsersChoices) {
  RegistryKey key = SettingsKey();
  // A flag stored as text is rejected on load. The choices written after it still load, so the
  // next save writes them back and adds the flag with its proper type.
  key.WriteString("CallWindowAutoShow", "0");
  key.WriteString("RecordSTS", kRecordMeOnly);
  key.WriteString("RecordPSTN", kNoRecording);
  key.WriteDword("StartRecordingAutomatically", 0);
  {
    TOmbrelHelper settings;
    // Toggling one field shows the save ran; the reload then finds it flipped and no load error.
    settings.FStayOnTop = !settings.FStayOnTop;
    settings.SaveToRegistry();
  }
  TOmbrelHelper reloaded;
  EXPECT_FALSE(reloaded.LoadError());  // the save wrote the flag with its type
  EXPECT_EQ(reloaded.FRecordSTS, kRecordMeOnly);
  EXPECT_EQ(reloaded.FRecordPSTN, kNoRecording);
  EXPECT_FALSE(reloaded.FStartRecordingAutomatically);
  EXPECT_TRUE(reloaded.FStayOnTop);
}

// A whole save and a reset each replace one file once (one lock, one write,
// one flush) instead of the registry file once for every value; the
// start-at-login entry is rewritten only when it changes.
TEST_F(SettingsTest, SaveAndResetReplaceOneFileOnce) {
  TOmbrelHelper settings;
  settings.SaveToRegistry();
  // Counts file replaces under the registry and autostart directories that go through ".tmp-"
  // files. Take returns the count since the previous take, which is why both checks below expect
  // one. The first save above already matched the login entry, so it is not rewritten here.
  testing::FileReplaces replaces({home_.config() + "/Tazmeer", home_.config() + "/autostart"}, ".tmp-");
  settings.FStayOnTop = true;
  settings.FCountryName = "Österreich (43)";
  settings.SaveToRegistry();
  EXPECT_EQ(replaces.Take(), 1);
  settings.ResetToDefaults();
  // Reset also costs one replace and brings StayOnTop and CountryName back to their defaults.
  EXPECT_EQ(replaces.Take(), 1);
  EXPECT_FALSE(settings.FStayOnTop);
  EXPECT_EQ(settings.FCountryName, "");
}

TEST_F(SettingsTest, ConfiguredMarker) {
  // No key at all counts as configured; an empty key that exists does not.
  EXPECT_TRUE(TOmbrelHelper::IsConfigured());  // no key at all
  SettingsKey();
  EXPECT_FALSE(TOmbrelHelper::IsConfigured());
  TOmbrelHelper::SetConfigured();
  EXPECT_TRUE(TOmbrelHelper::IsConfigured());
  TOmbrelHelper::ClearConfigured();
  EXPECT_FALSE(TOmbrelHelper::IsConfigured());
}

TEST_F(SettingsTest, TranslatedDefaultFollowsTheLanguage) {
  // The language is switched before construction, so the default folder name is loaded in German.
  platform::SwitchLanguage("de");
  TOmbrelHelper settings;
  EXPECT_EQ(settings.FCallFolderName, "Gespräche");
}

}  // namespace
}  // namespace dravenly
