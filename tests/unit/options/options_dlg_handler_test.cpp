/*
 * Tests the Options dialog's handler against a scripted FakeOptionsWorld. Each test fills the
 * fixture's TOmbrelHelper settings and opens a handler with Open, which builds it over those
 * settings and runs Initialize with the world's services and a mode. It then calls setters,
 * choosers or Save, and checks the handler's working copy, its enable flags, the world's call log,
 * the log file or what a freshly loaded TOmbrelHelper reads back. Two free functions,
 * AudioExtensionForFormatText and CallingCodeOfCountry, are tested directly from tables.
 */
#include "options/options_dlg_handler.h"

#include <functional>
#include <optional>

#include "core/folders.h"
#include "core/identity.h"
#include "core/settings.h"
#include "core_fixture.h"
#include "options_fakes.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace dravenly {
namespace {

using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;

// kMp3 describes itself exactly as the fake converter's output format does, so choosing it is no
// change. kPcm differs from the fake's 48 kHz PCM format, so choosing it is a change.
const AcmFormat kMp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
const AcmFormat kPcm = TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1));

class OptionsHandlerTest : public CoreTest {
 protected:
  // A handler over the settings as they are now, initialised as the
  // Options dialog does.
  TOmbrelOptionsDlgHandler& Open(int mode = 0) {
    // emplace destroys any earlier handler and builds the new one in the same storage, so a
    // reference kept from an earlier Open now reaches the new handler.
    handler_.emplace(settings_);
    handler_->Initialize(world_.Services(), mode);
    return *handler_;
  }
  // Reads the raw string under kSettingsKey, without loading a TOmbrelHelper. It gives nullopt
  // when the key cannot be opened.
  static std::optional<std::string> StoredString(const char* name) {
    const auto key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::ReadOnly);
    return key ? key->ReadString(name) : std::nullopt;
  }
  // The log file in the fixture's documents folder, where the handler writes the exceptions it
  // catches.
  std::string LogText() const { return testing::ReadFile(home_.documents() + "/dravenly.log"); }

  TOmbrelHelper settings_;
  testing::FakeOptionsWorld world_;
  std::optional<TOmbrelOptionsDlgHandler> handler_;
};

// One table row: the stored recording flag and the two stored scope strings, a change applied
// after Open, then the four radio states expected in the copy.
struct ScopeCase {
  const char* name;
  bool recording;
  const char* sts;
  const char* pstn;
  std::function<void(TOmbrelOptionsDlgHandler&)> change;
  // Skype-to-Skype all / mine, SkypeOut/SkypeIn all / mine.
  bool sts_all, sts_me, pstn_all, pstn_me;
};

TEST_F(OptionsHandlerTest, ScopesFollowEachOtherAndRecording) {
  const auto none = [](TOmbrelOptionsDlgHandler&) {};
  // Worked rows: stored "Everyone" is not AllParties, so it reads as my voice only (sts_me).
  // Switching recording off and on resets both scopes to all voices even though MeOnly was stored.
  const ScopeCase cases[] = {
      {"as stored", true, kRecordMeOnly, kRecordAllParties, none, false, true, true, false},
      // Calls record the caller's voice for anything but "AllParties".
      {"stored nothing", true, kNoRecording, kRecordMeOnly, none, false, true, false, true},
      {"stored nonsense", true, "Everyone", kRecordAllParties, none, false, true, true, false},
      {"my voice clears all voices", true, kRecordAllParties, kRecordAllParties,
       [](auto& h) { h.SetSkypeToSkypeScope(RecordScope::MyVoiceOnly); }, false, true, true, false},
      {"all voices clears my voice", true, kRecordMeOnly, kRecordMeOnly,
       [](auto& h) { h.SetPstnScope(RecordScope::AllVoices); }, false, true, true, false},
      {"recording off clears all four", true, kRecordMeOnly, kRecordAllParties,
       [](auto& h) { h.SetRecordVoiceConvs(false); }, false, false, false, false},
      {"off and on again gives all voices", true, kRecordMeOnly, kRecordMeOnly,
       [](auto& h) {
         h.SetRecordVoiceConvs(false);
         h.SetRecordVoiceConvs(true);
       },
       true, false, true, false},
      {"on from off gives all voices", false, kNoRecording, kNoRecording,
       [](auto& h) { h.SetRecordVoiceConvs(true); }, true, false, true, false},
  };
  for (const ScopeCase& c : cases) {
    settings_.FRecordVoiceConvs = c.recording;
    settings_.FRecordSTS = c.sts;
    settings_.FRecordPSTN = c.pstn;
    // A fresh Open per row, so the copy is read again from that row's settings and nothing carries
    // over.
    TOmbrelOptionsDlgHandler& handler = Open();
    c.change(handler);
    const TOmbrelOptionsCopy& copy = handler.Copy();
    EXPECT_EQ(copy.STSAllVoices, c.sts_all) << c.name;
    EXPECT_EQ(copy.STSMyVoiceOnly, c.sts_me) << c.name;
    EXPECT_EQ(copy.PSTNAllVoices, c.pstn_all) << c.name;
    EXPECT_EQ(copy.PSTNMyVoiceOnly, c.pstn_me) << c.name;
  }
}

