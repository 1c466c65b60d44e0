/*
 * Sends one recording to either the ACM form or the WMA recorder, chosen at each start from the
 * helper's encoding flag, and keeps the recording flag itself. A repeated StartRecording or
 * StopRecording does nothing beyond writing a log line. The other operations forward to whichever
 * encoder acm_in_use_ names. The byte count always comes from the form's sound channel and is
 * saved at stop, so it can still be read afterwards.
 */
#include "audio/recorder.h"

#include <filesystem>

#include "core/diagnostic_log.h"
#include "core/settings.h"

namespace dravenly {

TOmbrelRecorder::TOmbrelRecorder(platform::MessageLoop& loop, SoundChannelTiming* timing)
    : form_(loop, timing) {}

TOmbrelRecorder::~TOmbrelRecorder() {
  // A running recording is stopped so that its encoder finishes its file before the members are
  // destroyed.
  if (recording_) StopRecording();
}

bool TOmbrelRecorder::StartRecording(const std::string& file_name, const std::string& raw_local_file,
                                     const std::string& raw_far_file) {
  if (recording_) {
    WriteLog(1, "TOmbrelRecorder.StartRecording: doing nothing because already flagged as recording");
    // A repeated start reports success without starting anything or changing the encoder choice.
    return true;
  }
  try {
    std::error_code ignored;  // a file that cannot go cannot be created either: the start says so
    std::filesystem::remove(file_name, ignored);
    WriteLog(1, "TOmbrelRecorder.StartRecording: AFileName = " + file_name);
    // A failure of an earlier recording must not warn about this one.
    GRecordingFailed = false;
    stopped_recording_bytes_ = 0;
    // Without the helper, the audio manager's path is used. The choice holds until the next start,
    // so the stop and the forwarded calls reach the same encoder.
    acm_in_use_ = !GOmbrelHelper || GOmbrelHelper->FEncodingIsACM;
    if (acm_in_use_)
      form_.StartRecording(file_name, raw_local_file, raw_far_file);
    else
      wma_.StartRecording(file_name, raw_local_file, raw_far_file);
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelRecorder.StartRecording raised exception: ") + error.what());
    // recording_ stays false, so a later StopRecording only logs and returns.
    return false;
  }
  recording_ = true;
  return true;
}

void TOmbrelRecorder::StopRecording() {
  if (!recording_) {
    WriteLog(1, "TOmbrelRecorder.StopRecording: doing nothing because already flagged as not recording");
    return;
  }
  // The count is saved before the encoder stops, so LastRecordingBytes reports the stopped
  // recording's size until the next start resets it.
  stopped_recording_bytes_ = form_.SoundChannel().BytesRecorded();
  try {
    if (acm_in_use_)
      form_.StopRecording();
    else
      wma_.StopRecording();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelRecorder.StopRecording raised exception: ") + error.what());
  }
  WriteLog(1, "TOmbrelRecorder.StopRecording");
  // The flag is cleared even when the encoder threw, so a failed stop does not leave the recorder
  // marked as recording.
  recording_ = false;
}

void TOmbrelRecorder::TogglePause() {
  acm_in_use_ ? form_.TogglePause() : wma_.TogglePause();
}

void TOmbrelRecorder::SetScope(int scope) {
  acm_in_use_ ? form_.SetScope(scope) : wma_.SetScope(scope);
}

bool TOmbrelRecorder::Paused() const {
  // An encoder stopped while paused keeps its flag until its next start.
  return recording_ && (acm_in_use_ ? form_.Paused() : wma_.Paused());
}

std::string TOmbrelRecorder::GetLastFileName() const {
  // After a stop this still names the last encoder's file, because acm_in_use_ changes only at a
  // start.
  return acm_in_use_ ? form_.GetLastFileName() : wma_.GetLastFileName();
}

int64_t TOmbrelRecorder::LastRecordingBytes() {
  return recording_ ? form_.SoundChannel().BytesRecorded() : stopped_recording_bytes_;
}

std::string TOmbrelRecorder::GetRawFolder() const {
  return acm_in_use_ ? form_.GetRawFolder() : wma_.GetRawFolder();
}

}  // namespace dravenly
