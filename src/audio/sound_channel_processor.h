#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/sound_channel_buffer.h"
#include "audio/sound_channel_item.h"
#include "audio/sound_channel_levels.h"
#include "audio/sound_channel_log.h"
#include "audio/sound_channel_rate.h"
#include "audio/sound_channel_sync.h"
#include "capture/capture_item.h"
#include "capture/rec_mon_channel.h"

namespace dravenly {

// The chunks the sound channel hands on; the values are the recorder
// window's message numbers.
enum class SoundChunkKind : uint32_t { Mixed = 59143, RawLocal = 59144, RawFar = 59145 };

// Where chunks go: the recorder window (by message) or the Windows Media
// recorder. A chunk is the sink's only while Deliver runs.
class SoundChunkSink {
 public:
  virtual ~SoundChunkSink() = default;
  virtual void Deliver(SoundChunkKind kind, std::span<const int16_t> samples) = 0;
  // For a sink that gathers chunks, from the worker: the conveyor was found
  // empty, and the thread is about to end (everything held must go).
  virtual void ConveyorEmpty(uint32_t /*now_tick*/) {}
  virtual void Flush() {}
};

// The options the thread works by, taken once when the channel opens: the
// thread never reads the settings object the main thread may be changing.
struct SoundChannelOptions {
  bool store_raw_audio = false;
  bool sync_to_machine_time = true;
  bool encoding_is_acm = true;
  // The chunks carry the local side on the left channel and the far side(s)
  // on the right (interleaved) instead of the mono mix. The encoder chooses
  // it with its format (TSkypeSoundChannel::SetSidesInStereo), not from the
  // settings here: the two must agree.
  bool sides_in_stereo = false;

  static SoundChannelOptions FromSettings();
  int Channels() const { return sides_in_stereo ? 2 : 1; }
};

// What the sound channel thread does with one conveyor item, apart from the
// conveyor and the clock: check it, bring it to 48000 Hz, keep it in step,
// hold far audio in the rings, mix, measure levels and hand the chunks on.
// Kept apart from the thread so that its arithmetic can be driven item by
// item with chosen ticks.
//
// The local side is the master stream: far audio is written out only as part
// of mixed local chunks. When no local item has come for 500 ms of capture
// ticks while a ring holds far audio (a microphone stream corked, missing or
// late to start), the rings are written out against silence instead, and
// both sides start their sync afresh, so the other party is never silenced
// and the local side is not stretched to cover the gap when it comes back.
// The far side alone (so, and in scope 3) goes through the rings as well,
// paced by the oldest far stream, so that several far streams are mixed.
// Far audio that no item will pace (a player hands seconds over at once and
// then nothing more comes) is written out from the thread's clock while the
// conveyor is empty, and at the end of the recording.
//
// With the sides in stereo everything up to the mix is the same; the far
// rings are then mixed into a chunk of silence of the local chunk's length
// instead of into the local chunk, and the two are interleaved. The bytes
// recorded count one channel, so that they still measure time.
class TSoundChannelProcessor {
 public:
  static constexpr uint32_t kLocalMissingMs = 500;
  // A side whose items stop this long has paused: both sides sync afresh.
  static constexpr uint32_t kSidePausedMs = 500;

  TSoundChannelProcessor(SoundChunkSink& sink, SoundChannelOptions options, SoundChannelLog log);

  // Execute's fresh start: counts, sums, sync, rings and convertors; the
  // buffers are allocated here, ahead of the audio.
  void Start(int scope, bool do_recording, uint32_t now_tick);
  // DoIteration from the copy of the item on: Take checks and copies it
  // (false: an untrusted item, dropped), ProcessTaken does the rest.
  // `now_tick` is the thread's clock (levels, streams' last use); sync works
  // on the items' ticks.
  bool Take(const CaptureItem& item);
  void ProcessTaken(uint32_t now_tick);
  void Process(const CaptureItem& item, uint32_t now_tick) {
    if (Take(item)) ProcessTaken(now_tick);
  }
  // The conveyor was found empty: far audio that no far stream paces any
  // more and no local item has come for (500 ms) is written out.
  void ConveyorEmpty(uint32_t now_tick);
  // The recording ends: far audio that no local chunk will take is written.
  void Finish(uint32_t now_tick);
  // Frees the rings and convertors of streams that have ended.
  void Housekeep(uint32_t now_tick);
  // The thread's objects are freed at its end.
  void Stop();

