// The recorder's conversions on realistic call audio: the folder
// DRAVENLY_CALL_AUDIO (else /tmp/dravenly-call-audio) as bench/make-call-audio
// writes it, or, when that is missing, a minute made by it into our cache:
// 48 kHz mono to MP3 24 kHz 32 kbit/s, 44.1 kHz to 48 kHz, and that MP3
// decoded for a 48 kHz stereo device. Blocks of 20 ms, as the sound channel
// hands them over, and a RIFF writer at the end of the chain writing the
// file, as the recorder does. Counts the allocations made once the chain is
// warm: steady conversion, emitting and writing must make none.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "audio/audio_convertor.h"
#include "audio/riff_file.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

void* operator new(size_t size) {
  ++g_allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}

namespace {

using namespace dravenly;

struct Audio {
  TdeWaveFormat format;
  std::vector<uint8_t> bytes;
};

std::string Folder() {
  const char* folder = std::getenv("DRAVENLY_CALL_AUDIO");
  return folder && *folder ? folder : "/tmp/dravenly-call-audio";
}

// Runs the generator into the private cache; its own message tells why when
// it fails (espeak-ng or sox missing).
bool Generate(const std::string& folder) {
  std::string tool = DRAVENLY_MAKE_CALL_AUDIO;
  std::string target = folder;
  std::string seconds = "60";
  char* argv[] = {tool.data(), target.data(), seconds.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Read(const std::string& path, Audio& audio) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    const TRiffReader reader(in);
    audio.format.Assign(reader.format());
    audio.bytes.resize(reader.data_length());
    in.seekg(reader.data_position());
    in.read(reinterpret_cast<char*>(audio.bytes.data()), static_cast<std::streamsize>(audio.bytes.size()));
  } catch (const std::exception&) {
    audio.bytes.clear();
  }
  return in && !audio.bytes.empty();
}

// Null when the audio can be neither found nor made.
const Audio* Load(const char* name) {
  static std::map<std::string, Audio> cache;
  auto& audio = cache[name];
  if (audio.bytes.empty() && !Read(Folder() + "/" + name, audio)) {
    const char* cache_home = std::getenv("XDG_CACHE_HOME");
    if (!cache_home || !*cache_home) return nullptr;
    const std::string made = std::string(cache_home) + "/dravenly-call-audio";
    if (!Read(made + "/" + name, audio) && !(Generate(made) && Read(made + "/" + name, audio)))
      return nullptr;
  }
  return &audio;
}

// `file` encoded whole to `format` once, for the decoding paths.
const Audio* Encoded(const char* file, const TdeWaveFormat& format) {
  static std::map<std::string, Audio> cache;
  auto& audio = cache[std::string(file) + format.Describe()];
  if (audio.bytes.empty()) {
    const Audio* found = Load(file);
    if (!found) return nullptr;
    const Audio& source = *found;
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

void Convert(benchmark::State& state, const Audio* found, const TdeWaveFormat& out) {
  if (!found) {
    state.SkipWithError("no call audio: set DRAVENLY_CALL_AUDIO, or install espeak-ng and sox");
    return;
  }
  const Audio& audio = *found;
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
      if (at >= warm_up && before == 0) before = g_allocations.load();
      convertor.Convert(audio.bytes.data() + at, std::min(block, audio.bytes.size() - at));
    }
    steady_allocations = g_allocations.load() - before;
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
  const uint64_t before = g_allocations.load();
  for (auto _ : state) subject.Emit(format, block.data(), block.size());
  state.counters["steady_allocs"] = static_cast<double>(g_allocations.load() - before);
  benchmark::DoNotOptimize(sinks[0].bytes);
}

BENCHMARK(BM_Mp3_48kMonoTo24k32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Resample_44kTo48k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Mp3Decode_24k32To48kStereo)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Emit_ThreeObservers);

}  // namespace

BENCHMARK_MAIN();
