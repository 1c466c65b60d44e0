/*
 * Records a call through the WMF plugin. StartRecording opens the optional raw PCM files, starts
 * the plugin (sides in stereo when asked and supported), makes this object the sound channel's
 * direct writer and opens the channel. From then on the channel thread calls Deliver, which sends
 * mixed chunks to the plugin and raw chunks to their files. StopRecording undoes these steps on
 * the main thread. A failed start removes what it created and rethrows with active_ still false,
 * and active_ decides whether the destructor stops.
 */
#include "audio/wma_recorder.h"

#include <filesystem>

#include "audio/audio_convertor.h"
#include "audio/recorder_form.h"
#include "audio/wmf_dll_caller.h"
#include "capture/brellow_ramp.h"
#include "core/diagnostic_log.h"
#include "core/settings.h"

namespace dravenly {
namespace {

constexpr const char* kStart = "TWMARecorder.StartRecording: ";
constexpr const char* kStop = "TWMARecorder.StopRecording: ";

// Gives the logs a reason even when the plugin library was never loaded.
std::string LastWmfError() {
  return GWmfDllCaller ? GWmfDllCaller->GetLastErrorMessage() : std::string("tz_wmf is not loaded");
}

}  // namespace

TWMARecorder::TWMARecorder(TOmbrelRecorderForm_& form) : form_(form), channel_(form.SoundChannel()) {}

TWMARecorder::~TWMARecorder() {
  if (active_) StopRecording();
}

void TWMARecorder::StartRecording(const std::string& file_name, const std::string& raw_local_file,
                                  const std::string& raw_far_file) {
  WriteLog(3, std::string(kStart) + "start");
  // A channel left running is closed first, so its thread is gone before the writer, files and
  // mode change.
  if (channel_.Running()) channel_.Close();
  channel_.SetDoRecording(true);
  WriteLog(3, std::string(kStart) + "1");
  last_file_name_ = file_name;
  raw_folder_.clear();
  WriteLog(3, std::string(kStart) + "FLastRecordingFileName = " + file_name);
  // Raw side files are created with a 48000 Hz, 16-bit mono PCM format.
  const TdeWaveFormat pcm = TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1));
  try {
    if (GOmbrelHelper && GOmbrelHelper->FStoreRawAudio) {
      // An empty name skips that side. raw_folder_ ends as the folder of the last named file,
      // which is the far one when both are given.
      for (auto [name, file] :
           {std::pair{&raw_local_file, &raw_local_file_}, {&raw_far_file, &raw_far_file_}}) {
        if (name->empty()) continue;
        raw_folder_ = std::filesystem::path(*name).parent_path().string();
        *file = std::make_unique<TRecordingFile>(
            *name, pcm, "TWMARecorder: cannot write the raw audio file " + *name + ": ");
      }
    }
    channel_.SetMonitorChannel(form_.GetRecMonChannel());
    const std::string profile = GOmbrelHelper ? GOmbrelHelper->FWMAProfileXml : std::string();
    bool sides = GOmbrelHelper && GOmbrelHelper->FRecordSidesInStereo;
    // When the options ask for stereo sides but the loaded plugin cannot do them, the recording
    // falls back to mixed instead of failing.
    if (sides && GWmfDllCaller && !GWmfDllCaller->CanRecordSides()) {
      WriteLog(1, std::string(kStart) + "tz_wmf cannot record the sides in stereo; they are recorded mixed");
      sides = false;
    }
    // A plugin that is not loaded throws here just as a failed start does, and ends in the cleanup
    // below.
    if (!GWmfDllCaller || !(sides ? GWmfDllCaller->StartRecordingSides(profile, file_name)
                                  : GWmfDllCaller->StartRecording(profile, file_name)))
      throw std::runtime_error(std::string(kStart) + "Failed with error: " + LastWmfError());
    // The channel learns the mode only after the plugin has accepted it, so both agree on mixed or
    // sides.
    channel_.SetSidesInStereo(sides);
    // Each recording starts unpaused, with its one failure log still unused.
    paused_ = false;
    error_logged_ = false;
    // The writer is set before Open, so the thread's first chunk already reaches Deliver.
    channel_.SetDirectWriter(this);
    if (!channel_.Open(platform::WindowHandle())) {
      // A failed open undoes the writer and the plugin here. The catch below handles only the
      // files and the recording flag.
      channel_.SetDirectWriter(nullptr);
      GWmfDllCaller->StopRecording();
      throw std::runtime_error(std::string(kStart) + "the sound channel cannot open the conveyor");
    }
  } catch (...) {
    // Reached from any throw above, including a raw file that could not be created before the
    // plugin started.
    CloseRawFiles();
    channel_.SetDoRecording(false);
    // A start that failed leaves no empty recording behind (the facade has
    // removed any older file of the main name before the start).
    std::error_code ignored;
    for (const std::string& path : {file_name, raw_local_file, raw_far_file})
      if (!path.empty()) std::filesystem::remove(path, ignored);
    throw;
  }
  // The tone to the other party and the local pulse sound for every
  // recording the options ask them for, whatever its encoder.
  if (GOmbrelHelper && GOmbrelHelper->FRecSignal) {
    GBrellowOnRamp().StartRecSignal();
    GBrellowOnRamp().SetRecSignalActive(true);
  }
  if (GOmbrelHelper && GOmbrelHelper->FRecPulse) form_.Pulse().Start();
  if (TRecMonChannel* monitor = form_.GetRecMonChannel())
    monitor->PublishRecorderStart(file_name, MemoryErrorOnStart::Keep);
  // Set only after every step has succeeded, so the destructor never stops a start that threw.
  active_ = true;
  WriteLog(3, std::string(kStart) + "finish");
}