TEST_F(OptionsHandlerTest, EnablingFollowsRecordingAndRawAudio) {
  struct Case {
    bool recording, raw;
    bool recording_controls, raw_folder;
  };
  // The raw audio folder control needs both flags on; every other control follows recording alone.
  const Case cases[] = {
      {false, false, false, false},
      {false, true, false, false},
      {true, false, true, false},
      {true, true, true, true},
  };
  // One handler serves all four rows, so each flag must depend only on the latest two setter
  // calls, whatever the earlier rows set.
  TOmbrelOptionsDlgHandler& handler = Open();
  for (const Case& c : cases) {
    handler.SetRecordVoiceConvs(c.recording);
    handler.SetStoreRawAudio(c.raw);
    const std::string row = std::to_string(c.recording) + "/" + std::to_string(c.raw);
    EXPECT_EQ(handler.RecordingsFolderEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.ScopeChoicesEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.ChangeFormatEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.RawAudioCheckEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.StartRecordingCheckEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.ToneCheckEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.StereoCheckEnabled(), c.recording_controls) << row;
    EXPECT_EQ(handler.RawAudioFolderEnabled(), c.raw_folder) << row;
  }
}

TEST(AudioExtensionRule, MpegLayer3OrMp3GivesMp3) {
  const std::pair<const char*, const char*> cases[] = {
      {"MPEG Layer-3: 24.000 kHz, Mono, 32 kBit/s", "mp3"},
      {"mpeg layer 3", "mp3"},
      {"Lame MP3 encoder", "mp3"},
      {"PCM: 48.000 kHz, 16 Bit, Mono", "wav"},
      {"CCITT A-Law: 8.000 kHz, 8 Bit, Mono", "wav"},
      {"MPEG Layer-2: 44.100 kHz, Stereo", "wav"},
      {"", "wav"},
  };
  // Matching ignores case and accepts "layer 3", "layer-3" or "mp3". Layer-2 and the empty string
  // fall back to wav.
  for (const auto& [text, extension] : cases) EXPECT_EQ(AudioExtensionForFormatText(text), extension) << text;
}

TEST_F(OptionsHandlerTest, RawAudioTakesAFolderWhenItHasNone) {
  struct Case {
    const char* raw_folder;
    const char* recordings_folder;
    bool turn_on;
    std::string expected;
  };
  const std::string default_folder = GetDocumentsFolder() + "/" + GProductShortName + "/Conversations";
  // Worked rows: no raw folder with "/calls" gives "/calls". Both empty gives the Documents-based
  // default. Turning raw audio off leaves the raw folder empty.
  const Case cases[] = {
      {"", "/calls", true, "/calls"},
      {"/raw", "/calls", true, "/raw"},
      {"", "", true, default_folder},
      {"", "/calls", false, ""},
  };
  for (const Case& c : cases) {
    TOmbrelOptionsDlgHandler& handler = Open();
    // Both folders are set before SetStoreRawAudio because the empty raw folder is filled only
    // when raw audio is turned on.
    handler.SetRawAudioFolder(c.raw_folder);
    handler.SetRecordingsFolder(c.recordings_folder);
    handler.SetStoreRawAudio(c.turn_on);
    EXPECT_EQ(handler.Copy().RawAudioFolder, c.expected) << c.raw_folder << "|" << c.recordings_folder;
  }
}

