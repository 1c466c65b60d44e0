#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "audio/acm_errors.h"
#include "audio/audio_convertor.h"
#include "audio/riff_file.h"
#include "commands.h"
#include "core/text_utils.h"

namespace dravenly::ctl {
namespace {

std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  for (std::string rest = text;;) {
    const size_t colon = rest.find(':');
    parts.push_back(rest.substr(0, colon));
    if (colon == std::string::npos) return parts;
    rest = rest.substr(colon + 1);
  }
}

uint32_t Number(const std::string& text, const std::string& spec) {
  if (!IsInteger(text) || StrToIntSafe(text) <= 0)
    throw UsageError("bad number '" + text + "' in format " + spec);
  return static_cast<uint32_t>(StrToIntSafe(text));
}

// mp3:RATE:KBPS[:CHANNELS], pcm:RATE:BITS:CHANNELS, alaw:RATE[:CHANNELS], mulaw:RATE[:CHANNELS]
TdeWaveFormat ParseFormat(const std::string& spec) {
  const auto parts = SplitColons(spec);
  const std::string& kind = parts[0];
  auto part = [&](size_t i, uint32_t fallback) {
    return i < parts.size() ? Number(parts[i], spec) : fallback;
  };
  if (kind == "mp3" && parts.size() >= 3 && parts.size() <= 4)
    return TdeWaveFormat::FromInfo(
        platform::Mp3Format(part(1, 0), static_cast<uint16_t>(part(3, 1)), part(2, 0)));
  if (kind == "pcm" && parts.size() == 4)
    return TdeWaveFormat::FromInfo(platform::PcmFormat(part(1, 0), static_cast<uint16_t>(part(2, 0)),
                                                       static_cast<uint16_t>(part(3, 0))));
  if ((kind == "alaw" || kind == "mulaw") && parts.size() >= 2 && parts.size() <= 3)
    return TdeWaveFormat::FromInfo(
        platform::G711Format(kind == "alaw" ? platform::kWaveFormatALaw : platform::kWaveFormatMuLaw,
                             part(1, 0), static_cast<uint16_t>(part(2, 1))));
  throw UsageError("unknown format '" + spec + "' (mp3:24000:32, pcm:48000:16:1, alaw:8000, mulaw:8000)");
}

// Input blocks of about a tenth of a second: the chain sizes its buffers
// from the first block, and a compressed input's block decodes to many
// times its size.
size_t ReadBlockBytes(const TdeWaveFormat& format) {
  const size_t align = std::max<size_t>(1, format.BlockAlign());
  const size_t tenth = std::clamp<size_t>(format.AvgBytesPerSec() / 10, 256, 19200);
  return std::max(align, tenth / align * align);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The hidden file being written, for the signal handler: a conversion that
// is interrupted takes it along.
char g_pending_path[PATH_MAX];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void RemovePendingAndStop(int signal) {
  if (g_pending_path[0] != '\0') unlink(g_pending_path);
  raise(signal);  // the handler was reset to the default: stop as the signal says
}

// The converted file is written under a hidden name and put in place only
// when everything went through, so a failure leaves an existing output as
// it was. A link is followed, so the file it points at gets the new audio.
// A device or pipe (/dev/null, a FIFO a player reads) cannot be replaced:
// it gets the finished file copied into it, from the temporary folder.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& output) : shown_(output) {
    char resolved[PATH_MAX];
    target_ = realpath(output.c_str(), resolved) ? resolved : output;
    struct stat existing {};
    if (stat(target_.c_str(), &existing) == 0) {
      if (S_ISDIR(existing.st_mode)) Fail(EISDIR);
      // Renaming would replace a file the user may not write to.
      if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Fail(errno);
      copied_ = !S_ISREG(existing.st_mode);
    }
    const size_t slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    const std::string folder = copied_                      ? TemporaryFolder()
                               : slash == std::string::npos ? ""
                                                            : target_.substr(0, slash + 1);
    // Cut so that a name as long as the system allows still leaves room.
    const std::string pattern = folder + "." + name.substr(0, NAME_MAX - 8) + ".XXXXXX";
    if (pattern.size() >= sizeof g_pending_path) Fail(ENAMETOOLONG);
    HandleStopSignals(RemovePendingAndStop);
    pattern.copy(g_pending_path, pattern.size());
    g_pending_path[pattern.size()] = '\0';
    const int fd = mkstemp(g_pending_path);  // the name takes shape in place: a signal removes it
    if (fd < 0) {
      const int error = errno;
      Forget();
      Fail(error);
    }
    close(fd);
    path_ = g_pending_path;
  }
  ~PendingOutput() {
    if (!path_.empty()) unlink(path_.c_str());
    Forget();
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& path() const { return path_; }

  void Commit() { copied_ ? CopyIntoTarget() : RenameOverTarget(); }

 private:
  static std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/";
  }
  static void HandleStopSignals(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESETHAND;
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
  }
  void Forget() {
    HandleStopSignals(SIG_DFL);
    g_pending_path[0] = '\0';
  }
  [[noreturn]] void Fail(int error) const {
    throw std::runtime_error("cannot write " + shown_ + ": " + std::strerror(error));
  }
  void FlushAndClose(int fd) const {
    const bool synced = fsync(fd) == 0 || errno == EINVAL;  // a pipe or device has nothing to sync
    const int sync_error = errno;
    if (close(fd) != 0 || !synced) Fail(synced ? errno : sync_error);
  }

