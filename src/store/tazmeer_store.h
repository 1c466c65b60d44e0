#pragma once

// The file-based item store: a namespace of folders (directories) holding
// items (directories with an "e4.ini"), modelled on a mail client's objects
// so that the code filing calls reads like code filing mail. Objects are
// shared; a folder owns its subfolder list and its item collection, an item
// knows the folder it was made in. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/e4_ini.h"

namespace dravenly {

class TTazmeerMAPIFolder;
class TTazmeerItems;

enum class ItemKind { Mail = 2, Post = 4 };

// One item: a directory whose path is its entry id.
class TTazmeerItem : public std::enable_shared_from_this<TTazmeerItem> {
 public:
  TTazmeerItem(ItemKind kind, std::weak_ptr<TTazmeerMAPIFolder> parent)
      : kind_(kind), parent_(std::move(parent)) {}
  virtual ~TTazmeerItem() = default;

  ItemKind kind() const { return kind_; }
  const std::string& EntryID() const { return entry_id_; }
  void SetEntryID(std::string entry_id) { entry_id_ = std::move(entry_id); }
  const std::string& MessageClass() const { return message_class_; }
  void SetMessageClass(std::string value) { message_class_ = std::move(value); }
  E4Fields& Fields() { return fields_; }
  const E4Fields& Fields() const { return fields_; }
  bool IsNew() const { return new_; }
  std::shared_ptr<TTazmeerMAPIFolder> Parent() const { return parent_.lock(); }
  // The folder that holds the item's directory; nullptr without a parent.
  std::shared_ptr<TTazmeerMAPIFolder> HomeFolder() const;

  // Reads the item's e4.ini; false when there is no entry id or no readable
  // file.
  bool Load();
  // Writes the e4.ini (atomically), first making the item's directory, named
  // after the current time, when it has none. Throws std::system_error when
  // the file cannot be written and E4IniTooLarge when it would be too large
  // to read back.
  void Save();
  // Removes the item's directory with everything in it. Throws
  // std::runtime_error when the directory cannot be removed.
  void Delete();

 private:
  ItemKind kind_;
  std::weak_ptr<TTazmeerMAPIFolder> parent_;
  std::string entry_id_;
  std::string message_class_;
  E4Fields fields_;
  bool new_ = true;
};

class TTazmeerMailItem final : public TTazmeerItem {
 public:
  using TTazmeerItem::TTazmeerItem;
};

class TTazmeerPostItem final : public TTazmeerItem {
 public:
  using TTazmeerItem::TTazmeerItem;
};

// The items of one folder, newest first after a load.
class TTazmeerItems {
 public:
  explicit TTazmeerItems(std::weak_ptr<TTazmeerMAPIFolder> folder) : folder_(std::move(folder)) {}

  // A new, unsaved item: a mail item for kind 2, a post item for 4, else none.
  std::shared_ptr<TTazmeerItem> Add(int kind);
  size_t Count() const { return items_.size(); }
  // One-based; nullptr out of range.
  std::shared_ptr<TTazmeerItem> Item(size_t index) const;
  // Adds a saved item; an item of the same entry id already listed is
  // replaced, so the list never shows one directory twice.
  void AddExisting(std::shared_ptr<TTazmeerItem> item);
  void Remove(const TTazmeerItem* item);
  // The last listed item with this entry id.
  std::shared_ptr<TTazmeerItem> Find(std::string_view entry_id) const;
  // Reads the folder's item directories, newest first: every one when
  // GShowAllPrevCalls is set, else the newest GMaxPrevCallsShown readable
  // ones (older e4.ini files are not opened).
  void Load();
  void Refresh();

 private:
  std::weak_ptr<TTazmeerMAPIFolder> folder_;
  std::vector<std::shared_ptr<TTazmeerItem>> items_;
};

// A folder's subfolders by name.
class TTazmeerFolderList {
 public:
  explicit TTazmeerFolderList(std::weak_ptr<TTazmeerMAPIFolder> owner) : owner_(std::move(owner)) {}

