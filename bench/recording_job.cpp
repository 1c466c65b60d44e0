/*
 * Drives a whole recording inside one process. A Feeder thread writes the two sides of a call into
 * the shared conveyor as 20 ms items, and the sound channel's worker thread reads them and posts
 * mixed chunks to a Recorder window on the main thread's poll loop. The Recorder converts each
 * chunk and writes it to a RIFF file. RunRecordingJob times the process and each thread and turns
 * allocation counts taken after a warm-up into rates. MeasureIdleRecording opens the same channel
 * with nothing fed and samples its worker's CPU share.
 */
#include "recording_job.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "allocation_count.h"
#include "audio/audio_convertor.h"
#include "audio/riff_file.h"
#include "audio/sound_channel.h"
#include "conveyor_feeder.h"
#include "cpu_time.h"
#include "platform/message_loop.h"

namespace dravenly::bench {
namespace {

using testing::ConveyorFeeder;
using testing::FeedItem;

constexpr uint32_t kItemsPerSecond = 50;  // 20 ms items, as clients write them
// Ticks start at this offset; each item's tick adds the milliseconds up to the end of its chunk.
constexpr uint32_t kFirstTick = 10000;
constexpr uint32_t kJobTimeoutMs = 20 * 60 * 1000;

// Removes the conveyor, mapping and mutex by name, so objects left by an earlier run cannot reach
// this one; it is called before and after each job.
void RemoveSharedObjects() {
  ConveyorFeeder::RemoveConveyor();
  platform::SharedMemory::Remove(rec_mon::kMappingName);
  platform::NamedMutex::Remove(rec_mon::kMutexName);
}

// Reads the bytes as native 16-bit samples; an odd trailing byte is dropped.
std::span<const int16_t> Samples(const CallAudio& audio) {
  return {reinterpret_cast<const int16_t*>(audio.bytes.data()), audio.bytes.size() / 2};
}

double ThisThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The sound channel's worker: the one thread that opening it started.
std::optional<pid_t> StartedThread(const std::set<pid_t>& before) {
  // Any other thread started between the two listings makes the count differ from one and gives
  // nullopt, so the worker is never guessed.
  std::set<pid_t> started = ThreadIds();
  for (pid_t id : before) started.erase(id);
  if (started.size() != 1) return std::nullopt;
  return *started.begin();
}

// The capture library's side: items into the conveyor once a reader is
// there, waiting while the conveyor is full (the library would drop them).
class Feeder {
 public:
  Feeder(ConveyorFeeder& conveyor, const CallAudio& local, const CallAudio& far)
      : conveyor_(conveyor),
        local_(Samples(local)),
        far_(Samples(far)),
        far_rate_(far.format.SamplesPerSec()) {}

  // Counts round up, so a last short chunk is an item: 48,100 local samples in chunks of 960 give
  // (48100+959)/960 = 51 items.
  uint64_t LocalItems() const { return (local_.size() + kLocalChunk - 1) / kLocalChunk; }
  uint64_t Items() const { return LocalItems() + (far_.size() + FarChunk() - 1) / FarChunk(); }

