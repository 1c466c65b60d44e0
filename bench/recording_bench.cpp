// The recorder against the tools a user would script instead, in the same
// run, as ratios of CPU time (the machine may be busy, and what counts is
// what each way costs): a call of bench/make-call-audio's two sides
// (600 s) recorded the whole way through a real conveyor and sound channel
// (recording_job.h) to MP3 24 kHz 32 kbit/s against ffmpeg mixing and
// encoding the two files at the same LAME quality, and to WAV against sox;
// the part of the MP3 job that is not the encoder against the encoder
// alone; allocations per item once the call runs; and the worker thread's
// CPU while it records and no audio comes. The goals are reported (a
// counter, and a line each at the end), never asserted.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_convertor.h"
#include "audio/riff_file.h"
#include "call_audio.h"
#include "cpu_time.h"
#include "recording_job.h"

namespace dravenly::bench {
namespace {

constexpr int kCallSeconds = 600;

struct Goal {
  std::string what;
  double value;
  double limit;
  const char* unit;
  bool met() const { return value <= limit; }
};

std::vector<Goal>& Goals() {
  static std::vector<Goal> goals;
  return goals;
}

// `counter` gets 1 when the goal is met, else 0.
void Report(benchmark::State& state, const char* counter, std::string what, double value, double limit,
            const char* unit = "") {
  state.counters[counter] = value <= limit ? 1 : 0;
  Goals().push_back({std::move(what), value, limit, unit});
}

std::string OutputPath(const char* name) {
  // Into the private home's cache, never the real home.
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  return cache_home && *cache_home ? std::string(cache_home) + "/" + name : std::string();
}

// The quality the MP3 driver encodes at: it sets none, so LAME's default
// after its parameters are set (3), which ffmpeg takes as -compression_level.
int DriverLameQuality() {
  lame_global_flags* lame = lame_init();
  lame_set_in_samplerate(lame, 24000);
  lame_set_out_samplerate(lame, 24000);
  lame_set_num_channels(lame, 1);
  lame_set_mode(lame, MONO);
  lame_set_VBR(lame, vbr_off);
  lame_set_brate(lame, 32);
  lame_init_params(lame);
  const int quality = lame_get_quality(lame);
  lame_close(lame);
  return quality;
}

const TdeWaveFormat& Mp3Output() {
  static const TdeWaveFormat format = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  return format;
}

TdeWaveFormat PcmOutput(uint32_t rate, uint16_t channels = 1) {
  return TdeWaveFormat::FromInfo(platform::PcmFormat(rate, 16, channels));
}

const CallAudio* Side(const char* name) {
  return LoadCallAudio(name, kCallSeconds, kCallSeconds);
}

// A comparison runs the job and its peer `rounds` times, alternating, and
// compares each side's least CPU time: the rest of the machine can only add
// to it, and on a busy machine a single round may cost twice the others.
// The median of the rounds' own ratios is shown beside it.
struct Comparison {
  RecordingJobResult job;
  double peer_cpu_seconds = 0;
  double ratio = 0;
  double ratio_without_feeder = 0;  // the feeder stands for the capture library, inside the client
  double median_ratio = 0;
};
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The peer, given the job's recording.
using PeerCpu = std::function<PeerRun(const std::string& recording)>;

// Nullopt (the benchmark skipped) when the job or the peer failed.
std::optional<Comparison> Compare(benchmark::State& state, const char* far_name, const TdeWaveFormat& output,
                                  const PeerCpu& peer, bool sides_in_stereo = false) {
  const CallAudio* local = Side("local48.wav");
  const CallAudio* far = Side(far_name);
  const std::string path = OutputPath("recording_bench.wav");
  if (!local || !far) {
    state.SkipWithError("no call audio: set DRAVENLY_CALL_AUDIO, or install espeak-ng and sox");
    return std::nullopt;
  }
  if (path.empty()) {
    state.SkipWithError("XDG_CACHE_HOME is not set: no private folder to write into");
    return std::nullopt;
  }
  std::optional<Comparison> best;
  std::vector<double> ratios;
  for (int64_t round = 0; round < state.range(0); ++round) {
    const RecordingJobResult job = RunRecordingJob(
        {.local = local, .far = far, .output = output, .path = path, .sides_in_stereo = sides_in_stereo});
    if (!job.error.empty()) {
      state.SkipWithError(job.error.c_str());
      return std::nullopt;
    }
    const PeerRun run = peer(path);
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return std::nullopt;
    }
    if (!best) best = Comparison{job, run.cpu_seconds};
    if (job.cpu_seconds < best->job.cpu_seconds) best->job = job;
    best->peer_cpu_seconds = std::min(best->peer_cpu_seconds, run.cpu_seconds);
    ratios.push_back(job.cpu_seconds / run.cpu_seconds);
  }
  const RecordingJobResult& least = best->job;
  best->ratio = least.cpu_seconds / best->peer_cpu_seconds;
  best->ratio_without_feeder = (least.cpu_seconds - least.feeder_cpu_seconds) / best->peer_cpu_seconds;
  best->median_ratio = Median(ratios);
  const RecordingJobResult& job = best->job;
  state.counters["median_ratio"] = best->median_ratio;
  state.counters["audio_s"] = local->Seconds();
  // As long as the call: no chunk went missing on the way.
  state.counters["recorded_s"] = static_cast<double>(job.output_bytes) / output.AvgBytesPerSec();
  state.counters["cpu_s"] = job.cpu_seconds;
  state.counters["feeder_cpu_s"] = job.feeder_cpu_seconds;
  state.counters["worker_cpu_s"] = job.worker_cpu_seconds;
  state.counters["main_cpu_s"] = job.main_cpu_seconds;
  state.counters["x_realtime_cpu"] = local->Seconds() / job.cpu_seconds;
  state.counters["worker_allocs_per_item"] = job.worker_allocations_per_item;
  state.counters["main_allocs_per_chunk"] = job.main_allocations_per_chunk;
  return best;
}

PeerCpu Tool(std::vector<std::string> argv) {
  return [argv](const std::string&) {
    PeerRun run = RunPeer(argv);
    if (!run.ok) run.error += " (install ffmpeg and sox to compare)";
    return run;
  };
}

void BM_RecordMp3_AgainstFfmpeg(benchmark::State& state) {
  for (auto _ : state) {
    const CallAudio* local = Side("local48.wav");
    const CallAudio* far = Side("far44.wav");
    const auto ffmpeg = Tool({"ffmpeg",
                              "-nostdin",
                              "-hide_banner",
                              "-loglevel",
                              "error",
                              "-y",
                              "-i",
                              local ? local->path : "",
                              "-i",
                              far ? far->path : "",
                              "-filter_complex",
                              "amix=inputs=2:normalize=0",
                              "-ac",
                              "1",
                              "-ar",
                              "24000",
                              "-b:a",
                              "32k",
                              "-compression_level",
                              std::to_string(DriverLameQuality()),
                              OutputPath("ffmpeg.mp3")});
    const auto compared = Compare(state, "far44.wav", Mp3Output(), ffmpeg);
    if (!compared) return;
    const double ratio = compared->ratio;
    state.counters["ffmpeg_cpu_s"] = compared->peer_cpu_seconds;
    state.counters["ratio"] = ratio;
    state.counters["ratio_without_feeder"] = compared->ratio_without_feeder;
    Report(state, "goal_met", "whole MP3 job / ffmpeg amix + libmp3lame, CPU", ratio, 0.85);
    Report(state, "allocs_goal_met", "sound channel allocations per item (steady)",
           compared->job.worker_allocations_per_item, 0);
  }
}

// The MP3 encoder alone on the job's own 24 kHz mix, in the 20 ms blocks
// the chain's last step gets, its output dropped.
PeerRun EncoderAlone(const std::string& recording) {
  PeerRun run;
  CallAudio pcm24;
  if (!ReadCallAudio(recording, pcm24)) {
    run.error = "cannot read back the job's 24 kHz recording";
    return run;
  }
  struct Drop : TdeAudioObserver {
    uint64_t bytes = 0;
    void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t length) override { bytes += length; }
  } drop;
  const double before = ProcessCpuSeconds();
  TdeAudioConvertor encoder;
  encoder.SetFormatIn(pcm24.format);
  encoder.SetFormatOut(Mp3Output());
  drop.SetAudioSource(&encoder.Output());
  encoder.Open();
  const size_t block = pcm24.format.AvgBytesPerSec() / 50;
  for (size_t at = 0; at < pcm24.bytes.size(); at += block)
    encoder.Convert(pcm24.bytes.data() + at, std::min(block, pcm24.bytes.size() - at));
  encoder.Close();
  benchmark::DoNotOptimize(drop.bytes);
  run.cpu_seconds = ProcessCpuSeconds() - before;
  run.ok = drop.bytes > 0;
  if (!run.ok) run.error = "the encoder gave nothing";
  return run;
}

