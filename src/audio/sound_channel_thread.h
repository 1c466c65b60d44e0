#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "audio/sound_channel_log.h"
#include "audio/sound_channel_processor.h"
#include "audio/sound_channel_timing.h"
#include "capture/conveyor_ramp.h"
#include "capture/rec_mon_channel.h"
#include "platform/ole_date.h"

namespace dravenly {

// The sound channel's worker: takes the conveyor's items one by one and
// hands them to the processor, sleeping 1 ms before each look while the
// conveyor is less than 10 % full and 10 ms when it is empty, and publishes
// its state in the monitor record every 50 ms. A look right after the 10 ms
// sleep skips the 1 ms one: it would only add a wake-up while idle. The
// processor and the sink hear of each empty look (far audio that nothing
// paces is written then) and the sink is flushed before the thread ends. It
// neither allocates nor takes a lock but the conveyor's and the record's
// named mutexes once started (the chunks' Send is the loop's lock-free
// cross-thread send).
//
// The off-ramp belongs to the owner for the whole run, so the main thread's
// setters never meet a ramp the thread has freed. Fields the main thread
// writes are atomics.
class TSkypeSoundChannelThread {
 public:
  static constexpr uint32_t kPublishEveryMs = 50;
  static constexpr double kStopAfterSeconds = 0.1;

  struct Setup {
    TConveyorOffRamp* ramp = nullptr;
    SoundChannelTiming* timing = nullptr;
    SoundChunkSink* sink = nullptr;
    TRecMonChannel* monitor = nullptr;  // may be none
    SoundChannelOptions options;
    SoundChannelLog log;
    int scope = 2;
    bool do_recording = true;
  };
  explicit TSkypeSoundChannelThread(const Setup& setup);
  ~TSkypeSoundChannelThread();
  TSkypeSoundChannelThread(const TSkypeSoundChannelThread&) = delete;
  TSkypeSoundChannelThread& operator=(const TSkypeSoundChannelThread&) = delete;

  // Runs Execute on a thread of its own.
  void Resume();
  // Joins the thread once it has finished.
  void Join();

  void Execute();
  // Execute in its three parts, for a test that runs the loop itself.
  void Begin();
  // One pass of the loop; false once terminated.
  bool Step();
  void End();
  void DoIteration();

  void RequestStop();
  bool StopRequested() const { return stop_requested_; }
  bool Finished() const { return finished_; }

  // The processor's scope and the conveyor's flags together, under the lock
  // Begin takes while it starts the processor (which sets the scope again)
  // and sets the flags: unlocked, a SetScope between Begin's read of the
  // scope and its writes was lost, or left the processor and the conveyor
  // disagreeing. Locked, whichever comes last applies the latest scope to
  // both.
  void SetScope(int scope);
  void SetDoRecording(bool on) { processor_.SetDoRecording(on); }
  void RestartSync() { processor_.RestartSync(); }
  int64_t BytesRecorded() const { return processor_.BytesRecorded(); }
  float FillPercent() const { return fill_percent_; }

  TSoundChannelProcessor& processor() { return processor_; }
  void UpdateRecMon(bool active);

 private:
  void Terminate() { terminated_ = true; }

  TConveyorOffRamp& ramp_;
  SoundChannelTiming& timing_;
  TRecMonChannel* monitor_;
  SoundChannelLog log_;
  SoundChunkSink& sink_;
  TSoundChannelProcessor processor_;
  // Taken by Begin and SetScope only, never while audio flows.
  std::mutex scope_mutex_;
  int scope_;                 // the latest asked for, under scope_mutex_
  bool slept_empty_ = false;  // the last look found nothing and slept

  std::atomic<bool> stop_requested_{false};
  std::atomic<double> stop_request_time_{0};
  std::atomic<bool> finished_{false};
  bool terminated_ = false;
  platform::OleDate start_time_;
  uint32_t last_publish_tick_ = 0;
  uint32_t free_bytes_ = 0;
  float fill_percent_ = 0;
  std::optional<CaptureItem> item_;
  std::thread thread_;
};

}  // namespace dravenly
