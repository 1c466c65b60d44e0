// The registry kept as two text files under $XDG_CONFIG_HOME/Tazmeer/.
//
// Readers never lock: every write replaces the file by rename, so a reader
// sees either the old or the new file whole. Writers serialise on an flock of
// a separate lock file (the data file's inode changes with every write) and
// re-read the file under that lock, so concurrent writers in several
// processes never lose each other's values. The parsed hive is cached and
// reused while the file's bytes are unchanged.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/registry.h"

namespace dravenly::platform {
namespace {

constexpr size_t kMaxRegistryFileBytes = 32 * 1024 * 1024;

// Warnings are reported only after the registry's locks are released: the
// sink writes the diagnostic log, which itself reads the registry.
thread_local std::vector<std::string>* t_deferred_warnings = nullptr;

void Warn(std::string text) {
  if (t_deferred_warnings) {
    t_deferred_warnings->push_back(std::move(text));
  } else {
    ReportWarning(text);
  }
}

class DeferWarnings {
 public:
  DeferWarnings() : outer_(t_deferred_warnings) {
    if (!outer_) t_deferred_warnings = &warnings_;
  }
  ~DeferWarnings() {
    if (outer_) return;
    t_deferred_warnings = nullptr;
    for (const auto& warning : warnings_) ReportWarning(warning);
  }
  DeferWarnings(const DeferWarnings&) = delete;
  DeferWarnings& operator=(const DeferWarnings&) = delete;

