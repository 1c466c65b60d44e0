#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/acm_errors.h"
#include "audio/audio_chain.h"
#include "audio/audio_convertor.h"
#include "audio/wave_format.h"
#include "platform/message_loop.h"
#include "platform/wave_out.h"

namespace dravenly {

// What every audio device has: the active state, a format, events around
// opening and closing, and a pool of data buffers reused by size.
class TdeAudioIO {
 public:
  virtual ~TdeAudioIO() = default;

  void Open();
  void Close();
  bool Active() const { return active_; }
  void SetActive(bool active) { active ? Open() : Close(); }

  const TdeWaveFormat& Format() const { return FFormat; }
  void SetFormat(const TdeWaveFormat& format);
  int BufferCount() const { return FBufferCount; }
  void SetBufferCount(int count) { FBufferCount = count; }

  std::function<void()> BeforeOpen, AfterOpen, BeforeClose, AfterClose;

  // A free buffer of exactly `bytes`, else the free one that exceeds it
  // least, else a new one.
  std::unique_ptr<std::vector<uint8_t>> TakeBuffer(size_t bytes);
  void ReturnBuffer(std::unique_ptr<std::vector<uint8_t>> buffer);
  size_t FreeBufferCount() const { return free_.size(); }

 protected:
  virtual void DoOpen() = 0;
  virtual void DoClose() = 0;
  void RequireActive() const;
  void RequireInactive() const;

  TdeWaveFormat FFormat;
  int FBufferCount = 4;

 private:
  bool active_ = false;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> free_;
};

// A wave output device: plays blocks (from its audio source or given
// directly), keeps the first BufferCount of them back as pre-roll, holds at
// most FMaximumBuffers in the device (0: no limit), and reports each played
// block once it was heard, never earlier. A non-PCM format is converted to
// PCM on the way, as the system's mapper would. A device that stops playing
// (the sound server went away) raises its error through OnError, and every
// later call raises it too; its unplayed buffers are never reported played.
class TdeAudioOut : public TdeAudioIO, public TdeAudioObserver {
 public:
  explicit TdeAudioOut(platform::MessageLoop& loop);
  ~TdeAudioOut() override;

  void SetDeviceId(int device);
  int DeviceId() const { return FDeviceId; }
  void SetMaximumBuffers(int maximum);
  void Pause(bool paused);
  bool Paused() const { return FPaused; }

  // Plays one block in the device's format.
  void Play(const uint8_t* data, size_t length);
  void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) override;

  int BuffersInDevice() const { return FBuffersInDevice; }
  TdeAudioSubject& Played() { return played_; }
  std::function<void(const uint8_t* data, size_t length)> OnAudioPlayed;
  std::function<void(const uint8_t* data, size_t length)> BeforePlay;
  // Called on the loop's thread when the device fails while playing;
  // without a handler the error is logged.
  std::function<void(const EACMAudioOutError& error)> OnError;

 protected:
  void DoOpen() override;
  void DoClose() override;
  const TdeAudioSubject* OwnSubject() const override { return &played_; }

 private:
  struct Block {
    std::unique_ptr<std::vector<uint8_t>> buffer;
    size_t length;
  };
  // Plays what the decoder of a compressed format gives.
  struct DecodedSink : TdeAudioObserver {
    explicit DecodedSink(TdeAudioOut& out) : out(out) {}
    void AudioReceived(const TdeWaveFormat&, const uint8_t* data, size_t length) override {
      out.PlayPcm(data, length);
    }
    TdeAudioOut& out;
  };

  void PlayPcm(const uint8_t* data, size_t length);
  void WriteToDevice(std::shared_ptr<Block> block);
  void BufferDone(Block& block);
  void DeviceFailed(const std::string& reason);

  platform::MessageLoop& loop_;
  int FDeviceId = platform::kWaveMapper;
  int FMaximumBuffers = 0;
  int FPreRoll = 0;
  int FBuffersInDevice = 0;
  bool FPaused = false;
  bool closing_ = false;
  std::string failure_;  // why the device stopped playing; empty while it plays
  std::unique_ptr<platform::WaveOutDevice> device_;
  std::unique_ptr<TdeAudioConvertor> to_pcm_;
  DecodedSink decoded_{*this};
  TdeWaveFormat pcm_format_;
  std::deque<std::shared_ptr<Block>> queued_;
  TdeAudioSubject played_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The output device Skype plays through, named as Skype reports it: the
// call's sound belongs where the user hears Skype. The mapper (the default
// device) when Skype names none or the name is not among `devices`.
int DeviceForSkypeName(const std::vector<platform::WaveOutDeviceName>& devices,
                       std::string_view skype_device);
// Points `out` (closed) at that device among the sound server's.
void SelectSkypeDevice(TdeAudioOut& out, std::string_view skype_device);

}  // namespace dravenly
