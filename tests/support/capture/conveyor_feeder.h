#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/capture_item.h"
#include "capture/conveyor_layout.h"
#include "platform/shared_memory.h"

namespace dravenly::testing {

// One capture item as a test chooses it. The capture library marks items
// that are not 48000 Hz mono as "WASAPI" items; so does the feeder unless
// told otherwise.
struct FeedItem {
  bool local = true;
  uint32_t stream_key = 0;
  uint32_t rate = 48000;
  uint16_t channels = 1;
  std::optional<bool> wasapi;
  uint32_t tick_ms = 0;
  std::vector<int16_t> samples;
  // Set only to play a damaged or hostile writer: stored over what the
  // library writes.
  std::optional<uint16_t> bits_per_sample;
};

// The item written by the library's own rule (conveyor::AppendItem) into a
// private conveyor image and read back as the reader sees it: for driving
// the sound channel's logic without shared memory.
class ItemImage {
 public:
  explicit ItemImage(const FeedItem& item);
  const CaptureItem& item() const { return item_; }

 private:
  std::vector<uint8_t> bytes_;
  CaptureItem item_;
};

// A side's stream cut into items as a client's audio callbacks would be:
// `chunk` samples an item, ticks advancing by the chunk's length at
// `ms_per_second` milliseconds of capture clock a second of audio (1000: in
// step; 1010: this side's clock runs 1 % slow against the machine's).
std::vector<FeedItem> Chunked(const FeedItem& shape, const std::vector<int16_t>& signal, size_t chunk,
                              uint32_t first_tick, double ms_per_second = 1000.0);

// The conveyor in the test's own shared memory, written under its named
// mutex as the capture library writes it.
class ConveyorFeeder {
 public:
  ConveyorFeeder();
  ConveyorFeeder(const ConveyorFeeder&) = delete;
  ConveyorFeeder& operator=(const ConveyorFeeder&) = delete;

  conveyor::AppendResult Append(const FeedItem& item);
  int32_t ItemCount();
  uint8_t* header() const { return static_cast<uint8_t*>(memory_.data()); }
  // Removes the conveyor's names, so the next test starts afresh.
  static void RemoveConveyor();

 private:
  platform::NamedMutex mutex_;
  platform::SharedMemory memory_;
};

}  // namespace dravenly::testing
