#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/wave_format.h"

namespace dravenly::bench {

// One file of bench/make-call-audio's set, read whole.
struct CallAudio {
  std::string path;
  TdeWaveFormat format;
  std::vector<uint8_t> bytes;

  double Seconds() const { return static_cast<double>(bytes.size()) / format.AvgBytesPerSec(); }
};

// A RIFF file read whole; false when it is none or holds nothing.
bool ReadCallAudio(const std::string& path, CallAudio& audio);

// `name` (local48.wav, far44.wav, ...) from the folder DRAVENLY_CALL_AUDIO
// (else /tmp/dravenly-call-audio) when it holds at least `least_seconds` of
// it; otherwise from a set of `make_seconds` that the generator makes into
// the private home's cache (gone at exit). Null when the audio can be
// neither found nor made (espeak-ng or sox missing).
const CallAudio* LoadCallAudio(const std::string& name, double least_seconds, int make_seconds);

}  // namespace dravenly::bench