TEST_F(OptionsHandlerTest, InitializeCopiesTheSettingsInItsOrder) {
  settings_.FSuppressCreditWarning = true;
  settings_.FCallWindowAutoHide = true;
  settings_.FFolderToStoreHyperlinkedRecordingsIn = "/calls";
  settings_.F_CountryCode = "43";
  settings_.FCountryName = "Österreich (43)";
  settings_.FLangCode = "de";
  settings_.FRecordSidesInStereo = true;
  TOmbrelOptionsDlgHandler& handler = Open();
  // With mode 0, Initialize starts Skype with that mode, then reinitialises the WMA profiles, then
  // asks the converter for its output format, then asks for the credit.
  EXPECT_EQ(world_.calls,
            (std::vector<std::string>{"start skype 0", "reinit wma", "converter out", "credit"}));
  const TOmbrelOptionsCopy& copy = handler.Copy();
  // WarnLowCredit is the inverse of the stored FSuppressCreditWarning.
  EXPECT_FALSE(copy.WarnLowCredit);
  EXPECT_TRUE(copy.CallWindowAutoHide);
  EXPECT_EQ(copy.RecordingsFolder, "/calls");
  EXPECT_EQ(copy.CountryName, "Österreich (43)");
  EXPECT_TRUE(copy.RecordSidesInStereo);
  // No format buffer is stored here, so the text shows the fake converter's MP3 output format.
  EXPECT_EQ(handler.FormatText(), "MPEG Layer-3: 24.000 kHz, Mono, 32 kBit/s");
  EXPECT_FALSE(handler.FormatChanged());
  // 12.5 is the fake refresh_credit's answer.
  EXPECT_EQ(handler.CreditBalance(), 12.5);

  // The wizard has started Skype itself; a failed MP3 check starts from PCM.
  world_.calls.clear();
  // Mode 1 skips starting Skype. The failed MP3 check makes Initialize ask the converter for its
  // PCM format, which the fake gives as 48 kHz.
  settings_.FInitialMP3CodecCheckFailed = true;
  Open(1);
  EXPECT_EQ(world_.calls, (std::vector<std::string>{"reinit wma", "converter pcm", "credit"}));
  EXPECT_EQ(handler_->FormatText(), "PCM: 48.000 kHz, 16 Bit, Mono");
}

TEST_F(OptionsHandlerTest, TheStoredFormatOrProfileIsShown) {
  // Only the first 18 bytes of kPcm's buffer are stored. They are enough to rebuild kPcm.
  settings_.FAudioFormatBuffer.assign(kPcm.Buffer().begin(), kPcm.Buffer().begin() + 18);
  EXPECT_EQ(Open().FormatText(), "PCM: 8.000 kHz, 16 Bit, Mono");
  EXPECT_EQ(handler_->AcmOutputFormat(), kPcm);
  settings_.FEncodingIsACM = false;
  settings_.FEncodingIsWMA = true;
  settings_.FWMACodec = "Windows Media Audio 9.2";
  settings_.FWMAFormat = "32 kbps, 22 kHz, mono";
  // For WMA the text is the stored codec, a colon, then the stored format.
  EXPECT_EQ(Open().FormatText(), "Windows Media Audio 9.2: 32 kbps, 22 kHz, mono");
}

