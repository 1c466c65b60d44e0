#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_convertor.h"
#include "audio/sound_channel_item.h"
#include "audio/sound_channel_log.h"

namespace dravenly {

// The rate convertors of one thread, bringing items of other rates to
// 48000 Hz mono 16-bit. A resampler keeps the tail of the last block it saw,
// so two streams must never share one: a convertor serves one item type and
// stream key at one input format. At most 16 live at once; one unused for
// 10 s (its stream has ended) is freed.
class TSoundChannelRateConvertors {
 public:
  static constexpr size_t kMaxConvertors = 16;
  static constexpr uint32_t kUnusedMs = 10000;
  static constexpr uint32_t kOutputRate = 48000;

  TSoundChannelRateConvertors();
  ~TSoundChannelRateConvertors();

  enum class Result { Converted, Failed, TooManyStreams };
  // Replaces the item's samples by their 48000 Hz form.
  Result ConvertTo48KHz(TSoundChannelItem& item, uint32_t now_tick, const SoundChannelLog& log);
  void FreeUnused(uint32_t now_tick);
  void Clear();

  size_t size() const { return entries_.size(); }
  // How many were created in this thread's life (freed ones included).
  size_t created() const { return created_; }

 private:
  struct Entry;
  Entry* GetOrCreateRateConvertor(const TSoundChannelItem& item, const SoundChannelLog& log);

  std::vector<std::unique_ptr<Entry>> entries_;
  size_t created_ = 0;
};

}  // namespace dravenly
