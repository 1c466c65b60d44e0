/*
 * Implements OutputFile on Linux with a libstdc++ stdio_filebuf over a descriptor opened here, so
 * StillNamed can fstat the very file the stream writes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>

#include "platform/output_file.h"

namespace dravenly::platform {
namespace {

class LinuxOutputFile final : public OutputFile {
 public:
  LinuxOutputFile(int fd, size_t buffer_bytes)
      : fd_(fd), buffer_(fd, std::ios::out | std::ios::binary, buffer_bytes), stream_(&buffer_) {
    struct stat created {};
    // Names are watched only when fstat works and the new file already has a link; otherwise
    // StillNamed always answers true.
    watch_names_ = fstat(fd_, &created) == 0 && created.st_nlink > 0;
  }

  std::ostream& stream() override { return stream_; }

  bool StillNamed() const override {
    struct stat status {};
    return !watch_names_ || fstat(fd_, &status) != 0 || status.st_nlink > 0;
  }

 private:
  int fd_;  // the buffer's: it closes it
  __gnu_cxx::stdio_filebuf<char> buffer_;
  std::ostream stream_;
  bool watch_names_ = false;
};

}  // namespace

std::unique_ptr<OutputFile> OutputFile::Create(const std::string& path, size_t buffer_bytes) {
  // O_TRUNC empties an existing file; the 0666 mode is narrowed by the process umask.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxOutputFile>(fd, buffer_bytes);
}

}  // namespace dravenly::platform
