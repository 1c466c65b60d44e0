// The recorder's conversions on realistic call audio (make it with
// ../shared/tools/make-call-audio DIR and point DRAVENLY_CALL_AUDIO at DIR):
// 48 kHz mono to MP3 24 kHz 32 kbit/s, and 44.1 kHz to 48 kHz. Blocks of
// 20 ms, as the sound channel hands them over. Counts the allocations made
// once the chain is warm: steady conversion must make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <new>
#include <stdexcept>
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

const Audio& Load(const char* name) {
  static std::map<std::string, Audio> cache;
  auto& audio = cache[name];
  if (audio.bytes.empty()) {
    const char* folder = std::getenv("DRAVENLY_CALL_AUDIO");
    const std::string path = std::string(folder ? folder : "/tmp/dravenly-call-audio") + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path + " (run bench/compare-peers, or make-call-audio)");
    const TRiffReader reader(in);
    audio.format.Assign(reader.format());
    audio.bytes.resize(reader.data_length());
    in.seekg(reader.data_position());
    in.read(reinterpret_cast<char*>(audio.bytes.data()), static_cast<std::streamsize>(audio.bytes.size()));
  }
  return audio;
}

void Convert(benchmark::State& state, const char* file, const TdeWaveFormat& out) {
  const Audio& audio = Load(file);
  const size_t block = audio.format.AvgBytesPerSec() / 50;  // 20 ms
  const size_t warm_up = audio.format.AvgBytesPerSec() * 5;
  uint64_t steady_allocations = 0;
  size_t output_bytes = 0;
  for (auto _ : state) {
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(audio.format);
    convertor.SetFormatOut(out);
    convertor.OnAudioConverted = [&](const uint8_t*, size_t length) { output_bytes += length; };
    convertor.Open();
    uint64_t before = 0;
    for (size_t at = 0; at < audio.bytes.size(); at += block) {
      if (at >= warm_up && before == 0) before = g_allocations.load();
      convertor.Convert(audio.bytes.data() + at, std::min(block, audio.bytes.size() - at));
    }
    steady_allocations = g_allocations.load() - before;
    convertor.Close();
  }
  const double seconds = static_cast<double>(audio.bytes.size()) / audio.format.AvgBytesPerSec();
  state.counters["audio_s"] = seconds;
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["steady_allocs"] = static_cast<double>(steady_allocations);
  state.counters["out_bytes"] = static_cast<double>(output_bytes / state.iterations());
}

void BM_Mp3_48kMonoTo24k32(benchmark::State& state) {
  Convert(state, "mix48.wav", TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32)));
}
void BM_Resample_44kTo48k(benchmark::State& state) {
  Convert(state, "far44.wav", TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1)));
}

BENCHMARK(BM_Mp3_48kMonoTo24k32)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Resample_44kTo48k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
