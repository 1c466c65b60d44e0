#include "item_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "capture/conveyor_layout.h"

namespace dravenly::ravhook {

namespace cv = dravenly::conveyor;

namespace {

// libpulse's own limits: nothing beyond them is a real stream.
constexpr uint16_t kMaxChannels = 32;
constexpr uint32_t kMaxRateHz = 768000;

constexpr uint32_t kMaxItemSamples = (cv::kReserve - cv::kItemHeadSize) / 2;

uint32_t AddSaturating(uint32_t a, uint64_t b) {
  const uint64_t sum = uint64_t{a} + b;
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

uint32_t SampleBytes(size_t samples) {
  return AddSaturating(0, uint64_t{samples} * 2);
}

int16_t LoadS16(const uint8_t* at) {
  return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

float LoadF32(const uint8_t* at) {
  return std::bit_cast<float>(cv::LoadU32(at));
}

double Clip(double value) {
  return std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
}

int16_t ToS16(double clipped) {
  return static_cast<int16_t>(std::lround(clipped * 32767.0));
}

}  // namespace

size_t FrameBytes(const StreamFormat& format) {
  if (format.channels == 0 || format.channels > kMaxChannels) return 0;
  if (format.rate_hz == 0 || format.rate_hz > kMaxRateHz) return 0;
  return size_t{format.channels} * (format.format == SampleFormat::S16LE ? 2 : 4);
}

void DownMixToMono(std::span<const uint8_t> bytes, const StreamFormat& format, std::vector<int16_t>& out) {
  out.clear();
  const size_t frame_bytes = FrameBytes(format);
  if (frame_bytes == 0) return;
  const size_t frames = bytes.size() / frame_bytes;
  out.resize(frames);
  const uint8_t* at = bytes.data();
  for (size_t f = 0; f < frames; ++f) {
    if (format.format == SampleFormat::S16LE) {
      int32_t sum = 0;
      for (uint16_t c = 0; c < format.channels; ++c, at += 2) sum += LoadS16(at);
      out[f] = static_cast<int16_t>(sum / format.channels);
    } else {
      double sum = 0;
      for (uint16_t c = 0; c < format.channels; ++c, at += 4) sum += Clip(LoadF32(at));
      out[f] = ToS16(sum / format.channels);
    }
  }
}

StreamKeys::Entry& StreamKeys::Find(const void* stream, uint32_t now_ms) {
  // Unsigned differences keep this right across the tick's wrap.
  std::erase_if(entries_, [&](const Entry& e) { return now_ms - e.last_seen_ms > kEndedAfterMs; });
  for (Entry& entry : entries_) {
    if (entry.stream == stream) {
      entry.last_seen_ms = now_ms;
      return entry;
    }
  }
  Entry& entry = entries_.emplace_back();
  entry.stream = stream;
  entry.key = next_key_++;
  if (next_key_ == 0) next_key_ = 1;
  entry.last_seen_ms = now_ms;
  return entry;
}

void MixTone(std::span<uint8_t> bytes, const StreamFormat& format, StreamKeys::Entry& entry) {
  const size_t frame_bytes = FrameBytes(format);
  if (frame_bytes == 0) return;
  const uint64_t period_frames = uint64_t{format.rate_hz} * kTonePeriodMs / 1000;
  const uint64_t tone_frames = uint64_t{format.rate_hz} * kToneMs / 1000;
  const size_t frames = bytes.size() / frame_bytes;
  uint8_t* at = bytes.data();
  for (size_t f = 0; f < frames; ++f, at += frame_bytes, ++entry.tone_frame) {
    const uint64_t place = entry.tone_frame % period_frames;
    if (place >= tone_frames) continue;
    const double tone =
        kToneLevel * std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(place) / format.rate_hz);
    for (uint16_t c = 0; c < format.channels; ++c) {
      uint8_t* sample = at + c * (frame_bytes / format.channels);
      if (format.format == SampleFormat::S16LE) {
        const int32_t mixed =
            std::clamp<int32_t>(LoadS16(sample) + std::lround(tone * 32767.0), -32768, 32767);
        cv::StoreU16(sample, static_cast<uint16_t>(mixed));
      } else {
        const float mixed = static_cast<float>(std::clamp(LoadF32(sample) + tone, -1.0, 1.0));
        cv::StoreU32(sample, std::bit_cast<uint32_t>(mixed));
      }
    }
  }
}

bool ItemWriter::Wanted(const uint8_t* header, Side side) const {
  const size_t scope = side == Side::Far ? cv::kRecordOthersAt : cv::kRecordSelfAt;
  return header[cv::kReaderActiveAt] == 1 && header[scope] != 0;
}

void ItemWriter::Capture(Side side, const void* stream, std::span<const uint8_t> bytes,
                         const StreamFormat& format, uint32_t now_ms) {
  const uint32_t key = keys_.Find(stream, now_ms).key;
  DownMixToMono(bytes, format, mono_);
  if (mono_.empty()) return;
  const Outcome outcome = Place(side, key, format, now_ms);
  if (outcome.wanted) Report(side, outcome);
}

ItemWriter::Outcome ItemWriter::Place(Side side, uint32_t key, const StreamFormat& format, uint32_t now_ms) {
  bool& wanted = wanted_[side == Side::Far ? 0 : 1];
  Outcome outcome;
  uint8_t* header = shared_.LockConveyor(kLockWaitMs);
  if (!header) {
    // Nobody can say now whether the reader wants this: the last look decides.
    outcome.wanted = wanted;
    outcome.dropped_bytes = SampleBytes(mono_.size());
    return outcome;
  }
  wanted = outcome.wanted = Wanted(header, side);
  if (!wanted) {
    shared_.UnlockConveyor();
    return outcome;
  }
  const bool plain = format.format == SampleFormat::S16LE && format.channels == 1 && format.rate_hz == 48000;
  cv::ItemToAppend item;
  item.type = side == Side::Far ? cv::kFarEndItem : cv::kLocalItem;
  item.stream_key = key;
  item.is_wasapi = !plain;
  item.channels = format.channels;
  item.samples_per_sec = format.rate_hz;
  item.tick_ms = now_ms;
  for (size_t done = 0; done < mono_.size();) {
    item.samples = mono_.data() + done;
    item.sample_count = static_cast<uint32_t>(std::min<size_t>(mono_.size() - done, kMaxItemSamples));
    const cv::AppendResult result = cv::AppendItem(header, item);
    if (result != cv::AppendResult::Appended) {
      outcome.dropped_bytes = SampleBytes(mono_.size() - done);
      outcome.damaged = result == cv::AppendResult::BadHeader;
      break;
    }
    done += item.sample_count;
  }
  if (!outcome.damaged)
    outcome.free_bytes =
        cv::FreeSpace(static_cast<int32_t>(cv::LoadU32(header + cv::kItemCountAt)),
                      cv::LoadU32(header + cv::kReadOffsetAt), cv::LoadU32(header + cv::kWriteOffsetAt));
  shared_.UnlockConveyor();
  return outcome;
}

void ItemWriter::Report(Side side, const Outcome& outcome) {
  uint32_t& unreported = side == Side::Far ? unreported_far_ : unreported_local_;
  unreported = AddSaturating(unreported, outcome.dropped_bytes);
  uint8_t* record = shared_.LockRecMon(kLockWaitMs);
  if (!record) return;  // the counts wait for the next report
  if (outcome.free_bytes) cv::StoreU32(record + kRecMonFreeBytesAt, *outcome.free_bytes);
  if (unreported_far_ != 0 || unreported_local_ != 0) {
    const auto add = [&](size_t at, uint64_t bytes) {
      cv::StoreU32(record + at, AddSaturating(cv::LoadU32(record + at), bytes));
    };
    add(kRecMonDroppedAt, uint64_t{unreported_far_} + unreported_local_);
    add(kRecMonDroppedFarAt, unreported_far_);
    add(kRecMonDroppedLocalAt, unreported_local_);
    unreported_far_ = unreported_local_ = 0;
  }
  if (outcome.damaged) record[kRecMonMemoryErrorAt] = 1;
  shared_.UnlockRecMon();
}

void ItemWriter::MixRecSignal(const void* stream, std::span<uint8_t> bytes, const StreamFormat& format,
                              uint32_t now_ms) {
  StreamKeys::Entry& entry = keys_.Find(stream, now_ms);
  const uint8_t* brellow = shared_.Brellow();
  if (!brellow || brellow[cv::kRecSignalActiveAt] == 0) {
    entry.tone_running = false;
    return;
  }
  const auto counter = static_cast<int32_t>(cv::LoadU32(brellow + cv::kRecSignalCounterAt));
  if (!entry.tone_running || entry.tone_counter != counter) {
    entry.tone_running = true;
    entry.tone_counter = counter;
    entry.tone_frame = 0;
  }
  MixTone(bytes, format, entry);
}

}  // namespace dravenly::ravhook
