#include "audio/audio_convertor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <sstream>
#include <utility>

#include "audio/acm_errors.h"
#include "audio/riff_file.h"
#include "signals.h"

namespace dravenly {
namespace {

TdeWaveFormat Pcm(uint32_t rate, uint16_t bits = 16, uint16_t channels = 1) {
  return TdeWaveFormat::FromInfo(platform::PcmFormat(rate, bits, channels));
}

// Keeps everything its source emits.
struct Collector : TdeAudioObserver {
  std::vector<uint8_t> bytes;
  void AudioReceived(const TdeWaveFormat&, const uint8_t* data, size_t length) override {
    bytes.insert(bytes.end(), data, data + length);
  }
};

// Opens `convertor` from `in` to `out`, feeds it `input` in blocks of the
// given sizes (cycling) and closes it.
void ConvertInBlocks(TdeAudioConvertor& convertor, const TdeWaveFormat& in, const TdeWaveFormat& out,
                     const std::vector<uint8_t>& input, std::vector<size_t> sizes) {
  convertor.SetFormatIn(in);
  convertor.SetFormatOut(out);
  convertor.Open();
  for (size_t at = 0, i = 0; at < input.size(); ++i) {
    const size_t length = std::min(sizes[i % sizes.size()], input.size() - at);
    convertor.Convert(input.data() + at, length);
    at += length;
  }
  convertor.Close();
}

// Everything a convertor emits for `input`, closing included.
std::vector<uint8_t> ConvertInBlocks(const TdeWaveFormat& in, const TdeWaveFormat& out,
                                     const std::vector<uint8_t>& input, std::vector<size_t> sizes) {
  TdeAudioConvertor convertor;
  Collector output;
  output.SetAudioSource(&convertor.Output());
  ConvertInBlocks(convertor, in, out, input, std::move(sizes));
  return output.bytes;
}

TEST(AudioConvertor, ChainsAsTheFormatsNeed) {
  struct Case {
    TdeWaveFormat in, out;
    size_t steps;
  };
  const Case cases[] = {
      {Pcm(48000), Pcm(48000), 1},
      {Pcm(48000), Pcm(24000), 1},
      {Pcm(48000), TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)), 2},  // the recorder's
      {TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)), Pcm(48000, 16, 2), 2},
      {TdeWaveFormat::FromInfo(platform::G711Format(platform::kWaveFormatALaw, 8000, 1)),
       TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)), 3},
  };
  for (const Case& c : cases) {
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(c.in);
    convertor.SetFormatOut(c.out);
    convertor.Open();
    EXPECT_EQ(convertor.StepCount(), c.steps) << c.in.Describe() << " -> " << c.out.Describe();
    EXPECT_THROW(convertor.SetFormatIn(c.out), EACMConversionError);  // not while open
  }
  TdeAudioConvertor impossible;
  TdeWaveFormat nonsense;
  nonsense.SetFormatTag(0x7777);
  impossible.SetFormatIn(nonsense);
  impossible.SetFormatOut(Pcm(48000));
  try {
    impossible.Open();
    FAIL();
  } catch (const EACMConversionError& error) {
    EXPECT_STREQ(error.what(), "Conversion not possible.");
  }
  TdeAudioConvertor closed;
  const uint8_t byte = 0;
  EXPECT_THROW(closed.Convert(&byte, 1), EACMConversionError);
}

// 44.1 kHz to 48 kHz keeps a tone's frequency and level, and odd-sized
// blocks give exactly the samples one whole block gives: the resampler's
// state carries across blocks, so nothing clicks or goes missing.
TEST(AudioConvertor, ResamplingKeepsTheToneAcrossOddBlocks) {
  const auto input = testing::SineBytes(997, 44100, 2.0);
  const auto whole = ConvertInBlocks(Pcm(44100), Pcm(48000), input, {input.size()});
  const auto pieces = ConvertInBlocks(Pcm(44100), Pcm(48000), input, {882, 2, 1234, 4410, 26, 8820});
  EXPECT_EQ(pieces, whole);
  const auto samples = testing::Samples(pieces);
  EXPECT_NEAR(samples.size(), 96000u, 48u);
  EXPECT_NEAR(testing::MeasuredFrequency(samples, 48000), 997.0, 0.5);
  EXPECT_NEAR(testing::Rms(samples), 0.5 * 32767 / std::sqrt(2.0), 60.0);
  // A 997 Hz sine of half scale moves at most ~2140 per sample at 48 kHz.
  EXPECT_LT(testing::LargestStep(samples), 2200);
}

