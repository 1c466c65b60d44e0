/*
 * Keeps every user option in one object that mirrors a registry key. Loading, saving and
 * describing are all driven from one table that pairs each value name with a member pointer of one
 * of four types. Construction sets defaults, then loads. SaveToRegistry stages the Run value and
 * every table value in one transaction, writes the login entry, then commits, and restores that
 * entry if the commit throws. The single-value writers open the key and write at once, outside any
 * transaction.
 */
#include "core/settings.h"

#include <variant>

#include "core/diagnostic_log.h"
#include "core/folders.h"
#include "core/identity.h"
#include "core/text_utils.h"
#include "core/translate.h"
#include "platform/autostart.h"
#include "platform/registry.h"

namespace dravenly {

// Set by each constructor and cleared only by the destructor of the object it points to, so a
// newer object replaces an older one's registration.
TOmbrelHelper* GOmbrelHelper = nullptr;

namespace {

using platform::RegAccess;
using platform::RegistryKey;
using platform::RegRoot;

using FieldPointer = std::variant<bool TOmbrelHelper::*, int TOmbrelHelper::*, std::string TOmbrelHelper::*,
                                  std::vector<uint8_t> TOmbrelHelper::*>;

// One table row: the registry value name and the member it loads into, saves from and describes.
// The variant's alternative picks the registry type: bool and int as DWORD, string as string,
// bytes as binary.
struct SettingField {
  const char* name;
  FieldPointer field;
};

// The registry values in the order they are loaded and saved.
const SettingField kFields[] = {
    {"StartMinimized", &TOmbrelHelper::FStartMinimized},
    {"CallWindowAutoShow", &TOmbrelHelper::FCallWindowAutoShow},
    {"CallWindowAutoHide", &TOmbrelHelper::FCallWindowAutoHide},
    {"SuppressCreditWarning", &TOmbrelHelper::FSuppressCreditWarning},
    {"RecordVoiceConvs", &TOmbrelHelper::FRecordVoiceConvs},
    {"SuppressVcCreationDialog", &TOmbrelHelper::FSuppressVcCreationDialog},
    {"RecSignal", &TOmbrelHelper::FRecSignal},
    {"RecPulse", &TOmbrelHelper::FRecPulse},
    {"StartRecordingAutomatically", &TOmbrelHelper::FStartRecordingAutomatically},
    {"RecordSTS", &TOmbrelHelper::FRecordSTS},
    {"RecordPSTN", &TOmbrelHelper::FRecordPSTN},
    {"LastPromptForUpdate", &TOmbrelHelper::FLastPromptForUpdate},
    {"CreditAtLastCheck", &TOmbrelHelper::FCreditAtLastCheck},
    {"UpdateReminderDays", &TOmbrelHelper::FUpdateReminderDays},
    {"V2StartupWizardCompleted", &TOmbrelHelper::FV2StartupWizardCompleted},
    {"CodecWarningDone", &TOmbrelHelper::FCodecWarningDone},
    {"_CountryCode", &TOmbrelHelper::F_CountryCode},
    {"LangCode", &TOmbrelHelper::FLangCode},
    {"CountryName", &TOmbrelHelper::FCountryName},
    {"StoreEachRecordingInAFolderWithHyperlink", &TOmbrelHelper::FStoreEachRecordingInAFolderWithHyperlink},
    {"FolderToStoreHyperlinkedRecordingsIn", &TOmbrelHelper::FFolderToStoreHyperlinkedRecordingsIn},
    {"AudioFormatBuffer", &TOmbrelHelper::FAudioFormatBuffer},
    {"AudioExtension", &TOmbrelHelper::FAudioExtension},
    {"StoreRawAudio", &TOmbrelHelper::FStoreRawAudio},
    {"FolderToStoreRawAudioIn", &TOmbrelHelper::FFolderToStoreRawAudioIn},
    {"TextChatStoreId", &TOmbrelHelper::FTextChatStoreId},
    {"TextChatFolderId", &TOmbrelHelper::FTextChatFolderId},
    {"CallStoreId", &TOmbrelHelper::FCallStoreId},
    {"CallFolderId", &TOmbrelHelper::FCallFolderId},
    {"CallFolderName", &TOmbrelHelper::FCallFolderName},
    {"ExplorerColWidths", &TOmbrelHelper::FExplorerColWidths},
    {"EncodingIsWMA", &TOmbrelHelper::FEncodingIsWMA},
    {"EncodingIsACM", &TOmbrelHelper::FEncodingIsACM},
    {"ScreenReaderCompatible", &TOmbrelHelper::FScreenReaderCompatible},
    {"StayOnTop", &TOmbrelHelper::FStayOnTop},
    {"WMAProfileXml", &TOmbrelHelper::FWMAProfileXml},
    {"WMACodec", &TOmbrelHelper::FWMACodec},
    {"WMAFormat", &TOmbrelHelper::FWMAFormat},
    {"SyncSoundToMachineTime", &TOmbrelHelper::FSyncSoundToMachineTime},
    {"InitialMP3CodecCheckFailed", &TOmbrelHelper::FInitialMP3CodecCheckFailed},
    {"RecordSidesInStereo", &TOmbrelHelper::FRecordSidesInStereo},
};

// Deleted by ResetToDefaults, in this order. The window-behaviour flags and
// the start-at-login entry are the user's and survive a reset.
const char* const kResettableValues[] = {
    "RecordVoiceConvs",
    "RecSignal",
    "RecPulse",
    "SuppressVcCreationDialog",
    "RecordSTS",
    "RecordPSTN",
    "LastPromptForUpdate",
    "CreditAtLastCheck",
    "UpdateReminderDays",
    "V2StartupWizardCompleted",
    "CodecWarningDone",
    "_CountryCode",
    "LangCode",
    "CountryName",
    "StoreEachRecordingInAFolderWithHyperlink",
    "FolderToStoreHyperlinkedRecordingsIn",
    "AudioFormatBuffer",
    "AudioExtension",
    "StoreRawAudio",
    "FolderToStoreRawAudioIn",
    "TextChatStoreId",
    "TextChatFolderId",
    "CallStoreId",
    "CallFolderId",
    "CallFolderName",
    "ExplorerColWidths",
    "EncodingIsWMA",
    "EncodingIsACM",
    "ScreenReaderCompatible",
    "StayOnTop",
    "InitialMP3CodecCheckFailed",
    "WMAProfileXml",
    "WMACodec",
    "WMAFormat",
    "SyncSoundToMachineTime",
    "RecordSidesInStereo",
};

// Names the desktop's start-at-login entry, which is kept apart from the value named GAppName
// under kRunKey.
constexpr const char* kAutostartEntry = "dravenly";

// Booleans are stored as DWORD 1 or 0, and LoadFromRegistry reads any non-zero DWORD back as true.
platform::RegData BoolData(bool value) {
  return uint32_t{value ? 1u : 0u};
}

// Opens the settings key with create access and hands back the key itself rather than the
// optional.
RegistryKey OpenForWriting() {
  return *RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::Create);
}

// Lets std::visit take one lambda per member-pointer type; the deduction guide below builds the
// type from the lambdas passed in.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace

// Registers before loading, so anything reached during the load already finds GOmbrelHelper.
// Defaults are set before the try, so every field holds a value even if the load throws before
// reaching it; the message is kept in load_error_.
TOmbrelHelper::TOmbrelHelper() {
  GOmbrelHelper = this;
  SetDefaults();
  try {
    LoadFromRegistry();
  } catch (const std::exception& error) {
    load_error_ = error.what();
  }
}

TOmbrelHelper::~TOmbrelHelper() {
  // Clears the global only while it still points here, so destroying an older object does not
  // unregister a newer one.
  if (GOmbrelHelper == this) GOmbrelHelper = nullptr;
}

void TOmbrelHelper::SetDefaults() {
  FStartWithWindows = true;
  FStartMinimized = false;
  FCallWindowAutoShow = true;
  FCallWindowAutoHide = false;
  FSuppressCreditWarning = false;
  FRecordVoiceConvs = true;
  FSuppressVcCreationDialog = false;
  FRecSignal = false;
  FRecPulse = false;
  FStartRecordingAutomatically = true;
  FRecordSTS = kRecordAllParties;
  FRecordPSTN = kRecordAllParties;
  FLastPromptForUpdate.clear();
  FCreditAtLastCheck = "0";
  FUpdateReminderDays = 1;
  FV2StartupWizardCompleted = false;
  FCodecWarningDone = false;
  F_CountryCode.clear();
  FLangCode.clear();
  FCountryName.clear();
  FStoreEachRecordingInAFolderWithHyperlink = false;
  FFolderToStoreHyperlinkedRecordingsIn.clear();
  FAudioFormatBuffer.clear();
  FAudioExtension = "mp3";
  FStoreRawAudio = false;
  FFolderToStoreRawAudioIn.clear();
  FTextChatStoreId.clear();
  FTextChatFolderId.clear();
  FCallStoreId.clear();
  FCallFolderId.clear();
  // Translated when defaults are set, so the default folder name follows the language current at
  // that moment.
  FCallFolderName = Tr("Conversations");
  FExplorerColWidths.clear();
  FEncodingIsWMA = false;
  FEncodingIsACM = true;
  FScreenReaderCompatible = false;
  FStayOnTop = false;
  FWMAProfileXml.clear();
  FWMACodec.clear();
  FWMAFormat.clear();
  FSyncSoundToMachineTime = true;
  FInitialMP3CodecCheckFailed = false;
  FRecordSidesInStereo = false;
}

void TOmbrelHelper::LoadFromRegistry() {
  // Defaults and a cleared error come first, so values absent from the registry reload as defaults
  // instead of keeping earlier in-memory changes.
  SetDefaults();
  load_error_.reset();
  const auto key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::ReadOnly);
  // No settings key: every field, FStartWithWindows included, stays at its default.
  if (!key) return;
  // Start-at-login is read from the Run value and the desktop's entry, not from the table.
  FStartWithWindows = IsStartWithWindows();
  // A value of the wrong type or size keeps its default and the load goes on:
  // stopping there would leave every later value at its default, and the next
  // whole save would write those defaults over what the user chose.
  for (const SettingField& entry : kFields) {
    try {
      std::visit(Overloaded{
                     [&](bool TOmbrelHelper::*field) {
                       if (const auto value = key->ReadDword(entry.name)) this->*field = *value != 0;
                     },
                     [&](int TOmbrelHelper::*field) {
                       // The DWORD is read as signed, so 0xFFFFFFFF loads as -1, the inverse of
                       // the unsigned cast used when saving.
                       if (const auto value = key->ReadDword(entry.name))
                         this->*field = static_cast<int32_t>(*value);
                     },
                     [&](std::string TOmbrelHelper::*field) {
                       if (auto value = key->ReadString(entry.name)) this->*field = std::move(*value);
                     },
                     [&](std::vector<uint8_t> TOmbrelHelper::*field) {
                       auto value = key->ReadBinary(entry.name);
                       if (!value) return;
                       // An oversize buffer is thrown as a RegistryError, so the catch below
                       // treats it like a wrong-typed value: it is logged, recorded and left at
                       // its default.
                       if (value->size() > kMaxAudioFormatBytes)
                         throw platform::RegistryError(std::string(entry.name) + " holds " +
                                                       std::to_string(value->size()) +
                                                       " bytes, more than the 1024 it may hold");
                       this->*field = std::move(*value);
                     },
                 },
                 entry.field);
    } catch (const platform::RegistryError& error) {
      WriteLog(1, std::string("TOmbrelHelper.LoadFromRegistry: ") + error.what() + "; the default is used");
      // Errors accumulate separated by "; ", so LoadError names every value that failed, not only
      // the last one.
      load_error_ = load_error_ ? *load_error_ + "; " + error.what() : std::string(error.what());
    }
  }
}

