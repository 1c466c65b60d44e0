#include <cstdio>
#include <stdexcept>

#include "core/diagnostic_log.h"
#include "core/folders.h"
#include "core/runtime.h"
#include "core/stamps.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "store/store_state.h"
#include "store/tazmeer_store.h"

namespace dravenly {
namespace {

bool DirectoryExists(const std::string& path) {
  return platform::IsFolder(path);
}

// Only a regular file of a record's size is read: a pipe or device named
// "e4.ini" would block the listing for ever or feed it without end.
bool ReadableAsARecord(const std::string& path) {
  const auto status = platform::StatusOf(path);
  if (!status) return false;  // no record: nothing to say
  if (status->kind != platform::FileKind::Regular) {
    WriteLog(1, "TTazmeerItem.Load: not a file, skipped: " + path);
    return false;
  }
  if (status->size > kMaxE4IniBytes) {
    WriteLog(1, "TTazmeerItem.Load: larger than 16 MB, skipped: " + path);
    return false;
  }
  return true;
}

// "yyyy-mm-dd hh-mm-ss": names that sort in time order.
std::string TimeFolderName(platform::OleDate when) {
  return FormatDateTime(when, "-", " ", "-");
}

std::string DirectoryPart(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

bool TTazmeerItem::Load() {
  if (entry_id_.empty()) return false;
  const std::string path = entry_id_ + "/" + kE4IniName;
  if (!ReadableAsARecord(path)) return false;
  const auto bytes = platform::ReadFileBounded(path, kMaxE4IniBytes);
  if (!bytes) return false;
  fields_ = ParseE4Ini(*bytes, CoreClock().Now());
  new_ = false;
  return true;
}

void TTazmeerItem::Save() {
  const auto parent = parent_.lock();
  const std::string text = FormatE4Ini(fields_);
  if (text.size() > kMaxE4IniBytes)
    throw E4IniTooLarge("The record would be larger than 16 MB and was not saved: " +
                        (entry_id_.empty() ? std::string("(new)") : entry_id_));
  if (entry_id_.empty()) {
    if (!parent) throw std::runtime_error("An item without a folder cannot be saved");
    const std::string base = parent->Path() + "/" + TimeFolderName(CoreClock().Now());
    std::string candidate = base;
    for (int n = 1; DirectoryExists(candidate); ++n) candidate = base + "-" + std::to_string(n);
    entry_id_ = candidate;
  }
  platform::CreateFolders(entry_id_, 0700);  // a failure shows in the write below
  platform::WriteFileAtomically(entry_id_ + "/" + kE4IniName, text, 0600);
  if (new_) {
    // Listed where it was made and where its directory lies (a call made in a
    // chosen folder may be filed beside its recording), so a lookup by entry
    // id finds this very object.
    if (parent) parent->Items().AddExisting(shared_from_this());
    if (const auto home = HomeFolder(); home && home != parent) home->Items().AddExisting(shared_from_this());
    new_ = false;
  }
  GStoreChangedTime = CoreClock().Now();
}

std::shared_ptr<TTazmeerMAPIFolder> TTazmeerItem::HomeFolder() const {
  const auto parent = parent_.lock();
  return parent ? parent->FolderOfDirectory(DirectoryPart(entry_id_)) : nullptr;
}

void TTazmeerItem::Delete() {
  const auto home = HomeFolder();
  DeleteFolderTree(entry_id_);
  for (const auto& folder : {parent_.lock(), home}) {
    if (TTazmeerItems* items = folder ? folder->LoadedItems() : nullptr) items->Remove(this);
  }
  GStoreChangedTime = CoreClock().Now();
  --GStoredItemCount;
}

}  // namespace dravenly
