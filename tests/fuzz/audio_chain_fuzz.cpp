// Audio from files and other processes runs through the same chains as the
// recorder's and the player's: MP3, G.711 and PCM inputs, decoded, resampled
// and encoded. The first byte picks the input format, the second the output
// format, the third the block size; the rest is the audio. Whatever the
// bytes, the chain ends in output or a conversion error, and blocks no
// larger than the first never overflow a step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "audio/acm_errors.h"
#include "audio/audio_convertor.h"

namespace {

using dravenly::TdeWaveFormat;
namespace platform = dravenly::platform;

TdeWaveFormat Format(const platform::WaveFormatInfo& info) {
  return TdeWaveFormat::FromInfo(info);
}

const TdeWaveFormat kInputs[] = {
    Format(platform::Mp3Format(24000, 1, 32)),
    Format(platform::Mp3Format(16000, 1, 24)),
    Format(platform::Mp3Format(44100, 2, 128)),
    Format(platform::Mp3Format(8000, 1, 8)),
    Format(platform::G711Format(platform::kWaveFormatALaw, 8000, 1)),
    Format(platform::G711Format(platform::kWaveFormatMuLaw, 8000, 1)),
    Format(platform::G711Format(platform::kWaveFormatALaw, 8000, 2)),
    Format(platform::PcmFormat(8000, 8, 1)),
    Format(platform::PcmFormat(16000, 16, 1)),
    Format(platform::PcmFormat(44100, 16, 2)),
    Format(platform::PcmFormat(48000, 16, 1)),
};

const TdeWaveFormat kOutputs[] = {
    Format(platform::PcmFormat(48000, 16, 1)),
    Format(platform::PcmFormat(44100, 16, 2)),
    Format(platform::PcmFormat(8000, 16, 1)),
    Format(platform::Mp3Format(24000, 1, 32)),
    Format(platform::G711Format(platform::kWaveFormatALaw, 8000, 1)),
    Format(platform::G711Format(platform::kWaveFormatMuLaw, 8000, 1)),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const TdeWaveFormat& in = kInputs[data[0] % std::size(kInputs)];
  const TdeWaveFormat& out = kOutputs[data[1] % std::size(kOutputs)];
  const size_t align = in.BlockAlign();
  const size_t block = (data[2] % 64 + 1) * 16 * align;
  data += 3;
  size -= 3;

  struct Counter : dravenly::TdeAudioObserver {
    size_t bytes = 0;
    void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t length) override { bytes += length; }
  } emitted;
  dravenly::TdeAudioConvertor convertor;
  convertor.SetFormatIn(in);
  convertor.SetFormatOut(out);
  emitted.SetAudioSource(&convertor.Output());
  try {
    convertor.Open();
    // Every block but the last is the first one's size; the last is smaller.
    for (size_t at = 0; at < size; at += block) convertor.Convert(data + at, std::min(block, size - at));
    convertor.Close();
  } catch (const dravenly::EACMError&) {
    return 0;  // not audio of that format: a conversion error, never a crash
  }
  if (convertor.Overflowed()) std::abort();
  // PCM comes out in whole frames, or the channels would swap.
  if (out.FormatTag() == platform::kWaveFormatPcm && emitted.bytes % out.BlockAlign() != 0) std::abort();
  return 0;
}