// Everything but the encoder (conveyor, sync, mix, levels, 48 to 24 kHz,
// RIFF) is the same job written as 24 kHz PCM. With the far side at 48 kHz
// that is all it does; at 44.1 kHz its conversion to 48 kHz comes on top.
void BM_RecordAllButEncoder_AgainstEncoder(benchmark::State& state, const char* far_name) {
  for (auto _ : state) {
    const auto compared = Compare(state, far_name, PcmOutput(24000), EncoderAlone);
    if (!compared) return;
    const double share = compared->ratio;
    state.counters["encoder_cpu_s"] = compared->peer_cpu_seconds;
    state.counters["share"] = share;
    Report(state, "goal_met", std::string("all but the encoder / the encoder, CPU (") + far_name + ")", share,
           0.05);
  }
}

// sox mixes files of one rate only, so the far side is the generator's
// 48 kHz one here.
void BM_RecordWav_AgainstSox(benchmark::State& state) {
  for (auto _ : state) {
    const CallAudio* local = Side("local48.wav");
    const CallAudio* far = Side("far48.wav");
    const auto sox =
        Tool({"sox", "-m", local ? local->path : "", far ? far->path : "", OutputPath("sox.wav")});
    const auto compared = Compare(state, "far48.wav", PcmOutput(48000), sox);
    if (!compared) return;
    const double ratio = compared->ratio;
    state.counters["sox_cpu_s"] = compared->peer_cpu_seconds;
    state.counters["ratio"] = ratio;
    state.counters["ratio_without_feeder"] = compared->ratio_without_feeder;
    Report(state, "goal_met", "whole WAV job / sox -m, CPU", ratio, 0.4);
  }
}