// No folder in the settings: the Documents-based one, made on the spot.
TEST_F(OptionsHandlerTest, AnEmptyRecordingsFolderBecomesTheDefaultOne) {
  const std::string expected = GetDocumentsFolder() + "/" + GProductShortName + "/Conversations";
  // The folder must not exist beforehand, so the IsFolder check below shows that Open created it.
  ASSERT_FALSE(platform::Exists(expected));
  EXPECT_EQ(Open().Copy().RecordingsFolder, expected);
  EXPECT_TRUE(platform::IsFolder(expected));
}

TEST_F(OptionsHandlerTest, FoldersTheStoreCannotFindAreTheConversationsFolder) {
  settings_.FCallStoreId = "store";
  settings_.FCallFolderId = "/gone";
  settings_.FTextChatStoreId = "store";
  settings_.FTextChatFolderId = "/chats";
  // The fake's folder_name finds no "/gone", so the call folder falls back to "Conversations" and
  // both of its ids are cleared. "/chats" is found, so its name comes from the store and the store
  // id stays.
  const TOmbrelOptionsCopy& copy = Open().Copy();
  EXPECT_EQ(copy.CallFolderName, "Conversations");
  EXPECT_EQ(copy.CallStoreId, "");
  EXPECT_EQ(copy.CallFolderId, "");
  EXPECT_EQ(copy.TextChatFolderName, "Folder /chats");
  EXPECT_EQ(copy.TextChatStoreId, "store");

  // None chosen: the store is not asked.
  settings_.FTextChatStoreId = settings_.FTextChatFolderId = "";
  settings_.FCallStoreId = settings_.FCallFolderId = "";
  world_.calls.clear();
  EXPECT_EQ(Open().Copy().TextChatFolderName, "Conversations");
  // rfind(..., 0) tests for the "folder" prefix, so this checks that no folder_name request was
  // logged.
  for (const std::string& call : world_.calls) EXPECT_EQ(call.rfind("folder", 0), std::string::npos) << call;
}

TEST_F(OptionsHandlerTest, FailuresAreLoggedAndEndInitializeThere) {
  world_.converter_throws = true;
  // The converter throws at the third step. The message is logged with the method name, and
  // Initialize stops there.
  Open();
  EXPECT_NE(LogText().find("TOmbrelOptionsDlgHandler.Initialize: exception occurred: no converter"),
            std::string::npos);
  // The fake logs "converter out" before it throws, so this being the last call shows the credit
  // was never asked.
  EXPECT_EQ(world_.calls.back(), "converter out") << "the credit is not asked";

  world_.converter_throws = false;
  world_.credit_throws = true;
  Open();
  EXPECT_NE(
      LogText().find("TOmbrelOptionsDlgHandler.RefreshSkypeCredit: exception occurred: Skype is not there"),
      std::string::npos);
  // A failed credit refresh is logged under RefreshSkypeCredit and leaves the balance at 0.
  EXPECT_EQ(handler_->CreditBalance(), 0);
}

// Initialize stopped before it read the settings: the copy holds only
// defaults, and OK must not write them over the user's choices.
TEST_F(OptionsHandlerTest, ACopyNeverReadIsNeverSaved) {
  settings_.FStartMinimized = true;
  // Written to the registry so a freshly loaded TOmbrelHelper can show below that the stored value
  // survived.
  settings_.SaveToRegistry();
  testing::FakeOptionsWorld world;
  OptionsServices services = world.Services();
  // Reinitialising the WMA profiles is Initialize's second step, so this throw ends it before any
  // setting is copied.
  services.reinit_wma_profiles = [] { throw std::runtime_error("the plugin went away"); };
  TOmbrelOptionsDlgHandler handler(settings_);
  handler.Initialize(services, 0);
  // Save throws rather than write the default copy, and neither the in-memory settings nor the
  // registry change.
  EXPECT_THROW(handler.Save(), std::runtime_error);
  EXPECT_TRUE(settings_.FStartMinimized);
  EXPECT_TRUE(TOmbrelHelper().FStartMinimized);
}

