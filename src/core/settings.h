#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dravenly {

// All user options, mirroring HKEY_CURRENT_USER\Software\Tazmeer. Loaded
// whole on creation, changed in memory by the other rooms, saved whole by
// SaveToRegistry. Each field is named after its registry value.
class TOmbrelHelper {
 public:
  static constexpr size_t kMaxAudioFormatBytes = 1024;

  // Registers itself as GOmbrelHelper and loads.
  TOmbrelHelper();
  ~TOmbrelHelper();
  TOmbrelHelper(const TOmbrelHelper&) = delete;
  TOmbrelHelper& operator=(const TOmbrelHelper&) = delete;

  // Defaults, then every value present. A value of the wrong type, or an
  // AudioFormatBuffer over 1024 bytes, keeps its default, is logged and is
  // named in LoadError(); the other values are read all the same.
  void LoadFromRegistry();
  // Writes the start-at-login entry and every value as one replace of the
  // registry file.
  void SaveToRegistry();
  // Deletes the values the user can reset (one replace), then loads again.
  void ResetToDefaults();
  void SaveCreditAtLastCheck();

  void WriteBoolValue(const std::string& name, bool value);
  void WriteIntegerValue(const std::string& name, int value);
  void WriteStringValue(const std::string& name, const std::string& value);
  void WriteBinaryValue(const std::string& name, const std::vector<uint8_t>& value);
  // Ignores failure.
  void DeleteValue(const std::string& name);

  static bool IsConfigured();
  static void SetConfigured();
  static void ClearConfigured();
  static bool IsStartWithWindows();

  // What the last load could not read, each with its reason; nullopt when
  // everything present was read.
  const std::optional<std::string>& LoadError() const { return load_error_; }
  // Every value as loaded, "Name" and its text (booleans 1/0, binary in hex).
  std::vector<std::pair<std::string, std::string>> Describe() const;

  bool FStartWithWindows = true;
  bool FStartMinimized = false;
  bool FCallWindowAutoShow = true;
  bool FCallWindowAutoHide = false;
  bool FSuppressCreditWarning = false;
  bool FRecordVoiceConvs = true;
  bool FSuppressVcCreationDialog = false;
  bool FRecSignal = false;
  bool FRecPulse = false;
  bool FStartRecordingAutomatically = true;
  std::string FRecordSTS = "AllParties";
  std::string FRecordPSTN = "AllParties";
  std::string FLastPromptForUpdate;
  std::string FCreditAtLastCheck = "0";
  int FUpdateReminderDays = 1;
  bool FV2StartupWizardCompleted = false;
  bool FCodecWarningDone = false;
  std::string F_CountryCode;
  std::string FLangCode;
  std::string FCountryName;
  bool FStoreEachRecordingInAFolderWithHyperlink = false;
  std::string FFolderToStoreHyperlinkedRecordingsIn;
  std::vector<uint8_t> FAudioFormatBuffer;
  std::string FAudioExtension = "mp3";
  bool FStoreRawAudio = false;
  std::string FFolderToStoreRawAudioIn;
  std::string FTextChatStoreId;
  std::string FTextChatFolderId;
  std::string FCallStoreId;
  std::string FCallFolderId;
  std::string FCallFolderName;
  std::string FExplorerColWidths;
  bool FEncodingIsWMA = false;
  bool FEncodingIsACM = true;
  bool FScreenReaderCompatible = false;
  bool FStayOnTop = false;
  std::string FWMAProfileXml;
  std::string FWMACodec;
  std::string FWMAFormat;
  bool FSyncSoundToMachineTime = true;
  bool FInitialMP3CodecCheckFailed = false;
  // Recordings carry the local side on the left channel and the far side
  // on the right instead of one mixed channel.
  bool FRecordSidesInStereo = false;

 private:
  void SetDefaults();
  std::optional<std::string> load_error_;
};

// The one settings object, while it exists.
extern TOmbrelHelper* GOmbrelHelper;

inline constexpr const char* kSettingsKey = "Software\\Tazmeer";
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The recording scopes as the settings store them.
inline constexpr const char* kRecordAllParties = "AllParties";
inline constexpr const char* kRecordMeOnly = "MeOnly";
inline constexpr const char* kNoRecording = "NoRecording";

}  // namespace dravenly
