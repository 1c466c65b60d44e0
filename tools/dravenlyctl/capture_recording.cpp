#include "capture_recording.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "audio/riff_file.h"
#include "audio/wmf_dll_caller.h"
#include "core/diagnostic_log.h"
#include "core/translate.h"
#include "shown_text.h"

namespace dravenly::ctl {
namespace {

namespace fs = std::filesystem;

// The sound channel's stream: 48000 Hz mono 16-bit.
constexpr double kChannelBytesPerSecond = 96000;
// The monitor record's levels are in quarters of full scale.
constexpr double kLevelsPerFullScale = 4;
// Long enough for a busy writer, short enough that a stuck one costs a line.
constexpr uint32_t kRecordLockMs = 200;

// A dangling link is a name in use too.
bool Taken(const std::string& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

std::string Extension(CaptureFormat format) {
  return format == CaptureFormat::Wav ? "wav" : format == CaptureFormat::Wma ? "wma" : "mp3";
}

// A process name as part of a file name: nothing that reads as a folder,
// an option or a hidden file.
std::string FileNamePart(const std::string& program) {
  std::string part;
  for (char c : program)
    part += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  while (!part.empty() && (part.front() == '.' || part.front() == '-')) part.erase(0, 1);
  return part.empty() ? "process" : part.substr(0, 64);
}

std::string Dbfs(double mean_level) {
  if (mean_level <= 0) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", 20 * std::log10(mean_level / kLevelsPerFullScale));
  return text;
}

// Seconds of audio in a RIFF file by its own header; nullopt for a file that
// holds none (a recording that got no audio has no header).
std::optional<double> RiffSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    const TRiffReader riff(in);
    const uint32_t per_second = riff.format().AvgBytesPerSec();
    if (per_second == 0) return std::nullopt;
    return static_cast<double>(riff.data_length()) / per_second;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> PrepareFolder(const std::string& folder) {
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  if (fs::is_directory(status)) return std::nullopt;
  if (fs::exists(status)) return folder + " is not a folder";
  if (error && error.value() != ENOENT) return folder + " cannot be used: " + error.message();
  if (!fs::create_directories(folder, error) && !fs::is_directory(folder))
    return folder + " cannot be created: " + (error ? error.message() : std::string("unknown reason"));
  return std::nullopt;
}

RecordingFiles ChooseRecordingFiles(const RecordingRequest& request, const std::string& program,
                                    const std::string& stamp) {
  RecordingFiles files;
  const std::string base = request.folder + "/capture-" + FileNamePart(program) + "-" + stamp;
  const std::string extension = "." + Extension(request.format);
  files.main = base + extension;
  for (int n = 1; Taken(files.main); ++n) files.main = base + "-" + std::to_string(n) + extension;
  if (!request.raw) return files;
  const std::string local = request.folder + "/" + Tr("This Side");
  const std::string far = request.folder + "/" + Tr("Other Side");
  files.raw_local = local + ".wav";
  files.raw_far = far + ".wav";
  for (int n = 1; Taken(files.raw_local) || Taken(files.raw_far); ++n) {
    files.raw_local = local + std::to_string(n) + ".wav";
    files.raw_far = far + std::to_string(n) + ".wav";
  }
  return files;
}

CaptureRecording::CaptureRecording(platform::MessageLoop& loop, const RecordingRequest& request,
                                   const RecordingFiles& files)
    : loop_(loop), request_(request), files_(files) {
  ChooseOptions();
  recorder_ = std::make_unique<TOmbrelRecorder>(loop_);
}

CaptureRecording::~CaptureRecording() {
  recorder_.reset();
  if (plugin_loaded_) UnloadWmfDll();
}

// The program's defaults for whatever the request does not name; the
// user's choices of format, tones and raw audio are theirs, not this run's.
void CaptureRecording::ChooseOptions() {
  options_.FEncodingIsACM = request_.format != CaptureFormat::Wma;
  options_.FEncodingIsWMA = request_.format == CaptureFormat::Wma;
  options_.FAudioFormatBuffer.clear();  // the recorder's default: MPEG Layer-3
  if (request_.format == CaptureFormat::Wav) {
    const TdeWaveFormat pcm = TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1));
    options_.FAudioFormatBuffer.assign(pcm.Buffer().begin(), pcm.Buffer().end());
  }
  options_.FAudioExtension = Extension(request_.format);
  options_.FStoreRawAudio = request_.raw;
  options_.FRecordSidesInStereo = request_.stereo;
  options_.FRecSignal = false;
  options_.FRecPulse = false;
  options_.FSyncSoundToMachineTime = true;
  options_.FWMAProfileXml.clear();
  if (request_.format == CaptureFormat::Wma) {
    // Without the plugin the profile stays empty and the start fails, as
    // the program's recordings do then.
    plugin_loaded_ = LoadWmfDll();
    if (plugin_loaded_)
      GWmfDllCaller->GetDefaultSettings(options_.FWMAProfileXml, options_.FWMACodec, options_.FWMAFormat);
  }
}

bool CaptureRecording::Start() {
  recorder_->SetScope(request_.scope);
  if (recorder_->StartRecording(files_.main, files_.raw_local, files_.raw_far)) return true;
  RemoveFiles();
  if (request_.format == CaptureFormat::Wma && !plugin_loaded_)
    std::fprintf(stderr,
                 "dravenlyctl: the recording could not start: Windows Media recording needs tz_wmf.so "
                 "beside dravenlyctl, and it could not be loaded (the log %s says why)\n",
                 WriteLogPath().c_str());
  else
    std::fprintf(stderr, "dravenlyctl: the recording could not start (the log %s says why)\n",
                 WriteLogPath().c_str());
  return false;
}

void CaptureRecording::Report(uint32_t second) {
  TRecMonChannel* monitor = recorder_->GetRecMonChannel();
  const std::optional<TRecMonCopy> copy = monitor ? monitor->Copy(kRecordLockMs) : std::nullopt;
  if (!copy) {
    std::printf("[%u s] recording (the monitor record cannot be read)\n", second);
    std::fflush(stdout);
    return;
  }
  const TRecMonView record = copy->View();
  if (!failed_ && FailingNow()) {
    failed_ = true;
    std::printf("[%u s] the recording failed (the log %s says why)\n", second, WriteLogPath().c_str());
  }
  for (const auto& [side, name] : {std::pair{RecMonSide::Far, "far"}, {RecMonSide::Local, "local"}}) {
    const RecMonSideStats stats = record.SideStats(side);
    std::printf("[%u s] %s: mean level %s dBFS, %d pads, %d trims\n", second, name,
                Dbfs(stats.mean_absolute).c_str(), stats.pads, stats.trims);
  }
  std::printf("[%u s] recorded: %.2f s, %u bytes dropped\n", second,
              record.BytesRecorded() / kChannelBytesPerSecond, record.BytesDropped());
  std::fflush(stdout);
}

void CaptureRecording::Stop() {
  failed_ = failed_ || FailingNow();
  recorder_->StopRecording();
  failed_ = failed_ || FailingNow();
}

bool CaptureRecording::FailingNow() const {
  return GRecordingFailed || recorder_->RecorderForm().RawFileFailed();
}

void CaptureRecording::Discard() {
  recorder_->StopRecording();
  RemoveFiles();
}

void CaptureRecording::RemoveFiles() const {
  std::error_code ignored;
  for (const std::string* path : {&files_.main, &files_.raw_local, &files_.raw_far})
    if (!path->empty()) fs::remove(*path, ignored);
}

void CaptureRecording::PrintFiles() {
  // The sound channel's last count, which it publishes as it ends: what
  // went into an encoder that keeps no RIFF header.
  TRecMonChannel* monitor = recorder_->GetRecMonChannel();
  const std::optional<TRecMonCopy> copy = monitor ? monitor->Copy(kRecordLockMs) : std::nullopt;
  const double channel_seconds = copy ? copy->View().BytesRecorded() / kChannelBytesPerSecond : 0;
  const auto print = [](const char* what, const std::string& path, std::optional<double> seconds) {
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) {
      std::printf("%s: %s not written\n", what, Escaped(path).c_str());
      return;
    }
    std::printf("%s: %s, %.2f s, %ju bytes\n", what, Escaped(path).c_str(), seconds.value_or(0), size);
  };
  print("file", files_.main,
        request_.format == CaptureFormat::Wma ? std::optional(channel_seconds) : RiffSeconds(files_.main));
  if (!files_.raw_local.empty()) print("this side", files_.raw_local, RiffSeconds(files_.raw_local));
  if (!files_.raw_far.empty()) print("other side", files_.raw_far, RiffSeconds(files_.raw_far));
  std::fflush(stdout);
}

}  // namespace dravenly::ctl
