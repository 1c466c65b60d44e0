#pragma once

// Test signals and measurements for the audio layer.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dravenly::testing {

inline std::vector<uint8_t> SineBytes(double frequency, uint32_t rate, double seconds,
                                      double amplitude = 0.5) {
  const size_t frames = static_cast<size_t>(rate * seconds);
  std::vector<uint8_t> bytes(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const auto sample =
        static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
    std::memcpy(&bytes[2 * i], &sample, 2);
  }
  return bytes;
}

inline std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Frequency from rising zero crossings over the middle of the signal (the
// ends hold the filters' settling).
inline double MeasuredFrequency(const std::vector<int16_t>& samples, uint32_t rate) {
  const size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      const double exact = (i - 1) + static_cast<double>(-samples[i - 1]) / (samples[i] - samples[i - 1]);
      if (first < 0) first = exact;
      last = exact;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

inline double Rms(const std::vector<int16_t>& samples) {
  const size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The largest jump between neighbouring samples in the middle of the signal.
inline int LargestStep(const std::vector<int16_t>& samples) {
  int largest = 0;
  for (size_t i = samples.size() / 4 + 1; i < samples.size() * 3 / 4; ++i)
    largest = std::max(largest, std::abs(samples[i] - samples[i - 1]));
  return largest;
}

}  // namespace dravenly::testing
