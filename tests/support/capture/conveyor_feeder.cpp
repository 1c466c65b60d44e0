/*
 * Builds capture items the way the capture library writes them, either into a private byte image
 * or into the shared conveyor. ToAppend turns a test's FeedItem into the library's append request,
 * and AppendItem lays it out. Damage then overwrites the bits-per-sample field when the test sets
 * one. ItemImage reads its single item back through ReadCaptureItem, while ConveyorFeeder appends
 * under the named mutex.
 */
#include "conveyor_feeder.h"

#include <cmath>
#include <span>
#include <stdexcept>

namespace dravenly::testing {
namespace {

conveyor::ItemToAppend ToAppend(const FeedItem& item) {
  conveyor::ItemToAppend append;
  append.type = item.local ? conveyor::kLocalItem : conveyor::kFarEndItem;
  append.stream_key = item.stream_key;
  // An explicit wasapi value wins; otherwise only 48000 Hz mono counts as non-WASAPI.
  append.is_wasapi = item.wasapi.value_or(item.rate != 48000 || item.channels != 1);
  append.channels = item.channels;
  append.samples_per_sec = item.rate;
  append.tick_ms = item.tick_ms;
  // This points into the FeedItem's own samples, so the item must stay alive through AppendItem.
  append.samples = item.samples.data();
  append.sample_count = static_cast<uint32_t>(item.samples.size());
  return append;
}

// What the library would never write, put over what it wrote.
void Damage(uint8_t* head, const FeedItem& item) {
  if (item.bits_per_sample)
    conveyor::StoreU16(head + conveyor::kWaveFormatAt + conveyor::kBitsPerSampleAt, *item.bits_per_sample);
}

}  // namespace

ItemImage::ItemImage(const FeedItem& item)
    : bytes_(conveyor::kConveyorHeaderSize + conveyor::kItemHeadSize + 2 * item.samples.size()) {
  if (conveyor::AppendItem(bytes_.data(), ToAppend(item)) != conveyor::AppendResult::Appended)
    throw std::invalid_argument("the item is larger than the conveyor carries");
  const std::span<const uint8_t> data =
      std::span<const uint8_t>(bytes_).subspan(conveyor::kConveyorHeaderSize);
  // Damage comes before the read-back, so the reader sees the overwritten field.
  Damage(bytes_.data() + conveyor::kConveyorHeaderSize, item);
  item_ = *ReadCaptureItem(data, 0).item;
}

std::vector<FeedItem> Chunked(const FeedItem& shape, const std::vector<int16_t>& signal, size_t chunk,
                              uint32_t first_tick, double ms_per_second) {
  std::vector<FeedItem> items;
  for (size_t at = 0; at < signal.size(); at += chunk) {
    FeedItem item = shape;
    // Ticks come from the cumulative end, so rounding never drifts. With 480-sample chunks at
    // 48000 Hz and 1010, the ends 480 and 960 give +10.1→10 and +20.2→20.
    const size_t end = std::min(signal.size(), at + chunk);
    item.samples.assign(signal.begin() + static_cast<std::ptrdiff_t>(at),
                        signal.begin() + static_cast<std::ptrdiff_t>(end));
    // The tick is when the chunk's audio ends, as a callback sees it.
    item.tick_ms = first_tick + static_cast<uint32_t>(std::llround(static_cast<double>(end) * ms_per_second /
                                                                   static_cast<double>(shape.rate)));
    items.push_back(std::move(item));
  }
  return items;
}

ConveyorFeeder::ConveyorFeeder()
    : mutex_(platform::NamedMutex::OpenOrCreate(conveyor::kConveyorMutexName)),
      memory_(platform::SharedMemory::OpenOrCreate(conveyor::kConveyorMapName, conveyor::kConveyorMapSize)) {}

conveyor::AppendResult ConveyorFeeder::Append(const FeedItem& item) {
  mutex_.Lock();
  // The offsets are read before AppendItem moves them. Damage targets the read offset when the
  // conveyor was empty and the write offset otherwise.
  const uint32_t at = conveyor::LoadU32(header() + conveyor::kWriteOffsetAt);
  const uint32_t read = conveyor::LoadU32(header() + conveyor::kReadOffsetAt);
  const bool empty = conveyor::LoadU32(header() + conveyor::kItemCountAt) == 0;
  const conveyor::AppendResult result = conveyor::AppendItem(header(), ToAppend(item));
  if (result == conveyor::AppendResult::Appended)
    Damage(header() + conveyor::kConveyorHeaderSize + (empty ? read : at), item);
  mutex_.Unlock();
  return result;
}

int32_t ConveyorFeeder::ItemCount() {
  mutex_.Lock();
  const auto count = static_cast<int32_t>(conveyor::LoadU32(header() + conveyor::kItemCountAt));
  mutex_.Unlock();
  return count;
}

void ConveyorFeeder::RemoveConveyor() {
  platform::SharedMemory::Remove(conveyor::kConveyorMapName);
  platform::NamedMutex::Remove(conveyor::kConveyorMutexName);
}

}  // namespace dravenly::testing
