#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>

#include "core/folders.h"
#include "core/runtime.h"
#include "core/stamps.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "store/store_state.h"
#include "store/tazmeer_store.h"

namespace dravenly {
namespace {

// Far beyond any notes a user types; a bigger file is not ours.
constexpr size_t kMaxE4IniBytes = 16 * 1024 * 1024;

bool DirectoryExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// "yyyy-mm-dd hh-mm-ss": names that sort in time order.
std::string TimeFolderName(platform::OleDate when) {
  return FormatDateTime(when, "-", " ", "-");
}

}  // namespace

bool TTazmeerItem::Load() {
  if (entry_id_.empty()) return false;
  const auto bytes = platform::ReadFileBounded(entry_id_ + "/" + kE4IniName, kMaxE4IniBytes);
  if (!bytes) return false;
  fields_ = ParseE4Ini(*bytes, CoreClock().Now());
  new_ = false;
  return true;
}

void TTazmeerItem::Save() {
  const auto parent = parent_.lock();
  if (entry_id_.empty()) {
    if (!parent) throw std::runtime_error("An item without a folder cannot be saved");
    const std::string base = parent->Path() + "/" + TimeFolderName(CoreClock().Now());
    std::string candidate = base;
    for (int n = 1; DirectoryExists(candidate); ++n) candidate = base + "-" + std::to_string(n);
    entry_id_ = candidate;
  }
  platform::CreateFolders(entry_id_, 0777);  // a failure shows in the write below
  platform::WriteFileAtomically(entry_id_ + "/" + kE4IniName, FormatE4Ini(fields_), 0600);
  if (new_) {
    if (parent) parent->Items().AddExisting(shared_from_this());
    new_ = false;
  }
  GStoreChangedTime = CoreClock().Now();
}

void TTazmeerItem::Delete() {
  DeleteFolderTree(entry_id_);
  if (const auto parent = parent_.lock()) {
    if (TTazmeerItems* items = parent->LoadedItems()) items->Remove(this);
  }
  GStoreChangedTime = CoreClock().Now();
  --GStoredItemCount;
}

}  // namespace dravenly
