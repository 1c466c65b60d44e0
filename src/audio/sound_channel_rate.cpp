/*
 * Brings each sound item to 48000 Hz mono 16-bit with a resampler kept per stream. ConvertTo48KHz
 * finds or creates the entry whose side, stream key, rate and bit depth match the item, feeds the
 * item's bytes through that entry's convertor, and swaps the item's samples for what the entry's
 * RateOutput collected. Entries are owned through unique_ptr, so an entry's address stays fixed
 * while the vector grows or shrinks. The vector is capped at kMaxConvertors. FreeUnused drops
 * entries idle for kUnusedMs, and Clear drops them all.
 */
#include "audio/sound_channel_rate.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/acm.h"
#include "platform/clock.h"

namespace dravenly {

// Collects what the convertor emits for the item being converted.
class RateOutput final : public TdeAudioObserver {
 public:
  // Appends the convertor's bytes as 16-bit samples after the `count` already collected for this
  // item; an odd trailing byte is dropped by the halving.
  void AudioReceived(const TdeWaveFormat& /*format*/, const uint8_t* data, size_t length) override {
    const size_t samples = length / 2;
    // Growth at least doubles: with 1000 slots and count 900, a 200-sample block resizes to
    // max(2000, 1100) = 2000.
    if (buffer.size() < count + samples) buffer.resize(std::max(2 * buffer.size(), count + samples));
    std::memcpy(buffer.data() + count, data, samples * 2);
    count += samples;
  }

  std::vector<int16_t> buffer;
  // Samples collected for the current item only; ConvertTo48KHz sets it to 0 before each Convert.
  size_t count = 0;
};

// The first four fields are the lookup key, and last_used_tick decides when FreeUnused drops the
// entry.
struct TSoundChannelRateConvertors::Entry {
  bool local = false;
  uint32_t stream_key = 0;
  uint32_t samples_per_sec = 0;
  uint16_t bits_per_sample = 0;
  uint32_t last_used_tick = 0;
  TdeAudioConvertor convertor;
  RateOutput output;
};

TSoundChannelRateConvertors::TSoundChannelRateConvertors() {
  entries_.reserve(kMaxConvertors);
}

TSoundChannelRateConvertors::~TSoundChannelRateConvertors() = default;

namespace {

void LogFormat(const SoundChannelLog& log, const char* which, const TdeWaveFormat& format) {
  const std::string prefix =
      std::string("TSkypeSoundChannelThread.GetOrCreateRateConvertor: rc.") + which + ".";
  log.Write(4, prefix + "FormatTag: " + std::to_string(format.FormatTag()));
  log.Write(4, prefix + "SamplesPerSec: " + std::to_string(format.SamplesPerSec()));
  log.Write(4, prefix + "AvgBytesPerSec: " + std::to_string(format.AvgBytesPerSec()));
  log.Write(4, prefix + "BitsPerSample: " + std::to_string(format.BitsPerSample()));
  log.Write(4, prefix + "BlockAlign: " + std::to_string(format.BlockAlign()));
  log.Write(4, prefix + "Channels: " + std::to_string(format.Channels()));
}

}  // namespace

TSoundChannelRateConvertors::Entry* TSoundChannelRateConvertors::GetOrCreateRateConvertor(
    const TSoundChannelItem& item, const SoundChannelLog& log) {
  // A linear search where all four key fields must match, so a stream that changes rate or bit
  // depth gets a new entry while the old one ages out.
  for (const auto& entry : entries_)
    if (entry->local == item.local() && entry->stream_key == item.stream_key &&
        entry->samples_per_sec == item.format.samples_per_sec &&
        entry->bits_per_sample == item.format.bits_per_sample)
      return entry.get();
  // At the cap no entry is evicted here; the caller reports TooManyStreams and the item goes
  // unconverted.
  if (entries_.size() >= kMaxConvertors) return nullptr;

  auto entry = std::make_unique<Entry>();
  entry->local = item.local();
  entry->stream_key = item.stream_key;
  entry->samples_per_sec = item.format.samples_per_sec;
  entry->bits_per_sample = item.format.bits_per_sample;
  // The samples are mono whatever the stream's channels were; the format is
  // built from the rate alone, so a damaged block align or byte rate in the
  // item cannot mislead the convertor.
  entry->convertor.SetFormatIn(TdeWaveFormat::FromInfo(
      platform::PcmFormat(item.format.samples_per_sec, item.format.bits_per_sample, 1)));
  entry->convertor.SetFormatOut(TdeWaveFormat::FromInfo(platform::PcmFormat(kOutputRate, 16, 1)));
  entry->output.SetAudioSource(&entry->convertor.Output());
  // Room for the largest item at this rate, so converting never grows it.
  entry->output.buffer.resize(TSoundChannelItem::kLargestItemSamples * kOutputRate / entry->samples_per_sec +
                              4096);
  log.Write(1,
            "TSkypeSoundChannelThread.GetOrCreateRateConvertor: created rate convertor: "
            "rc.FormatIn.SamplesPerSec = " +
                std::to_string(entry->samples_per_sec));
  if (log.At(4)) {
    LogFormat(log, "FormatIn", entry->convertor.FormatIn());
    LogFormat(log, "FormatOut", entry->convertor.FormatOut());
  }
  // The entry is stored before Open, so a failed Open still occupies a slot and counts in
  // created_.
  entries_.push_back(std::move(entry));
  ++created_;
  // One that cannot open stays, unopened: its stream's items then fail in
  // Convert (logged once) instead of retrying the creation for each item.
  entries_.back()->convertor.Open();
  return entries_.back().get();
}

TSoundChannelRateConvertors::Result TSoundChannelRateConvertors::ConvertTo48KHz(TSoundChannelItem& item,
                                                                                uint32_t now_tick,
                                                                                const SoundChannelLog& log) {
  log.Write(4, "TSkypeSoundChannelThread.ConvertTo48KHz: start");
  // An empty item needs no convertor, so none is created or touched for it.
  if (item.SampleCount() == 0) return Result::Converted;
  log.Write(4, "TSkypeSoundChannelThread.ConvertTo48KHz: 1");
  Entry* entry = GetOrCreateRateConvertor(item, log);
  if (!entry) return Result::TooManyStreams;
  entry->last_used_tick = now_tick;
  // Without this reset the output would append to the previous item's samples.
  entry->output.count = 0;
  const auto samples = item.Samples();
  entry->convertor.Convert(reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2);
  log.Write(4, "TSkypeSoundChannelThread.ConvertTo48KHz: 5");
  // The output count need not equal the input count times the rate ratio, because the resampler
  // carries part of each block into the next.
  item.ReplaceSamples({entry->output.buffer.data(), entry->output.count});
  log.Write(4, "TSkypeSoundChannelThread.ConvertTo48KHz: 6");
  return Result::Converted;
}

void TSoundChannelRateConvertors::Clear() {
  entries_.clear();
}

void TSoundChannelRateConvertors::FreeUnused(uint32_t now_tick) {
  std::erase_if(entries_, [now_tick](const auto& entry) {
    // An entry last used at tick 5000 is dropped by the first FreeUnused called at tick 15000 or
    // later.
    return platform::TicksBetween(entry->last_used_tick, now_tick) >= kUnusedMs;
  });
}

}  // namespace dravenly
