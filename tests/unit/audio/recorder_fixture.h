#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/recorder.h"
#include "audio/wmf_dll_caller.h"
#include "capture/brellow_ramp.h"
#include "core/settings.h"
#include "sound_channel_fixture.h"

namespace dravenly {

// How a recording is encoded: the audio manager's MP3 or PCM, or Windows Media.
enum class Encoding { Mp3, Wav, Wma };

inline std::string Run(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

inline bool HaveFfmpeg() {
  return !Run("command -v ffprobe ffmpeg").empty();
}

// "key=value" lines of ffprobe about the file's stream and container.
inline std::string Probe(const std::string& path) {
  return Run(
      "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -show_entries "
      "format=duration,format_name -of default=nw=1 '" +
      path + "' 2>&1");
}

inline double ProbedSeconds(const std::string& path) {
  const std::string text = Probe(path);
  const size_t at = text.find("duration=");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 9);
}

// The file decoded by ffmpeg to 48000 Hz mono 16-bit.
inline std::vector<int16_t> Decoded(const std::string& path) {
  const std::string bytes = Run("ffmpeg -v error -i '" + path + "' -f s16le -ac 1 -ar 48000 -");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// The file's two channels decoded by ffmpeg to 48000 Hz 16-bit, each on its own.
inline std::pair<std::vector<int16_t>, std::vector<int16_t>> DecodedChannels(const std::string& path) {
  const std::string bytes = Run("ffmpeg -v error -i '" + path + "' -f s16le -ac 2 -ar 48000 -");
  std::pair<std::vector<int16_t>, std::vector<int16_t>> channels;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int16_t left, right;
    std::memcpy(&left, bytes.data() + i, 2);
    std::memcpy(&right, bytes.data() + i + 2, 2);
    channels.first.push_back(left);
    channels.second.push_back(right);
  }
  return channels;
}

// The amplitude of the `hz` tone in [from_s, to_s) of 48 kHz samples
// (a single-bin Fourier sum).
inline double ToneAmplitude(const std::vector<int16_t>& samples, double hz, double from_s, double to_s) {
  const size_t from = static_cast<size_t>(from_s * 48000);
  const size_t to = std::min(samples.size(), static_cast<size_t>(to_s * 48000));
  if (to <= from) return 0;
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += samples[i] * std::cos(2 * M_PI * hz * i / 48000);
    im += samples[i] * std::sin(2 * M_PI * hz * i / 48000);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

// A recorder over the test's own conveyor and monitor record, its sound
// channel on a real thread whose chunks reach the manual loop.
class RecorderTest : public SoundChannelTest {
 protected:
  static constexpr uint32_t kChunk = 960;  // 20 ms items, as clients write them

  RecorderTest() {
    std::filesystem::create_directories(home_.documents());  // where the log goes
    SetLogLevel(2);
    FreshSharedObjects();
    feeder_ = std::make_unique<testing::ConveyorFeeder>();
    helper_ = std::make_unique<TOmbrelHelper>();
    recorder_ = std::make_unique<TOmbrelRecorder>(loop_);
  }
  ~RecorderTest() override {
    recorder_.reset();
    UnloadWmfDll();
    FreshSharedObjects();
  }
  static void FreshSharedObjects() {
    testing::ConveyorFeeder::RemoveConveyor();
    platform::SharedMemory::Remove(rec_mon::kMappingName);
    platform::NamedMutex::Remove(rec_mon::kMutexName);
  }

  std::string Path(const std::string& name) const { return home_.root() + "/" + name; }

  void Choose(Encoding encoding) {
    helper_->FEncodingIsACM = encoding != Encoding::Wma;
    helper_->FAudioFormatBuffer.clear();
    if (encoding == Encoding::Wav) {
      const TdeWaveFormat pcm = TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1));
      helper_->FAudioFormatBuffer.assign(pcm.Buffer().begin(), pcm.Buffer().end());
    }
    if (encoding == Encoding::Wma) {
      ASSERT_TRUE(LoadWmfDll()) << LogText();
      std::string codec, format;
      ASSERT_TRUE(GWmfDllCaller->GetDefaultSettings(helper_->FWMAProfileXml, codec, format));
    }
  }

  bool Start(const std::string& name, const std::string& raw_local = "", const std::string& raw_far = "") {
    if (!recorder_->StartRecording(Path(name), raw_local.empty() ? "" : Path(raw_local),
                                   raw_far.empty() ? "" : Path(raw_far)))
      return false;
    WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
    return true;
  }

  // Both sides for as long as the longer signal, in 20 ms items from
  // `tick_` on; waits until the channel has taken them all.
  void Feed(const std::vector<int16_t>& local, const std::vector<int16_t>& far) {
    const auto local_items = testing::Chunked(LocalItem(0, {}), local, kChunk, tick_);
    const auto far_items = testing::Chunked(FarItem(0, {}), far, kChunk, tick_);
    for (size_t k = 0; k < std::max(local_items.size(), far_items.size()); ++k) {
      if (k < far_items.size()) {
        ASSERT_EQ(feeder_->Append(far_items[k]), conveyor::AppendResult::Appended);
      }
      if (k < local_items.size()) {
        ASSERT_EQ(feeder_->Append(local_items[k]), conveyor::AppendResult::Appended);
      }
    }
    tick_ += static_cast<uint32_t>(std::max(local.size(), far.size()) / 48);
    fed_bytes_ += 2 * static_cast<int64_t>(std::max(local.size(), far.size()));
    const TSkypeSoundChannel& channel = recorder_->RecorderForm().SoundChannel();
    WaitFor([&] { return channel.BytesRecorded() >= fed_bytes_; }, "the channel did not take the audio");
  }

  // Handles the loop's messages (the channel's chunks) until `done`.
  template <typename Done>
  void WaitFor(Done done, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
      loop_.ProcessMessages();
      std::this_thread::yield();
    }
  }

  std::unique_ptr<testing::ConveyorFeeder> feeder_;
  std::unique_ptr<TOmbrelHelper> helper_;
  std::unique_ptr<TOmbrelRecorder> recorder_;
  uint32_t tick_ = 10000;
  int64_t fed_bytes_ = 0;
};

}  // namespace dravenly
