/*
 * Keeps each side's received bytes in line with the elapsed capture ticks of its items, at 96
 * bytes per millisecond. The first item after a start only fixes the side's start tick. After a
 * second of ticks, SyncSound compares count with expectation, removes whatever part of the
 * difference the other side shares, and pads or trims the item by a capped percentage when the
 * rest exceeds 100 ms. A difference over 10 s, or another side not yet started, restarts both
 * sides instead. start_of_sync is atomic because RestartSync may also come from the main thread.
 */
#include "audio/sound_channel_sync.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/clock.h"

namespace dravenly {
namespace {

// Returns -1, 0 or 1, so differences of equal sign can be matched below.
int Sign(int64_t value) {
  return (value > 0) - (value < 0);
}

}  // namespace

void TSoundChannelSync::Reset() {
  for (SideSyncState& s : sides_) {
    s.count = 0;
    s.start_of_sync = true;
    s.pads = s.trims = 0;
    s.sync_start_tick = s.last_tick = 0;
    s.last_difference = s.peak_magnitude = s.peak_signed_difference = 0;
  }
}

// Only flags the restart; each side's count and ticks are reset at its next item in SyncSound.
void TSoundChannelSync::RestartSync() {
  for (SideSyncState& s : sides_) s.start_of_sync = true;
}

void TSoundChannelSync::UpdatePeaks() {
  for (SideSyncState& s : sides_) {
    // The peak keeps the sign of the largest difference; a smaller one later never lowers it, and
    // only a pad or trim zeroes it.
    if (std::llabs(s.last_difference) > s.peak_magnitude) {
      s.peak_magnitude = std::llabs(s.last_difference);
      s.peak_signed_difference = s.last_difference;
    }
  }
}

void TSoundChannelSync::LogLine(const char* what, SoundSide side, int64_t length, int64_t elapsed,
                                int64_t should_be, int64_t diff, const char* tail_label, int pct, int level,
                                const SoundChannelLog& log) const {
  if (!log.At(level)) return;
  log.Write(level,
            std::string("TSkypeSoundChannelThread.SyncSound: ") + what +
                "side = " + std::to_string(static_cast<int>(side)) +
                "; soundLen = " + std::to_string(length) + " ticksElapsed = " + std::to_string(elapsed) +
                "; countShouldBe = " + std::to_string(should_be) +
                "; count is: " + std::to_string(this->side(side).count) + " diff = " + std::to_string(diff) +
                tail_label + (pct >= 0 ? std::to_string(pct) : ""));
}

void TSoundChannelSync::SyncSound(SoundSide which, TSoundChannelItem& item, bool record_self,
                                  const SoundChannelLog& log) {
  const int64_t length = item.ByteLength();
  if (length == 0) return;
  SideSyncState& me = side(which);
  SideSyncState& other = side(which == SoundSide::Local ? SoundSide::Far : SoundSide::Local);
  // This item's bytes are not counted: its tick is the reference point, and only bytes arriving
  // after it are measured.
  if (me.start_of_sync) {
    me.sync_start_tick = me.last_tick = item.tick_ms;
    me.count = 0;
    if (log.At(2))
      log.Write(2, "TSkypeSoundChannelThread.SyncSound: start of syncing: side = " +
                       std::to_string(static_cast<int>(which)) + "; soundLen = " + std::to_string(length) +
                       "; FStartSyncTickCount[ASide] = " + std::to_string(item.tick_ms));
    me.start_of_sync = false;
    return;
  }
  me.count += length;
  // Ticks wrap like the system's; one that went backwards reads as a huge
  // elapsed time and so restarts the sync below.
  const int64_t elapsed = platform::TicksBetween(me.sync_start_tick, item.tick_ms);
  me.last_tick = item.tick_ms;
  // Inside the first 1000 ms the bytes are counted but never judged.
  if (elapsed < kCheckAfterMs) return;
  const int64_t should_be = elapsed * kBytesPerMs;
  // After 2000 ms should_be is 192000; a count of 180000 gives diff -12000, i.e. 125 ms behind.
  int64_t diff = me.count - should_be;

  // Comparing against a side that has no reference yet is meaningless, so both restart and a zero
  // difference is recorded.
  if (other.start_of_sync) {
    RestartSync();
    diff = 0;
  } else {
    const int64_t other_diff =
        other.count - int64_t{platform::TicksBetween(other.sync_start_tick, other.last_tick)} * kBytesPerMs;
    // With diff -12000 and other_diff -5000, common is -5000: diff becomes -7000 and both counts
    // rise by 5000, so the other side's next difference shrinks too.
    if (Sign(other_diff) == Sign(diff)) {
      const int64_t common = std::min(std::llabs(other_diff), std::llabs(diff)) * Sign(diff);
      diff -= common;
      me.count -= common;
      other.count -= common;
    }
  }
  me.last_difference = diff;
  // The difference is still recorded for the monitor, but neither correction nor resync happens.
  if (which == SoundSide::Far && !record_self) return;  // the far side alone is never corrected

  if (std::llabs(diff) > kResyncAbove) {
    if (log.At(2))
      log.Write(2, "TSkypeSoundChannelThread.SyncSound: difference too big - resyncing: side = " +
                       std::to_string(static_cast<int>(which)) + "; soundLen = " + std::to_string(length) +
                       " ticksElapsed = " + std::to_string(elapsed) +
                       "; countShouldBe = " + std::to_string(should_be) +
                       "; count is: " + std::to_string(me.count) + " diff = " + std::to_string(diff));
    RestartSync();
    return;
  }
  // Example: diff -12000 against an item of 9600 bytes gives 125 %, capped to 10; the count then
  // grows by the bytes the pad reports.
  if (diff < -kTolerance) {
    const int pct = static_cast<int>(std::min<int64_t>(kMostPct, -diff * 100 / length));
    LogLine("padding: ", which, length, elapsed, should_be, diff, "; padPct = ", pct, 3, log);
    me.count += item.PadConvItemPtr(pct, log);
    ++me.pads;
    me.peak_magnitude = me.peak_signed_difference = 0;
  } else if (diff > kTolerance) {
    const int pct = static_cast<int>(std::min<int64_t>(kMostPct, diff * 100 / length));
    LogLine("trimming: ", which, length, elapsed, should_be, diff, "; trimPct = ", pct, 3, log);
    me.count -= item.TrimConvItemPtr(pct, log);
    ++me.trims;
    me.peak_magnitude = me.peak_signed_difference = 0;
  } else {
    LogLine("no padding or trimming: ", which, length, elapsed, should_be, diff, ";", -1, 4, log);
  }
}

}  // namespace dravenly
