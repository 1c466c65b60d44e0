/*
 * Holds a working copy of the program's settings record for the Options dialog and writes it back
 * on Save. Initialize must run first: it fills the copy from the settings, loads the audio format
 * and its text, resolves folder names and refreshes credit, and Save refuses to run if the copy
 * was never loaded. The setters keep the dependencies between choices, such as recording scope
 * against recording on, exactly one encoding, and a raw folder whenever raw audio is stored. Every
 * outside action goes through optional callbacks in services_, each checked before it is called.
 * Save writes the copy into the record and persists it, putting the record back when anything
 * throws.
 */
#include "options/options_dlg_handler.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/country_table.h"
#include "core/diagnostic_log.h"
#include "core/folders.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/files.h"
#include "platform/text_case.h"

namespace dravenly {

namespace {

const char* ScopeText(bool all_voices) {
  return all_voices ? kRecordAllParties : kRecordMeOnly;
}

// With recording on, calls record all voices only for "AllParties" and the
// caller's voice for anything else: the choice shows what happens.
void ReadScope(const std::string& stored, bool recording, bool& all_voices, bool& my_voice_only) {
  // Both scope flags are false when recording is off; with recording on, exactly one of them is
  // true, all voices only for kRecordAllParties.
  all_voices = recording && stored == kRecordAllParties;
  my_voice_only = recording && !all_voices;
}

// The format record as the settings keep it: the fields and the extra bytes
// the format uses, not the whole buffer.
std::vector<uint8_t> FormatRecord(const AcmFormat& format) {
  // The length is the header plus the format's extra bytes, capped at the buffer size, so a format
  // whose extra size would overrun the buffer stores the whole buffer and no more.
  const size_t length =
      std::min<size_t>(AcmFormat::kHeaderBytes + format.ExtraSize(), AcmFormat::kBufferBytes);
  return {format.Buffer().begin(), format.Buffer().begin() + static_cast<std::ptrdiff_t>(length)};
}

// What Save writes, so that a failed save can put the record back as it was.
constexpr bool TOmbrelHelper::*kSavedFlags[] = {
    &TOmbrelHelper::FStartWithWindows,
    &TOmbrelHelper::FStartMinimized,
    &TOmbrelHelper::FCallWindowAutoShow,
    &TOmbrelHelper::FCallWindowAutoHide,
    &TOmbrelHelper::FSuppressCreditWarning,
    &TOmbrelHelper::FRecordVoiceConvs,
    &TOmbrelHelper::FRecSignal,
    &TOmbrelHelper::FRecPulse,
    &TOmbrelHelper::FStartRecordingAutomatically,
    &TOmbrelHelper::FRecordSidesInStereo,
    &TOmbrelHelper::FStoreEachRecordingInAFolderWithHyperlink,
    &TOmbrelHelper::FStoreRawAudio,
    &TOmbrelHelper::FEncodingIsACM,
    &TOmbrelHelper::FEncodingIsWMA,
};
constexpr std::string TOmbrelHelper::*kSavedTexts[] = {
    &TOmbrelHelper::FRecordSTS,
    &TOmbrelHelper::FRecordPSTN,
    &TOmbrelHelper::FFolderToStoreHyperlinkedRecordingsIn,
    &TOmbrelHelper::FAudioExtension,
    &TOmbrelHelper::FWMAProfileXml,
    &TOmbrelHelper::FWMACodec,
    &TOmbrelHelper::FWMAFormat,
    &TOmbrelHelper::FFolderToStoreRawAudioIn,
    &TOmbrelHelper::FTextChatStoreId,
    &TOmbrelHelper::FTextChatFolderId,
    &TOmbrelHelper::FCallStoreId,
    &TOmbrelHelper::FCallFolderId,
    &TOmbrelHelper::FCallFolderName,
    &TOmbrelHelper::F_CountryCode,
    &TOmbrelHelper::FCountryName,
    &TOmbrelHelper::FLangCode,
};

struct SavedFields {
  // Snapshot of every field Save writes, read through the member pointers in table order; Restore
  // writes them back in the same order. The arrays are sized from the tables, so a field added to
  // a table is snapshotted and restored without further changes.
  explicit SavedFields(const TOmbrelHelper& settings) : audio_format(settings.FAudioFormatBuffer) {
    for (size_t i = 0; i < std::size(kSavedFlags); ++i) flags[i] = settings.*kSavedFlags[i];
    for (size_t i = 0; i < std::size(kSavedTexts); ++i) texts[i] = settings.*kSavedTexts[i];
  }
  void Restore(TOmbrelHelper& settings) const {
    for (size_t i = 0; i < std::size(kSavedFlags); ++i) settings.*kSavedFlags[i] = flags[i];
    for (size_t i = 0; i < std::size(kSavedTexts); ++i) settings.*kSavedTexts[i] = texts[i];
    settings.FAudioFormatBuffer = audio_format;
  }

