#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dravenly::platform {

// Replaces `path` with `contents` so that a crash at any moment leaves either
// the old file or the new one, never a mix: a temporary file in the same
// folder is written, flushed to disk and renamed over the target, then the
// folder is flushed. Throws std::system_error on failure (the old file stays).
void WriteFileAtomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

// The whole file, or nullopt when it cannot be read or is larger than
// `max_bytes` (untrusted files are never read without a bound).
std::optional<std::string> ReadFileBounded(const std::string& path, size_t max_bytes);

}  // namespace dravenly::platform
