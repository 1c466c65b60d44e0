// The recorder's conversions on realistic call audio: the folder
// DRAVENLY_CALL_AUDIO (else /tmp/dravenly-call-audio) as bench/make-call-audio
// writes it, or, when that is missing, a minute made by it into our cache:
// 48 kHz mono to MP3 24 kHz 32 kbit/s, 44.1 kHz to 48 kHz, and that MP3
// decoded for a 48 kHz stereo device. Blocks of 20 ms, as the sound channel
// hands them over, and a RIFF writer at the end of the chain writing the
// file, as the recorder does. Counts the allocations made once the chain is
// warm: steady conversion, emitting and writing must make none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "audio/audio_convertor.h"
#include "audio/riff_file.h"
#include "call_audio.h"

namespace {

using namespace dravenly;
using bench::AllAllocations;
using bench::CallAudio;

// Null when the audio can be neither found nor made.
const CallAudio* Load(const char* name) {
  return bench::LoadCallAudio(name, 0, 60);
}

// `file` encoded whole to `format` once, for the decoding paths.
const CallAudio* Encoded(const char* file, const TdeWaveFormat& format) {
  static std::map<std::string, CallAudio> cache;
  auto& audio = cache[std::string(file) + format.Describe()];
  if (audio.bytes.empty()) {
    const CallAudio* found = Load(file);
    if (!found) return nullptr;
    const CallAudio& source = *found;
    struct Collector : TdeAudioObserver {
      std::vector<uint8_t>& bytes;
      explicit Collector(std::vector<uint8_t>& bytes) : bytes(bytes) {}
      void AudioReceived(const TdeWaveFormat&, const uint8_t* data, size_t length) override {
        bytes.insert(bytes.end(), data, data + length);
      }
    } collector(audio.bytes);
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(source.format);
    convertor.SetFormatOut(format);
    collector.SetAudioSource(&convertor.Output());
    convertor.Open();
    const size_t block = source.format.AvgBytesPerSec() / 10;
    for (size_t at = 0; at < source.bytes.size(); at += block)
      convertor.Convert(source.bytes.data() + at, std::min(block, source.bytes.size() - at));
    convertor.Close();
    audio.format.Assign(format);
  }
  return &audio;
}

void Convert(benchmark::State& state, const CallAudio* found, const TdeWaveFormat& out) {
  if (!found) {
    state.SkipWithError("no call audio: set DRAVENLY_CALL_AUDIO, or install espeak-ng and sox");
    return;
  }
  const CallAudio& audio = *found;
  const size_t block = audio.format.AvgBytesPerSec() / 50;  // 20 ms
  const size_t warm_up = audio.format.AvgBytesPerSec() * 5;
  // Into the private home's cache, never the real home.
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  if (!cache_home || !*cache_home) {
    state.SkipWithError("XDG_CACHE_HOME is not set: no private folder to write into");
    return;
  }
  const std::string path = std::string(cache_home) + "/audio_bench.out";
  uint64_t steady_allocations = 0;
  uint64_t output_bytes = 0;
  for (auto _ : state) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    TdeRIFFAudioWriter writer(file, out);
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(audio.format);
    convertor.SetFormatOut(out);
    writer.SetAudioSource(&convertor.Output());
    convertor.Open();
    uint64_t before = 0;
    for (size_t at = 0; at < audio.bytes.size(); at += block) {
      if (at >= warm_up && before == 0) before = AllAllocations();
      convertor.Convert(audio.bytes.data() + at, std::min(block, audio.bytes.size() - at));
    }
    steady_allocations = AllAllocations() - before;
    convertor.Close();
    writer.Finish();
    output_bytes += writer.data_bytes();
  }
  const double seconds = static_cast<double>(audio.bytes.size()) / audio.format.AvgBytesPerSec();
  state.counters["audio_s"] = seconds;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["steady_allocs"] = static_cast<double>(steady_allocations);
  state.counters["out_bytes"] = static_cast<double>(output_bytes / state.iterations());
}

void BM_Mp3_48kMonoTo24k32(benchmark::State& state) {
  Convert(state, Load("mix48.wav"), TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)));
}
void BM_Resample_44kTo48k(benchmark::State& state) {
  Convert(state, Load("far44.wav"), TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1)));
}
// The player's and convert's path: a recording decoded and resampled for a
// 48 kHz stereo device.
void BM_Mp3Decode_24k32To48kStereo(benchmark::State& state) {
  const auto mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  Convert(state, Encoded("mix48.wav", mp3), TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 2)));
}

// Handing a 20 ms block to the observers of a subject, as the sound
// channel does for every block: no allocation, whatever the observers.
void BM_Emit_ThreeObservers(benchmark::State& state) {
  struct Sink : TdeAudioObserver {
    size_t bytes = 0;
    void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t length) override { bytes += length; }
  } sinks[3];
  TdeAudioSubject subject;
  for (auto& sink : sinks) sink.SetAudioSource(&subject);
  const TdeWaveFormat format = TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1));
  const std::vector<uint8_t> block(1920);
  const uint64_t before = AllAllocations();
  for (auto _ : state) subject.Emit(format, block.data(), block.size());
  state.counters["steady_allocs"] = static_cast<double>(AllAllocations() - before);
  benchmark::DoNotOptimize(sinks[0].bytes);
}

BENCHMARK(BM_Mp3_48kMonoTo24k32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Resample_44kTo48k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mp3Decode_24k32To48kStereo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Emit_ThreeObservers);

}  // namespace

BENCHMARK_MAIN();
