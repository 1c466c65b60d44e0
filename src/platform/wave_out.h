#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/acm.h"
#include "platform/message_loop.h"

namespace dravenly::platform {

// Output devices: 0..n-1 the sound server's sinks in its order, the mapper
// for its default sink, the null device for tests and headless runs (it
// plays in real time into nothing).
inline constexpr int kWaveMapper = -1;
inline constexpr int kNullWaveDevice = -2;

// One open output device playing PCM (8, 16, 24 or 32 bits). Each written buffer
// is reported done on the loop's thread once played (or dropped by Reset),
// never earlier: a device that cannot play any more reports its failure
// instead, once, and nothing after it.
class WaveOutDevice {
 public:
  using Done = std::function<void()>;
  using Failed = std::function<void(const std::string& reason)>;
  virtual ~WaveOutDevice() = default;
  // The data is read until its buffer is reported done (as the system's
  // device reads a written header). Throws std::runtime_error with the
  // reason when the device cannot take it.
  virtual void Write(std::span<const uint8_t> data, Done done) = 0;
  // Both throw std::runtime_error with the reason on failure.
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  // Drops what is queued; the drop counts as done. Never throws.
  virtual void Reset() = 0;
};

// An output device as the sound server names it: what users see
// (the description) and the server's own unique name.
struct WaveOutDeviceName {
  std::string description;
  std::string name;
};

// The sound server's sinks in its order; empty without a server.
std::vector<WaveOutDeviceName> ListWaveOutDevices();
// The index of the device whose full description equals `name` (ignoring
// case, in any script), else whose server name does.
std::optional<int> FindWaveOutDevice(const std::string& name);
std::optional<int> MatchWaveOutDevice(const std::vector<WaveOutDeviceName>& devices, std::string_view name);
// A device name as shown in a list: at most 32 characters, cut between
// characters. Only for showing: lookups use the whole name.
std::string ShownWaveOutName(std::string_view name);
// Equal, ignoring case beyond ASCII ("ÄUSSERE" and "äussere").
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// Throws std::runtime_error with the reason when the device cannot be
// opened (no sound server, an unsupported format); never waits longer than
// a few seconds for the server. `failed` is called on the loop's thread when
// the device stops playing for good (the server went away, the stream was
// ended).
std::unique_ptr<WaveOutDevice> OpenWaveOut(MessageLoop& loop, int device, const WaveFormatInfo& pcm_format,
                                           WaveOutDevice::Failed failed = {});
std::unique_ptr<WaveOutDevice> OpenNullWaveOut(MessageLoop& loop, const WaveFormatInfo& pcm_format);
std::unique_ptr<WaveOutDevice> OpenPulseWaveOut(MessageLoop& loop, int device,
                                                const WaveFormatInfo& pcm_format,
                                                WaveOutDevice::Failed failed = {});

}  // namespace dravenly::platform
