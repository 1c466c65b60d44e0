/*
 * Keeps the thread's own copy of one capture item's head and samples, and changes its length in
 * place. Check decides whether an item may be taken, and CopyFrom or ReplaceSamples fills the
 * samples. Pad and Trim rebuild the samples in the work buffer and copy them back. Both buffers
 * only grow, so count_, not the vector size, marks where the item ends.
 */
#include "audio/sound_channel_item.h"

#include <algorithm>
#include <exception>
#include <string>

namespace dravenly {
namespace {

constexpr uint32_t kLowestRate = 8000;
constexpr uint32_t kHighestRate = 192000;

void Grow(std::vector<int16_t>& buffer, size_t samples) {
  if (buffer.size() < samples) buffer.resize(samples);
}

}  // namespace

void TSoundChannelItem::Reserve(size_t samples) {
  // Worked: 480 samples reserve 529, so a 10 % pad of that item fits without growing.
  const size_t with_pad = samples + samples / 10 + 1;
  Grow(samples_, with_pad);
  Grow(work_, with_pad);
}

std::optional<TSoundChannelItem::Untrusted> TSoundChannelItem::Check(const CaptureItem& item) {
  // The rules are checked in order, so an item breaking several reports only the first.
  if (item.format.channels == 0) return Untrusted{0, "0 channels"};
  if (item.format.samples_per_sec < kLowestRate || item.format.samples_per_sec > kHighestRate)
    return Untrusted{1, "a rate outside 8000 to 192000 Hz"};
  if (item.format.bits_per_sample != 16) return Untrusted{2, "samples of other than 16 bits"};
  return std::nullopt;
}

void TSoundChannelItem::CopyFrom(const CaptureItem& item) {
  type = item.type;
  stream_key = item.stream_key;
  is_wasapi = item.is_wasapi;
  format = item.format;
  tick_ms = item.tick_ms;
  count_ = item.sample_count();
  Reserve(count_);
  for (size_t i = 0; i < count_; ++i) samples_[i] = item.sample(i);
}

void TSoundChannelItem::ReplaceSamples(std::span<const int16_t> samples) {
  Reserve(samples.size());
  std::copy(samples.begin(), samples.end(), samples_.begin());
  count_ = samples.size();
}

int64_t TSoundChannelItem::PadConvItemPtr(int pct, const SoundChannelLog& log) {
  if (pct <= 0) return 0;
  int point = 10;
  try {
    const int64_t n = static_cast<int64_t>(count_);
    const int64_t extra = n * pct / 100;
    point = 20;
    Grow(work_, count_ + static_cast<size_t>(extra));
    point = 30;
    const int64_t period = 100 / pct;
    // Worked for 10 samples at 10 %: extra is 1 and period is 10. Nine passes copy samples 9 to 1
    // into slots 10 to 2, and the tenth writes sample 0 into slots 1 and 0. That gives 11 samples
    // and returns 2 bytes.
    int64_t s = n - 1, d = n + extra - 1, c = 0;
    point = 40;
    // Backwards, so the source is read before the destination reaches it.
    while (d >= 0 && s >= 0) {
      ++c;
      if (c % period == 0) {
        work_[static_cast<size_t>(d)] = samples_[static_cast<size_t>(s)];
        if (--d < 0) break;
      }
      work_[static_cast<size_t>(d)] = samples_[static_cast<size_t>(s)];
      // Once the source reaches sample 0 it stays there, so any slots left repeat it.
      if (s > 0) --s;
      --d;
    }
    point = 50;
    Grow(samples_, work_.size());
    point = 60;
    std::copy_n(work_.begin(), count_ + static_cast<size_t>(extra), samples_.begin());
    count_ += static_cast<size_t>(extra);
    point = 70;
    return extra * 2;
  } catch (const std::exception& error) {
    // point names the last step reached before the exception.
    log.Write(1, "TSkypeSoundChannelThread.PadConvItemPtr raised exception at point " +
                     std::to_string(point) + ": " + error.what());
    return 0;
  }
}

int64_t TSoundChannelItem::TrimConvItemPtr(int pct, const SoundChannelLog& log) {
  if (pct <= 0) return 0;
  int point = 10;
  try {
    const int64_t n = static_cast<int64_t>(count_);
    const int64_t removed = n * pct / 100;
    const int64_t kept = n - removed;
    point = 20;
    Grow(work_, count_);
    point = 30;
    const int64_t period = 100 / pct;
    // Worked for 20 samples at 10 %: removed is 2, kept is 18 and period is 10. Slots 17 to 9 get
    // samples 19 to 11, the tenth pass skips sample 10, and slots 8 to 0 get samples 9 to 1.
    // Samples 10 and 0 are gone, and 4 bytes are returned.
    int64_t s = n - 1, d = kept - 1, c = 0;
    point = 40;
    while (d >= 0) {
      ++c;
      if (c % period == 0 && s > 0) --s;
      work_[static_cast<size_t>(d)] = samples_[static_cast<size_t>(s)];
      if (s > 0) --s;
      --d;
    }
    point = 50;
    // Trimming never needs more room, since kept is at most count_.
    std::copy_n(work_.begin(), kept, samples_.begin());
    point = 60;
    count_ = static_cast<size_t>(kept);
    point = 70;
    return removed * 2;
  } catch (const std::exception& error) {
    log.Write(1, "TSkypeSoundChannelThread.TrimConvItemPtr raised exception at point " +
                     std::to_string(point) + ": " + error.what());
    return 0;
  }
}

}  // namespace dravenly