void TOmbrelHelper::SaveToRegistry() {
  // With recording switched off, neither kind of call is recorded, whatever
  // the scopes said before.
  if (!FRecordVoiceConvs) FRecordSTS = FRecordPSTN = kNoRecording;
  // Checked before anything is staged, so an oversize buffer aborts the save with nothing written.
  if (FAudioFormatBuffer.size() > kMaxAudioFormatBytes)
    throw platform::RegistryError("AudioFormatBuffer is larger than 1024 bytes");
  // An empty command is what IsStartWithWindows reads as off. GetStartAtLoginProgram is called
  // only when start-at-login is on.
  const std::string command = FStartWithWindows ? GetStartAtLoginProgram() : std::string();
  // One rewrite of the registry file for the whole object.
  platform::RegistryTransaction save(RegRoot::CurrentUser);
  // Staged only; nothing reaches the registry until Commit.
  save.Write(kRunKey, GAppName, command);
  for (const SettingField& entry : kFields) {
    std::visit(
        Overloaded{
            [&](bool TOmbrelHelper::*field) { save.Write(kSettingsKey, entry.name, BoolData(this->*field)); },
            [&](int TOmbrelHelper::*field) {
              save.Write(kSettingsKey, entry.name, static_cast<uint32_t>(this->*field));
            },
            [&](std::string TOmbrelHelper::*field) { save.Write(kSettingsKey, entry.name, this->*field); },
            [&](std::vector<uint8_t> TOmbrelHelper::*field) {
              save.Write(kSettingsKey, entry.name, this->*field);
            },
        },
        entry.field);
  }
  // The login entry first: when it cannot be written nothing is saved, so
  // the registry never holds choices the user was told were not saved.
  const bool started_at_login = platform::AutostartEntryEnabled(kAutostartEntry);
  // Written outside the transaction and before Commit; if this throws, Commit is never reached.
  platform::WriteAutostartEntry(kAutostartEntry, GProductName, command);
  try {
    save.Commit();
  } catch (...) {
    // Puts the login entry back the way it was. A failure here is only logged, so the commit's own
    // exception is the one rethrown.
    try {
      platform::WriteAutostartEntry(kAutostartEntry, GProductName,
                                    started_at_login ? GetStartAtLoginProgram() : std::string());
    } catch (const std::exception& error) {
      WriteLog(1,
               std::string("TOmbrelHelper.SaveToRegistry: the login entry stays changed: ") + error.what());
    }
    throw;
  }
}

