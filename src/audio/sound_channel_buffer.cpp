/*
 * Holds far-end audio in fixed rings, one per stream key, in creation order. TFarSideBuffers finds
 * or creates the ring for each far item. SuperimposeSound later reads each ring from its read
 * index, after first dropping whatever debt the surplus can pay. FreeEnded and ClearBuffers
 * destroy rings that pointers from Find, Fullest or Pacing may still name.
 */
#include "audio/sound_channel_buffer.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"

namespace dravenly {

TSkypeSoundChannelBuffer::TSkypeSoundChannelBuffer(uint32_t stream_key)
    : samples_(std::make_unique<int16_t[]>(kRingSamples)), stream_key_(stream_key) {}

uint32_t TSkypeSoundChannelBuffer::Write(std::span<const int16_t> samples) {
  const uint32_t room = kRingSamples - 1 - Held();
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(samples.size(), room));
  // Worked: write_ = 262142 and read_ = 100 leave room for 101 samples. Ten samples then copy 2 to
  // the ring's end and 8 to its start, and write_ becomes 8.
  const uint32_t first = std::min(n, kRingSamples - write_);
  std::copy_n(samples.begin(), first, samples_.get() + write_);
  std::copy_n(samples.begin() + first, n - first, samples_.get());
  write_ = (write_ + n) % kRingSamples;
  return n;
}

TSkypeSoundChannelBuffer::Mixed TSkypeSoundChannelBuffer::SuperimposeSound(std::span<int16_t> local,
                                                                           const SoundChannelLog& log) {
  Mixed result;
  const int64_t words = static_cast<int64_t>(local.size());
  const int64_t avail = Held();
  // Only the surplus beyond this chunk pays the debt.
  const int64_t drop = std::min(words_to_drop_, std::max<int64_t>(0, avail - words));
  // With 1000 held, a 480-sample chunk and a debt of 800, 520 are dropped and 280 stays owed.
  words_to_drop_ -= drop;
  const int64_t left = avail - drop;
  // With 300 held, a 480-sample chunk and no debt, only 300 are mixed and 180 is added to the
  // shortfall. Below the 3840 total, any debt is cleared instead of grown.
  if (left < words) {
    const int64_t shortage = words - left;
    total_shortfall_ += shortage;
    if (total_shortfall_ > kShortfallAllowance)
      words_to_drop_ += shortage;
    else
      words_to_drop_ = 0;
  }
  const uint32_t mix = static_cast<uint32_t>(std::min(words, left));
  if (drop > 0) {
    result.nothing_dropped = false;
    result.dropped = static_cast<uint32_t>(drop);
    if (log.At(2))
      log.Write(2, "SuperimposeSound: wordsToDrop > 0: handle = " + std::to_string(stream_key_) +
                       "; availToRead = " + std::to_string(avail) + "; wordsLeftToWrite = " +
                       std::to_string(mix) + "; wordsToDrop = " + std::to_string(drop));
  }
  // The drop moves the read index before level_sample is taken, so the level is the first sample
  // actually mixed.
  read_ = static_cast<uint32_t>((read_ + drop) % kRingSamples);
  if (mix > 0) result.level_sample = samples_[read_];
  for (uint32_t i = 0; i < mix; ++i) {
    const int32_t sum = int32_t{local[i]} + samples_[read_];
    local[i] = static_cast<int16_t>(std::clamp(sum, -32766, 32767));
    read_ = (read_ + 1) % kRingSamples;
  }
  result.mixed = mix;
  return result;
}

TFarSideBuffers::Written TFarSideBuffers::WriteFarSide(uint32_t stream_key, std::span<const int16_t> samples,
                                                       uint32_t now_tick) {
  TSkypeSoundChannelBuffer* buffer = Find(stream_key);
  if (!buffer) {
    if (buffers_.size() >= kMaxStreams) return Written::TooManyStreams;
    buffers_.push_back(std::make_unique<TSkypeSoundChannelBuffer>(stream_key));
    buffer = buffers_.back().get();
  }
  // The tick is stamped even when the ring is full, so a stream that keeps sending still counts
  // for Pacing and is not freed.
  buffer->last_write_tick = now_tick;
  return buffer->Write(samples) == samples.size() ? Written::All : Written::RingFull;
}

uint32_t TFarSideBuffers::MostHeld() const {
  const TSkypeSoundChannelBuffer* fullest = Fullest();
  return fullest ? fullest->Held() : 0;
}

const TSkypeSoundChannelBuffer* TFarSideBuffers::Fullest() const {
  const TSkypeSoundChannelBuffer* fullest = nullptr;
  for (const auto& buffer : buffers_)
    if (buffer->Held() > (fullest ? fullest->Held() : 0)) fullest = buffer.get();
  return fullest;
}

const TSkypeSoundChannelBuffer* TFarSideBuffers::Pacing(uint32_t now_tick) const {
  for (const auto& buffer : buffers_)
    if (platform::TicksBetween(buffer->last_write_tick, now_tick) < kPacingMs) return buffer.get();
  return nullptr;
}

void TFarSideBuffers::FreeEnded(uint32_t now_tick) {
  std::erase_if(buffers_, [now_tick](const auto& buffer) {
    // A ring still holding audio is kept however old its last write is.
    return buffer->Held() == 0 && platform::TicksBetween(buffer->last_write_tick, now_tick) >= kStreamEndMs;
  });
}

TSkypeSoundChannelBuffer* TFarSideBuffers::Find(uint32_t stream_key) const {
  for (const auto& buffer : buffers_)
    if (buffer->StreamKey() == stream_key) return buffer.get();
  return nullptr;
}

}  // namespace dravenly