TEST_F(OptionsHandlerTest, ChoosingTheEncodingSetsTheTextAndMarksTheChange) {
  TOmbrelOptionsDlgHandler& handler = Open();
  // The stored encoding is already ACM, so choosing it again marks no change.
  handler.ChooseAcm();
  EXPECT_FALSE(handler.FormatChanged()) << "already chosen";
  // No WMA profile is stored, so ChooseWma takes the fake's wma_defaults: its profile, codec and
  // format.
  handler.ChooseWma();
  EXPECT_TRUE(handler.FormatChanged());
  EXPECT_EQ(handler.FormatText(), "Windows Media Audio 9.2: 64 kbps, 44 kHz, stereo");
  EXPECT_EQ(handler.Copy().WMAProfileXml, "<profile default/>");
  // Going back to ACM shows the converter's MP3 format text again.
  handler.ChooseAcm();
  EXPECT_EQ(handler.FormatText(), "MPEG Layer-3: 24.000 kHz, Mono, 32 kBit/s");
  EXPECT_TRUE(handler.Copy().EncodingIsACM);
  EXPECT_FALSE(handler.Copy().EncodingIsWMA);

  // A stored profile is kept.
  settings_.FWMAProfileXml = "<profile stored/>";
  world_.calls.clear();
  Open().ChooseWma();
  EXPECT_EQ(handler_->Copy().WMAProfileXml, "<profile stored/>");
  // A non-empty stored profile is used as it is, and wma_defaults is never called.
  EXPECT_EQ(std::count(world_.calls.begin(), world_.calls.end(), "wma defaults"), 0);
}

TEST_F(OptionsHandlerTest, ChangingTheFormatGoesThroughTheChoosers) {
  TOmbrelOptionsDlgHandler& handler = Open();
  // acm_answer starts empty, which the chooser reports as a cancel.
  handler.ChangeAudioFormat();  // cancelled
  EXPECT_FALSE(handler.FormatChanged());
  world_.chooser.acm_answer = kMp3;  // the same description
  handler.ChangeAudioFormat();
  EXPECT_FALSE(handler.FormatChanged());
  world_.chooser.acm_answer = kPcm;
  handler.ChangeAudioFormat();
  EXPECT_TRUE(handler.FormatChanged());
  EXPECT_EQ(handler.FormatText(), "PCM: 8.000 kHz, 16 Bit, Mono");
  // The ACM chooser gets this title. The WMA chooser logs only "wma".
  EXPECT_EQ(world_.chooser.titles.front(), "Select an audio format");

  Open().ChooseWma();
  // An empty codec and format are shown as "Unknown or old WMA format".
  world_.chooser.wma_answer = {{"", ""}};
  handler_->ChangeAudioFormat();
  EXPECT_EQ(handler_->FormatText(), "Unknown or old WMA format");
  world_.chooser.wma_answer = {{"Windows Media Audio 9.2", "32 kbps, 22 kHz, mono"}};
  handler_->ChangeAudioFormat();
  EXPECT_EQ(handler_->FormatText(), "Windows Media Audio 9.2: 32 kbps, 22 kHz, mono");
}

TEST_F(OptionsHandlerTest, TheFormatTestAsksTheEncoderInUse) {
  TOmbrelOptionsDlgHandler& handler = Open();
  // Under ACM the answer is the fake's acm_can_convert, which follows acm_converts.
  EXPECT_TRUE(handler.CanConvertPCMToAudioFormat());
  world_.acm_converts = false;
  EXPECT_FALSE(handler.CanConvertPCMToAudioFormat());
  handler.ChooseWma();
  EXPECT_TRUE(handler.CanConvertPCMToAudioFormat());
  // Under WMA the profile tested is built by wma_profile from the codec and format, not the
  // "<profile default/>" that ChooseWma stored.
  EXPECT_EQ(world_.calls.back(),
            "wma can encode <profile codec=\"Windows Media Audio 9.2\" format=\"64 kbps, 44 kHz, stereo\"/>");
  world_.wma_encodes = false;
  EXPECT_FALSE(handler.CanConvertPCMToAudioFormat());
}

