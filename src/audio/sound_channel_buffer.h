#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/sound_channel_log.h"

namespace dravenly {

// A ring of far-end audio for one stream key, waiting to be mixed into the
// local chunks. Only the sound channel thread touches it.
//
// How a chunk meets the ring (SuperimposeSound): far audio that came too
// late to be mixed becomes a debt (words to drop) once the call's total
// shortfall passes 3840 samples (80 ms); the debt is paid only out of the
// ring's surplus beyond the chunk being mixed, never out of audio the chunk
// needs. So a far side that falls silent for a while and then goes on
// steadily is mixed completely, and one that delivers the late audio in a
// burst has the late part skipped. The chunk then takes what the ring holds,
// at most its own length, from the read index on: the ring is never read
// past its write index.
//
// A shortage that the sync makes up is no late audio. A far clock that runs
// slow leaves the ring short now and then, and the far side is padded for
// it; a local clock that runs fast is trimmed, so its chunks take less. Had
// such a shortage stayed a debt, the surplus that the correction brings
// would be dropped to pay it, and the correction with it: the far side would
// lose as much audio as the pads add and keep its gaps. So a correction
// pays the debt and the shortfall first (MadeUp).
class TSkypeSoundChannelBuffer {
 public:
  static constexpr uint32_t kRingSamples = 262144;
  static constexpr int64_t kShortfallAllowance = 3840;

  explicit TSkypeSoundChannelBuffer(uint32_t stream_key);

  uint32_t StreamKey() const { return stream_key_; }
  // Samples held = (write − read) mod 262144.
  uint32_t Held() const { return (write_ - read_) % kRingSamples; }
  // Copies what fits (one slot stays free so that full is not empty); the
  // rest of the chunk is dropped. Returns the samples written.
  uint32_t Write(std::span<const int16_t> samples);

  struct Mixed {
    bool nothing_dropped = true;
    uint32_t dropped = 0;
    uint32_t mixed = 0;
    std::optional<int16_t> level_sample;  // the first far sample mixed
  };
  // Mixes the ring into `local` (sum clamped to −32766..32767).
  Mixed SuperimposeSound(std::span<int16_t> local, const SoundChannelLog& log);

  // The debt and the shortfall so far, 64-bit so that a long call cannot
  // overflow them.
  int64_t WordsToDrop() const { return words_to_drop_; }
  int64_t TotalShortfall() const { return total_shortfall_; }
  // `samples` that a pad of this stream or a trim of the local side made up.
  void MadeUp(int64_t samples) {
    words_to_drop_ -= std::min(words_to_drop_, samples);
    total_shortfall_ -= std::min(total_shortfall_, samples);
  }
  void SetDebt(int64_t words_to_drop, int64_t total_shortfall) {
    words_to_drop_ = words_to_drop;
    total_shortfall_ = total_shortfall;
  }

  uint32_t last_write_tick = 0;
  // A stream that follows the leading far stream's sync: its samples so far
  // and the samples its corrections added (negative: took).
  int64_t followed_samples = 0;
  int64_t corrected_samples = 0;

 private:
  std::unique_ptr<int16_t[]> samples_;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
  int64_t words_to_drop_ = 0;
  int64_t total_shortfall_ = 0;
  uint32_t stream_key_;
};

// The far-side rings in order of creation, one per stream key and at most
// 16: a writer that invents stream keys gets its 17th stream dropped rather
// than the program's memory. A ring whose stream has ended (no audio for
// 10 s and nothing left to mix) is freed.
class TFarSideBuffers {
 public:
  static constexpr size_t kMaxStreams = 16;
  static constexpr uint32_t kStreamEndMs = 10000;

  TFarSideBuffers() { buffers_.reserve(kMaxStreams); }

  enum class Written { All, RingFull, TooManyStreams };
  // Finds or creates the key's ring and writes into it.
  Written WriteFarSide(uint32_t stream_key, std::span<const int16_t> samples, uint32_t now_tick);
  // Mixes every ring into the local chunk in list order, each clamped in
  // turn; false when any ring dropped samples. `on_level` gets each ring's
  // level sample.
  template <typename OnLevel>
  bool SuperimposeAll(std::span<int16_t> local, const SoundChannelLog& log, OnLevel&& on_level) {
    bool result = true;
    for (const auto& buffer : buffers_) {
      const auto mixed = buffer->SuperimposeSound(local, log);
      if (mixed.level_sample) on_level(*mixed.level_sample);
      result = result && mixed.nothing_dropped;
    }
    return result;
  }
  // The far side written without local chunks: each ring's held audio
  // against silence, from the chunk's start; the chunk is as long as what
  // `pacing` holds (at most `silence`). Returns the part of `silence` used.
  template <typename OnLevel>
  std::span<int16_t> SuperimposeHeld(const TSkypeSoundChannelBuffer& pacing, std::span<int16_t> silence,
                                     const SoundChannelLog& log, OnLevel&& on_level) {
    const size_t length = std::min<size_t>(pacing.Held(), silence.size());
    std::fill(silence.begin(), silence.begin() + static_cast<std::ptrdiff_t>(length), int16_t{0});
    for (const auto& buffer : buffers_) {
      const auto mixed =
          buffer->SuperimposeSound(silence.first(std::min<size_t>(buffer->Held(), length)), log);
      if (mixed.level_sample) on_level(*mixed.level_sample);
    }
    return silence.first(length);
  }
  // A trim of the local side: every ring's chunks take that much less.
  void MadeUp(int64_t samples) {
    for (const auto& buffer : buffers_) buffer->MadeUp(samples);
  }
  uint32_t MostHeld() const;
  // The ring that holds most; none when all are empty.
  const TSkypeSoundChannelBuffer* Fullest() const;
  // Without local chunks the oldest stream still delivering paces the far
  // side: written out at each of its items, the others mixed into it, so
  // that two streams are never written one after the other. None when no
  // stream has delivered for `kPacingMs`.
  static constexpr uint32_t kPacingMs = 500;
  const TSkypeSoundChannelBuffer* Pacing(uint32_t now_tick) const;
  void ClearBuffers() { buffers_.clear(); }
  void FreeEnded(uint32_t now_tick);

  size_t size() const { return buffers_.size(); }
  TSkypeSoundChannelBuffer* Find(uint32_t stream_key) const;

 private:
  std::vector<std::unique_ptr<TSkypeSoundChannelBuffer>> buffers_;
};

}  // namespace dravenly
