#pragma once

#include <cstdint>
#include <string>

#include "audio/wave_format.h"
#include "call_audio.h"

namespace dravenly::bench {

// A call recorded the whole way, as the program records one: a feeder
// thread writes the two sides into the conveyor as the capture library
// would, at full speed, in items of 20 ms stamped with the capture ticks
// their audio would have had (the far side's items first, each followed by
// the local item of the same moment); the sound channel takes them off on
// its own thread and sends its chunks to a recorder window on this thread,
// which runs them through the audio manager's chain into a RIFF file, as
// the recorder does.
struct RecordingJob {
  const CallAudio* local = nullptr;  // 48 kHz mono
  const CallAudio* far = nullptr;    // any rate, mono
  TdeWaveFormat output;
  std::string path;
  // The local side on the left channel and the far side on the right (the
  // output must be stereo then) instead of the mix.
  bool sides_in_stereo = false;
  // Allocations are counted from this far into the call, once every stream
  // and buffer has been set up.
  double warm_up_seconds = 10;
};

struct RecordingJobResult {
  std::string error;  // empty when the job went through
  // The process's CPU from opening the sound channel to the file's end,
  // the feeder's (the capture library's share) included.
  double cpu_seconds = 0;
  // Its parts: the feeder, the sound channel's worker thread, and this
  // thread (the loop that takes the chunks, the chain, the file).
  double feeder_cpu_seconds = 0;
  double worker_cpu_seconds = 0;
  double main_cpu_seconds = 0;
  uint64_t items = 0;   // both sides
  uint64_t chunks = 0;  // handed to the recorder
  uint64_t output_bytes = 0;
  // After the warm-up.
  double worker_allocations_per_item = 0;
  double main_allocations_per_chunk = 0;
};

RecordingJobResult RunRecordingJob(const RecordingJob& job);

// The sound channel's worker thread's CPU while it records and no audio
// comes, as a share of one core: the least of `windows` seconds.
struct IdleResult {
  std::string error;
  double core_percent = 0;
};
IdleResult MeasureIdleRecording(int windows);

}  // namespace dravenly::bench