// A pair the plugin cannot make a profile of (a codec it no longer lists)
// fails the test and is never saved beside the old profile: the settings
// would name one format and record another.
TEST_F(OptionsHandlerTest, AChosenPairThePluginCannotMakeIsNotCompatible) {
  settings_.FEncodingIsACM = false;
  settings_.FEncodingIsWMA = true;
  settings_.FWMAProfileXml = "<profile old/>";
  settings_.FWMACodec = "Windows Media Audio 9.2";
  settings_.FWMAFormat = "32 kbps, 22 kHz, mono";
  OptionsServices services = world_.Services();
  // Only "Gone codec" yields an empty profile. Every other codec gets one.
  services.wma_profile = [](const std::string& codec, const std::string&) {
    return codec == "Gone codec" ? std::string() : "<profile " + codec + "/>";
  };
  handler_.emplace(settings_);
  handler_->Initialize(services, 0);
  world_.chooser.wma_answer = {{"Gone codec", "32 kbps"}};
  handler_->ChangeAudioFormat();
  EXPECT_TRUE(handler_->FormatChanged());
  // The fake's wma_can_encode still answers true, so this false comes from the empty profile.
  EXPECT_FALSE(handler_->CanConvertPCMToAudioFormat());
}

// The dialog's choices reach the registry; the ones no control edits go
// back as they came.
TEST_F(OptionsHandlerTest, SaveWritesTheCopy) {
  // No control edits these three. They must come back from Save exactly as they were stored.
  settings_.F_CountryCode = "43";
  settings_.FCountryName = "Österreich (43)";
  settings_.FLangCode = "de";
  TOmbrelOptionsDlgHandler& handler = Open();
  handler.SetStartMinimized(true);
  handler.SetWarnLowCredit(false);
  handler.SetSkypeToSkypeScope(RecordScope::MyVoiceOnly);
  handler.SetRecordingsFolder(home_.root() + "/calls");
  handler.SetStoreRawAudio(true);
  handler.SetCallFolder("store", "/work", "Work");
  handler.SetRecordSidesInStereo(true);
  handler.Save();
  TOmbrelHelper saved;
  EXPECT_TRUE(saved.FStartMinimized);
  EXPECT_TRUE(saved.FRecordSidesInStereo);
  // Turning the low-credit warning off is stored as suppressing the warning.
  EXPECT_TRUE(saved.FSuppressCreditWarning);
  EXPECT_EQ(saved.FRecordSTS, kRecordMeOnly);
  // The SkypeOut/SkypeIn scope was not touched and is written as all parties.
  EXPECT_EQ(saved.FRecordPSTN, kRecordAllParties);
  EXPECT_TRUE(saved.FStoreEachRecordingInAFolderWithHyperlink);
  EXPECT_EQ(saved.FFolderToStoreHyperlinkedRecordingsIn, home_.root() + "/calls");
  EXPECT_TRUE(saved.FStoreRawAudio);
  EXPECT_EQ(saved.FFolderToStoreRawAudioIn, home_.root() + "/calls");
  EXPECT_EQ(saved.FCallFolderId, "/work");
  EXPECT_EQ(saved.FCallFolderName, "Work");
  EXPECT_EQ(saved.F_CountryCode, "43");
  EXPECT_EQ(saved.FCountryName, "Österreich (43)");
  EXPECT_EQ(saved.FLangCode, "de");
}

TEST_F(OptionsHandlerTest, RecordingOffWritesNoRecordingForBothScopes) {
  TOmbrelOptionsDlgHandler& handler = Open();
  handler.SetRecordVoiceConvs(false);
  // This scope change is made while recording is off. It still must not reach the registry.
  handler.SetSkypeToSkypeScope(RecordScope::AllVoices);  // what the buttons showed
  handler.Save();
  EXPECT_EQ(StoredString("RecordSTS"), kNoRecording);
  EXPECT_EQ(StoredString("RecordPSTN"), kNoRecording);
}

