#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// The converted file is written beside the output under a hidden name and
// renamed over it only when everything went through, so a failure leaves
// an existing output as it was.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& target) : target_(target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("cannot write " + target + ": " + std::strerror(errno));
    close(fd);
    path_ = pattern;
  }
  ~PendingOutput() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& path() const { return path_; }

  // Flushes the written file to disk and puts it in place: an existing
  // output keeps its permissions, a new one gets the umask's.
  void Commit() {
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
    const bool synced = fd >= 0 && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    if (!synced || rename(path_.c_str(), target_.c_str()) != 0)
      throw std::runtime_error("cannot write " + target_ + ": " + std::strerror(errno));
    path_.clear();
  }

 private:
  std::string target_;
  std::string path_;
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
  TRiffWriter writer(out, target);
  TdeAudioConvertor convertor;
  convertor.SetFormatIn(reader.format());
  convertor.SetFormatOut(target);
  convertor.OnAudioConverted = [&writer](const uint8_t* data, size_t length) { writer.Write(data, length); };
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
