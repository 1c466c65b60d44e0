/*
 * Reads a four-part version from an ELF file's note. ReadFileVersion checks the magic and byte
 * order, then picks 32- or 64-bit header types for Scan. Scan hands each note section, then each
 * note segment, to FindNote, which walks the records until it finds the wanted name, type and
 * 8-byte descriptor. File bounds every read by the size fstat reported, so any malformed header
 * ends in nullopt.
 */
#include "platform/file_version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace dravenly::platform {
namespace {

constexpr char kNoteName[] = "FileVersion";  // with its NUL: 12 bytes
constexpr uint32_t kNoteType = 1;
constexpr size_t kMaxHeaders = 4096;
constexpr size_t kMaxNoteBytes = 1 << 20;

class File {
 public:
  // O_NONBLOCK lets open return at once on a FIFO, which the S_ISREG check then rejects.
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat info;
    if (fd_ >= 0 && (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
      close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) size_ = static_cast<uint64_t>(info.st_size);
  }
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }

  bool Read(uint64_t offset, void* out, uint64_t size) const {
    // offset is tested first so that size_ - offset cannot wrap. With size_ 100, offset 90 and
    // size 20, 20 > 10 refuses the read; a short pread fails too.
    if (offset > size_ || size > size_ - offset) return false;
    return pread(fd_, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

struct Region {
  uint64_t offset;
  uint64_t size;
};

std::optional<FileVersion> FindNote(const File& file, Region region) {
  // Caps the allocation, whose size is taken from the file.
  if (region.size > kMaxNoteBytes) return std::nullopt;
  std::vector<unsigned char> bytes(region.size);
  if (!file.Read(region.offset, bytes.data(), bytes.size())) return std::nullopt;
  size_t pos = 0;
  // Fields are padded to 4 bytes: aligned(13) is 16. The wanted note therefore takes 12 + 12 + 8 =
  // 32 bytes.
  auto aligned = [](uint64_t n) { return (n + 3) & ~uint64_t{3}; };
  while (pos + 12 <= bytes.size()) {
    uint32_t name_size, desc_size, type;
    std::memcpy(&name_size, &bytes[pos], 4);
    std::memcpy(&desc_size, &bytes[pos + 4], 4);
    std::memcpy(&type, &bytes[pos + 8], 4);
    const uint64_t name_at = pos + 12;
    const uint64_t desc_at = name_at + aligned(name_size);
    const uint64_t next = desc_at + aligned(desc_size);
    // Positions are 64-bit, so 32-bit sizes cannot wrap them. A record that runs past the region
    // ends the search of that region.
    if (next > bytes.size()) return std::nullopt;
    if (type == kNoteType && name_size == sizeof kNoteName && desc_size == 8 &&
        std::memcmp(&bytes[name_at], kNoteName, sizeof kNoteName) == 0) {
      FileVersion version;
      std::memcpy(version.data(), &bytes[desc_at], 8);
      return version;
    }
    pos = next;
  }
  return std::nullopt;
}

template <typename Ehdr, typename Shdr, typename Phdr>
std::optional<FileVersion> Scan(const File& file) {
  Ehdr header;
  if (!file.Read(0, &header, sizeof header)) return std::nullopt;
  // A table is walked only when its entry size matches the struct, and its count is capped. A
  // failed read ends the walk of that table.
  if (header.e_shentsize == sizeof(Shdr) && header.e_shnum <= kMaxHeaders) {
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
      Shdr section;
      if (!file.Read(header.e_shoff + i * sizeof section, &section, sizeof section)) break;
      if (section.sh_type != SHT_NOTE) continue;
      if (auto version = FindNote(file, {section.sh_offset, section.sh_size})) return version;
    }
  }
  // Stripped of its section table, a file still lists its notes as segments.
  if (header.e_phentsize == sizeof(Phdr) && header.e_phnum <= kMaxHeaders) {
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
      Phdr segment;
      if (!file.Read(header.e_phoff + i * sizeof segment, &segment, sizeof segment)) break;
      if (segment.p_type != PT_NOTE) continue;
      if (auto version = FindNote(file, {segment.p_offset, segment.p_filesz})) return version;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  File file(path);
  if (!file.ok()) return std::nullopt;
  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) return std::nullopt;
  if (ident[EI_DATA] != ELFDATA2LSB) return std::nullopt;
  if (ident[EI_CLASS] == ELFCLASS64) return Scan<Elf64_Ehdr, Elf64_Shdr, Elf64_Phdr>(file);
  if (ident[EI_CLASS] == ELFCLASS32) return Scan<Elf32_Ehdr, Elf32_Shdr, Elf32_Phdr>(file);
  return std::nullopt;
}

std::string FormatFileVersion(const FileVersion& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]) +
         "." + std::to_string(version[3]);
}

}  // namespace dravenly::platform