void TWMARecorder::StopRecording() {
  WriteLog(2, std::string(kStop) + "start");
  try {
    GBrellowOnRamp().SetRecSignalActive(false);
    form_.Pulse().Stop();
    // Closing the channel, which waits for its thread, before CloseRawFiles also keeps Deliver
    // from writing a raw file while it is being reset.
    channel_.Close();
    channel_.SetDirectWriter(nullptr);
    // A plugin that fails to stop is only logged; the recording still counts as stopped.
    if (GWmfDllCaller && !GWmfDllCaller->StopRecording())
      WriteLog(1, "TWmfDllCaller.StopRecording: error occurred: " + LastWmfError());
    CloseRawFiles();
    channel_.SetDoRecording(false);
    WriteLog(2, std::string(kStop) + "1");
  } catch (const std::exception& error) {
    WriteLog(1, std::string("Problem stopping recording: ") + error.what());
    // Because active_ stays true, the destructor will try the stop again.
    return;  // stays active
  }
  active_ = false;
  WriteLog(2, std::string(kStop) + "finish");
}

void TWMARecorder::TogglePause() {
  // Pausing applies only during a recording. paused_ is atomic because Deliver reads it on the
  // channel thread.
  if (!active_) return;
  paused_ = !paused_;
  if (TRecMonChannel* monitor = form_.GetRecMonChannel()) monitor->PublishPaused(paused_);
}

void TWMARecorder::CloseRawFiles() {
  raw_local_file_.reset();
  raw_far_file_.reset();
}

void TWMARecorder::Deliver(SoundChunkKind kind, std::span<const int16_t> samples) {
  // A pause drops every kind of chunk, raw ones included, so all outputs skip the same stretch.
  if (paused_) return;
  // Raw files get the samples' bytes as they lie in memory.
  const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  switch (kind) {
    case SoundChunkKind::Mixed:
      ProcessSample(samples);
      break;
    case SoundChunkKind::RawLocal:
      if (raw_local_file_) raw_local_file_->Write(bytes, samples.size_bytes());
      break;
    case SoundChunkKind::RawFar:
      if (raw_far_file_) raw_far_file_->Write(bytes, samples.size_bytes());
      break;
  }
}

void TWMARecorder::ProcessSample(std::span<const int16_t> samples) {
  if (GWmfDllCaller &&
      GWmfDllCaller->ProcessSample(static_cast<uint32_t>(samples.size_bytes()), samples.data()))
    return;
  // Only the first failure of a recording is logged and flagged. Later chunks fail silently until
  // the next start resets error_logged_.
  if (error_logged_) return;
  error_logged_ = true;
  WriteLog(1, "TWMARecorder.ProcessSample: GWmfDllCaller.ProcessSample failed with error: " + LastWmfError());
  // The window warns that this recording is failing (a full disk, a folder gone).
  GRecordingFailed = true;
}

}  // namespace dravenly
