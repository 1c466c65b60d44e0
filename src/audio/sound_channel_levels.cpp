/*
 * Sums one side's level samples over windows of just over 400 ms. Reset starts a window, and each
 * Add first empties an expired window, then adds its sample. A level-2 log line is written at most
 * once every 5 s.
 */
#include "audio/sound_channel_levels.h"

#include <cstdlib>
#include <string>

#include "audio/audio_convertor.h"
#include "platform/clock.h"

namespace dravenly {

void TSoundLevelWindow::Reset(uint32_t now_tick) {
  count_ = sum_abs_ = sum_ = 0;
  window_start_tick_ = last_update_tick_ = last_log_tick_ = now_tick;
}

void TSoundLevelWindow::Add(int16_t sample, uint32_t now_tick, const SoundChannelLog& log) {
  // A failed conversion chain means what is written is not what is heard.
  const int s = GRecordingFailed ? 0 : sample;
  const bool local = side_ == SoundSide::Local;
  // The sums are emptied before the new sample is added, so that sample opens the next window with
  // a count of 1.
  if (platform::TicksBetween(window_start_tick_, now_tick) > kWindowMs) {
    if (local && log.At(6))
      log.Write(6, "TSkypeSoundChannelThread.UpdateMeAvgSoundLevel: FMeTotalSoundLevel = " +
                       std::to_string(sum_) + "; FMeTotalAbsSoundLevel = " + std::to_string(sum_abs_));
    count_ = sum_abs_ = sum_ = 0;
    window_start_tick_ = now_tick;
  }
  sum_abs_ += std::abs(s);
  sum_ += s;
  ++count_;
  last_update_tick_ = now_tick;
  // Reset also sets the log tick, so the first periodic line comes no sooner than 5 s after it.
  if (log.At(2) && platform::TicksBetween(last_log_tick_, now_tick) >= kLogEveryMs) {
    last_log_tick_ = now_tick;
    const std::string name = local ? "Me" : "Them";
    log.Write(2, "TSkypeSoundChannelThread.Update" + name + "AvgSoundLevel: F" + name +
                     "TotalAbsSoundLevel = " + std::to_string(sum_abs_) + "; F" + name +
                     "TotalSoundLevel = " + std::to_string(sum_) + "; F" + name +
                     "SoundLevelCount = " + std::to_string(count_));
  }
}

}  // namespace dravenly
