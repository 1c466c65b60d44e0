// The recorder's parts on their own: the conveyor input and the pulse.
#include <fstream>
#include <map>

#include "audio/conveyor_audio_in.h"
#include "audio/rec_pulse.h"
#include "audio/riff_file.h"
#include "core/folders.h"
#include "recorder_fixture.h"

namespace dravenly {
namespace {

// Collects what the conveyor input emits, and fails on request.
struct Listener : TdeAudioObserver {
  void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) override {
    EXPECT_EQ(format.SamplesPerSec(), 48000u);
    if (fail) throw EACMConversionError("no such codec");
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    received.insert(received.end(), samples, samples + length / 2);
  }
  std::vector<int16_t> received;
  bool fail = false;
};

class ConveyorAudioInTest : public RecorderTest {
 protected:
  ConveyorAudioInTest() {
    recorder_.reset();  // the input alone reads the conveyor
    input_ = std::make_unique<TOmbrelConveyorAudioIn>(loop_);
    listener_.SetAudioSource(&input_->Output());
    const auto keep = [](std::vector<int16_t>& into) {
      return [&into](const uint8_t* data, size_t length) {
        const auto* samples = reinterpret_cast<const int16_t*>(data);
        into.insert(into.end(), samples, samples + length / 2);
      };
    };
    input_->OnRawAudioThisSideRecorded = keep(raw_local_);
    input_->OnRawAudioOtherSideRecorded = keep(raw_far_);
  }

  void FeedAndWait(int16_t local, int16_t far, size_t samples) {
    for (uint32_t at = 0; at < samples; at += kChunk, tick_ += 20) {
      feeder_->Append(FarItem(tick_, Constant(kChunk, far)));
      feeder_->Append(LocalItem(tick_, Constant(kChunk, local)));
    }
    fed_bytes_ += 2 * static_cast<int64_t>(samples);
    WaitFor([&] { return input_->SoundChannel().BytesRecorded() >= fed_bytes_; }, "no audio came");
  }

  std::unique_ptr<TOmbrelConveyorAudioIn> input_;
  Listener listener_;
  std::vector<int16_t> raw_local_, raw_far_;
};

TEST_F(ConveyorAudioInTest, MixedChunksGoToTheObserversAndRawOnesToTheirEventsUnlessPaused) {
  helper_->FStoreRawAudio = true;
  input_->Open();
  WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
  FeedAndWait(10, 100, 9600);
  input_->TogglePause();
  FeedAndWait(20, 200, 4800);
  input_->TogglePause();
  FeedAndWait(30, 300, 4800);
  input_->Close();
  std::vector<int16_t> mixed = Constant(9600, 110), local = Constant(9600, 10), far = Constant(9600, 100);
  mixed.insert(mixed.end(), 4800, 330);
  local.insert(local.end(), 4800, 30);
  far.insert(far.end(), 4800, 300);
  EXPECT_EQ(listener_.received, mixed);
  EXPECT_EQ(raw_local_, local);
  EXPECT_EQ(raw_far_, far);
}

TEST_F(ConveyorAudioInTest, AnEncoderFailureIsLoggedEachTimeAndShownOnce) {
  listener_.fail = true;
  size_t chunks = 0;  // the channel sends its audio in batches
  input_->BeforeAudioRecorded = [&chunks](const uint8_t*, size_t) { ++chunks; };
  input_->Open();
  WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
  FeedAndWait(10, 100, 3 * kChunk);
  input_->Close();
  input_->Open();  // the box is the component's, not the recording's
  WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
  fed_bytes_ = 0;  // a new thread counts afresh
  FeedAndWait(10, 100, kChunk);
  input_->Close();
  loop_.ProcessMessages();  // the box is shown from a posted task
  EXPECT_GE(chunks, 2u);
  EXPECT_EQ(Occurrences(LogText(), "TCustomConveyorAudioIn.DoAudioRecorded raised exception: no such codec"),
            chunks);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(
      ui_.messages()[0].text,
      "Encountered a problem when attempting to convert recorded audio to the requested format.  Please "
      "restart, then choose a different Audio Format in the Recording Options.");
}

// The pulse on the loop's virtual clock: a look 2 s after the start, a
// pulse whenever the count grew (then 15 s of rest), else a look each second.
TEST_F(RecorderTest, ThePulseSoundsWhileAudioComesIn) {
  int64_t bytes = 0;
  TRecPulse pulse(
      loop_, [&bytes] { return bytes; }, platform::kNullWaveDevice);
  pulse.Start();
  const struct {
    uint32_t advance_ms;
    int64_t bytes;
    int plays;
  } steps[] = {
      {1999, 0, 0},      // not looked yet
      {1, 1000, 1},      // 2 s: grew
      {14999, 9000, 1},  // resting
      {1, 9000, 2},      // 15 s on: grew since the pulse
      {15000, 9000, 2},  // nothing new: looks each second from here
      {999, 9500, 2},    // grew, but not looked yet
      {1, 9500, 3},      // looked
      // Past 4 GiB (some 12 h of raw audio) the count still grows, even
      // where its low 32 bits fall back.
      {15000, 5'000'000'000, 4},
      {15000, 8'600'000'000, 5},
  };
  for (const auto& step : steps) {
    bytes = step.bytes;
    loop_.AdvanceTime(step.advance_ms);
    EXPECT_EQ(pulse.plays(), step.plays) << step.advance_ms;
  }
  pulse.Stop();
  bytes = 9'000'000'000;
  loop_.AdvanceTime(20000);
  EXPECT_EQ(pulse.plays(), 5);
  EXPECT_EQ(Occurrences(LogText(), "OnRecPulseTimer"), 0u) << LogText();
}

TEST(RecPulseSound, IsAShortToneBesideTheProgram) {
  std::ifstream in(GetAudioFolder() + "/RecPulse.wav", std::ios::binary);
  ASSERT_TRUE(in.is_open());
  const TRiffReader reader(in);
  EXPECT_EQ(reader.format().SamplesPerSec(), 48000u);
  EXPECT_EQ(reader.format().Channels(), 1);
  EXPECT_EQ(reader.format().BitsPerSample(), 16);
  EXPECT_EQ(reader.data_length(), 2 * 48000 * 60 / 1000);
}

}  // namespace
}  // namespace dravenly
