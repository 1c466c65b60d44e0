/*
 * Replaces a file through a same-folder temporary that is written in full, flushed, closed and
 * renamed over the target, then flushes the folder; also reads a file whole up to a byte bound. Fd
 * closes any descriptor it still holds when it leaves scope, and a failure during the write
 * removes the temporary and rethrows a std::system_error carrying errno.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/atomic_file.h"

namespace dravenly::platform {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw std::system_error(error, std::generic_category(), what + " " + path);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over so the destructor does not close it a second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Loops because write may store fewer bytes than asked or be interrupted.
void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    const ssize_t written = write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view contents, unsigned mode) {
  const size_t slash = path.rfind('/');
  // "/x" gives "/", "a/b" gives "a", and a bare name gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  std::string temp_path = path + ".tmp-XXXXXX";
  Fd temp(mkstemp(temp_path.data()));
  if (temp.get() < 0) Fail("cannot create", temp_path, errno);
  try {
    if (fchmod(temp.get(), mode) != 0) Fail("cannot set the mode of", temp_path, errno);
    WriteAll(temp.get(), contents, temp_path);
    if (fsync(temp.get()) != 0) Fail("cannot flush", temp_path, errno);
    // Closed before the rename, so a failing close is reported while the old file still stands.
    if (close(temp.release()) != 0) Fail("cannot close", temp_path, errno);
    if (rename(temp_path.c_str(), path.c_str()) != 0) Fail("cannot replace", path, errno);
  } catch (...) {
    unlink(temp_path.c_str());
    throw;
  }
  // The rename is durable only once the folder is flushed too.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened or flushed does not fail the call.
  if (dir.get() >= 0) fsync(dir.get());
}

std::optional<std::string> ReadFileBounded(const std::string& path, size_t max_bytes) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string contents;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return contents;
    // Checked before appending, so a file of exactly max_bytes is returned and one byte more gives
    // nullopt.
    if (contents.size() + static_cast<size_t>(got) > max_bytes) return std::nullopt;
    contents.append(buffer.data(), static_cast<size_t>(got));
  }
}

}  // namespace dravenly::platform
