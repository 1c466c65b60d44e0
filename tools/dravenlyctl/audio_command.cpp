#include <cstdio>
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
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "dravenlyctl: cannot read %s\n", files[0].c_str());
    return kExitFailed;
  }
  const TRiffReader reader(in);
  if (spec.empty()) spec = files[1].ends_with(".mp3") ? "mp3:24000:32" : "";
  const TdeWaveFormat target = spec.empty() ? reader.format() : ParseFormat(spec);

  std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "dravenlyctl: cannot write %s\n", files[1].c_str());
    return kExitFailed;
  }
  TRiffWriter writer(out, target);
  TdeAudioConvertor convertor;
  convertor.SetFormatIn(reader.format());
  convertor.SetFormatOut(target);
  convertor.OnAudioConverted = [&writer](const uint8_t* data, size_t length) { writer.Write(data, length); };
  convertor.Open();
  in.seekg(reader.data_position());
  std::vector<uint8_t> block(19200);  // a tenth of a second of 48 kHz stereo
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
