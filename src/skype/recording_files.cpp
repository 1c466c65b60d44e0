#include "skype/recording_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/diagnostic_log.h"
#include "core/settings.h"
#include "core/stamps.h"
#include "core/translate.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/text_case.h"
#include "skype/stored_objects.h"
#include "store/conversation_records.h"
#include "store/e4_ini.h"

namespace dravenly {
namespace {

constexpr const char* kRecordedCallsKey = "Software\\Tazmeer\\RecordedCalls";
constexpr uint32_t kSlotCount = 20;
// Far more than one second's recordings or one folder's renamed calls; only
// a folder that refuses every name gets this far.
constexpr int kMaxNameTries = 10000;

bool Exists(const std::string& path) {
  return platform::Exists(path, platform::Links::Keep);
}

bool IsRegularFile(const std::string& path) {
  const auto status = platform::StatusOf(path, platform::Links::Keep);
  return status && status->kind == platform::FileKind::Regular;
}

// Relative paths would land wherever the program happened to start.
bool IsAbsolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's own extension with its point; empty when the name has none.
std::string ExtensionOf(const std::string& path) {
  const std::string name = NamePart(path);
  const size_t point = name.rfind('.');
  return point == std::string::npos || point == 0 ? std::string() : name.substr(point);
}

// Each argument in place of the next "%s" of a translated pattern: a
// catalog's text never reaches printf.
std::string FillIn(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string out;
  auto next = arguments.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' && next != arguments.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// "yyyy-mm-dd hh-mm-ss", maybe followed by "-n": a folder made for one
// recording, which may go with it.
bool IsTimeFolderName(std::string_view name) {
  constexpr std::string_view kShape = "dddd-dd-dd dd-dd-dd";
  if (name.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kShape[i] == 'd' ? !digit : name[i] != kShape[i]) return false;
  }
  const std::string_view rest = name.substr(kShape.size());
  if (rest.empty()) return true;
  if (rest.size() < 2 || rest.front() != '-') return false;
  for (const char c : rest.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// `stem` + `extension`, or `stem` + " <n>" + `extension`.
bool IsNumberedName(const std::string& path, const std::string& stem, const std::string& extension) {
  if (path.size() < stem.size() + extension.size() || path.compare(0, stem.size(), stem) != 0 ||
      path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  const std::string_view number =
      std::string_view(path).substr(stem.size(), path.size() - stem.size() - extension.size());
  if (number.empty()) return true;
  if (number.size() < 2 || number.front() != ' ') return false;
  for (const char c : number.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// A folder named `name` in `parent`, or the first free "-n" name after it
// when taken (counting on from *n). Empty when it cannot be made; `tried`
// then names the path that failed.
std::string MakeTimeFolder(const std::string& parent, const std::string& time, int& n, std::string& tried) {
  std::string name = n == 0 ? time : time + "-" + std::to_string(n);
  auto next = [&] { name = time + "-" + std::to_string(++n); };
  while (Exists(parent + "/" + name) && n < kMaxNameTries) next();
  for (;;) {
    tried = parent + "/" + name;
    if (platform::CreateFolder(tried)) return tried;
    // Taken meanwhile by another recording: the next name.
    if (errno != EEXIST || n >= kMaxNameTries) return {};
    next();
  }
}

std::optional<std::string> ReadSlot(const platform::RegistryKey& key, uint32_t slot) {
  try {
    return key.ReadString(std::to_string(slot));
  } catch (const platform::RegistryError&) {
    return std::nullopt;  // not a text: names no file
  }
}

}  // namespace

RecordingFiles::RecordingFiles(const TOmbrelHelper* settings, TOmbrelOutlookHelper* records,
                               platform::Clock& clock)
    : settings_(settings), records_(records), clock_(clock) {}

std::string RecordingFiles::AudioExtension() const {
  return settings_ ? settings_->FAudioExtension : std::string("mp3");
}

// Default recordings lie in the folder whose time-named folders the store
// files its records in, under whatever name the store found it: one folder
// in every language, and a record beside its recording.
std::string RecordingFiles::DefaultRecordingParent() {
  if (records_) {
    try {
      if (const auto folder = records_->GetConversationsFolder())
        return RemoveTrailingBackslash(folder->Path());
    } catch (const std::exception& error) {
      WriteLog(1, std::string("TOmbrelSkypeHandler.GetOrCreateRecordingParentDirectory: ") + error.what());
    }
  }
  return GetOrCreateOmbrelDirectory() + "/Conversations";
}

std::string RecordingFiles::GetOrCreateRecordingParentDirectory() {
  const std::string path = settings_ && settings_->FStoreEachRecordingInAFolderWithHyperlink
                               ? RemoveTrailingBackslash(settings_->FFolderToStoreHyperlinkedRecordingsIn)
                               : DefaultRecordingParent();
  if (!IsAbsolute(path) || !platform::CreateFolders(path)) {
    WriteLog(1,
             "TOmbrelSkypeHandler.GetOrCreateRecordingParentDirectory: unable to create directory " + path);
    return GetOrCreateOmbrelDirectory();
  }
  return path;
}

std::string RecordingFiles::GetOrCreateRawRecordingParentDirectory() {
  if (!settings_ || !settings_->FStoreRawAudio) return {};
  const std::string path = RemoveTrailingBackslash(settings_->FFolderToStoreRawAudioIn);
  if (!IsAbsolute(path) || !platform::CreateFolders(path)) {
    WriteLog(
        1, "TOmbrelSkypeHandler.GetOrCreateRawRecordingParentDirectory: unable to create directory " + path);
    return GetOrCreateOmbrelDirectory();
  }
  return path;
}

RecordingFolders RecordingFiles::MakeSubDirectoryForRecording() {
  RecordingFolders result;
  const std::string parent = GetOrCreateRecordingParentDirectory();
  const std::string time = FormatDateTime(clock_.Now(), "-", " ", "-");
  int n = 0;
  std::string tried;
  result.folder = MakeTimeFolder(parent, time, n, tried);
  if (result.folder.empty()) {
    WriteLog(1, "TOmbrelSkypeHandler.MakeSubDirectoryForRecording: unable to create directory " + tried);
    result.folder = parent;
  }

  const std::string raw_parent = GetOrCreateRawRecordingParentDirectory();
  if (raw_parent.empty()) return result;
  if (platform::EqualsIgnoreCase(raw_parent, parent)) {
    result.raw_folder = result.folder;
    return result;
  }
  // The raw folder takes the recording's name where it can, and counts on
  // from there (never back from the start) where that is taken.
  result.raw_folder = MakeTimeFolder(raw_parent, time, n, tried);
  if (result.raw_folder.empty()) {
    WriteLog(
        1, "TOmbrelSkypeHandler.MakeSubDirectoryForRecording: unable to create raw audio directory " + tried);
    result.raw_folder = result.folder;
  }
  return result;
}

std::string RecordingFiles::RecordingFileName(const std::string& folder, RecordingKind kind) const {
  return MakeRecordingFileName(folder, kind, AudioExtension());
}

std::pair<std::string, std::string> RecordingFiles::RawSideFileNames(const std::string& raw_folder) const {
  if (!settings_ || !settings_->FStoreRawAudio || raw_folder.empty()) return {};
  const std::string local = raw_folder + "/" + Tr("This Side");
  const std::string far = raw_folder + "/" + Tr("Other Side");
  std::pair<std::string, std::string> names{local + ".wav", far + ".wav"};
  for (int n = 1; Exists(names.first) || Exists(names.second); ++n)
    names = {local + std::to_string(n) + ".wav", far + std::to_string(n) + ".wav"};
  return names;
}

// The list only ever deletes what the program made there: a file in a
// time-named folder of the default recordings folder. Anything else a slot
// names (the registry is the user's to edit) is left alone.
bool RecordingFiles::MadeForTheList(const std::string& path) {
  const std::string folder = DirectoryPart(path);
  return IsTimeFolderName(NamePart(folder)) &&
         platform::SameFile(DirectoryPart(folder), GetOrCreateRecordingParentDirectory());
}

bool RecordingFiles::KeptByRecords(const std::string& path) {
  if (!records_) return platform::IsRegularFile(DirectoryPart(path) + "/" + kE4IniName);
  try {
    return records_->LinksRecording(path);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.RememberRecordingInRegistry: exception occured: ") +
                    error.what());
    return true;  // when in doubt, a recording is kept
  }
}

// The oldest slot's file goes when the slot is taken again, unless losing
// it would lose a call: a record keeps it, another slot still names it, or
// it is the very file now remembered. Slot values are data: only a regular
// file at a full path is ever deleted.
void RecordingFiles::RememberRecordingInRegistry(const std::string& file_name) {
  try {
    auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kRecordedCallsKey,
                                           platform::RegAccess::Create);
    if (!key) {
      WriteLog(1,
               std::string("TOmbrelSkypeHandler.RememberRecordingInRegistry: Unable to open registry key ") +
                   kRecordedCallsKey);
      return;
    }
    uint32_t slot = 1;
    try {
      slot = key->ReadDword("Next").value_or(1);
    } catch (const platform::RegistryError&) {
      slot = 1;
    }
    if (slot < 1 || slot > kSlotCount) slot = 1;

    const std::optional<std::string> oldest = ReadSlot(*key, slot);
    if (oldest && IsAbsolute(*oldest) && IsRegularFile(*oldest) && !platform::SameFile(*oldest, file_name)) {
      bool named_elsewhere = false;
      for (uint32_t other = 1; other <= kSlotCount && !named_elsewhere; ++other) {
        if (other == slot) continue;
        const auto value = ReadSlot(*key, other);
        named_elsewhere = value && !value->empty() && platform::SameFile(*value, *oldest);
      }
      if (named_elsewhere || !MadeForTheList(*oldest) || KeptByRecords(*oldest)) {
        WriteLog(2, "TOmbrelSkypeHandler.RememberRecordingInRegistry: keeping " + *oldest);
      } else if (!platform::RemoveFile(*oldest)) {
        WriteLog(1, "TOmbrelSkypeHandler.RememberRecordingInRegistry: unable to delete " + *oldest + ": " +
                        std::strerror(errno));
      }
    }
    key->WriteString(std::to_string(slot), file_name);
    key->WriteDword("Next", slot % kSlotCount + 1);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.RememberRecordingInRegistry: exception occured: ") +
                    error.what());
  }
}

void RecordingFiles::ForgetRecordingInRegistry(const std::string& file_name) {
  if (file_name.empty()) return;
  try {
    const auto key = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kRecordedCallsKey,
                                                 platform::RegAccess::ReadOnly);
    if (!key) return;
    std::vector<std::string> slots;
    for (uint32_t slot = 1; slot <= kSlotCount; ++slot)
      if (ReadSlot(*key, slot) == file_name) slots.push_back(std::to_string(slot));
    if (slots.empty()) return;
    auto writable = platform::RegistryKey::Open(platform::RegRoot::CurrentUser, kRecordedCallsKey,
                                                platform::RegAccess::Create);
    if (!writable) return;
    for (const std::string& slot : slots) writable->DeleteValue(slot);
  } catch (const std::exception& error) {
    WriteLog(
        1, std::string("TOmbrelSkypeHandler.ForgetRecordingInRegistry: exception occured: ") + error.what());
  }
}

bool RecordingFiles::RenameRecording(TOmbrelStoredConv& conversation) {
  WriteLog(2, "TOmbrelSkypeHandler.RenameRecording: start");
  bool moved = false;
  try {
    const std::string kind_word =
        conversation.Kind == ConversationKind::VoiceMail ? Tr("Voice Mail") : Tr("Call");
    WriteLog(2, "TOmbrelSkypeHandler.RenameRecording: 1");
    const bool outgoing = conversation.IsOutgoing();
    std::string other;
    if (outgoing) {
      const auto [name, address] = conversation.OtherParty();
      other = name.empty() ? address : name;
    } else {
      other = conversation.FromName.empty() ? conversation.FromAddress : conversation.FromName;
    }
    other = SanitizeFileName(other);
    WriteLog(2, "TOmbrelSkypeHandler.RenameRecording: 2");
    const std::string& old_name = conversation.FileName;
    if (!other.empty() && !old_name.empty()) {
      const std::string pattern = outgoing ? Tr("Recording of %s to %s") : Tr("Recording of %s from %s");
      const std::string stem = DirectoryPart(old_name) + "/" + FillIn(pattern, {kind_word, other});
      // The file keeps the kind it was written as, whatever the option says
      // by now.
      std::string extension = ExtensionOf(old_name);
      if (extension.empty()) extension = "." + AudioExtension();
      std::string new_name = stem + extension;
      if (IsNumberedName(old_name, stem, extension)) {
        moved = true;  // named so already: moving it again would only count up
      } else {
        // Never over another recording: a second call with the same party
        // in this folder takes the next number.
        for (int n = 2; !moved; ++n) {
          if (platform::MoveWithoutReplacing(old_name, new_name)) {
            moved = true;
          } else if (errno != EEXIST || n > kMaxNameTries) {
            WriteLog(1, "TOmbrelSkypeHandler.RenameRecording: unable to move " + old_name + " to " +
                            new_name + ": " + std::strerror(errno));
            break;
          } else {
            new_name = stem + " " + std::to_string(n) + extension;
          }
        }
        if (moved) conversation.FileName = new_name;
      }
      WriteLog(2, "TOmbrelSkypeHandler.RenameRecording: 3");
    }
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelSkypeHandler.RenameRecording: unexpected exception: ") + error.what());
  }
  WriteLog(2, "TOmbrelSkypeHandler.RenameRecording: finish");
  return moved;
}

void RecordingFiles::DeleteRecording(const std::string& file_name,
                                     const std::pair<std::string, std::string>& raw_side_files) {
  ForgetRecordingInRegistry(file_name);
  std::vector<std::string> folders;
  for (const std::string* path : {&file_name, &raw_side_files.first, &raw_side_files.second}) {
    if (!IsAbsolute(*path)) continue;
    if (IsRegularFile(*path) && !platform::RemoveFile(*path))
      WriteLog(
          1, "TOmbrelSkypeHandler.DeleteRecording: unable to delete " + *path + ": " + std::strerror(errno));
    folders.push_back(DirectoryPart(*path));
  }
  // Only the folders made for this recording, and only once nothing is left
  // in them: the raw folder may be the recording's own, or a parent folder
  // when no time-named one could be made.
  for (const std::string& folder : folders)
    if (IsTimeFolderName(NamePart(folder)) && platform::IsFolder(folder) &&
        platform::ListFolder(folder).empty())
      platform::RemoveEmptyFolder(folder);
}

}  // namespace dravenly