  void Run() {
    // Marks this thread so its allocations count as Feeder, apart from the worker's and the main
    // thread's.
    SetThreadRole(ThreadRole::Feeder);
    while (!ReaderActive()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FeedItem local, far;
    local.stream_key = 1;
    far.local = false;
    far.stream_key = 2;
    far.rate = far_rate_;
    // Far goes before local in each round, and both sides advance one item per round, pairing
    // chunks of the same 20 ms; the loop stops at the first error.
    for (uint64_t k = 0; k < LocalItems() && error_.empty(); ++k) {
      Append(far, far_, FarChunk(), k);
      Append(local, local_, kLocalChunk, k);
    }
    // Read once feeding ends, so this is the feeder's whole CPU time, including its wake-ups while
    // waiting for a reader or for room.
    cpu_seconds_ = ThisThreadCpuSeconds();
  }
  const std::string& error() const { return error_; }
  double cpu_seconds() const { return cpu_seconds_; }

 private:
  static constexpr size_t kLocalChunk = 48000 / kItemsPerSecond;
  size_t FarChunk() const { return far_rate_ / kItemsPerSecond; }

  bool ReaderActive() const {
    return std::atomic_ref<uint8_t>(conveyor_.header()[conveyor::kReaderActiveAt]).load() != 0;
  }

  void Append(FeedItem& item, std::span<const int16_t> side, size_t chunk, uint64_t k) {
    const size_t at = k * chunk;
    // A side shorter than the other simply runs out: past its end nothing is appended.
    if (at >= side.size() || !error_.empty()) return;
    // end is exclusive; for the first far chunk at 44.1 kHz it is 882, giving tick 10000 +
    // 882·1000/44100 = 10020 below.
    const size_t end = std::min(side.size(), at + chunk);
    item.samples.assign(side.begin() + static_cast<std::ptrdiff_t>(at),
                        side.begin() + static_cast<std::ptrdiff_t>(end));
    // The tick is when the chunk's audio ends, as a callback sees it.
    item.tick_ms = kFirstTick + static_cast<uint32_t>(end * 1000 / item.rate);
    // Retries every millisecond while the conveyor is full, so nothing is dropped; any other
    // refusal ends the feeding with an error.
    for (;;) {
      const auto result = conveyor_.Append(item);
      if (result == conveyor::AppendResult::Appended) return;
      if (result != conveyor::AppendResult::NoRoom) {
        error_ = "the conveyor refused an item";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ConveyorFeeder& conveyor_;
  std::span<const int16_t> local_, far_;
  uint32_t far_rate_;
  std::string error_;
  double cpu_seconds_ = 0;
};

// The recorder window's part: each mixed chunk into the chain, the chain
// into the file. Counts the allocations of both threads between the end of
// the warm-up and the last chunk (chunks are batches of items, so the
// warm-up is counted in samples).
class Recorder {
 public:
  // The chain's input is fixed at 48 kHz 16-bit with the sides' channel count; the writer
  // subscribes before Open, and the window routes the loop's messages to Handle.
  Recorder(platform::MessageLoop& loop, std::ostream& out, const TdeWaveFormat& format,
           uint64_t warm_up_samples, uint16_t channels)
      : loop_(loop), writer_(out, format), warm_up_samples_(warm_up_samples), channels_(channels) {
    convertor_.SetFormatIn(TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, channels)));
    convertor_.SetFormatOut(format);
    writer_.SetAudioSource(&convertor_.Output());
    convertor_.Open();
    window_ = loop.CreateWindow([this](const platform::Message& message) { return Handle(message); });
  }
  ~Recorder() { loop_.DestroyWindow(window_); }

  platform::WindowHandle window() const { return window_; }
  uint64_t chunks() const { return chunks_; }
  void Finish() {
    convertor_.Close();
    writer_.Finish();
  }
  uint64_t data_bytes() const { return writer_.data_bytes(); }
  bool overflowed() const { return convertor_.Overflowed(); }
  uint64_t samples() const { return samples_; }
  uint64_t CountedChunks() const { return chunks_ - std::min(chunks_, warm_up_chunk_); }
  // Zero while the warm-up has not ended, since min keeps the subtraction from wrapping.
  uint64_t CountedSamples() const { return samples_ - std::min(samples_, warm_up_samples_); }
  uint64_t WorkerAllocations() const { return worker_[1] - worker_[0]; }
  uint64_t MainAllocations() const { return main_[1] - main_[0]; }

 private:
  intptr_t Handle(const platform::Message& message) {
    // Only mixed chunks go into the file; every other message is ignored and answered 0.
    if (message.id != static_cast<uint32_t>(SoundChunkKind::Mixed)) return 0;
    // lparam carries the chunk's address and wparam its length in bytes.
    convertor_.Convert(reinterpret_cast<const uint8_t*>(message.lparam), message.wparam);
    ++chunks_;
    // Bytes to frames: a stereo chunk of 3,840 bytes is 3840 / (2·2) = 960 frames.
    samples_ += message.wparam / (2 * channels_);  // frames
    // The first chunk at or past the warm-up sets both snapshots; each later one moves only the
    // end snapshot, so the counts cover the chunks after that first one up to the last.
    if (samples_ >= warm_up_samples_) {
      const bool first = warm_up_chunk_ == 0;
      if (first) warm_up_chunk_ = chunks_;
      const size_t which = first ? 0 : 1;
      worker_[which] = worker_[1] = Allocations(ThreadRole::Worker);
      main_[which] = main_[1] = Allocations(ThreadRole::Main);
    }
    return 0;
  }

  platform::MessageLoop& loop_;
  TdeRIFFAudioWriter writer_;
  TdeAudioConvertor convertor_;
  platform::WindowHandle window_;
  uint64_t warm_up_samples_;
  uint16_t channels_;
  uint64_t warm_up_chunk_ = 0;  // the chunk that ended the warm-up
  uint64_t chunks_ = 0;
  uint64_t samples_ = 0;
  uint64_t worker_[2] = {0, 0};  // at the warm-up's end, at the last chunk
  uint64_t main_[2] = {0, 0};
};

}  // namespace

// Role Main first, so this thread's allocations, including the Recorder's, count apart from the
// worker's.
RecordingJobResult RunRecordingJob(const RecordingJob& job) {
  SetThreadRole(ThreadRole::Main);
  RecordingJobResult result;
  RemoveSharedObjects();
  std::ofstream out(job.path, std::ios::binary | std::ios::trunc);
  if (!out) {
    result.error = "cannot write " + job.path;
    return result;
  }
  ConveyorFeeder conveyor;
  Feeder feeder(conveyor, *job.local, *job.far);
  platform::PollMessageLoop loop;
  // The clocks start after the call audio was loaded by the caller; the feeder and worker threads
  // fall inside the process total.
  const double cpu_before = ProcessCpuSeconds();
  const double main_cpu_before = ThisThreadCpuSeconds();
  {
    // The warm-up in 48 kHz frames: 5 s would be 240,000.
    Recorder recorder(loop, out, job.output, static_cast<uint64_t>(job.warm_up_seconds * 48000),
                      job.sides_in_stereo ? 2 : 1);
    TRecMonChannel monitor;
    TSkypeSoundChannel channel(loop);
    channel.SetSidesInStereo(job.sides_in_stereo);
    channel.SetMonitorChannel(&monitor);
    const std::set<pid_t> threads_before = ThreadIds();
    if (!channel.Open(recorder.window())) {
      result.error = "the sound channel did not open";
      return result;
    }
    const std::optional<pid_t> worker = StartedThread(threads_before);
    std::atomic<bool> fed{false};
    // fed turns true only after Run returns, whether it finished or stopped on an error.
    std::thread feeding([&feeder, &fed] {
      feeder.Run();
      fed = true;
    });
    // The channel sends what it gathered as it closes: done once all is fed
    // and taken.
    const bool done = loop.WaitUntil(
        [&] { return (fed && conveyor.ItemCount() == 0) || !feeder.error().empty(); }, kJobTimeoutMs, 5);
    feeding.join();
    // Before it ends, while the kernel still tells.
    if (const auto worker_cpu = worker ? ThreadCpuSeconds(*worker) : std::nullopt)
      result.worker_cpu_seconds = *worker_cpu;
    // The channel is closed before the Recorder's chain is flushed and the file completed, and the
    // main-thread time below includes both.
    channel.Close();
    recorder.Finish();
    out.close();
    result.cpu_seconds = ProcessCpuSeconds() - cpu_before;
    result.main_cpu_seconds = ThisThreadCpuSeconds() - main_cpu_before;
    result.feeder_cpu_seconds = feeder.cpu_seconds();
    result.items = feeder.Items();
    result.chunks = recorder.chunks();
    result.output_bytes = recorder.data_bytes();
    // Items counted after the warm-up, estimated by the share of frames: 28,560,000 of 28,800,000
    // frames with 60,000 items gives 59,500.
    const double counted_items = static_cast<double>(recorder.CountedSamples()) /
                                 static_cast<double>(recorder.samples()) * static_cast<double>(result.items);
    // With no frames at all the quotient is NaN, which fails this test too and leaves both rates
    // unset.
    if (counted_items > 0 && recorder.CountedChunks() > 0) {
      result.worker_allocations_per_item = static_cast<double>(recorder.WorkerAllocations()) / counted_items;
      result.main_allocations_per_chunk =
          static_cast<double>(recorder.MainAllocations()) / static_cast<double>(recorder.CountedChunks());
    }
    // The feeder's error outranks a timeout, and both outrank an overflowing chain or a failed
    // write.
    if (!feeder.error().empty())
      result.error = feeder.error();
    else if (!done)
      result.error = "the feeder did not finish in time";
    else if (recorder.overflowed() || !out)
      result.error = "the recorder dropped audio or could not write " + job.path;
  }
  RemoveSharedObjects();
  return result;
}

IdleResult MeasureIdleRecording(int windows) {
  SetThreadRole(ThreadRole::Main);
  IdleResult result;
  RemoveSharedObjects();
  {
    ConveyorFeeder conveyor;  // the conveyor is there, nobody writes
    platform::PollMessageLoop loop;
    const platform::WindowHandle window = loop.CreateWindow([](const platform::Message&) { return 0; });
    TRecMonChannel monitor;
    TSkypeSoundChannel channel(loop);
    channel.SetMonitorChannel(&monitor);
    const std::set<pid_t> before = ThreadIds();
    if (!channel.Open(window)) {
      result.error = "the sound channel did not open";
      RemoveSharedObjects();
      return result;
    }
    if (const std::optional<pid_t> started = StartedThread(before)) {
      const pid_t worker = *started;
      // Half a second of message processing first, so the worker's start-up work stays out of the
      // measured windows.
      loop.WaitProcessingMessages(500);  // past the start
      // The least of one-second windows: the rest of the machine only adds.
      result.core_percent = std::numeric_limits<double>::infinity();
      // Each window takes the worker's CPU over one second of wall time: 2 ms of CPU in 1.000 s
      // gives 0.2 %. The least window is kept, and a window whose times the kernel cannot report
      // stops the loop with an error.
      for (int window = 0; window < windows && result.error.empty(); ++window) {
        const auto cpu_before = ThreadCpuSeconds(worker);
        const auto wall_before = std::chrono::steady_clock::now();
        loop.WaitProcessingMessages(1000);
        const auto cpu_after = ThreadCpuSeconds(worker);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_before;
        if (cpu_before && cpu_after)
          result.core_percent =
              std::min(result.core_percent, (*cpu_after - *cpu_before) / wall.count() * 100);
        else
          result.error = "the kernel does not tell a thread's CPU time (no /proc/self/task/*/schedstat)";
      }
    } else {
      result.error = "could not tell the sound channel's thread among the process's";
    }
    channel.Close();
    loop.DestroyWindow(window);
  }
  RemoveSharedObjects();
  return result;
}

}  // namespace dravenly::bench
