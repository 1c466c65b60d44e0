#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace dravenly::platform {

// major.minor.release.build
using FileVersion = std::array<uint16_t, 4>;

// The version an ELF file carries in its "FileVersion" note (our binaries get
// one at build time); nullopt when the file is no ELF file or has no note.
// The file is untrusted: every offset and size is checked against it.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

std::string FormatFileVersion(const FileVersion& version);

}  // namespace dravenly::platform
