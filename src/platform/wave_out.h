#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/acm.h"
#include "platform/message_loop.h"

namespace dravenly::platform {

// Output devices: 0..n-1 the sound server's sinks in its order, the mapper
// for its default sink, the null device for tests and headless runs (it
// plays in real time into nothing).
inline constexpr int kWaveMapper = -1;
inline constexpr int kNullWaveDevice = -2;

// One open output device playing 16-bit or 8-bit PCM. Each written buffer
// is reported done on the loop's thread once played (or dropped by Reset).
class WaveOutDevice {
 public:
  using Done = std::function<void()>;
  virtual ~WaveOutDevice() = default;
  virtual void Write(std::span<const uint8_t> data, Done done) = 0;
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  // Drops what is queued; the drop counts as done.
  virtual void Reset() = 0;
};

// Names of the sound server's sinks (at most 32 characters each); empty
// without a server.
std::vector<std::string> ListWaveOutDevices();
// The index of the device of that name, ignoring case.
std::optional<int> FindWaveOutDevice(const std::string& name);

// Throws std::runtime_error with the reason when the device cannot be
// opened (no sound server, an unsupported format); never waits longer than
// a few seconds for the server.
std::unique_ptr<WaveOutDevice> OpenWaveOut(MessageLoop& loop, int device, const WaveFormatInfo& pcm_format);
std::unique_ptr<WaveOutDevice> OpenNullWaveOut(MessageLoop& loop, const WaveFormatInfo& pcm_format);
std::unique_ptr<WaveOutDevice> OpenPulseWaveOut(MessageLoop& loop, int device,
                                                const WaveFormatInfo& pcm_format);

}  // namespace dravenly::platform
