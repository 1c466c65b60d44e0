#include "audio/sound_channel_thread.h"

#include <chrono>
#include <exception>
#include <string>

#include "capture/conveyor_layout.h"
#include "platform/message_loop.h"

namespace dravenly {
namespace {

constexpr float kSleepBelowFillPercent = 10;
constexpr uint32_t kFullSleepMs = 1;
constexpr uint32_t kEmptySleepMs = 10;

uint32_t SaturatedU32(int64_t value) {
  return value <= 0 ? 0 : value >= int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(value);
}

}  // namespace

void SystemSoundChannelTiming::Sleep(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TSkypeSoundChannelThread::TSkypeSoundChannelThread(const Setup& setup)
    : ramp_(*setup.ramp),
      timing_(*setup.timing),
      monitor_(setup.monitor),
      log_(setup.log),
      sink_(*setup.sink),
      processor_(*setup.sink, setup.options, setup.log),
      scope_(setup.scope) {
  processor_.SetScope(setup.scope);
  processor_.SetDoRecording(setup.do_recording);
}

TSkypeSoundChannelThread::~TSkypeSoundChannelThread() {
  Join();
}

void TSkypeSoundChannelThread::Resume() {
  thread_ = std::thread([this] { Execute(); });
}

void TSkypeSoundChannelThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TSkypeSoundChannelThread::RequestStop() {
  stop_request_time_ = timing_.clock().Now().days;
  stop_requested_ = true;
}

void TSkypeSoundChannelThread::Execute() {
  try {
    Begin();
    while (Step()) {
    }
  } catch (const std::exception& error) {
    log_.Write(1, std::string("TSkypeSoundChannelThread.Execute unexpected exception: ") + error.what());
  }
  End();
}

void TSkypeSoundChannelThread::Begin() {
  log_.Write(2, "TSkypeSoundChannelThread.Execute: start");
  platform::MessageLoop::PrepareToSend();  // its chunks are sent without allocating
  ramp_.ClearConveyor();
  const uint32_t now = timing_.clock().TickCount();
  start_time_ = timing_.clock().Now();
  {
    // Start sets the scope again: under the lock, from the latest asked for.
    std::lock_guard lock(scope_mutex_);
    processor_.Start(scope_, processor_.DoRecording(), now);
    ramp_.SetRecordingScope(processor_.RecordOthers(), processor_.RecordSelf());
  }
  last_publish_tick_ = now;
  UpdateRecMon(true);
  ramp_.SetReaderActive(true);
}

bool TSkypeSoundChannelThread::Step() {
  try {
    processor_.set_point(1);
    DoIteration();
    processor_.set_point(99);
    if (terminated_) return false;
    const uint32_t now = timing_.clock().TickCount();
    if (platform::TicksBetween(last_publish_tick_, now) > kPublishEveryMs) {
      UpdateRecMon(true);
      processor_.Housekeep(now);
    }
    if (stop_requested_ &&
        timing_.clock().Now().SecondsSince(platform::OleDate{stop_request_time_}) > kStopAfterSeconds)
      Terminate();
  } catch (const std::exception& error) {
    log_.Write(1, "TSkypeSoundChannelThread.Execute unexpected exception at point " +
                      std::to_string(processor_.point()) + ": " + error.what());
  }
  return !terminated_;
}

void TSkypeSoundChannelThread::SetScope(int scope) {
  std::lock_guard lock(scope_mutex_);
  scope_ = scope;
  processor_.SetScope(scope);
  ramp_.SetRecordingScope(processor_.RecordOthers(), processor_.RecordSelf());
}

void TSkypeSoundChannelThread::End() {
  try {
    processor_.Finish(timing_.clock().TickCount());
  } catch (const std::exception& error) {
    log_.Write(
        1, std::string("TSkypeSoundChannelThread.Execute: far-end audio at the end failed: ") + error.what());
  }
  try {
    sink_.Flush();  // a stop or pause loses nothing the thread took
  } catch (const std::exception& error) {
    log_.Write(1, std::string("TSkypeSoundChannelThread.Execute: flush failed: ") + error.what());
  }
  try {
    ramp_.SetReaderActive(false);
  } catch (...) {
  }
  UpdateRecMon(false);
  processor_.Stop();
  finished_ = true;
  log_.Write(2, "TSkypeSoundChannelThread.Execute: finish");
}

void TSkypeSoundChannelThread::DoIteration() {
  processor_.set_point(2);
  if (fill_percent_ < kSleepBelowFillPercent && !slept_empty_) timing_.Sleep(kFullSleepMs);
  slept_empty_ = false;
  const NextItemCode code = ramp_.GetNextItem(item_, free_bytes_);
  fill_percent_ = 100.0f - static_cast<float>(free_bytes_) / static_cast<float>(conveyor::kDataSize) * 100.0f;
  if (code == kConveyorEmpty) {
    if (stop_requested_) {
      Terminate();
      return;
    }
    const uint32_t now = timing_.clock().TickCount();
    processor_.ConveyorEmpty(now);  // before the sink's, which sends what it gathered
    sink_.ConveyorEmpty(now);
    timing_.Sleep(kEmptySleepMs);
    slept_empty_ = true;
    return;
  }
  if (code == kConveyorFault) {
    // A fault reports no free room, which would read as a full conveyor and
    // spin; a mutex that cannot be taken stays so for a while.
    timing_.Sleep(kEmptySleepMs);
    return;
  }
  if (!item_) {
    log_.Write(1, "TSkypeSoundChannelThread.DoIteration: unexpected nil pointer");
    // A closed ramp answers at once: do not spin on it.
    timing_.Sleep(kEmptySleepMs);
    return;
  }
  // The copy is taken and the item released before the work on it, so the
  // conveyor's room comes back at once and a failure loses only this item.
  bool taken = false;
  try {
    taken = processor_.Take(*item_);
  } catch (...) {
    ramp_.ReleaseItem(*item_);  // a faulty item is lost, never retried
    throw;
  }
  ramp_.ReleaseItem(*item_);
  if (taken) processor_.ProcessTaken(timing_.clock().TickCount());
  if (stop_requested_) Terminate();
}

void TSkypeSoundChannelThread::UpdateRecMon(bool active) {
  if (!monitor_) return;
  try {
    RecMonSoundUpdate update;
    update.recording_active = active;
    update.start_time = start_time_;
    update.bytes_recorded = SaturatedU32(processor_.BytesRecorded());
    update.update_time = timing_.clock().Now();
    update.recording_scope = processor_.Scope();
    update.local = processor_.Stats(SoundSide::Local);
    update.far = processor_.Stats(SoundSide::Far);
    monitor_->PublishSoundUpdate(update);
  } catch (...) {
    // Faults are ignored, as the record's other writers do.
  }
  last_publish_tick_ = timing_.clock().TickCount();
}

}  // namespace dravenly
