/*
 * Reassembles chunked texts per sender. The running total pending_bytes_ is kept equal to the sum
 * of the sizes of the partial texts. Forget and the completion path subtract what they remove.
 */
#include "platform/text_framing.h"

#include <cstring>

namespace dravenly::platform {

void TextFraming::Forget(std::map<uint32_t, std::string>::iterator partial) {
  pending_bytes_ -= partial->second.size();
  partial_.erase(partial);
}

TextFraming::Result TextFraming::Add(uint32_t sender, bool begins, const char (&chunk)[kChunkBytes],
                                     std::string& text) {
  auto partial = partial_.find(sender);
  if (begins && partial != partial_.end()) {
    Forget(partial);  // a new text replaces the unfinished one
    partial = partial_.end();
  }
  if (partial == partial_.end()) {
    if (!begins) return Result::Ignored;
    if (may_send_ && !may_send_(sender)) return Result::Ignored;
  }
  // Counts the bytes before the first NUL, at most 20.
  const size_t length = strnlen(chunk, kChunkBytes);
  // A lone beginning chunk ends at once and is never stored, so it counts against no bound; an
  // all-NUL BEGIN chunk gives an empty text.
  if (partial == partial_.end() && length < kChunkBytes) {  // a text of one chunk
    text.assign(chunk, length);
    return Result::Complete;
  }
  if (partial == partial_.end()) {
    if (partial_.size() >= kMaxPendingSenders) return Result::Dropped;
    partial = partial_.emplace(sender, std::string()).first;
  }
  // Checked before appending, so on failure the partial text goes away whole and later chunks are
  // ignored until the next BEGIN.
  if (partial->second.size() + length > kMaxTextBytes || pending_bytes_ + length > kMaxPendingBytes) {
    Forget(partial);
    return Result::Dropped;
  }
  partial->second.append(chunk, length);
  pending_bytes_ += length;
  // A full chunk means more follows: 45 bytes arrive as 20, 20 and 5. A text of exactly 40 bytes
  // needs a third chunk holding only NULs.
  if (length == kChunkBytes) return Result::Incomplete;
  // The whole text leaves the total, not just this chunk's bytes.
  pending_bytes_ -= partial->second.size();
  text = std::move(partial->second);
  partial_.erase(partial);
  return Result::Complete;
}

}  // namespace dravenly::platform
