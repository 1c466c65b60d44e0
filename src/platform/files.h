#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravenly::platform {

// Whether a symbolic link at the end of a path is looked through or taken as
// it is: what may be deleted must never be reached through a link.
enum class Links { Follow, Keep };

enum class FileKind { Regular, Folder, Link, Other };

struct FileStatus {
  FileKind kind = FileKind::Other;
  uint64_t size = 0;
};

// Nothing when the path does not exist (or a followed link dangles).
std::optional<FileStatus> StatusOf(const std::string& path, Links links = Links::Follow);
bool Exists(const std::string& path, Links links = Links::Follow);
bool IsFolder(const std::string& path);
// An absolute path to a folder in which files can be made now: tried with a
// file made and removed again, since permissions alone do not tell (a
// read-only file system, /proc, a root that ignores the bits).
bool IsUsableFolder(const std::string& path);
bool IsRegularFile(const std::string& path);

struct FolderEntry {
  std::string name;
  FileKind kind = FileKind::Other;
};

// Calls `visit` for each entry of `folder` but "." and "..", until it
// returns false. A link is reported as FileKind::Link unless followed; an
// entry that vanished meanwhile is left out. False when the folder cannot be
// opened (an empty path included).
bool VisitFolder(const std::string& folder, Links links,
                 const std::function<bool(const FolderEntry&)>& visit);
std::vector<FolderEntry> ListFolder(const std::string& folder, Links links = Links::Keep);

// Remove a file or link (never what it points to) and an empty folder; false
// on failure with errno saying why.
bool RemoveFile(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);

// Appends `text` in one write, creating the file readable by the user only;
// false on failure with errno saying why.
bool AppendToFile(const std::string& path, std::string_view text);

// Creates `path` as a new empty file, never through a symbolic link; false
// with errno (EEXIST: something is there already).
bool CreateNewFile(const std::string& path);

// mkdir -p with the given mode for folders it creates; false on failure.
bool CreateFolders(const std::string& path, unsigned mode = 0700);
// One folder whose parent exists; false with errno (EEXIST: it exists).
bool CreateFolder(const std::string& path, unsigned mode = 0700);

// Moves `from` to `to` unless `to` exists; false with errno (EEXIST: taken).
bool MoveWithoutReplacing(const std::string& from, const std::string& to);
// The same file, however the two paths spell it (a linked folder, a doubled
// slash).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace dravenly::platform