  // Main thread setters; the thread reads them at each item.
  void SetScope(int scope);
  int Scope() const { return scope_; }
  bool RecordSelf() const { return record_self_; }
  bool RecordOthers() const { return record_others_; }
  void SetDoRecording(bool on) { do_recording_ = on; }
  bool DoRecording() const { return do_recording_; }
  void RestartSync() { sync_.RestartSync(); }

  int64_t BytesRecorded() const { return bytes_recorded_.load(std::memory_order_relaxed); }
  void SetBytesRecorded(int64_t bytes) { bytes_recorded_.store(bytes, std::memory_order_relaxed); }
  // What the monitor record shows of a side (peaks updated first), its
  // counters saturated to the record's 32 bits.
  RecMonSideStats Stats(SoundSide side);
  int point() const { return point_; }
  void set_point(int point) { point_ = point; }

  TSoundChannelSync& sync() { return sync_; }
  TFarSideBuffers& far_side() { return far_; }
  const TSoundChannelRateConvertors& convertors() const { return convertors_; }
  const TSoundLevelWindow& level(SoundSide side) const { return side == SoundSide::Local ? me_ : them_; }
  const TSoundChannelItem& item() const { return item_; }
  const SoundChannelOptions& options() const { return options_; }

 private:
  bool ConvertTo48KHz(uint32_t now_tick);
  void ProcessLocal(uint32_t now_tick);
  void ProcessFar(uint32_t now_tick);
  // SyncSound of the item's side, after a pause of the side afresh.
  void SyncSound(SoundSide side);
  // A far stream other than the leading one: it shares the far side's
  // clock, so it gets the leader's corrections in proportion to its length.
  void FollowFarLeader(int64_t raw_samples);
  void WriteFarSide(std::span<const int16_t> samples, uint32_t now_tick);
  // No local item for 500 ms before `tick` (the items' clock).
  bool LocalMissing(uint32_t tick) const;
  // From now on the far side is written alone; logged once.
  void GoFarOnly();
  void MixFarAgainstSilence(uint32_t now_tick);
  // The rings against silence, paced by the oldest far stream delivering.
  void WriteFarAlone(uint32_t now_tick);
  // All the rings hold, mixed against silence from one chunk's start.
  void WriteAllHeld(uint32_t now_tick);
  void WriteHeld(const TSkypeSoundChannelBuffer& pacing, uint32_t now_tick);
  void Deliver(SoundChunkKind kind, std::span<const int16_t> samples);
  // Stereo: `far` on the right, `local` on the left (silence when empty).
  void DeliverSides(std::span<const int16_t> local, std::span<const int16_t> far);
  // Stereo: the right channel of a local chunk of `length`, silent.
  std::span<int16_t> SilentFarChunk(size_t length);
  void AddRecorded(size_t samples) {
    bytes_recorded_.fetch_add(int64_t(samples) * 2, std::memory_order_relaxed);
  }
  void LogOnce(unsigned kind, std::string_view text);

  SoundChunkSink& sink_;
  SoundChannelOptions options_;
  SoundChannelLog log_;

  std::atomic<int> scope_{2};
  std::atomic<bool> record_self_{true};
  std::atomic<bool> record_others_{true};
  std::atomic<bool> do_recording_{true};
  std::atomic<int64_t> bytes_recorded_{0};

  TSoundChannelItem item_;
  TSoundChannelRateConvertors convertors_;
  TSoundChannelSync sync_;
  TFarSideBuffers far_;
  TSoundLevelWindow me_{SoundSide::Local};
  TSoundLevelWindow them_{SoundSide::Far};
  std::vector<int16_t> silence_;
  // Stereo only, sized at Start for the largest chunk (grown, never shrunk,
  // should a converted item be larger still).
  std::vector<int16_t> far_chunk_;
  std::vector<int16_t> interleaved_;

  bool local_seen_ = false;
  uint32_t last_local_tick_ = 0;
  bool far_seen_ = false;
  uint32_t first_far_tick_ = 0;
  bool far_only_ = false;
  uint32_t far_sync_key_ = 0;  // the far stream that the far side's sync follows
  // The leading far stream's samples as they came and what its sync added
  // (or, negative, took), for the other far streams to follow in proportion.
  int64_t leader_samples_ = 0;
  int64_t leader_corrected_ = 0;
  unsigned logged_ = 0;  // the kinds of trouble already logged (bits)
  int point_ = 0;
};

}  // namespace dravenly