// The sides in stereo (local left, far right) against sox merging the two
// files into one stereo file.
void BM_RecordWavStereo_AgainstSox(benchmark::State& state) {
  for (auto _ : state) {
    const CallAudio* local = Side("local48.wav");
    const CallAudio* far = Side("far48.wav");
    const auto sox =
        Tool({"sox", "-M", local ? local->path : "", far ? far->path : "", OutputPath("sox.wav")});
    const auto compared = Compare(state, "far48.wav", PcmOutput(48000, 2), sox, true);
    if (!compared) return;
    const double ratio = compared->ratio;
    state.counters["sox_cpu_s"] = compared->peer_cpu_seconds;
    state.counters["ratio"] = ratio;
    state.counters["ratio_without_feeder"] = compared->ratio_without_feeder;
    // sox only interleaves two files here, far less work than its mix:
    // the job, which syncs and mixes the far streams, is to keep up with it.
    Report(state, "goal_met", "whole stereo WAV job / sox -M, CPU", ratio, 1.0);
  }
}

void BM_IdleRecording_WorkerCpu(benchmark::State& state) {
  for (auto _ : state) {
    const IdleResult idle = MeasureIdleRecording(static_cast<int>(state.range(0)));
    if (!idle.error.empty()) {
      state.SkipWithError(idle.error.c_str());
      return;
    }
    state.counters["core_pct"] = idle.core_percent;
    Report(state, "goal_met", "worker thread while idle, % of a core", idle.core_percent, 0.5, " %");
  }
}

// The argument is the number of rounds.
BENCHMARK(BM_RecordMp3_AgainstFfmpeg)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordAllButEncoder_AgainstEncoder, far48, "far48.wav")
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordAllButEncoder_AgainstEncoder, far44, "far44.wav")
    ->Arg(3)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_RecordWav_AgainstSox)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RecordWavStereo_AgainstSox)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);
// The argument is the one-second windows measured.
BENCHMARK(BM_IdleRecording_WorkerCpu)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace dravenly::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& goals = dravenly::bench::Goals();
  if (!goals.empty()) std::printf("\nGoals (reported, not asserted):\n");
  for (const auto& goal : goals)
    std::printf("  %-50s %8.4f%s (goal <= %g%s): %s\n", goal.what.c_str(), goal.value, goal.unit, goal.limit,
                goal.unit, goal.met() ? "met" : "NOT MET");
  return 0;
}
