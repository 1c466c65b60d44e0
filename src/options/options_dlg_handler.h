#pragma once

#include <string>

#include "options/options_services.h"

namespace dravenly {

class TOmbrelHelper;

// One side of a recording-scope pair.
enum class RecordScope { AllVoices, MyVoiceOnly };

// The settings as the Options dialog and the start-up wizard edit them.
// Each field comes from the registry value its settings field is named
// after; the scope pairs are four choices, all clear while recording is off.
struct TOmbrelOptionsCopy {
  bool StartWithWindows = false;
  bool StartMinimized = false;
  bool CallWindowAutoShow = false;
  bool CallWindowAutoHide = false;
  bool WarnLowCredit = false;  // SuppressCreditWarning, inverted
  bool RecordVoiceConvs = false;
  bool RecSignal = false;
  bool RecPulse = false;
  bool StartRecordingAutomatically = false;
  // Each side of the call on its own channel of a stereo recording.
  bool RecordSidesInStereo = false;
  bool STSAllVoices = false;
  bool STSMyVoiceOnly = false;
  bool PSTNAllVoices = false;
  bool PSTNMyVoiceOnly = false;
  std::string RecordingsFolder;
  bool StoreRawAudio = false;
  std::string RawAudioFolder;
  bool EncodingIsACM = true;
  bool EncodingIsWMA = false;
  std::string WMAProfileXml;
  std::string WMACodec;
  std::string WMAFormat;
  std::string TextChatStoreId, TextChatFolderId, TextChatFolderName;
  std::string CallStoreId, CallFolderId, CallFolderName;
  // No control edits these; they go back as they came.
  std::string CountryCode, CountryName, LangCode;
};

// The working copy of the user's settings while the Options dialog or the
// start-up wizard is open. The dialog reads and changes the copy through
// this handler, which keeps the settings' dependencies (scopes follow
// recording, raw audio needs a folder, exactly one encoding) and knows the
// chosen audio format; Save writes the copy back into the settings record
// and the registry. Freeing the handler without Save discards the copy.
class TOmbrelOptionsDlgHandler {
 public:
  explicit TOmbrelOptionsDlgHandler(TOmbrelHelper& settings);

  // Mode 1 (the wizard) leaves Skype alone. Failures are logged; the copy
  // stays as far as it got.
  void Initialize(OptionsServices services, int mode);

  const TOmbrelOptionsCopy& Copy() const { return copy_; }
  // The chosen audio format as the dialog shows it.
  const std::string& FormatText() const { return format_text_; }
  // The encoding or the format was changed since Initialize.
  bool FormatChanged() const { return format_changed_; }
  const AcmFormat& AcmOutputFormat() const { return acm_format_; }
  double CreditBalance() const { return credit_balance_; }

  void SetStartWithWindows(bool value) { copy_.StartWithWindows = value; }
  void SetStartMinimized(bool value) { copy_.StartMinimized = value; }
  void SetCallWindowAutoShow(bool value) { copy_.CallWindowAutoShow = value; }
  void SetCallWindowAutoHide(bool value) { copy_.CallWindowAutoHide = value; }
  void SetWarnLowCredit(bool value) { copy_.WarnLowCredit = value; }
  // On: both pairs "all voices"; off: all four clear.
  void SetRecordVoiceConvs(bool value);
  void SetRecSignal(bool value) { copy_.RecSignal = value; }
  void SetRecPulse(bool value) { copy_.RecPulse = value; }
  void SetStartRecordingAutomatically(bool value) { copy_.StartRecordingAutomatically = value; }
  void SetRecordSidesInStereo(bool value) { copy_.RecordSidesInStereo = value; }
  // Choosing one side of a pair clears the other.
  void SetSkypeToSkypeScope(RecordScope scope);
  void SetPstnScope(RecordScope scope);
  void SetRecordingsFolder(const std::string& folder) { copy_.RecordingsFolder = folder; }
  // On with no raw folder: the recordings folder, else the default one.
  void SetStoreRawAudio(bool value);
  void SetRawAudioFolder(const std::string& folder) { copy_.RawAudioFolder = folder; }
  void SetTextChatFolder(const std::string& store_id, const std::string& folder_id, const std::string& name);
  void SetCallFolder(const std::string& store_id, const std::string& folder_id, const std::string& name);

  // Choosing the encoding already chosen changes nothing.
  void ChooseAcm();
  void ChooseWma();
  // Opens the chooser of the current encoding on the current format.
  void ChangeAudioFormat();
  // Whether call audio (16-bit PCM) can be recorded in the chosen format.
  bool CanConvertPCMToAudioFormat();
  void RefreshSkypeCredit();
  // The country from where Skype places the user's address: its line of the
  // country table as the name, the calling code as the code. Both stay
  // empty when it cannot be learnt (logged).
  void RefreshCountryCodeAndNameFromSkypeIpCountry();

  // The dialog's enabling: recording controls while recording is on, the
  // raw folder while raw audio is on too.
  bool RecordingsFolderEnabled() const { return copy_.RecordVoiceConvs; }
  bool ScopeChoicesEnabled() const { return copy_.RecordVoiceConvs; }
  bool ChangeFormatEnabled() const { return copy_.RecordVoiceConvs; }
  bool RawAudioCheckEnabled() const { return copy_.RecordVoiceConvs; }
  bool StartRecordingCheckEnabled() const { return copy_.RecordVoiceConvs; }
  bool ToneCheckEnabled() const { return copy_.RecordVoiceConvs; }
  bool StereoCheckEnabled() const { return copy_.RecordVoiceConvs; }
  bool RawAudioFolderEnabled() const { return copy_.RecordVoiceConvs && copy_.StoreRawAudio; }

  // Writes the copy into the settings record and saves it. Throws when the
  // save fails, or when Initialize never read the settings; the record is
  // then as it was before.
  void Save();

 private:
  void CopyFromSettings();
  void ReadFolderNames();
  void SetWmaText();
  std::string ProfileForChoice() const;

  TOmbrelHelper& settings_;
  OptionsServices services_;
  TOmbrelOptionsCopy copy_;
  std::string format_text_;
  bool format_changed_ = false;
  bool copy_loaded_ = false;
  bool wma_pair_chosen_ = false;  // in the Windows Media dialog, this time
  AcmFormat acm_format_;
  double credit_balance_ = 0;
};

// "mp3" for an MPEG Layer-3 format's description, else "wav".
std::string AudioExtensionForFormatText(const std::string& format_text);
// codec + ": " + format, or the note that the profile is unknown.
std::string WmaFormatText(const std::string& codec, const std::string& format);
// Documents/<product>/Conversations, each level created when missing.
std::string DefaultRecordingsFolder();
// The digits between the last "(" and the last ")" of a country table line:
// "Austria (43)" -> "43"; empty when there are none.
std::string CallingCodeOfCountry(const std::string& country_name);

}  // namespace dravenly