  // Flushed to disk first; an existing output keeps its permissions, a new
  // one gets the umask's.
  void RenameOverTarget() {
    struct stat existing {};
    mode_t mode;
    if (stat(target_.c_str(), &existing) == 0) {
      mode = existing.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(errno);
    if (fchmod(fd, mode) != 0) {
      const int error = errno;
      close(fd);
      Fail(error);
    }
    FlushAndClose(fd);
    if (rename(path_.c_str(), target_.c_str()) != 0) Fail(errno);
    path_.clear();
  }

  // Waits for a pipe's reader, as any program writing into one does.
  void CopyIntoTarget() {
    std::ifstream from(path_, std::ios::binary);
    const int to = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (!from || to < 0) Fail(errno);
    char buffer[65536];
    while (from.read(buffer, sizeof buffer) || from.gcount() > 0) {
      for (std::streamsize at = 0; at < from.gcount();) {
        const ssize_t written = write(to, buffer + at, static_cast<size_t>(from.gcount() - at));
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
          const int error = errno;
          close(to);
          Fail(error);
        }
        at += written;
      }
    }
    FlushAndClose(to);
  }

  std::string shown_;   // as the user wrote it
  std::string target_;  // links resolved
  std::string path_;
  bool copied_ = false;
};

}  // namespace

// Converts a RIFF file through the same chain the recorder uses.
int RunConvertCommand(Args args) {
  std::vector<std::string> files;
  std::string spec;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--format") {
      if (i + 1 >= args.size()) throw UsageError("--format needs a format");
      spec = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) throw UsageError("convert needs an input and an output file");
  const std::string& input = files[0];
  const std::string& output = files[1];
  std::ifstream in(input, std::ios::binary);
  struct stat input_stat {
  }, output_stat{};
  if (!in || stat(input.c_str(), &input_stat) != 0) {
    std::fprintf(stderr, "dravenlyctl: cannot read %s\n", input.c_str());
    return kExitFailed;
  }
  if (stat(output.c_str(), &output_stat) == 0 && SameFile(input_stat, output_stat))
    throw UsageError("the output " + output + " is the input file");
  const TRiffReader reader(in);
  if (spec.empty()) spec = output.ends_with(".mp3") ? "mp3:24000:32" : "";
  const TdeWaveFormat target = spec.empty() ? reader.format() : ParseFormat(spec);

  PendingOutput pending(output);
  std::ofstream out(pending.path(), std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "dravenlyctl: cannot write %s\n", output.c_str());
    return kExitFailed;
  }
  TdeRIFFAudioWriter writer(out, target);
  TdeAudioConvertor convertor;
  convertor.SetFormatIn(reader.format());
  convertor.SetFormatOut(target);
  writer.SetAudioSource(&convertor.Output());
  convertor.Open();
  in.seekg(reader.data_position());
  std::vector<uint8_t> block(ReadBlockBytes(reader.format()));
  for (uint64_t left = reader.data_length(); left > 0 && in;) {
    in.read(reinterpret_cast<char*>(block.data()),
            static_cast<std::streamsize>(std::min<uint64_t>(left, block.size())));
    const auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    convertor.Convert(block.data(), got);
    left -= got;
  }
  const size_t steps = convertor.StepCount();
  convertor.Close();
  writer.Finish();
  out.close();
  if (convertor.Overflowed()) {
    std::fprintf(stderr,
                 "dravenlyctl: audio was dropped: a conversion step's buffer overflowed; %s not written\n",
                 output.c_str());
    return kExitFailed;
  }
  if (writer.data_bytes() == 0) {
    std::fprintf(stderr, "dravenlyctl: %s holds no audio to convert; %s not written\n", input.c_str(),
                 output.c_str());
    return kExitFailed;
  }
  if (in.bad()) {
    std::fprintf(stderr, "dravenlyctl: cannot read %s\n", input.c_str());
    return kExitFailed;
  }
  if (!out) {
    std::fprintf(stderr, "dravenlyctl: cannot write %s\n", output.c_str());
    return kExitFailed;
  }
  pending.Commit();
  std::printf("%s -> %s (%zu steps), %llu bytes\n", reader.format().Describe().c_str(),
              target.Describe().c_str(), steps, static_cast<unsigned long long>(writer.data_bytes()));
  return kExitOk;
}

int RunFormatsCommand(Args args) {
  if (!args.empty()) throw UsageError("formats takes no arguments");
  for (const auto& info : platform::EnumerateAcmFormats(platform::FormatChooserMode::Any)) {
    const TdeWaveFormat format = TdeWaveFormat::FromInfo(info);
    std::printf("0x%04x\t%s\n", format.FormatTag(), format.Describe().c_str());
  }
  return kExitOk;
}

}  // namespace dravenly::ctl