// A step that takes whole blocks where they lie still collects partial
// ones: cut anywhere, even inside a sample, it gives what one whole block
// gives.
TEST(AudioConvertor, StepsStageWhatIsNotAWholeBlock) {
  const auto input = testing::SineBytes(997, 44100, 0.5);
  const auto run = [&](TMiniConvertor::Staging staging, std::vector<size_t> sizes) {
    TMiniConvertor step(platform::PcmFormat(44100, 16, 1), platform::PcmFormat(48000, 16, 1), staging);
    step.Open(false);
    std::vector<uint8_t> output;
    for (size_t at = 0, i = 0; at < input.size(); ++i) {
      const size_t length = std::min(sizes[i % sizes.size()], input.size() - at);
      const auto converted = step.Convert(input.data() + at, length);
      output.insert(output.end(), converted.begin(), converted.end());
      at += length;
    }
    const auto tail = step.Finish();
    output.insert(output.end(), tail.begin(), tail.end());
    return output;
  };
  const auto whole = run(TMiniConvertor::Staging::Always, {input.size()});
  EXPECT_GT(whole.size(), 40'000u);
  // Whole blocks, a sample cut in two, and whole ones again.
  const std::vector<size_t> cuts{882, 883, 881, 1764};
  EXPECT_EQ(run(TMiniConvertor::Staging::Always, cuts), whole);
  EXPECT_EQ(run(TMiniConvertor::Staging::WhenPartial, cuts), whole);
}

TEST(AudioConvertor, ALargeBlockGrowsTheBuffersAndOnlyAnAbsurdOneIsDropped) {
  GRecordingFailed = false;
  TMiniConvertor step(platform::PcmFormat(48000, 16, 1), platform::PcmFormat(24000, 16, 1));
  step.Open(false);
  std::vector<uint8_t> first(9600), large(300'000, 1);
  EXPECT_FALSE(step.Convert(first.data(), first.size()).empty());
  EXPECT_EQ(step.source_capacity(), 288'000u);  // 30 times the first block
  // Beyond the first sizing: converted whole, not dropped.
  EXPECT_NEAR(double(step.Convert(large.data(), large.size()).size()), 150'000, 2'000);
  EXPECT_GE(step.source_capacity(), 600'000u);
  EXPECT_FALSE(step.overflowed());
  EXPECT_FALSE(GRecordingFailed);
  std::vector<uint8_t> absurd((64u << 20) + 2);
  EXPECT_TRUE(step.Convert(absurd.data(), absurd.size()).empty());
  EXPECT_TRUE(GRecordingFailed);
  EXPECT_TRUE(step.overflowed());
  GRecordingFailed = false;

  // The convertor tells its own caller, closed or not.
  TdeAudioConvertor convertor;
  convertor.SetFormatIn(Pcm(48000));
  convertor.SetFormatOut(Pcm(24000));
  convertor.Open();
  convertor.Convert(first.data(), first.size());
  convertor.Convert(large.data(), large.size());
  EXPECT_FALSE(convertor.Overflowed());
  convertor.Convert(absurd.data(), absurd.size());
  EXPECT_TRUE(convertor.Overflowed());
  convertor.Close();
  EXPECT_TRUE(convertor.Overflowed());
  convertor.Open();
  EXPECT_FALSE(convertor.Overflowed());
  GRecordingFailed = false;
}

// MP3 frames inside RIFF after a run of zero bytes: the decoder's first
// output is a frame or two, yet the next step must take what the decoder
// gives for a whole block later on.
TEST(AudioConvertor, StepAfterADecoderTakesWhatTheDecoderCanGive) {
  const TdeWaveFormat mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  constexpr double kSeconds = 10.0;
  std::vector<uint8_t> input(18'912, 0);
  const auto frames = ConvertInBlocks(Pcm(24000), mp3, testing::SineBytes(440, 24000, kSeconds), {4800});
  input.insert(input.end(), frames.begin(), frames.end());

  GRecordingFailed = false;
  TdeAudioConvertor convertor;
  convertor.SetFormatIn(mp3);
  convertor.SetFormatOut(Pcm(48000, 16, 2));
  Collector collected;
  collected.SetAudioSource(&convertor.Output());
  convertor.Open();
  for (size_t at = 0; at < input.size(); at += 19'200)
    convertor.Convert(input.data() + at, std::min<size_t>(19'200, input.size() - at));
  convertor.Close();
  EXPECT_FALSE(convertor.Overflowed());
  EXPECT_FALSE(GRecordingFailed);
  const std::vector<uint8_t>& output = collected.bytes;
  // Stereo frames at 48 kHz; the encoder's delay and padding add under 0.1 s.
  const double seconds = output.size() / 4 / 48000.0;
  EXPECT_GE(seconds, kSeconds);
  EXPECT_LT(seconds, kSeconds + 0.1);
  std::vector<int16_t> left;
  for (size_t i = 0; i + 4 <= output.size(); i += 4)
    left.push_back(static_cast<int16_t>(output[i] | output[i + 1] << 8));
  EXPECT_NEAR(testing::MeasuredFrequency(left, 48000), 440.0, 0.5);
}

// Fixed inputs through every kind of chain, written as files: the bytes
// must not change when the chain is reworked. The hashes hold for the
// codec and resampler libraries the bootstrap installs.
TEST(AudioConvertor, ConvertedFilesKeepTheirBytes) {
  std::vector<uint8_t> noise(96'000);
  uint32_t seed = 12345;
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const auto mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  const auto alaw = TdeWaveFormat::FromInfo(platform::G711Format(platform::kWaveFormatALaw, 8000, 1));
  struct Case {
    const char* what;
    TdeWaveFormat in, out;
    std::vector<uint8_t> input;
    uint64_t hash;
  };
  const Case cases[] = {
      {"the recorder's MP3", Pcm(48000), mp3, testing::SineBytes(997, 48000, 2.0), 3477497452158227349ull},
      {"resampled", Pcm(44100), Pcm(48000), testing::SineBytes(997, 44100, 2.0), 5056576979101859635ull},
      {"unchanged", Pcm(48000), Pcm(48000), testing::SineBytes(997, 48000, 0.5), 15919760259129289599ull},
      {"8-bit stereo mixed down and resampled", Pcm(48000, 8, 2), Pcm(16000), noise, 3147073686301096815ull},
      {"mono to stereo at the same rate", Pcm(16000), Pcm(16000, 16, 2), testing::SineBytes(440, 16000, 1.0),
       8060119709883351275ull},
      {"A-law to MP3 in three steps", alaw, mp3, noise, 14278778998377968839ull},
      {"MP3 decoded for a stereo device", mp3, Pcm(48000, 16, 2),
       ConvertInBlocks(Pcm(24000), mp3, testing::SineBytes(440, 24000, 2.0), {4800}), 7680245691552480910ull},
  };
  for (const Case& c : cases) {
    std::ostringstream file;
    {
      TdeRIFFAudioWriter writer(file, c.out);
      TdeAudioConvertor convertor;
      writer.SetAudioSource(&convertor.Output());
      ConvertInBlocks(convertor, c.in, c.out, c.input, {1920, 882, 3838});
    }
    const std::string bytes = file.str();
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char byte : bytes) hash = (hash ^ static_cast<uint8_t>(byte)) * 1099511628211ull;
    EXPECT_EQ(hash, c.hash) << c.what;
  }
}

// Observers that detach, close or destroy the convertor while it tells
// them. The convertor lives in storage that is scribbled over once it is
// destroyed, so a touch of it afterwards shows. The observer after the
// actor hears the block intact, and a closed chain's rest after it, or,
// once the convertor is gone, nothing.
TEST(AudioConvertor, ObserversThatEndTheChainWhileTold) {
  enum class Act { Detach, Close, Destroy };
  struct Case {
    const char* what;
    Act act;
    bool while_closing;  // told the encoder's last frames, else a block
    bool next_hears;
    bool rest_follows;  // the closed chain's rest comes after the block
  };
  const Case cases[] = {
      {"detaches itself", Act::Detach, false, true, false},
      {"closes the convertor", Act::Close, false, true, true},
      {"destroys the convertor", Act::Destroy, false, false, false},
      {"destroys the convertor as it closes", Act::Destroy, true, false, false},
  };
  const auto mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  const auto input = testing::SineBytes(440, 48000, 1.0);
  for (const Case& c : cases) {
    alignas(TdeAudioConvertor) unsigned char storage[sizeof(TdeAudioConvertor)];
    auto* convertor = new (storage) TdeAudioConvertor;
    struct Actor : TdeAudioObserver {
      std::function<void()> act;
      size_t told = 0;
      std::vector<uint8_t> heard;
      void AudioReceived(const TdeWaveFormat&, const uint8_t* data, size_t length) override {
        if (told++ == 0) heard.assign(data, data + length);
        if (auto action = std::exchange(act, nullptr)) action();
      }
    } actor;
    struct Next : TdeAudioObserver {
      std::vector<std::vector<uint8_t>> blocks;
      void AudioReceived(const TdeWaveFormat&, const uint8_t* data, size_t length) override {
        blocks.emplace_back(data, data + length);
      }
    } next;
    convertor->SetFormatIn(Pcm(48000));
    convertor->SetFormatOut(mp3);
    actor.SetAudioSource(&convertor->Output());
    next.SetAudioSource(&convertor->Output());
    convertor->Open();
    if (c.while_closing) convertor->Convert(input.data(), 1920);  // the encoder keeps it
    actor.act = [&] {
      switch (c.act) {
        case Act::Detach:
          actor.SetAudioSource(nullptr);
          break;
        case Act::Close:
          convertor->Close();
          break;
        case Act::Destroy:
          convertor->~TdeAudioConvertor();
          std::memset(storage, 0xA5, sizeof storage);
          break;
      }
    };
    if (c.while_closing) {
      convertor->Close();
    } else {
      convertor->Convert(input.data(), input.size());
    }
    ASSERT_FALSE(actor.heard.empty()) << c.what;
    if (c.next_hears) {
      ASSERT_FALSE(next.blocks.empty()) << c.what;
      EXPECT_EQ(next.blocks.front(), actor.heard) << c.what;
      EXPECT_EQ(next.blocks.size() > 1, c.rest_follows) << c.what;
      EXPECT_EQ(actor.told, c.act == Act::Detach ? 1 : next.blocks.size()) << c.what;
    } else {
      EXPECT_EQ(actor.told, 1u) << c.what;
      EXPECT_TRUE(next.blocks.empty()) << c.what;
      EXPECT_EQ(actor.AudioSource(), nullptr) << c.what;
      EXPECT_EQ(next.AudioSource(), nullptr) << c.what;
    }
    if (c.act != Act::Destroy) convertor->~TdeAudioConvertor();
  }
}

// An observer that reopens the convertor for another output while told:
// the old chain's rest still comes out in the old chain's format, whole.
TEST(AudioConvertor, ObserverReopeningForAnotherOutputWhileTold) {
  const auto mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  const auto input = testing::SineBytes(440, 48000, 1.0);
  TdeAudioConvertor convertor;
  struct Reopener : TdeAudioObserver {
    std::function<void()> act;
    void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t) override {
      if (auto action = std::exchange(act, nullptr)) action();
    }
  } reopener;
  struct Recorder : TdeAudioObserver {
    std::vector<uint8_t> mp3_bytes;
    size_t other_blocks = 0;
    TdeWaveFormat mp3;
    void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) override {
      if (format == mp3) {
        mp3_bytes.insert(mp3_bytes.end(), data, data + length);
      } else {
        ++other_blocks;
      }
    }
  } recorder;
  recorder.mp3.Assign(mp3);
  reopener.act = [&] {
    convertor.Close();
    convertor.SetFormatOut(Pcm(24000));
    convertor.Open();
  };
  reopener.SetAudioSource(&convertor.Output());
  recorder.SetAudioSource(&convertor.Output());
  convertor.SetFormatIn(Pcm(48000));
  convertor.SetFormatOut(mp3);
  convertor.Open();
  convertor.Convert(input.data(), input.size());
  EXPECT_EQ(recorder.other_blocks, 0u);
  EXPECT_EQ(recorder.mp3_bytes, ConvertInBlocks(Pcm(48000), mp3, input, {input.size()}));
  EXPECT_TRUE(convertor.Active());
  EXPECT_TRUE(convertor.FormatOut() == Pcm(24000));
}

TEST(AudioConvertor, ObserverReopensForANewFormat) {
  TdeAudioConvertor convertor;
  convertor.SetFormatOut(Pcm(8000));
  const auto a = testing::SineBytes(440, 16000, 0.1);
  convertor.AudioReceived(Pcm(16000), a.data(), a.size());
  EXPECT_TRUE(convertor.FormatIn() == Pcm(16000));
  convertor.AudioReceived(Pcm(32000), a.data(), a.size());
  EXPECT_TRUE(convertor.FormatIn() == Pcm(32000));
  EXPECT_TRUE(convertor.Active());
}

}  // namespace
}  // namespace dravenly

namespace dravenly {
namespace {

struct Counter : TdeAudioObserver {
  size_t bytes = 0;
  void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t length) override { bytes += length; }
};

// An owner's observers may be members that are gone by the time the
// convertor is destroyed: only Close hands over the encoder's last frames.
TEST(AudioConvertor, DestroyingAnOpenChainEmitsNothing) {
  const auto input = testing::SineBytes(440, 48000, 0.5);
  Counter observer;
  {
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(Pcm(48000));
    convertor.SetFormatOut(TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)));
    convertor.Open();
    convertor.Convert(input.data(), input.size());  // the encoder keeps frames back
    observer.SetAudioSource(&convertor.Output());
  }
  EXPECT_EQ(observer.bytes, 0u);
  EXPECT_EQ(observer.AudioSource(), nullptr);
}

TEST(AudioChain, SourcesObserversAndTheirLifetimes) {
  TdeAudioConvertor convertor;
  convertor.SetFormatOut(Pcm(8000));
  EXPECT_THROW(convertor.SetAudioSource(&convertor.Output()), EACMError);

  auto source = std::make_unique<TdeAudioSubject>();
  convertor.SetAudioSource(source.get());
  Counter counter;
  counter.SetAudioSource(&convertor.Output());
  const auto block = testing::SineBytes(440, 16000, 1.0);  // past the resampler's delay
  source->Emit(Pcm(16000), block.data(), block.size());
  EXPECT_GT(counter.bytes, 0u);

  source.reset();  // a source that goes leaves no dangling reference behind
  EXPECT_EQ(convertor.AudioSource(), nullptr);
  {
    Counter passing;
    passing.SetAudioSource(&convertor.Output());
    EXPECT_EQ(convertor.Output().ObserverCount(), 2u);
  }
  EXPECT_EQ(convertor.Output().ObserverCount(), 1u);

  // An observer that fails: raised again unless the handler says otherwise.
  struct Failing : TdeAudioObserver {
    void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t) override { throw EACMError("full"); }
  } failing;
  TdeAudioSubject subject;
  failing.SetAudioSource(&subject);
  EXPECT_THROW(subject.Emit(Pcm(8000), block.data(), 2), EACMError);
  subject.SetOnObserverError([](TdeAudioObserver&, const std::exception&) { return false; });
  EXPECT_NO_THROW(subject.Emit(Pcm(8000), block.data(), 2));
}

TEST(AcmErrors, TextsAfterTheOperation) {
  EXPECT_EQ(AcmErrorText(2, "Error opening audio device for output."),
            "Error opening audio device for output.\nBad device ID.");
  EXPECT_EQ(AcmErrorText(514), "Cannot perform this action on a header that has not been prepared.");
  EXPECT_EQ(AcmErrorText(34), AcmErrorText(514));
  EXPECT_EQ(AcmErrorText(999, "Error playing buffer."),
            "Error playing buffer.\nAn unexpected error has occurred (code #999).");
  EXPECT_EQ(AcmErrorText(0), "");
}

}  // namespace
}  // namespace dravenly