void TOmbrelHelper::ResetToDefaults() {
  // Deletes only the names in kResettableValues, in one commit. The reload then fills those with
  // defaults. StartMinimized, the two call-window flags, SuppressCreditWarning,
  // StartRecordingAutomatically, Configured and the login entry keep their stored values.
  platform::RegistryTransaction reset(RegRoot::CurrentUser);
  for (const char* name : kResettableValues) reset.DeleteValue(kSettingsKey, name);
  try {
    reset.Commit();
  } catch (const platform::RegistryError& error) {
    // Deleting ignores failure; the values then keep what they hold.
    WriteLog(1, std::string("TOmbrelHelper.ResetToDefaults: ") + error.what());
  }
  // Reloads even after a failed commit, so memory matches whatever the registry now holds.
  LoadFromRegistry();
}

void TOmbrelHelper::SaveCreditAtLastCheck() {
  // Writes this one value at once, without a full save.
  WriteStringValue("CreditAtLastCheck", FCreditAtLastCheck);
}

// Each single-value writer opens the key with create access and writes immediately. None of them
// goes through a transaction or touches the member fields.
void TOmbrelHelper::WriteBoolValue(const std::string& name, bool value) {
  OpenForWriting().WriteDword(name, value ? 1 : 0);
}

void TOmbrelHelper::WriteIntegerValue(const std::string& name, int value) {
  // A negative int is stored as its two's-complement DWORD, which LoadFromRegistry reads back as
  // the same int.
  OpenForWriting().WriteDword(name, static_cast<uint32_t>(value));
}

