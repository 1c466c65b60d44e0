#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace dravenly {

// What the sound channel thread measures and sleeps by, so that tests can
// run its loop on a virtual clock.
class SoundChannelTiming {
 public:
  virtual ~SoundChannelTiming() = default;
  virtual platform::Clock& clock() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

// The machine's clocks and a real sleep.
class SystemSoundChannelTiming final : public SoundChannelTiming {
 public:
  platform::Clock& clock() override { return clock_; }
  void Sleep(uint32_t ms) override;

 private:
  platform::SystemClock clock_;
};

}  // namespace dravenly
