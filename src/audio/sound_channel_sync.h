#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "audio/sound_channel_item.h"
#include "audio/sound_channel_levels.h"
#include "audio/sound_channel_log.h"

namespace dravenly {

// What SyncSound keeps for one side. Counts are bytes at 48000 Hz mono
// 16-bit (96 a millisecond) and 64-bit: 32 bits overflow after 6.2 hours.
struct SideSyncState {
  int64_t count = 0;
  // Set by the main thread (RestartSync) as well as by the thread.
  std::atomic<bool> start_of_sync{true};
  int64_t pads = 0;
  int64_t trims = 0;
  uint32_t sync_start_tick = 0;
  uint32_t last_tick = 0;
  int64_t last_difference = 0;
  int64_t peak_magnitude = 0;
  int64_t peak_signed_difference = 0;
};

// Keeps each side in step with the machine clock (the capture ticks of its
// items) by padding or trimming its items by up to 10 %. Only what the two
// sides do not share is corrected: when both run behind (or ahead) of the
// clock, the common part is taken from both counts, because the machine
// clock, not the sides, is then what drifts.
class TSoundChannelSync {
 public:
  static constexpr int64_t kBytesPerMs = 96;
  static constexpr int64_t kBytesPerSample = 2;
  static constexpr uint32_t kCheckAfterMs = 1000;
  static constexpr int64_t kTolerance = 9600;      // 100 ms
  static constexpr int64_t kResyncAbove = 960000;  // 10 s
  static constexpr int kMostPct = 10;

  // Per side: count 0, start-of-sync set, no corrections, no peaks.
  void Reset();
  void RestartSync();
  void SyncSound(SoundSide side, TSoundChannelItem& item, bool record_self, const SoundChannelLog& log);
  // Per side: a larger |last difference| becomes the peak (before each publish).
  void UpdatePeaks();

  SideSyncState& side(SoundSide which) { return sides_[static_cast<int>(which)]; }
  const SideSyncState& side(SoundSide which) const { return sides_[static_cast<int>(which)]; }

 private:
  void LogLine(const char* what, SoundSide side, int64_t length, int64_t elapsed, int64_t should_be,
               int64_t diff, const char* tail_label, int pct, int level, const SoundChannelLog& log) const;

  std::array<SideSyncState, 2> sides_;
};

}  // namespace dravenly
