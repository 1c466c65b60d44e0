/*
 * Files calls, voice mails and a low-credit notice as items of a folder store reached through a
 * TTazmeerNameSpace, and reads them back by entry id. GetCallFolder uses the options' folder when
 * a store id is set. Otherwise GetConversationsFolder searches for the Conversations folder under
 * several names and creates one only when none exists. Each change fetches the item afresh by
 * entry id, edits its E4Fields and saves. If that save throws E4IniTooLarge, the fields are
 * restored from a copy taken beforehand and false is reported. The constructor registers the
 * instance in GConversationRecords; the destructor clears the global only while it still points at
 * this instance.
 */
#include "store/conversation_records.h"

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/translate.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/text_case.h"
#include "platform/translation.h"

namespace dravenly {

TOmbrelOutlookHelper* GConversationRecords = nullptr;

namespace {

// An empty path counts as no file without asking the platform.
bool FileExists(const std::string& path) {
  return !path.empty() && platform::IsRegularFile(path);
}

// Keeps a lone "/", so the root stays the root: "/a/b//" becomes "/a/b", and "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The text before the last slash, without trailing slashes: "/c/f/rec.wav" gives "/c/f",
// "/rec.wav" gives "/", and "rec.wav" gives "". Applying it twice gives the grandparent.
std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : WithoutTrailingSlash(path.substr(0, slash + 1));
}

// A name the options saved may only name a folder directly inside the root.
bool IsPlainFolderName(const std::string& name) {
  // Rejecting "." and ".." and any slash stops the saved name from reaching above the root or
  // below its direct children.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

TOmbrelOutlookHelper::TOmbrelOutlookHelper() {
  WriteLog(2, "TOmbrelOutlookHelper.Create: 1");
  // The global is set before the namespace is made.
  GConversationRecords = this;
  namespace_ = std::make_unique<TTazmeerNameSpace>();
  WriteLog(2, "TOmbrelOutlookHelper.Create: 2");
  store_id_.clear();
  WriteLog(2, "TOmbrelOutlookHelper.Create: 7");
  WriteLog(2, "TOmbrelOutlookHelper.Create: 8");
}

TOmbrelOutlookHelper::~TOmbrelOutlookHelper() {
  // Only cleared when it is still this instance, so an instance made later keeps its registration.
  if (GConversationRecords == this) GConversationRecords = nullptr;
}

std::shared_ptr<TTazmeerMAPIFolder> TOmbrelOutlookHelper::RootFolder() {
  // Resolved anew on every call from StoreRootPath.
  return namespace_->GetFolderFromPath(StoreRootPath());
}

// The folder's name follows the language it was made in, so a switch of the
// desktop's language must not hide the calls: the name the options saved
// comes first, then the current language's, then every other language's. Of
// several such folders the first that holds anything wins, so an empty one
// left by an older version never hides the calls.
std::shared_ptr<TTazmeerMAPIFolder> TOmbrelOutlookHelper::FindConversationsFolder() {
  // Any exception while listing or looking up folders gives null, the same as nothing found.
  try {
    TTazmeerFolderList& folders = RootFolder()->Folders();
    std::shared_ptr<TTazmeerMAPIFolder> first_empty;
    // A folder counts only when it holds subdirectories, since records are folders. The first
    // empty match is remembered as the fallback.
    auto holds_calls = [&](const std::string& name) {
      const auto folder = folders.Item(name);
      if (!folder) return false;
      if (folder->HoldsSubdirectories()) return true;
      if (!first_empty) first_empty = folder;
      return false;
    };
    std::vector<std::string> names;
    // With a folder of the user's chosen, the saved name is that folder's.
    const TOmbrelHelper* settings = GOmbrelHelper;
    // The saved name is tried only when no custom store is chosen (FCallStoreId empty) and the
    // name is a plain folder name.
    if (settings && settings->FCallStoreId.empty() && IsPlainFolderName(settings->FCallFolderName))
      names.push_back(settings->FCallFolderName);
    names.push_back(Tr("Conversations"));
    for (const std::string& name : names)
      if (holds_calls(name)) return folders.Item(name);
    // Names already tried above simply fail again here, because a match would already have
    // returned.
    for (const std::string& name : platform::TranslationsInEveryLanguage("Conversations"))
      if (holds_calls(name)) return folders.Item(name);
    // Null when no folder under any of the names exists, empty or not.
    return first_empty;
  } catch (const std::exception&) {
    return nullptr;  // counts as not found
  }
}

std::shared_ptr<TTazmeerMAPIFolder> TOmbrelOutlookHelper::GetConversationsFolder() {
  if (auto folder = FindConversationsFolder()) return folder;
  // Created under the current language's name, and only when the search found no folder at all,
  // not even an empty one.
  return RootFolder()->Folders().Add(Tr("Conversations"));
}

bool TOmbrelOutlookHelper::IsInConversationsFolder(const std::string& recording_path) {
  const auto folder = FindConversationsFolder();
  if (!folder) return false;
  // Example: "/r/Conversations/rec1/a.wav" gives "/r/Conversations", compared ignoring case with
  // the folder path stripped of trailing slashes.
  const std::string grandparent = DirectoryPart(DirectoryPart(recording_path));
  return platform::EqualsIgnoreCase(WithoutTrailingSlash(folder->Path()), grandparent);
}

bool TOmbrelOutlookHelper::LinksRecording(const std::string& recording_path) {
  if (recording_path.empty()) return false;
  const std::string directory = DirectoryPart(recording_path);
  // A recording beside an e4.ini file already lies in a record's own folder.
  if (!directory.empty() && platform::IsRegularFile(directory + "/" + kE4IniName)) return true;
  // Records are read from disk rather than through the folders' item lists:
  // those hold only the newest records, and an older one keeps its
  // recording as much as a new one.
  std::vector<std::string> folders;
  if (const auto conversations = FindConversationsFolder()) folders.push_back(conversations->Path());
  const TOmbrelHelper* settings = GOmbrelHelper;
  // The options' folder is scanned only when a store id is set and the folder id is an absolute
  // path.
  if (settings && !settings->FCallStoreId.empty() && !settings->FCallFolderId.empty() &&
      settings->FCallFolderId.front() == '/')
    folders.push_back(settings->FCallFolderId);
  for (const std::string& folder : folders) {
    bool linked = false;
    // The visit stops once the callback returns false, that is, at the first record that names the
    // recording. Entries that are not folders, and records that cannot be read within
    // kMaxE4IniBytes, are skipped.
    platform::VisitFolder(folder, platform::Links::Keep, [&](const platform::FolderEntry& entry) {
      if (entry.kind != platform::FileKind::Folder) return true;
      const auto bytes =
          platform::ReadFileBounded(folder + "/" + entry.name + "/" + kE4IniName, kMaxE4IniBytes);
      if (!bytes) return true;
      const std::string linked_path = ParseE4Ini(*bytes, {}).AudioFileName;
      // Compared with SameFile rather than as text, so two different spellings of one file still
      // match.
      linked = !linked_path.empty() && platform::SameFile(linked_path, recording_path);
      return !linked;
    });
    if (linked) return true;
  }
  return false;
}

std::shared_ptr<TTazmeerMAPIFolder> TOmbrelOutlookHelper::GetFolderFromId(const std::string& store_id,
                                                                          const std::string& folder_id) {
  // Without a namespace there is nothing to look up.
  if (!namespace_) return nullptr;
  try {
    // Only a full path names a folder: an empty or relative one would file
    // calls at the file system's root or wherever the program was started.
    if (folder_id.empty() || folder_id.front() != '/') {
      WriteLog(1, "TOmbrelOutlookHelper.GetFolderFromId: not a folder path: <" + folder_id + ">");
      return nullptr;
    }
    return namespace_->GetFolderFromID(folder_id, store_id);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelOutlookHelper.GetFolderFromId raised exception: ") + error.what());
    return nullptr;
  }
}

std::shared_ptr<TTazmeerMAPIFolder> TOmbrelOutlookHelper::GetCallFolder() {
  const TOmbrelHelper* settings = GOmbrelHelper;
  // A store id whose folder cannot be found falls back to the Conversations folder.
  if (settings && !settings->FCallStoreId.empty()) {
    if (auto folder = GetFolderFromId(settings->FCallStoreId, settings->FCallFolderId)) return folder;
  }
  return GetConversationsFolder();
}

std::string TOmbrelOutlookHelper::CreateConversation(const NewConversation& c) {
  WriteLog(2, "TOmbrelOutlookHelper.CreateConversation: start");
  const auto folder = GetCallFolder();
  WriteLog(2, "TOmbrelOutlookHelper.CreateConversation: 1");
  // An empty entry id tells the caller nothing was filed.
  if (!folder) return {};
  std::shared_ptr<TTazmeerItem> item;
  try {
    item = folder->Items().Add(static_cast<int>(ItemKind::Mail));
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelOutlookHelper.CreateConversation: using the Conversations folder: ") +
                    error.what());
    // This second Add is outside the try, so its exception reaches the caller.
    item = GetConversationsFolder()->Items().Add(static_cast<int>(ItemKind::Mail));
  }
  E4Fields& f = item->Fields();
  f.ConvType = ConversationKindNumber(c.kind);
  f.Incoming = c.incoming;
  f.IsPSTN = c.is_pstn;
  f.Duration = c.duration;
  WriteLog(2, "TOmbrelOutlookHelper.CreateConversation: 2");
  // A recording made in its own time-named folder of the Conversations
  // folder gets its record in that folder, beside it.
  if (!c.recording_path.empty() && IsInConversationsFolder(c.recording_path))
    item->SetEntryID(DirectoryPart(c.recording_path));
  item->SetMessageClass("IPM.Note");
  f.Subject = c.subject;
  WriteLog(2, "TOmbrelOutlookHelper.CreateConversation: 3");
  // Empty sender values leave the item's own defaults, and only the first recipient name is
  // stored.
  if (!c.sender_name.empty()) f.SenderName = c.sender_name;
  if (!c.sender_address.empty()) f.SenderEmailAddress = c.sender_address;
  if (!c.recipient_names.empty()) f.FirstRecipientName = c.recipient_names.front();
  // Stamped with the current time; SetConversationTime can replace it later.
  f.ReceivedTime = CoreClock().Now();
  item->Save();
  WriteLog(2, "TOmbrelOutlookHelper.CreateConversation: 5");
  WriteLog(2, "TOmbrelOutlookHelper.CreateConversation: finish");
  // Read after Save, which fixes where the record lies.
  return item->EntryID();
}

bool TOmbrelOutlookHelper::UpdateRecord(const std::string& entry_id, std::string_view operation,
                                        const std::function<void(E4Fields&)>& change) {
  const auto item = GetMailItemByEntryId(entry_id);
  if (!item) return false;
  // The copy is taken before the change so a refused save can restore it.
  const E4Fields before = item->Fields();
  change(item->Fields());
  return SaveOrUndo(*item, before, operation);
}

bool TOmbrelOutlookHelper::SaveOrUndo(TTazmeerItem& item, const E4Fields& before,
                                      std::string_view operation) {
  try {
    // Only E4IniTooLarge is caught here; any other exception from Save reaches the caller.
    item.Save();
  } catch (const E4IniTooLarge& error) {
    // The record on disk keeps what it had; so does the listed object.
    item.Fields() = before;
    WriteLog(1, "TOmbrelOutlookHelper." + std::string(operation) + ": " + error.what());
    return false;
  }
  return true;
}

void TOmbrelOutlookHelper::RecordConversationFacts(const std::string& entry_id, bool incoming,
                                                   bool has_recording, const std::string& voice_mail_key) {
  UpdateRecord(entry_id, "RecordConversationFacts", [&](E4Fields& f) {
    // The voice-mail key is stored only for an incoming conversation with a non-empty key. The
    // flags are only ever set to "Y" here, never cleared.
    if (!voice_mail_key.empty() && incoming) f.VoiceMailKey = voice_mail_key;
    if (has_recording) f.AudioFlag = "Y";
    if (incoming) f.MCallFlag = "Y";
  });
}

void TOmbrelOutlookHelper::SetConversationTime(const std::string& entry_id, platform::OleDate time) {
  // The result is dropped, so a missing or oversize record goes unreported to the caller.
  UpdateRecord(entry_id, "SetConversationTime", [time](E4Fields& f) { f.ReceivedTime = time; });
}

bool TOmbrelOutlookHelper::SetConversationNotes(const std::string& entry_id, const std::string& text) {
  return UpdateRecord(entry_id, "SetConversationNotes", [&text](E4Fields& f) { f.Body = text; });
}

bool TOmbrelOutlookHelper::SetConversationSubject(const std::string& entry_id, const std::string& text) {
  return UpdateRecord(entry_id, "SetConversationSubject", [&text](E4Fields& f) { f.Subject = text; });
}

void TOmbrelOutlookHelper::AttachRecording(const std::string& entry_id, const std::string& path,
                                           const std::string& raw_folder, const std::string& /*title*/) {
  const TOmbrelHelper* settings = GOmbrelHelper;
  // With either setting, the path goes into AudioFileName only when the file exists; the branches
  // differ only in how the item is fetched and saved.
  if (settings && settings->FStoreEachRecordingInAFolderWithHyperlink) {
    if (FileExists(path))
      UpdateRecord(entry_id, "AttachRecording", [&path](E4Fields& f) { f.AudioFileName = path; });
  } else {
    AttachFileToMailItem(entry_id, path);
  }
  // With a raw folder named, the item is fetched and saved once more without further changes.
  if (!raw_folder.empty()) {
    if (const auto item = GetMailItemByEntryId(entry_id)) item->Save();
  }
}

// The store keeps no attachment collections, so a recording is never copied
// into a record: the record names it wherever it lies, or it could never be
// played back (and the list of recent recordings would not know it is kept).
void TOmbrelOutlookHelper::AttachFileToMailItem(const std::string& entry_id, const std::string& path) {
  WriteLog(3, "TOmbrelOutlookHelper.AttachFileToMailItem: start");
  const auto item = GetMailItemByEntryId(entry_id);
  WriteLog(3, "TOmbrelOutlookHelper.AttachFileToMailItem: 1");
  // A missing item or a missing file leaves the record as it was.
  if (!item || !FileExists(path)) return;
  WriteLog(3, "TOmbrelOutlookHelper.AttachFileToMailItem: 2");
  const E4Fields before = item->Fields();
  item->Fields().AudioFileName = path;
  SaveOrUndo(*item, before, "AttachFileToMailItem");
}

std::shared_ptr<TTazmeerItem> TOmbrelOutlookHelper::GetItemByEntryId(const std::string& entry_id) {
  WriteLog(5, "TOmbrelOutlookHelper.GetItemByEntryId: start");
  std::shared_ptr<TTazmeerItem> result;
  if (entry_id.empty()) return result;
  // Records how far the lookup got, so the log shows where an exception came from.
  int point = 0;
  try {
    WriteLog(5, "TOmbrelOutlookHelper.GetItemByEntryId: 1");
    point = 1;
    // Looked up in store_id_, which the constructor leaves empty.
    result = namespace_->GetItemFromID(entry_id, store_id_);
    WriteLog(5, "TOmbrelOutlookHelper.GetItemByEntryId: 2");
    point = 2;
  } catch (const std::exception& error) {
    WriteLog(1, "TOmbrelOutlookHelper.GetItemByEntryId raised exception at point: " + std::to_string(point) +
                    ": " + error.what());
    result = nullptr;
  }
  WriteLog(5, "TOmbrelOutlookHelper.GetItemByEntryId: finish");
  return result;
}

std::shared_ptr<TTazmeerMailItem> TOmbrelOutlookHelper::GetMailItemByEntryId(const std::string& entry_id) {
  WriteLog(5, "TOmbrelOutlookHelper.GetMailItemByEntryId: start");
  if (entry_id.empty()) return nullptr;
  WriteLog(5, "TOmbrelOutlookHelper.GetMailItemByEntryId: 1");
  const auto item = GetItemByEntryId(entry_id);
  if (!item) return nullptr;
  WriteLog(5, "TOmbrelOutlookHelper.GetMailItemByEntryId: 2");
  // The cast gives null when the item is not a mail item, just as for an unknown id.
  auto mail_item = std::dynamic_pointer_cast<TTazmeerMailItem>(item);
  WriteLog(5, "TOmbrelOutlookHelper.GetMailItemByEntryId: finish");
  return mail_item;
}

std::string TOmbrelOutlookHelper::GetItemEntryId(const std::shared_ptr<TTazmeerItem>& item) {
  WriteLog(7, "TOmbrelOutlookHelper.GetItemEntryId: start");
  // A null item is logged and gives an empty entry id.
  if (!item) {
    WriteLog(1, "Unexpected exception in GetItemEntryId: no item; pt = 0");
    return {};
  }
  WriteLog(7, "TOmbrelOutlookHelper.GetItemEntryId: finish");
  return item->EntryID();
}

std::string TOmbrelOutlookHelper::GetItemAudioFile(const std::shared_ptr<TTazmeerItem>& item) {
  if (!item) return {};
  const std::string& path = item->Fields().AudioFileName;
  if (FileExists(path)) return path;
  // The Documents folder was renamed (a language switch) or the home moved
  // since the record was written: the recording went along with the record.
  const size_t slash = path.rfind('/');
  // The bare file name: "/old/Docs/rec/a.wav" gives "a.wav", which is then looked for in the
  // record's folder, for example "/new/Docs/rec/a.wav".
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in a slash gives an empty name. Rejecting "." and ".." keeps the lookup from
  // naming the record's folder or its parent.
  if (name.empty() || name == "." || name == "..") return {};
  const std::string beside = WithoutTrailingSlash(item->EntryID()) + "/" + name;
  return FileExists(beside) ? beside : std::string();
}

std::string TOmbrelOutlookHelper::ExtractAudioAttachment(const std::shared_ptr<TTazmeerItem>&) {
  return {};
}

void TOmbrelOutlookHelper::DeleteConversation(const std::string& entry_id) {
  // An unknown entry id deletes nothing and reports nothing.
  if (const auto item = GetMailItemByEntryId(entry_id)) item->Delete();
}

void TOmbrelOutlookHelper::CreateCreditWarning(const std::string& /*currency*/, int64_t /*balance*/) {
  // Order: create, then set the hyperlinks (which saves), then mark unread and save again. If
  // creation failed, the entry id is empty, every later lookup gives null, and nothing more
  // happens.
  const std::string entry_id = DoCreateCreditWarningInInbox();
  SetCreditWarningHyperlinks(entry_id);
  if (const auto item = GetMailItemByEntryId(entry_id)) {
    item->Fields().Unread = true;
    item->Save();
  }
}

std::string TOmbrelOutlookHelper::DoCreateCreditWarningInInbox() {
  int point = 0;
  std::string entry_id;
  try {
    const auto inbox = namespace_->GetDefaultFolder(3);
    point = 1;
    const auto item = inbox->Items().Add(static_cast<int>(ItemKind::Mail));
    point = 2;
    item->SetMessageClass("IPM.Note");
    point = 3;
    item->Fields().Subject = Tr("Your Skype Credit is low: Here is a top-up link for your convenience.");
    point = 4;
    item->Fields().Unread = true;
    point = 6;
    // The first save yields the entry id. If a later step throws, entry_id already holds it, so
    // the caller still gets the item saved so far.
    item->Save();
    entry_id = item->EntryID();
    point = 8;
    item->Fields().SenderName = "Auto-generated Message";
    point = 11;
    item->Fields().SenderEmailAddress = GSupportEmail;
    point = 15;
    // A second save keeps the sender fields set after the first one.
    item->Save();
    point = 20;
  } catch (const std::exception& error) {
    WriteLog(1, "Unexpected exception in TOmbrelOutlookHelper.DoCreateCreditWarningInInbox at point: " +
                    std::to_string(point) + ": " + error.what());
  }
  return entry_id;
}

// The notice's formatted body with its top-up links is not kept by this
// store, so the record keeps an empty body.
void TOmbrelOutlookHelper::SetCreditWarningHyperlinks(const std::string& entry_id) {
  WriteLog(2, "TOmbrelOutlookHelper.SetCreditWarningHyperlinks: start");
  const auto item = GetMailItemByEntryId(entry_id);
  if (!item) return;
  WriteLog(2, "TOmbrelOutlookHelper.SetCreditWarningHyperlinks: 1");
  WriteLog(2, "TOmbrelOutlookHelper.SetCreditWarningHyperlinks: 4.1");
  WriteLog(2, "TOmbrelOutlookHelper.SetCreditWarningHyperlinks: 4.2");
  WriteLog(2, "TOmbrelOutlookHelper.SetCreditWarningHyperlinks: 5");
  // Saved with no fields changed, so the notice keeps an empty body.
  item->Save();
  WriteLog(2, "TOmbrelOutlookHelper.SetCreditWarningHyperlinks: finish");
}

void TOmbrelOutlookHelper::ShowHelp() {
  // Opens the help page under GWebRoot through the UI.
  Ui().OpenUrl(GWebRoot + "/help");
}

}  // namespace dravenly