 private:
  std::vector<std::string>* outer_;
  std::vector<std::string> warnings_;
};

// Identifies a file too large to read, whose bytes are therefore not kept.
struct FileSignature {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  bool operator==(const FileSignature& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// What a root's file holds right now. The bytes themselves decide whether
// the cached hive still applies: size, mtime and inode do not (a rewrite in
// place may keep all three, and ext4 reuses the inode of a file replaced by
// rename).
struct FileContents {
  enum class State { Missing, Unreadable, TooLarge, Read };
  State state = State::Missing;
  std::string text;         // the bytes when Read, the reason when Unreadable
  FileSignature signature;  // when TooLarge

  bool operator==(const FileContents& other) const = default;
};

FileContents ReadContents(const std::string& path) {
  FileContents contents;
  // Non-blocking: a named pipe in the file's place must not hang the reader.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      contents.state = FileContents::State::Unreadable;
      contents.text = std::strerror(errno);
    }
    return contents;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    contents.state = FileContents::State::Unreadable;
    contents.text = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    contents.state = FileContents::State::Unreadable;
    contents.text = "it is not a regular file";
  } else if (static_cast<size_t>(info.st_size) > kMaxRegistryFileBytes) {
    contents.state = FileContents::State::TooLarge;
    contents.signature = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
  } else {
    contents.state = FileContents::State::Read;
    contents.text.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < contents.text.size()) {
      const ssize_t got =
          pread(fd, contents.text.data() + done, contents.text.size() - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    contents.text.resize(done);
  }
  close(fd);
  return contents;
}

struct LoadedRoot {
  std::string path;
  FileContents contents;
  std::shared_ptr<const RegistryHive> hive = std::make_shared<RegistryHive>();
  bool damaged = false;
};

struct RootCache {
  std::mutex mutex;
  LoadedRoot loaded;
};

RootCache& CacheFor(RegRoot root) {
  static RootCache caches[2];
  return caches[root == RegRoot::CurrentUser ? 0 : 1];
}

// Parses what was read, reporting once for each distinct content what could
// not be used.
LoadedRoot Parse(const std::string& path, RegRoot root, FileContents contents) {
  LoadedRoot loaded;
  loaded.path = path;
  loaded.contents = std::move(contents);
  switch (loaded.contents.state) {
    case FileContents::State::Missing:
      return loaded;
    case FileContents::State::Unreadable:
      Warn("Registry file " + path + " cannot be read: " + loaded.contents.text);
      return loaded;
    case FileContents::State::TooLarge:
      Warn("Registry file " + path + " is larger than any registry we write; it was not read");
      loaded.damaged = true;
      return loaded;
    case FileContents::State::Read:
      break;
  }
  RegistryParseResult parsed = ParseRegistryText(loaded.contents.text, RegRootName(root));
  if (!parsed.problems.empty()) {
    loaded.damaged = true;
    std::string report = "Registry file " + path + " is damaged; the readable part was used:";
    for (const auto& problem : parsed.problems) report += "\n  " + problem;
    Warn(report);
  }
  loaded.hive = std::make_shared<RegistryHive>(std::move(parsed.hive));
  return loaded;
}

// The root as its file holds it now; parsed again only when the bytes differ
// from what was parsed last.
const LoadedRoot& Current(RegRoot root, RootCache& cache) {
  const std::string path = RegistryFilePath(root);
  FileContents now = ReadContents(path);
  if (cache.loaded.path != path || !(cache.loaded.contents == now))
    cache.loaded = Parse(path, root, std::move(now));
  return cache.loaded;
}

class WriteLock {
 public:
  explicit WriteLock(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw RegistryError("Cannot open registry lock " + path + ": " + std::strerror(errno));
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd_);
      throw RegistryError("Cannot lock registry " + path + ": " + std::strerror(error));
    }
  }
  ~WriteLock() { close(fd_); }  // closing releases the flock
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;
};

// Keeps the bytes of a damaged file before the first rewrite drops what could
// not be read, so a support person can still recover them. A hard link keeps
// a file of any size at no cost (the rewrite only replaces the name); a copy
// serves where links are not supported. Without either the rewrite is refused.
void KeepDamagedCopy(const std::string& path) {
  const std::string kept = path + ".damaged";
  const std::string linked = path + ".tmp-damaged";  // cleared like any temporary
  unlink(linked.c_str());
  bool done = link(path.c_str(), linked.c_str()) == 0 && rename(linked.c_str(), kept.c_str()) == 0;
  unlink(linked.c_str());
  if (!done) {
    if (const auto bytes = ReadFileBounded(path, kMaxRegistryFileBytes * 2)) {
      try {
        WriteFileAtomically(kept, *bytes);
        done = true;
      } catch (const std::system_error&) {
      }
    }
  }
  if (!done)
    throw RegistryError("Registry file " + path + " is damaged and no copy of it could be kept in " + kept +
                        "; nothing was written");
  Warn("Registry file " + path + " was damaged; its old contents are kept in " + kept);
}

// Temporary files are written only under the write lock, so any found while
// holding it were left by a writer that died mid-write.
void RemoveStaleTemporaries(const std::string& folder, const std::string& file_name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = file_name + ".tmp-";
  while (const dirent* entry = readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

}  // namespace

std::string RegistryFilePath(RegRoot root) {
  return ConfigFolder() + "/Tazmeer/" + (root == RegRoot::CurrentUser ? "hkcu.reg" : "hklm.reg");
}

namespace registry_store {

std::shared_ptr<const RegistryHive> Snapshot(RegRoot root) {
  DeferWarnings defer;
  RootCache& cache = CacheFor(root);
  std::lock_guard lock(cache.mutex);
  return Current(root, cache).hive;
}

void Modify(RegRoot root, const std::function<bool(RegistryHive&)>& change) {
  DeferWarnings defer;
  RootCache& cache = CacheFor(root);
  std::lock_guard lock(cache.mutex);
  const std::string path = RegistryFilePath(root);
  const std::string folder = path.substr(0, path.rfind('/'));
  if (!CreateFolders(folder)) throw RegistryError("Cannot create registry folder " + folder);
  WriteLock write_lock(path + ".lock");
  RemoveStaleTemporaries(folder, path.substr(folder.size() + 1));

  const LoadedRoot& loaded = Current(root, cache);
  // Starting from an empty hive would drop everything the file holds.
  if (loaded.contents.state == FileContents::State::Unreadable)
    throw RegistryError("Registry file " + path + " cannot be read (" + loaded.contents.text +
                        "); nothing was written");
  auto hive = std::make_shared<RegistryHive>(*loaded.hive);
  if (!change(*hive)) return;
  std::string text = SerializeRegistry(*hive, RegRootName(root));
  if (text.size() > kMaxRegistryFileBytes)
    throw RegistryRefused("the registry file would grow to " + std::to_string(text.size()) +
                          " bytes, more than the " + std::to_string(kMaxRegistryFileBytes) +
                          " a reader accepts");
  if (loaded.damaged) KeepDamagedCopy(path);
  try {
    WriteFileAtomically(path, text);
  } catch (const std::system_error& error) {
    throw RegistryError(std::string("Cannot write registry: ") + error.what());
  }
  cache.loaded.contents = {FileContents::State::Read, std::move(text), {}};
  cache.loaded.hive = std::move(hive);
  cache.loaded.damaged = false;
}

}  // namespace registry_store
}  // namespace dravenly::platform
