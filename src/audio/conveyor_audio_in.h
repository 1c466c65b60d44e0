#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/audio_chain.h"
#include "audio/audio_out.h"
#include "audio/sound_channel.h"
#include "platform/message_loop.h"

namespace dravenly {

// An audio source: a device that emits what it records to its observers
// (a convertor, a writer).
class TdeAbstractAudioIn : public TdeAudioIO {
 public:
  TdeAudioSubject& Output() { return subject_; }

 protected:
  // False when an observer destroyed this source while told.
  bool Emit(const uint8_t* data, size_t length) { return subject_.Emit(FFormat, data, length); }

 private:
  TdeAudioSubject subject_;
};

// The sound channel as an audio source: its mixed chunks (message 59143)
// go to the observers, its raw side chunks (59144, 59145) to the two raw
// events. The chunks arrive on the loop's thread by the channel's Send, so
// everything downstream runs on the main thread, one chunk at a time; the
// error box is shown from a posted task, never inside a chunk's handler
// (whose Send holds the channel's thread). Open
// fails (EACMError) when the channel cannot reach the conveyor: a recording
// that would stay silent must not look started.
class TCustomConveyorAudioIn : public TdeAbstractAudioIn {
 public:
  using RawEvent = std::function<void(const uint8_t* data, size_t length)>;

  // `timing` null: the machine's clocks and real sleeps.
  explicit TCustomConveyorAudioIn(platform::MessageLoop& loop, SoundChannelTiming* timing = nullptr);
  ~TCustomConveyorAudioIn() override;

  void SetMonitorChannel(TRecMonChannel* monitor) { monitor_ = monitor; }
  void SetRecordingScope(int scope) { channel_.SetScope(scope); }
  void TogglePause() { SetPaused(!paused_); }
  // Applied by the channel as it gathers chunks, so the audio taken before
  // the pause is written even when it reaches the window after it.
  void SetPaused(bool paused) {
    paused_ = paused;
    channel_.SetPaused(paused);
  }
  bool Paused() const { return paused_; }

  TSkypeSoundChannel& SoundChannel() { return channel_; }
  platform::WindowHandle Window() const { return window_; }
  // What the next Open emits: 48000 Hz 16-bit PCM, the mono mix or the
  // sides in stereo (local left, far right).
  void SetSidesInStereo(bool on);

  // Around each mixed chunk's trip to the observers.
  RawEvent BeforeAudioRecorded, OnAudioRecorded;
  RawEvent OnRawAudioThisSideRecorded, OnRawAudioOtherSideRecorded;

 protected:
  void DoOpen() override;
  void DoClose() override;

 private:
  intptr_t HandleMessage(const platform::Message& message);
  void DoAudioRecorded(const uint8_t* data, size_t length);
  void ShowConversionErrorOnce();

  platform::MessageLoop& loop_;
  TSkypeSoundChannel channel_;
  platform::WindowHandle window_;
  TRecMonChannel* monitor_ = nullptr;
  bool paused_ = false;
  // The box is shown once for the component's life, which is the program's.
  bool error_shown_ = false;
  // Tells the box's posted task whether the input still lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TOmbrelConveyorAudioIn : public TCustomConveyorAudioIn {
 public:
  using TCustomConveyorAudioIn::TCustomConveyorAudioIn;
};

}  // namespace dravenly
