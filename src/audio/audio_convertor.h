#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_chain.h"
#include "audio/wave_format.h"
#include "platform/acm.h"

namespace dravenly {

// Set when a conversion step had to drop audio (its source buffer would
// have overflowed); the sound channel then reports silence and the window
// warns.
extern std::atomic<bool> GRecordingFailed;

// One step of a conversion chain: an audio-manager stream with a source
// buffer that is sized once, on the first block (at least 128000 bytes, 30
// times that block, and whatever the step before it can hand over in one
// call), and an output buffer sized for a full source buffer. Steady
// conversion allocates nothing; a larger block grows both, and only one
// beyond 64 MiB is dropped.
//
// The chain's first step collects its input in the source buffer; a later
// step converts the block the step before it gives where it lies, and
// stages only what it must (a partial block, or while something waits). A
// stream that changes nothing hands whole blocks on as they are.
class TMiniConvertor {
 public:
  enum class Staging { Always, WhenPartial };

  TMiniConvertor(const platform::WaveFormatInfo& in, const platform::WaveFormatInfo& out,
                 Staging staging = Staging::Always);
  ~TMiniConvertor();

  // Throws EACMConversionError when no stream can be opened.
  void Open(bool real_time);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

  // The converted bytes (valid until the next call, and only as long as the
  // given bytes when they pass through); empty when there are none yet or
  // the block was dropped.
  std::span<const uint8_t> Convert(const uint8_t* data, size_t length);
  // What the stream still holds at the end.
  std::span<const uint8_t> Finish();

  // The most the step before this one can emit at once; read when the
  // source buffer is sized (a decoder's first output may be a tiny block).
  void SetUpstreamBytes(size_t bytes) { upstream_bytes_ = bytes; }
  size_t source_capacity() const { return source_.size(); }
  size_t output_capacity() const { return output_.size(); }
  // Whether a block was dropped since the step was opened.
  bool overflowed() const { return overflowed_; }

 private:
  bool Fits(size_t length);
  bool AddToSourceBuffer(const uint8_t* data, size_t length);
  bool PrepareHeader();
  std::span<const uint8_t> ConvertAudio(const uint8_t* data, size_t length);
  void Reset();

  platform::WaveFormatInfo in_, out_;
  Staging staging_;
  std::unique_ptr<platform::AcmStream> stream_;
  std::vector<uint8_t> source_;  // its size is the capacity
  size_t used_ = 0;
  std::vector<uint8_t> output_;
  size_t upstream_bytes_ = 0;
  bool prepared_ = false;
  bool overflowed_ = false;
};

// Converts audio from one format to another through up to three steps: a
// direct stream, or through the PCM forms of the input and of the output.
// What it converts goes to the observers of Output(), from where the last
// step left it. An observer may detach itself, close the convertor or
// destroy it while told: the convertor then touches nothing that went.
class TdeAudioConvertor : public TdeAudioObserver {
 public:
  TdeAudioConvertor();
  // Drops what an open chain still holds, emitting nothing: Close first to
  // have it.
  ~TdeAudioConvertor() override;

  void Open();
  // Finishes the chain (an encoder's last frames are emitted) and closes it.
  void Close();
  bool Active() const { return open_; }
  void SetActive(bool active) { active ? Open() : Close(); }

  // Converts one block and emits what comes out of it, if anything.
  void Convert(const uint8_t* data, size_t length);

  void SetFormatIn(const TdeWaveFormat& format);
  void SetFormatOut(const TdeWaveFormat& format);
  void SetRequestRealTime(bool value);
  const TdeWaveFormat& FormatIn() const { return FFormatIn; }
  const TdeWaveFormat& FormatOut() const { return FFormatOut; }
  size_t StepCount() const { return steps_.size(); }
  // Whether a step dropped a block since the chain was opened (the chain
  // also sets GRecordingFailed, which is process-wide).
  bool Overflowed() const;

  TdeAudioSubject& Output() { return subject_; }

  // As an observer: a block in another format reopens the chain for it.
  void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) override;

 protected:
  const TdeAudioSubject* OwnSubject() const override { return &subject_; }

 private:
  using Steps = std::vector<std::unique_ptr<TMiniConvertor>>;
  // Each returns false when an observer destroyed the convertor meanwhile.
  // They take the format emitted by value: an observer may reopen the
  // convertor for another output while told.
  bool Run(const Steps& steps, size_t first, std::span<const uint8_t> block, TdeWaveFormat format);
  bool Finish();
  bool Drain(const Steps& steps, TdeWaveFormat format);
  bool DrainRetired();

  TdeWaveFormat FFormatIn;
  TdeWaveFormat FFormatOut;
  bool FRequestRealTime = false;
  bool open_ = false;
  bool overflowed_ = false;  // of steps already closed
  Steps steps_;
  // Steps closed while an observer was told: the block being emitted lies
  // in them, so they are drained once that emit is over.
  Steps retired_;
  TdeWaveFormat retired_format_;  // what they give
  TdeAudioSubject subject_;       // last: it goes first, ending any emit
};

}  // namespace dravenly
