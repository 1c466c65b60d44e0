#include "platform/text_framing.h"

#include <cstring>

namespace dravenly::platform {

TextFraming::Result TextFraming::Add(uint32_t sender, bool begins, const char (&chunk)[kChunkBytes],
                                     std::string& text) {
  std::string& pending = partial_[sender];
  if (begins) pending.clear();
  const size_t length = strnlen(chunk, kChunkBytes);
  pending.append(chunk, length);
  if (pending.size() > kMaxTextBytes) {
    partial_.erase(sender);
    return Result::Dropped;
  }
  if (length == kChunkBytes) return Result::Incomplete;
  text = std::move(pending);
  partial_.erase(sender);
  return Result::Complete;
}

}  // namespace dravenly::platform
