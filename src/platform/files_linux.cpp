#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"

namespace dravenly::platform {
namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

std::optional<FileKind> KindOf(const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return FileKind::Regular;
    case DT_DIR:
      return FileKind::Folder;
    case DT_LNK:
      return FileKind::Link;
    case DT_UNKNOWN:
      return std::nullopt;
    default:
      return FileKind::Other;
  }
}

}  // namespace

std::optional<FileStatus> StatusOf(const std::string& path, Links links) {
  struct stat info {};
  const int result = links == Links::Follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return FileStatus{KindOf(info.st_mode), static_cast<uint64_t>(info.st_size)};
}

bool Exists(const std::string& path, Links links) {
  return StatusOf(path, links).has_value();
}

bool IsFolder(const std::string& path) {
  const auto status = StatusOf(path);
  return status && status->kind == FileKind::Folder;
}

bool IsUsableFolder(const std::string& path) {
  if (path.empty() || path.front() != '/' || !IsFolder(path)) return false;
  std::string probe = path + (path.back() == '/' ? "" : "/") + ".dravenly-probe-XXXXXX";
  const int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool IsRegularFile(const std::string& path) {
  const auto status = StatusOf(path);
  return status && status->kind == FileKind::Regular;
}

bool VisitFolder(const std::string& folder, Links links,
                 const std::function<bool(const FolderEntry&)>& visit) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  FolderEntry item;
  while (const dirent* entry = readdir(dir)) {
    item.name = entry->d_name;
    if (item.name == "." || item.name == "..") continue;
    std::optional<FileKind> kind = KindOf(*entry);
    if (!kind || (*kind == FileKind::Link && links == Links::Follow)) {
      struct stat info {};
      const int flags = links == Links::Follow ? 0 : AT_SYMLINK_NOFOLLOW;
      if (fstatat(dirfd(dir), entry->d_name, &info, flags) != 0) continue;
      kind = KindOf(info.st_mode);
    }
    item.kind = *kind;
    if (!visit(item)) break;
  }
  closedir(dir);
  return true;
}

std::vector<FolderEntry> ListFolder(const std::string& folder, Links links) {
  std::vector<FolderEntry> entries;
  VisitFolder(folder, links, [&](const FolderEntry& entry) {
    entries.push_back(entry);
    return true;
  });
  return entries;
}

bool RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool RemoveEmptyFolder(const std::string& path) {
  return rmdir(path.c_str()) == 0;
}

bool AppendToFile(const std::string& path, std::string_view text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

bool CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool CreateFolders(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string prefix = path.substr(0, pos);
    if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return IsFolder(path);
}

bool CreateFolder(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check, then move.
  if (Exists(to, Links::Keep)) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace dravenly::platform