// The stored extension disagrees with the stored format on purpose: a save
// that rewrote the format would mend it.
TEST_F(OptionsHandlerTest, AnUntouchedFormatIsNotWritten) {
  // The first 30 bytes of kMp3 are stored beside a "wav" extension on purpose.
  settings_.FAudioFormatBuffer.assign(kMp3.Buffer().begin(), kMp3.Buffer().begin() + 30);
  settings_.FAudioExtension = "wav";
  settings_.FWMAProfileXml = "<old/>";
  settings_.FWMACodec = "old codec";
  settings_.FWMAFormat = "old format";
  settings_.SaveToRegistry();
  // Only an unrelated option changes, so FormatChanged stays false and Save must leave every
  // format field as stored.
  Open().SetStartMinimized(true);
  handler_->Save();
  TOmbrelHelper saved;
  EXPECT_EQ(saved.FAudioFormatBuffer, settings_.FAudioFormatBuffer);
  EXPECT_EQ(saved.FAudioExtension, "wav");
  EXPECT_EQ(saved.FWMAProfileXml, "<old/>");
  EXPECT_EQ(saved.FWMACodec, "old codec");
  EXPECT_EQ(saved.FWMAFormat, "old format");
  EXPECT_TRUE(saved.FStartMinimized);
}

TEST_F(OptionsHandlerTest, AChangedFormatWritesItsRecordAndExtension) {
  struct Case {
    AcmFormat format;
    const char* extension;
    size_t record_bytes;
  };
  // PCM is written as an 18-byte record with "wav", MP3 as a 30-byte record with "mp3".
  const Case cases[] = {{kPcm, "wav", 18}, {kMp3, "mp3", 30}};
  for (const Case& c : cases) {
    settings_.FAudioFormatBuffer.clear();
    // Cleared first, so whatever is read back can only have come from Save.
    settings_.FAudioExtension = "none";
    Open();
    world_.chooser.acm_answer = c.format;
    // kMp3 reads the same as the converter's format, so ChangeAudioFormat would mark no change.
    // Switching to WMA and back is what marks one.
    if (c.format == kMp3) {
      // The converter already gives MP3: the change is the encoding.
      handler_->ChooseWma();
      handler_->ChooseAcm();
    } else {
      handler_->ChangeAudioFormat();
    }
    handler_->Save();
    TOmbrelHelper saved;
    EXPECT_EQ(saved.FAudioExtension, c.extension);
    ASSERT_EQ(saved.FAudioFormatBuffer.size(), c.record_bytes);
    EXPECT_TRUE(std::equal(saved.FAudioFormatBuffer.begin(), saved.FAudioFormatBuffer.end(),
                           c.format.Buffer().begin()));
  }

  Open().ChooseWma();
  handler_->Save();
  TOmbrelHelper saved;
  EXPECT_EQ(saved.FAudioExtension, "wma");
  EXPECT_TRUE(saved.FEncodingIsWMA);
  EXPECT_FALSE(saved.FEncodingIsACM);
  EXPECT_EQ(saved.FWMACodec, "Windows Media Audio 9.2");
  // The saved profile is the one wma_profile builds from the defaults' codec and format, not the
  // "<profile default/>" the defaults returned.
  EXPECT_EQ(saved.FWMAProfileXml,
            "<profile codec=\"Windows Media Audio 9.2\" format=\"64 kbps, 44 kHz, stereo\"/>");
}

// One row of the country table: the code Skype reports, and the name and calling code expected
// after the refresh.
struct CountryCase {
  const char* name;
  const char* ip_country;  // null: Skype cannot be reached
  const char* country_name;
  const char* country_code;
};