  size_t Count() const { return folders_.size(); }
  // Zero-based; nullptr out of range.
  std::shared_ptr<TTazmeerMAPIFolder> Item(size_t index) const;
  std::shared_ptr<TTazmeerMAPIFolder> Item(std::string_view name) const { return Find(name); }
  // Adds the folder, creating its directory when missing.
  std::shared_ptr<TTazmeerMAPIFolder> Add(const std::string& name);
  bool Exists(std::string_view name) const { return Find(name) != nullptr; }
  std::shared_ptr<TTazmeerMAPIFolder> Find(std::string_view name) const;

 private:
  std::weak_ptr<TTazmeerMAPIFolder> owner_;  // none at the namespace's top level
  std::vector<std::shared_ptr<TTazmeerMAPIFolder>> folders_;
};

// A directory of the store.
class TTazmeerMAPIFolder : public std::enable_shared_from_this<TTazmeerMAPIFolder> {
 public:
  static std::shared_ptr<TTazmeerMAPIFolder> Create(std::string name, std::string path,
                                                    std::weak_ptr<TTazmeerMAPIFolder> parent);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  const std::string& Path() const { return path_; }
  void SetPath(std::string path) { path_ = std::move(path); }
  std::string EntryID() const { return {}; }
  std::shared_ptr<TTazmeerMAPIFolder> Parent() const { return parent_.lock(); }

  // Loaded on first use, then kept.
  TTazmeerItems& Items();
  // The subfolder list, after adding every subdirectory not yet listed.
  TTazmeerFolderList& Folders();
  // Resolves a relative path ("a/b") below this folder, creating what is
  // missing on disk and in the tree.
  std::shared_ptr<TTazmeerMAPIFolder> GetFolderFromPath(std::string_view relative_path);
  // The folder object of any directory in this folder's tree, reached from
  // the nearest folder above both; made when missing like GetFolderFromPath.
  // nullptr when the tree holds no folder above it.
  std::shared_ptr<TTazmeerMAPIFolder> FolderOfDirectory(std::string_view directory);
  // True when the directory holds any subdirectory (an item or a folder).
  bool HoldsSubdirectories() const;

  // The item collection if it was loaded, without loading it.
  TTazmeerItems* LoadedItems() { return items_.get(); }

 private:
  TTazmeerMAPIFolder(std::string name, std::string path, std::weak_ptr<TTazmeerMAPIFolder> parent)
      : name_(std::move(name)), path_(std::move(path)), parent_(std::move(parent)) {}

  std::string name_;
  std::string path_;
  std::weak_ptr<TTazmeerMAPIFolder> parent_;
  std::unique_ptr<TTazmeerFolderList> folders_;
  std::unique_ptr<TTazmeerItems> items_;
};

// The store as a whole: the tree of folders, each directory with one folder
// object for the namespace's life.
class TTazmeerNameSpace {
 public:
  TTazmeerNameSpace();

  // The item whose directory is `entry_id`, if it holds an e4.ini and is
  // among the loaded items of its folder. The store id is ignored.
  std::shared_ptr<TTazmeerItem> GetItemFromID(std::string_view entry_id, std::string_view store_id = {});
  // 1 Contacts, 2 Calendar, 3 Inbox, 4 Sent, 5 Tasks, 6 Deleted (translated
  // names under the store's root); nullptr for any other number.
  std::shared_ptr<TTazmeerMAPIFolder> GetDefaultFolder(int number);
  // The top-level folders: the file system's root.
  TTazmeerFolderList& Folders();
  std::shared_ptr<TTazmeerMAPIFolder> GetFolderFromID(std::string_view folder_id,
                                                      std::string_view store_id = {});
  // Resolves a path, making every directory along it.
  std::shared_ptr<TTazmeerMAPIFolder> GetFolderFromPath(std::string_view path);

 private:
  std::unique_ptr<TTazmeerFolderList> top_level_;
};

// The store's root folder on disk: Documents/<GProductShortName>.
std::string StoreRootPath();

}  // namespace dravenly
