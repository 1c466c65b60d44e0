#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace dravenly::platform {

// Reassembles texts sent as 20-byte chunks (the desktop API's X11 framing):
// a BEGIN chunk starts a sender's text, further chunks continue it, and the
// chunk with fewer than 20 bytes before a NUL ends it. Texts longer than
// kMaxTextBytes are dropped.
class TextFraming {
 public:
  static constexpr size_t kChunkBytes = 20;
  static constexpr size_t kMaxTextBytes = 1 << 20;

  enum class Result { Incomplete, Complete, Dropped };

  // On Complete, `text` holds the whole text.
  Result Add(uint32_t sender, bool begins, const char (&chunk)[kChunkBytes], std::string& text);

 private:
  std::map<uint32_t, std::string> partial_;
};

}  // namespace dravenly::platform