// The country comes from where Skype places the user's address; the
// progress window closes whatever happens, and a failure leaves both empty.
TEST_F(OptionsHandlerTest, CountryFollowsSkypesIpCountry) {
  // Worked rows: "at" or "AT" gives Austria (43). "as" gives a four-digit code. An unknown or
  // empty answer clears both fields. nullptr makes attaching throw, so Germany (49) stays.
  const CountryCase cases[] = {
      {"lower case", "at", "Austria (43)", "43"},
      {"upper case", "AT", "Austria (43)", "43"},
      {"four digits", "as", "American Samoa  (1684)", "1684"},
      {"unknown code", "zz", "", ""},
      {"no answer", "", "", ""},
      // Left as it came: nothing better was learnt.
      {"Skype away", nullptr, "Germany (49)", "49"},
  };
  for (const CountryCase& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.F_CountryCode = "49";
    settings_.FCountryName = "Germany (49)";
    handler_.emplace(settings_);
    OptionsServices services = world_.Services();
    std::vector<std::string> asked;
    // Attaching throws only for the nullptr row, before the online check or the country question.
    services.ensure_skype_attached = [&] {
      asked.push_back("attached");
      if (!c.ip_country) throw std::runtime_error("Skype is not running");
    };
    services.ensure_skype_online = [&] { asked.push_back("online"); };
    services.skype_ip_country = [&] { return std::string(c.ip_country ? c.ip_country : ""); };
    handler_->Initialize(std::move(services), 1);
    // The stored country is in the copy before the refresh, so any change below comes from the
    // refresh.
    ASSERT_EQ(handler_->Copy().CountryCode, "49");
    // Cleared so only the refresh's progress events are checked.
    ui_.Clear();

    handler_->RefreshCountryCodeAndNameFromSkypeIpCountry();
    EXPECT_EQ(handler_->Copy().CountryName, c.country_name);
    EXPECT_EQ(handler_->Copy().CountryCode, c.country_code);
    ASSERT_FALSE(ui_.progress_events().empty());
    EXPECT_EQ(ui_.progress_events().front(), "open Determining local country code... (shown)");
    EXPECT_EQ(ui_.progress_events().back(), "close");
    if (c.ip_country) {
      // On success Skype is attached, then checked online, and the progress bar goes to 50, then
      // 90, before closing.
      EXPECT_EQ(asked, (std::vector<std::string>{"attached", "online"}));
      EXPECT_EQ(ui_.progress_events(),
                (std::vector<std::string>{"open Determining local country code... (shown)",
                                          "set Checking that Skype is on-line... 50/100",
                                          "set Determining local country code... 90/100", "close"}));
    } else {
      EXPECT_NE(LogText().find("Exception occured in "
                               "TOmbrelOptionsDlgHandler.RefreshCountryCodeAndNameFromSkypeIpCountry: "
                               "Skype is not running"),
                std::string::npos);
    }
  }
}

// Saved with the rest of the copy.
TEST_F(OptionsHandlerTest, TheRefreshedCountryIsSaved) {
  handler_.emplace(settings_);
  OptionsServices services = world_.Services();
  // Apart from the fixed "at" answer, the world's default services are used.
  services.skype_ip_country = [] { return std::string("at"); };
  handler_->Initialize(std::move(services), 1);
  handler_->RefreshCountryCodeAndNameFromSkypeIpCountry();
  handler_->Save();
  TOmbrelHelper saved;
  EXPECT_EQ(saved.FCountryName, "Austria (43)");
  EXPECT_EQ(saved.F_CountryCode, "43");
}

TEST(CallingCodeOfCountry, TakesTheDigitsOfTheLastParentheses) {
  const std::pair<const char*, const char*> cases[] = {
      {"Austria (43)", "43"},
      {"Aland Islands  (358)", "358"},
      {"Congo (Rep.) (242)", "242"},
      {"No code", ""},
      {"Broken )(", ""},
      {"", ""},
  };
  // Only digits inside the last parenthesised group count, so "Congo (Rep.) (242)" gives 242.
  // Reversed or missing parentheses, and the empty string, give "".
  for (const auto& [name, code] : cases) EXPECT_EQ(CallingCodeOfCountry(name), code) << name;
}

}  // namespace
}  // namespace dravenly