  bool flags[std::size(kSavedFlags)];
  std::string texts[std::size(kSavedTexts)];
  std::vector<uint8_t> audio_format;
};

}  // namespace

std::string AudioExtensionForFormatText(const std::string& format_text) {
  const std::string lower = platform::AsciiLowerCopy(format_text);
  // Any '3' counts, so "MPEG Layer-3" gives "mp3", and so does an MPEG text whose only '3' is in
  // "32 kHz"; "PCM 8 kHz" gives "wav".
  const bool mpeg_layer3 = lower.find("mpeg") != std::string::npos && lower.find('3') != std::string::npos;
  return mpeg_layer3 || lower.find("mp3") != std::string::npos ? "mp3" : "wav";
}

std::string WmaFormatText(const std::string& codec, const std::string& format) {
  // A WMA choice without a codec is shown as the translated unknown-format text; otherwise as
  // "codec: format".
  return codec.empty() ? Tr("Unknown or old WMA format") : codec + ": " + format;
}

std::string DefaultRecordingsFolder() {
  // If the folder cannot be created, that is only logged, and the path is still returned and used.
  const std::string folder = GetOrCreateOmbrelDirectory() + "/Conversations";
  if (!platform::CreateFolders(folder))
    WriteLog(1, "DefaultRecordingsFolder: unable to create directory " + folder);
  return folder;
}

TOmbrelOptionsDlgHandler::TOmbrelOptionsDlgHandler(TOmbrelHelper& settings) : settings_(settings) {}

void TOmbrelOptionsDlgHandler::Initialize(OptionsServices services, int mode) {
  WriteLog(2, "TOmbrelOptionsDlgHandler.Initialize: start");
  services_ = std::move(services);
  try {
    // Mode 1 skips starting Skype; any other mode is passed on to the callback.
    if (mode != 1 && services_.start_skype) services_.start_skype(mode);
    if (services_.reinit_wma_profiles) services_.reinit_wma_profiles();
    // copy_loaded_ is set only after the copy is filled, so an exception in CopyFromSettings
    // leaves Save refusing to write. Later failures are logged and swallowed, and the copy stays
    // usable.
    CopyFromSettings();
    copy_loaded_ = true;
    if (services_.converter_format) {
      // The converter's format is only a starting point: a non-empty stored format buffer
      // overwrites it on the next step.
      if (auto format = services_.converter_format(settings_.FInitialMP3CodecCheckFailed))
        acm_format_ = std::move(*format);
    }
    const std::vector<uint8_t>& stored = settings_.FAudioFormatBuffer;
    if (!stored.empty()) acm_format_.SetBuffer(stored.data(), stored.size());
    format_text_ =
        copy_.EncodingIsWMA ? WmaFormatText(copy_.WMACodec, copy_.WMAFormat) : acm_format_.Describe();
    ReadFolderNames();
    RefreshSkypeCredit();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelOptionsDlgHandler.Initialize: exception occurred: ") + error.what());
  }
  WriteLog(2, "TOmbrelOptionsDlgHandler.Initialize: finish");
}

void TOmbrelOptionsDlgHandler::CopyFromSettings() {
  const TOmbrelHelper& s = settings_;
  copy_.StartWithWindows = s.FStartWithWindows;
  copy_.StartMinimized = s.FStartMinimized;
  copy_.CallWindowAutoShow = s.FCallWindowAutoShow;
  copy_.CallWindowAutoHide = s.FCallWindowAutoHide;
  copy_.WarnLowCredit = !s.FSuppressCreditWarning;
  copy_.RecordVoiceConvs = s.FRecordVoiceConvs;
  copy_.RecSignal = s.FRecSignal;
  copy_.RecPulse = s.FRecPulse;
  copy_.StartRecordingAutomatically = s.FStartRecordingAutomatically;
  copy_.RecordSidesInStereo = s.FRecordSidesInStereo;
  ReadScope(s.FRecordSTS, s.FRecordVoiceConvs, copy_.STSAllVoices, copy_.STSMyVoiceOnly);
  ReadScope(s.FRecordPSTN, s.FRecordVoiceConvs, copy_.PSTNAllVoices, copy_.PSTNMyVoiceOnly);
  // An empty stored folder is shown as the default folder, which is created on the way; the
  // settings keep it empty until Save writes the copy.
  copy_.RecordingsFolder = s.FFolderToStoreHyperlinkedRecordingsIn.empty()
                               ? DefaultRecordingsFolder()
                               : s.FFolderToStoreHyperlinkedRecordingsIn;
  copy_.StoreRawAudio = s.FStoreRawAudio;
  copy_.RawAudioFolder = s.FFolderToStoreRawAudioIn;
  // Exactly one encoding: a record claiming both or neither records with
  // the audio manager, as the recorder does.
  copy_.EncodingIsACM = s.FEncodingIsACM || !s.FEncodingIsWMA;
  copy_.EncodingIsWMA = !copy_.EncodingIsACM;
  copy_.WMAProfileXml = s.FWMAProfileXml;
  copy_.WMACodec = s.FWMACodec;
  copy_.WMAFormat = s.FWMAFormat;
  copy_.TextChatStoreId = s.FTextChatStoreId;
  copy_.TextChatFolderId = s.FTextChatFolderId;
  copy_.CallStoreId = s.FCallStoreId;
  copy_.CallFolderId = s.FCallFolderId;
  copy_.CallFolderName = s.FCallFolderName;
  copy_.CountryCode = s.F_CountryCode;
  copy_.CountryName = s.FCountryName;
  copy_.LangCode = s.FLangCode;
}

void TOmbrelOptionsDlgHandler::ReadFolderNames() {
  // Both ids empty means the default folder, and the service is not asked. A folder the service
  // cannot name, or no naming service at all, clears the ids in the copy only, and Save then
  // stores them cleared.
  const auto name_of = [this](std::string& store_id, std::string& folder_id) {
    if (store_id.empty() && folder_id.empty()) return Tr("Conversations");
    std::optional<std::string> name;
    if (services_.folder_name) name = services_.folder_name(store_id, folder_id);
    if (name) return *name;
    // Gone: calls and chats go to the Conversations folder again.
    store_id.clear();
    folder_id.clear();
    return Tr("Conversations");
  };
  copy_.TextChatFolderName = name_of(copy_.TextChatStoreId, copy_.TextChatFolderId);
  copy_.CallFolderName = name_of(copy_.CallStoreId, copy_.CallFolderId);
}

// Turning recording on selects all voices for both call kinds; turning it off clears all four
// scope flags.
void TOmbrelOptionsDlgHandler::SetRecordVoiceConvs(bool value) {
  copy_.RecordVoiceConvs = value;
  copy_.STSAllVoices = copy_.PSTNAllVoices = value;
  copy_.STSMyVoiceOnly = copy_.PSTNMyVoiceOnly = false;
}

void TOmbrelOptionsDlgHandler::SetSkypeToSkypeScope(RecordScope scope) {
  copy_.STSAllVoices = scope == RecordScope::AllVoices;
  copy_.STSMyVoiceOnly = scope == RecordScope::MyVoiceOnly;
}

void TOmbrelOptionsDlgHandler::SetPstnScope(RecordScope scope) {
  copy_.PSTNAllVoices = scope == RecordScope::AllVoices;
  copy_.PSTNMyVoiceOnly = scope == RecordScope::MyVoiceOnly;
}

void TOmbrelOptionsDlgHandler::SetStoreRawAudio(bool value) {
  copy_.StoreRawAudio = value;
  // Turning raw audio off keeps the folder. Turning it on with no raw folder fills one in: the
  // recordings folder, or the default when that is empty too.
  if (!value || !copy_.RawAudioFolder.empty()) return;
  copy_.RawAudioFolder = copy_.RecordingsFolder.empty() ? DefaultRecordingsFolder() : copy_.RecordingsFolder;
}

void TOmbrelOptionsDlgHandler::SetTextChatFolder(const std::string& store_id, const std::string& folder_id,
                                                 const std::string& name) {
  copy_.TextChatStoreId = store_id;
  copy_.TextChatFolderId = folder_id;
  copy_.TextChatFolderName = name;
}

void TOmbrelOptionsDlgHandler::SetCallFolder(const std::string& store_id, const std::string& folder_id,
                                             const std::string& name) {
  copy_.CallStoreId = store_id;
  copy_.CallFolderId = folder_id;
  copy_.CallFolderName = name;
}

void TOmbrelOptionsDlgHandler::SetWmaText() {
  format_text_ = WmaFormatText(copy_.WMACodec, copy_.WMAFormat);
}

void TOmbrelOptionsDlgHandler::ChooseAcm() {
  // Choosing the encoding already in use changes nothing, and in particular does not mark the
  // format as changed.
  if (copy_.EncodingIsACM) return;
  copy_.EncodingIsACM = true;
  copy_.EncodingIsWMA = false;
  format_text_ = acm_format_.Describe();
  format_changed_ = true;
}

void TOmbrelOptionsDlgHandler::ChooseWma() {
  if (copy_.EncodingIsWMA) return;
  copy_.EncodingIsWMA = true;
  copy_.EncodingIsACM = false;
  // WMA defaults are fetched only when the copy has no profile yet, so an earlier profile, codec
  // and format come back when the user returns to WMA.
  if (copy_.WMAProfileXml.empty() && services_.wma_defaults)
    services_.wma_defaults(copy_.WMAProfileXml, copy_.WMACodec, copy_.WMAFormat);
  SetWmaText();
  format_changed_ = true;
}

void TOmbrelOptionsDlgHandler::ChangeAudioFormat() {
  // With no chooser service the button does nothing.
  if (!services_.chooser) return;
  if (copy_.EncodingIsACM) {
    const std::optional<AcmFormat> chosen =
        services_.chooser->ChooseAcmFormat(Tr("Select an audio format"), acm_format_);
    // A cancelled ACM choice leaves everything as it was. A chosen format whose description
    // matches the shown text is still taken, but is not marked as changed.
    if (!chosen) return;
    acm_format_ = *chosen;
    const std::string text = acm_format_.Describe();
    if (text != format_text_) {
      format_text_ = text;
      format_changed_ = true;
    }
    return;
  }
  if (!services_.chooser->ChooseWmaCodecAndFormat(copy_.WMACodec, copy_.WMAFormat)) return;
  SetWmaText();
  format_changed_ = true;
  // wma_pair_chosen_ stops ProfileForChoice from falling back to the stored profile for this pair.
  wma_pair_chosen_ = true;
}

// The profile the codec and format make. The one the copy holds serves only
// for the pair it came with (an old profile the plugin no longer makes): a
// pair the user chose must make its own, or the settings would name one
// format and record another.
std::string TOmbrelOptionsDlgHandler::ProfileForChoice() const {
  std::string profile;
  if (services_.wma_profile && !copy_.WMACodec.empty())
    profile = services_.wma_profile(copy_.WMACodec, copy_.WMAFormat);
  // Cases: the service makes a profile, and it is used; it makes none and the user never picked a
  // pair, and the stored profile is used; it makes none after a pick, and the result is empty.
  return profile.empty() && !wma_pair_chosen_ ? copy_.WMAProfileXml : profile;
}

// A missing service, or an empty profile, counts as unable to convert.
bool TOmbrelOptionsDlgHandler::CanConvertPCMToAudioFormat() {
  WriteLog(2, "TOmbrelOptionsDlgHandler.CanConvertPCMToAudioFormat: start");
  bool result = false;
  if (copy_.EncodingIsACM) {
    result = services_.acm_can_convert && services_.acm_can_convert(acm_format_);
  } else {
    const std::string profile = ProfileForChoice();
    result = !profile.empty() && services_.wma_can_encode && services_.wma_can_encode(profile);
  }
  WriteLog(2, "TOmbrelOptionsDlgHandler.CanConvertPCMToAudioFormat: finish");
  return result;
}

void TOmbrelOptionsDlgHandler::RefreshCountryCodeAndNameFromSkypeIpCountry() {
  platform::UiServices& ui = Ui();
  const std::string determining = Tr("Determining local country code...");
  // The progress moves to 50 once Skype is attached, and to 90 once it is on-line.
  ui.OpenProgress(platform::ProgressWindow::Main, determining, true);
  // Closed whatever happens: the window would otherwise outlive the wizard.
  struct CloseProgress {
    platform::UiServices& ui;
    ~CloseProgress() { ui.CloseProgress(platform::ProgressWindow::Main); }
  } close{ui};
  try {
    if (services_.ensure_skype_attached) services_.ensure_skype_attached();
    ui.SetProgress(platform::ProgressWindow::Main, Tr("Checking that Skype is on-line..."), 50, 100);
    if (services_.ensure_skype_online) services_.ensure_skype_online();
    ui.SetProgress(platform::ProgressWindow::Main, determining, 90, 100);
    // Code and name are cleared before the lookup, so an empty country, an unknown one or a
    // missing service leaves both empty. A throw before this point keeps the old values.
    copy_.CountryCode.clear();
    copy_.CountryName.clear();
    if (!services_.skype_ip_country) return;
    const std::string iso = platform::AsciiLowerCopy(services_.skype_ip_country());
    if (iso.empty()) return;
    const CountryTable& table = GetCountryTable();
    // The loop stops at the shorter of the two table columns, so names and codes are paired by
    // index.
    for (size_t i = 0; i < table.names.size() && i < table.iso_codes.size(); ++i) {
      if (table.iso_codes[i] != iso) continue;
      copy_.CountryName = table.names[i];
      copy_.CountryCode = CallingCodeOfCountry(table.names[i]);
      return;
    }
  } catch (const std::exception& error) {
    WriteLog(
        1,
        std::string(
            "Exception occured in TOmbrelOptionsDlgHandler.RefreshCountryCodeAndNameFromSkypeIpCountry: ") +
            error.what());
  }
}

std::string CallingCodeOfCountry(const std::string& country_name) {
  // The last '(' and the last ')' are used, and only the digits between them are kept: "Somewhere
  // (+1 809)" gives "1809", and a name without both brackets in order gives an empty code.
  const size_t open = country_name.rfind('(');
  const size_t close = country_name.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  std::string code;
  for (size_t i = open + 1; i < close; ++i)
    if (country_name[i] >= '0' && country_name[i] <= '9') code += country_name[i];
  return code;
}

void TOmbrelOptionsDlgHandler::RefreshSkypeCredit() {
  try {
    // The balance changes only when the service exists and returns without throwing.
    if (services_.refresh_credit) credit_balance_ = services_.refresh_credit();
  } catch (const std::exception& error) {
    WriteLog(1,
             std::string("TOmbrelOptionsDlgHandler.RefreshSkypeCredit: exception occurred: ") + error.what());
  }
}

void TOmbrelOptionsDlgHandler::Save() {
  // A copy never read from the settings holds only defaults: saving it would
  // overwrite every choice the user made.
  if (!copy_loaded_) throw std::runtime_error(Tr("The options could not be read, so they were not changed."));
  TOmbrelHelper& s = settings_;
  // The snapshot is taken before any write, so a failure anywhere, including while persisting,
  // puts back every field listed in the tables.
  const SavedFields before(s);
  try {
    s.FStartWithWindows = copy_.StartWithWindows;
    s.FStartMinimized = copy_.StartMinimized;
    s.FCallWindowAutoShow = copy_.CallWindowAutoShow;
    s.FCallWindowAutoHide = copy_.CallWindowAutoHide;
    s.FSuppressCreditWarning = !copy_.WarnLowCredit;
    s.FRecordVoiceConvs = copy_.RecordVoiceConvs;
    s.FRecSignal = copy_.RecSignal;
    s.FRecPulse = copy_.RecPulse;
    s.FStartRecordingAutomatically = copy_.StartRecordingAutomatically;
    s.FRecordSidesInStereo = copy_.RecordSidesInStereo;
    if (copy_.RecordVoiceConvs) {
      s.FRecordSTS = ScopeText(copy_.STSAllVoices);
      s.FRecordPSTN = ScopeText(copy_.PSTNAllVoices);
    } else {
      // With recording off, both call kinds store kNoRecording, whatever scope the copy holds.
      s.FRecordSTS = s.FRecordPSTN = kNoRecording;
    }
    // Recordings always go to a folder, whatever the record held before.
    s.FStoreEachRecordingInAFolderWithHyperlink = true;
    s.FFolderToStoreHyperlinkedRecordingsIn = copy_.RecordingsFolder;
    s.FEncodingIsACM = copy_.EncodingIsACM;
    s.FEncodingIsWMA = copy_.EncodingIsWMA;
    // An untouched format is left exactly as stored.
    if (format_changed_) {
      if (copy_.EncodingIsACM) {
        s.FAudioFormatBuffer = FormatRecord(acm_format_);
        s.FAudioExtension = AudioExtensionForFormatText(format_text_);
      } else {
        // The profile is computed at save time from the copy's codec and format, with the same
        // fallback as the check before saving.
        s.FWMAProfileXml = ProfileForChoice();
        s.FWMACodec = copy_.WMACodec;
        s.FWMAFormat = copy_.WMAFormat;
        s.FAudioExtension = "wma";
      }
    }
    s.FStoreRawAudio = copy_.StoreRawAudio;
    s.FFolderToStoreRawAudioIn = copy_.RawAudioFolder;
    s.FTextChatStoreId = copy_.TextChatStoreId;
    s.FTextChatFolderId = copy_.TextChatFolderId;
    s.FCallStoreId = copy_.CallStoreId;
    s.FCallFolderId = copy_.CallFolderId;
    s.FCallFolderName = copy_.CallFolderName;
    s.F_CountryCode = copy_.CountryCode;
    s.FCountryName = copy_.CountryName;
    s.FLangCode = copy_.LangCode;
    s.SaveToRegistry();
  } catch (...) {
    before.Restore(s);
    // The exception is rethrown after the record is put back, so the caller's confirm sees the
    // failure and the dialog stays open.
    throw;
  }
}

}  // namespace dravenly
