/*
 * Maps directories on disk to a shared tree of folder objects and loads each folder's items. A
 * TTazmeerNameSpace holds the top-level list, and each TTazmeerMAPIFolder owns a
 * TTazmeerFolderList of subfolders and, once Items() is called, a TTazmeerItems. Paths resolve one
 * component at a time: each folder is found by name in its owner's list or added, so the same
 * names reach the same object. Lists and items point back to their folder through weak_ptr, so
 * ownership runs downward from the namespace only.
 */
#include <algorithm>
#include <cstdint>

#include "core/folders.h"
#include "core/identity.h"
#include "core/translate.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/text_case.h"
#include "store/store_state.h"
#include "store/tazmeer_store.h"

namespace dravenly {
namespace {

// Stops after `limit`. An item is a real directory only (deleting one must
// never reach through a link), but a folder may be a link to a directory: a
// user who moved the calls to a bigger disk keeps them.
std::vector<std::string> SubdirectoryNames(const std::string& path, platform::Links links,
                                           size_t limit = SIZE_MAX) {
  std::vector<std::string> names;
  // With a limit of 0 the folder is never visited.
  if (limit == 0) return names;
  // The file system's root is the top-level folder with the empty name.
  const std::string folder = path.empty() ? std::string("/") : path;
  platform::VisitFolder(folder, links, [&](const platform::FolderEntry& entry) {
    if (entry.kind == platform::FileKind::Folder) names.push_back(entry.name);
    // Returning false stops the walk. With limit 1 it stops right after the first subdirectory,
    // while files found on the way never count.
    return names.size() < limit;
  });
  return names;
}

// "a/b/c" → {"a", "b/c"}, "a" → {"a", ""}, "/x" → {"", "x"}.
std::pair<std::string_view, std::string_view> SplitFirst(std::string_view path) {
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// Items

std::shared_ptr<TTazmeerItem> TTazmeerItems::Add(int kind) {
  // The kind is compared with ItemKind's values 2 and 4. The new item is not listed until its
  // first Save.
  if (kind == static_cast<int>(ItemKind::Mail))
    return std::make_shared<TTazmeerMailItem>(ItemKind::Mail, folder_);
  if (kind == static_cast<int>(ItemKind::Post))
    return std::make_shared<TTazmeerPostItem>(ItemKind::Post, folder_);
  return nullptr;
}

std::shared_ptr<TTazmeerItem> TTazmeerItems::Item(size_t index) const {
  // One-based, so index 0 gives nullptr.
  return index >= 1 && index <= items_.size() ? items_[index - 1] : nullptr;
}

void TTazmeerItems::AddExisting(std::shared_ptr<TTazmeerItem> item) {
  if (!item) return;
  for (auto& listed : items_) {
    // Replaces the item in place, keeping its position in the list.
    if (listed->EntryID() == item->EntryID()) {
      listed = std::move(item);
      return;
    }
  }
  items_.push_back(std::move(item));
}

void TTazmeerItems::Remove(const TTazmeerItem* item) {
  // Matched by object identity, not by entry id.
  std::erase_if(items_, [item](const auto& listed) { return listed.get() == item; });
}

std::shared_ptr<TTazmeerItem> TTazmeerItems::Find(std::string_view entry_id) const {
  // Searches from the back, so the last listed match is returned.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it)
    if ((*it)->EntryID() == entry_id) return *it;
  return nullptr;
}

void TTazmeerItems::Load() {
  const auto folder = folder_.lock();
  // A folder that is gone loads nothing and leaves GStoredItemCount unchanged.
  if (!folder) return;
  std::vector<std::string> names = SubdirectoryNames(folder->Path(), platform::Links::Keep);
  // Item directories are time-named ("yyyy-mm-dd hh-mm-ss"), so ascending order is oldest first,
  // and the reverse walk below lists the newest first.
  std::sort(names.begin(), names.end(), platform::LessIgnoreCase());
  // Counts every subdirectory, including those not read because of the cap and those that fail to
  // load.
  GStoredItemCount = static_cast<int>(names.size());
  size_t appended = 0;
  for (auto name = names.rbegin(); name != names.rend(); ++name) {
    auto item = std::make_shared<TTazmeerMailItem>(ItemKind::Mail, folder_);
    item->SetEntryID(folder->Path() + "/" + *name);
    // Directories that fail to load are skipped and do not count toward the cap.
    if (!item->Load()) continue;  // no readable e4.ini: not an item
    items_.push_back(std::move(item));
    // The cap is tested after the item is added. With a cap of 3 the loop stops at the third
    // readable item, and with 0 or less the first readable item is still listed.
    if (!GShowAllPrevCalls && ++appended >= static_cast<size_t>(std::max(GMaxPrevCallsShown, 0))) break;
  }
}

void TTazmeerItems::Refresh() {
  // Items added by AddExisting since the last load are dropped, and only what is on disk comes
  // back.
  items_.clear();
  Load();
}

// Folder list

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerFolderList::Item(size_t index) const {
  // Zero-based, unlike TTazmeerItems::Item.
  return index < folders_.size() ? folders_[index] : nullptr;
}

namespace {

// A folder's name on disk is one component under its owner: a name from
// the registry or a translation ("../x", "a/b") must not reach elsewhere.
std::string OneComponent(std::string name) {
  // "a/b" becomes "a_b", "../x" becomes ".._x", ".." becomes "_..", and "" becomes "_".
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

}  // namespace

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerFolderList::Add(const std::string& name) {
  const auto owner = owner_.lock();
  // A folder without an owner (the top level) uses its name as its path. So the top-level "" gets
  // the empty path, which stands for the file system's root.
  const std::string path = owner ? owner->Path() + "/" + OneComponent(name) : name;
  if (!path.empty()) platform::CreateFolders(path, 0700);  // a failure shows when an item is written
  // The unaltered name is kept, so Find with the caller's name still matches when the directory
  // name was changed.
  auto folder = TTazmeerMAPIFolder::Create(name, path, owner_);
  folders_.push_back(folder);
  return folder;
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerFolderList::Find(std::string_view name) const {
  for (const auto& folder : folders_)
    if (folder->Name() == name) return folder;
  return nullptr;
}

// Folder

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerMAPIFolder::Create(std::string name, std::string path,
                                                               std::weak_ptr<TTazmeerMAPIFolder> parent) {
  std::shared_ptr<TTazmeerMAPIFolder> folder(
      new TTazmeerMAPIFolder(std::move(name), std::move(path), std::move(parent)));
  // Made after construction, because the list needs a pointer to an owning shared_ptr. That is why
  // the constructor is private and Create is the way in.
  folder->folders_ = std::make_unique<TTazmeerFolderList>(folder);
  return folder;
}

TTazmeerItems& TTazmeerMAPIFolder::Items() {
  // Loaded once. Later changes on disk show only after Refresh.
  if (!items_) {
    items_ = std::make_unique<TTazmeerItems>(weak_from_this());
    items_->Load();
  }
  return *items_;
}

TTazmeerFolderList& TTazmeerMAPIFolder::Folders() {
  // Adds directories reached through links, unlike item loads. Folders whose directories have
  // vanished stay listed.
  for (const std::string& name : SubdirectoryNames(path_, platform::Links::Follow))
    if (!folders_->Exists(name)) folders_->Add(name);
  return *folders_;
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerMAPIFolder::GetFolderFromPath(std::string_view relative_path) {
  const auto [head, rest] = SplitFirst(relative_path);
  // Empty components from "a//b", "/a" or "a/" are skipped.
  if (head.empty()) return rest.empty() ? shared_from_this() : GetFolderFromPath(rest);  // "a//b", "a/"
  auto folder = folders_->Find(head);
  if (!folder) folder = folders_->Add(std::string(head));
  return rest.empty() ? folder : folder->GetFolderFromPath(rest);
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerMAPIFolder::FolderOfDirectory(std::string_view directory) {
  if (directory == path_) return shared_from_this();
  // The file system's root folder has the empty path and holds every full path.
  if (directory.size() > path_.size() && directory.starts_with(path_) && directory[path_.size()] == '/')
    return GetFolderFromPath(directory.substr(path_.size() + 1));
  // Otherwise climbs the tree. From "/d/X/Inbox", the directory "/d/X/Sent" is reached at "/d/X"
  // as its child "Sent". A top-level folder with no match gives nullptr.
  const auto parent = Parent();
  return parent ? parent->FolderOfDirectory(directory) : nullptr;
}

bool TTazmeerMAPIFolder::HoldsSubdirectories() const {
  // Stops at the first subdirectory, not following links.
  return !SubdirectoryNames(path_, platform::Links::Keep, 1).empty();
}

// Namespace

TTazmeerNameSpace::TTazmeerNameSpace()
    : top_level_(std::make_unique<TTazmeerFolderList>(std::weak_ptr<TTazmeerMAPIFolder>())) {}

TTazmeerFolderList& TTazmeerNameSpace::Folders() {
  // The empty-named top-level folder is the root, since Add gives it the empty path.
  if (!top_level_->Exists("")) top_level_->Add("");
  return *top_level_;
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerNameSpace::GetFolderFromPath(std::string_view path) {
  const auto [head, rest] = SplitFirst(path);
  // An absolute path starts with an empty head, so it resolves below the root folder.
  auto top = top_level_->Find(head);
  if (!top) top = top_level_->Add(std::string(head));
  return rest.empty() ? top : top->GetFolderFromPath(rest);
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerNameSpace::GetFolderFromID(std::string_view folder_id,
                                                                       std::string_view) {
  return GetFolderFromPath(folder_id);
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerNameSpace::GetDefaultFolder(int number) {
  static constexpr std::string_view kNames[] = {TrNoop("Contacts"), TrNoop("Calendar"), TrNoop("Inbox"),
                                                TrNoop("Sent"),     TrNoop("Tasks"),    TrNoop("Deleted")};
  if (number < 1 || number > 6) return nullptr;
  // Tr is applied per call, so the folder name follows the language in force at that moment.
  return GetFolderFromPath(StoreRootPath() + "/" + Tr(kNames[number - 1]));
}

std::shared_ptr<TTazmeerItem> TTazmeerNameSpace::GetItemFromID(std::string_view entry_id, std::string_view) {
  std::string id(entry_id);
  while (id.size() > 1 && id.back() == '/') id.pop_back();
  // Checked on disk first, so a directory without an e4.ini never loads its folder's items.
  if (!platform::Exists(id + "/" + kE4IniName)) return nullptr;
  const size_t slash = id.rfind('/');
  if (slash == std::string::npos) return nullptr;
  const auto folder = GetFolderFromPath(id.substr(0, slash));
  // Items() loads the folder on first use. An item beyond the shown cap is not among the loaded
  // items, so it gives nullptr.
  return folder ? folder->Items().Find(id) : nullptr;
}

std::string StoreRootPath() {
  std::string documents = GetDocumentsFolder();
  while (documents.size() > 1 && documents.back() == '/') documents.pop_back();
  const std::string root = documents + "/" + GProductShortName;
  // Created on every call, with 0700 like item directories.
  platform::CreateFolders(root, 0700);
  return root;
}

}  // namespace dravenly
