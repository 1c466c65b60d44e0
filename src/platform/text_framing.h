#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace dravenly::platform {

// Reassembles texts sent as 20-byte chunks (the desktop API's X11 framing):
// a BEGIN chunk starts a sender's text, further chunks continue it, and the
// chunk with fewer than 20 bytes before a NUL ends it.
//
// Any client on the display can send chunks, so what is kept is bounded:
// only senders that `may_send` accepts get a partial text; a text longer than
// kMaxTextBytes, or one that would take the partial texts of all senders
// together beyond kMaxPendingBytes or kMaxPendingSenders, is dropped. A
// continuation without a pending text is ignored, so the rest of a dropped
// text is discarded until that sender's next BEGIN instead of becoming a
// text of its own.
class TextFraming {
 public:
  static constexpr size_t kChunkBytes = 20;
  static constexpr size_t kMaxTextBytes = 1 << 20;
  static constexpr size_t kMaxPendingBytes = 2 * kMaxTextBytes;
  static constexpr size_t kMaxPendingSenders = 64;

  enum class Result {
    Incomplete,  // kept, more to come
    Complete,    // `text` holds the whole text
    Dropped,     // a text was thrown away: too long, or over the bounds
    Ignored,     // a sender that may not send, or a continuation without a text
  };

  // Unset `may_send`: every sender may.
  explicit TextFraming(std::function<bool(uint32_t sender)> may_send = {}) : may_send_(std::move(may_send)) {}

  Result Add(uint32_t sender, bool begins, const char (&chunk)[kChunkBytes], std::string& text);

  size_t pending_bytes() const { return pending_bytes_; }
  size_t pending_senders() const { return partial_.size(); }

 private:
  void Forget(std::map<uint32_t, std::string>::iterator partial);

  std::function<bool(uint32_t)> may_send_;
  std::map<uint32_t, std::string> partial_;
  size_t pending_bytes_ = 0;
};

}  // namespace dravenly::platform