void TOmbrelHelper::WriteStringValue(const std::string& name, const std::string& value) {
  OpenForWriting().WriteString(name, value);
}

void TOmbrelHelper::WriteBinaryValue(const std::string& name, const std::vector<uint8_t>& value) {
  OpenForWriting().WriteBinary(name, value);
}

void TOmbrelHelper::DeleteValue(const std::string& name) {
  try {
    // Probes read-only first, so a missing key is not created just to delete from it. Every
    // exception is swallowed.
    if (auto key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::ReadOnly)) {
      auto writable = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::Create);
      writable->DeleteValue(name);
    }
  } catch (...) {
  }
}

bool TOmbrelHelper::IsConfigured() {
  try {
    const auto key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::ReadOnly);
    // A missing settings key counts as configured. Only an existing key without a non-zero
    // Configured value reports false.
    if (!key) return true;
    return key->ReadDword("Configured").value_or(0) != 0;
  } catch (const platform::RegistryError&) {
    return false;  // unreadable: configure again rather than trust it
  }
}

void TOmbrelHelper::SetConfigured() {
  OpenForWriting().WriteDword("Configured", 1);
}

void TOmbrelHelper::ClearConfigured() {
  // Uses the same read-only probe as DeleteValue, so clearing never creates the key; unlike
  // DeleteValue, failures propagate.
  if (auto key = RegistryKey::Open(RegRoot::CurrentUser, kSettingsKey, RegAccess::ReadOnly)) {
    RegistryKey writable = OpenForWriting();
    writable.DeleteValue("Configured");
  }
}

bool TOmbrelHelper::IsStartWithWindows() {
  try {
    const auto run = RegistryKey::Open(RegRoot::CurrentUser, kRunKey, RegAccess::ReadOnly);
    // A missing Run key or a missing value under GAppName gives nullopt, which reads as not
    // starting with Windows.
    const auto command = run ? run->ReadString(GAppName) : std::nullopt;
    // The desktop's own start-up settings may have switched the entry off.
    return command && !command->empty() && platform::AutostartEntryEnabled(kAutostartEntry);
  } catch (const platform::RegistryError&) {
    return false;
  }
}

// StartWithWindows comes first, then the table rows in table order. Binary values print as
// uppercase hex, two digits per byte.
std::vector<std::pair<std::string, std::string>> TOmbrelHelper::Describe() const {
  std::vector<std::pair<std::string, std::string>> lines;
  lines.emplace_back("StartWithWindows", FStartWithWindows ? "1" : "0");
  for (const SettingField& entry : kFields) {
    std::string text =
        std::visit(Overloaded{
                       [&](bool TOmbrelHelper::*field) { return std::string(this->*field ? "1" : "0"); },
                       [&](int TOmbrelHelper::*field) { return std::to_string(this->*field); },
                       [&](std::string TOmbrelHelper::*field) { return this->*field; },
                       [&](std::vector<uint8_t> TOmbrelHelper::*field) { return HexFromBin(this->*field); },
                   },
                   entry.field);
    lines.emplace_back(entry.name, std::move(text));
  }
  return lines;
}

}  // namespace dravenly
