#include "item_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "capture/conveyor_layout.h"
#include "capture/rec_mon_channel.h"
#include "fake_shared.h"

namespace dravenly::ravhook {
namespace {

namespace cv = dravenly::conveyor;
using testing::FakeShared;

static_assert(kRecMonFreeBytesAt == rec_mon::kConveyorFreeBytes);
static_assert(kRecMonDroppedAt == rec_mon::kBytesDropped);
static_assert(kRecMonDroppedFarAt == rec_mon::kBytesDroppedFirst);
static_assert(kRecMonDroppedLocalAt == rec_mon::kBytesDroppedSecond);
static_assert(kRecMonMemoryErrorAt == rec_mon::kMemoryError);

std::vector<uint8_t> S16Bytes(std::vector<int16_t> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) cv::StoreU16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
  return bytes;
}

std::vector<uint8_t> F32Bytes(std::vector<float> samples) {
  std::vector<uint8_t> bytes(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i)
    cv::StoreU32(&bytes[4 * i], std::bit_cast<uint32_t>(samples[i]));
  return bytes;
}

int16_t S16At(const std::vector<uint8_t>& bytes, size_t sample) {
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * sample] | bytes[2 * sample + 1] << 8));
}

struct Item {
  uint32_t type, key, rate, avg_bytes;
  uint16_t channels, block_align, bits;
  bool is_wasapi;
  uint32_t tick;
  std::vector<int16_t> samples;
};

// The queued items as the reader would walk them.
std::vector<Item> Items(const FakeShared& shared) {
  const uint8_t* header = shared.conveyor.data();
  const uint8_t* data = header + cv::kConveyorHeaderSize;
  std::vector<Item> items;
  uint32_t at = cv::LoadU32(header + cv::kReadOffsetAt);
  for (uint32_t n = cv::LoadU32(header + cv::kItemCountAt); n > 0; --n) {
    const uint8_t* item = data + at;
    const uint8_t* format = item + cv::kWaveFormatAt;
    const uint32_t size = cv::LoadU32(item + cv::kItemSizeAt);
    Item out{cv::LoadU32(item + cv::kItemTypeAt),
             cv::LoadU32(item + cv::kStreamKeyAt),
             cv::LoadU32(format + cv::kSamplesPerSecAt),
             cv::LoadU32(format + cv::kAvgBytesPerSecAt),
             static_cast<uint16_t>(format[cv::kChannelsAt] | format[cv::kChannelsAt + 1] << 8),
             static_cast<uint16_t>(format[cv::kBlockAlignAt] | format[cv::kBlockAlignAt + 1] << 8),
             static_cast<uint16_t>(format[cv::kBitsPerSampleAt] | format[cv::kBitsPerSampleAt + 1] << 8),
             item[cv::kIsWasapiAt] == 1,
             cv::LoadU32(item + cv::kTickAt),
             {}};
    for (uint32_t i = cv::kItemHeadSize; i + 1 < size; i += 2)
      out.samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(item[i] | item[i + 1] << 8)));
    items.push_back(std::move(out));
    at = cv::WrapOffset(at + size);
  }
  return items;
}

uint32_t RecMonU32(const FakeShared& shared, size_t at) {
  return cv::LoadU32(shared.rec_mon.data() + at);
}

constexpr StreamFormat kS16Mono48k{SampleFormat::S16LE, 48000, 1};
constexpr StreamFormat kS16Mono16k{SampleFormat::S16LE, 16000, 1};
constexpr StreamFormat kS16Stereo44k{SampleFormat::S16LE, 44100, 2};
constexpr StreamFormat kF32Stereo44k{SampleFormat::Float32LE, 44100, 2};
constexpr StreamFormat kF32Mono48k{SampleFormat::Float32LE, 48000, 1};

TEST(RavhookDownMix, AveragesEveryFrameToOneChannel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    StreamFormat format;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> mono;
  } cases[] = {
      {"s16 mono unchanged", kS16Mono48k, S16Bytes({100, -200, 32767}), {100, -200, 32767}},
      {"s16 stereo averaged without overflow",
       kS16Stereo44k,
       S16Bytes({1000, 3000, -32768, -32768}),
       {2000, -32768}},
      {"partial frame left out", kS16Stereo44k, S16Bytes({10, 20, 30}), {15}},
      {"f32 stereo scaled", kF32Stereo44k, F32Bytes({0.5f, 0.5f, -1.0f, 0.0f}), {16384, -16384}},
      {"f32 beyond full scale clipped",
       kF32Mono48k,
       F32Bytes({4.0f, -9.0f, INFINITY}),
       {32767, -32767, 32767}},
      {"f32 NaN is silence", kF32Stereo44k, F32Bytes({nan, 1.0f}), {16384}},
      {"no channels gives nothing", {SampleFormat::S16LE, 48000, 0}, S16Bytes({1, 2}), {}},
      {"no rate gives nothing", {SampleFormat::S16LE, 0, 1}, S16Bytes({1, 2}), {}},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> out{7, 7, 7, 7, 7};
    DownMixToMono(c.bytes, c.format, out);
    EXPECT_EQ(out, c.mono) << c.name;
  }
}

TEST(RavhookStreamKeys, OneKeyPerStreamUntilFiveSecondsUnseen) {
  StreamKeys keys;
  int a = 0, b = 0;
  const uint32_t start = 0xFFFFF000;  // across the tick's wrap
  const uint32_t key_a = keys.Find(&a, start).key;
  const uint32_t key_b = keys.Find(&b, start).key;
  EXPECT_NE(key_a, key_b);
  for (uint32_t step = 1; step <= 5; ++step) EXPECT_EQ(keys.Find(&a, start + step * 4000).key, key_a);
  // b was last seen at the start: long ended, so its address is a new stream.
  const uint32_t key_b_again = keys.Find(&b, start + 20000).key;
  EXPECT_NE(key_b_again, key_b);
  EXPECT_NE(key_b_again, key_a);
  EXPECT_EQ(keys.Find(&a, start + 20000 + StreamKeys::kEndedAfterMs).key, key_a);
  EXPECT_NE(keys.Find(&a, start + 20001 + 2 * StreamKeys::kEndedAfterMs).key, key_a);
  EXPECT_NE(keys.Find(&b, start + 20001 + 2 * StreamKeys::kEndedAfterMs).key, key_b_again);
}

TEST(RavhookItemWriter, ItemHeadCarriesTheStreamFormatWithMonoSamples) {
  const struct {
    const char* name;
    Side side;
    StreamFormat format;
    std::vector<uint8_t> bytes;
    uint32_t type;
    bool is_wasapi;
    std::vector<int16_t> samples;
  } cases[] = {
      {"far float stereo",
       Side::Far,
       kF32Stereo44k,
       F32Bytes({0.5f, 0.5f, 0.0f, 0.0f}),
       cv::kFarEndItem,
       true,
       {16384, 0}},
      {"far s16 stereo", Side::Far, kS16Stereo44k, S16Bytes({2, 4, 6, 8}), cv::kFarEndItem, true, {3, 7}},
      {"local s16 mono 16 kHz", Side::Local, kS16Mono16k, S16Bytes({5, -5}), cv::kLocalItem, true, {5, -5}},
      {"local float mono 48 kHz",
       Side::Local,
       kF32Mono48k,
       F32Bytes({-0.5f}),
       cv::kLocalItem,
       true,
       {-16384}},
      {"far s16 mono 48 kHz is a plain item",
       Side::Far,
       kS16Mono48k,
       S16Bytes({9}),
       cv::kFarEndItem,
       false,
       {9}},
  };
  for (const auto& c : cases) {
    FakeShared shared;
    shared.Record(true, true, true);
    ItemWriter writer(shared);
    int stream = 0;
    writer.Capture(c.side, &stream, c.bytes, c.format, 123456);
    const std::vector<Item> items = Items(shared);
    ASSERT_EQ(items.size(), 1u) << c.name;
    const Item& item = items[0];
    EXPECT_EQ(item.type, c.type) << c.name;
    EXPECT_EQ(item.is_wasapi, c.is_wasapi) << c.name;
    EXPECT_EQ(item.rate, c.format.rate_hz) << c.name;
    EXPECT_EQ(item.channels, c.format.channels) << c.name;
    EXPECT_EQ(item.block_align, 2 * c.format.channels) << c.name;
    EXPECT_EQ(item.avg_bytes, c.format.rate_hz * 2 * c.format.channels) << c.name;
    EXPECT_EQ(item.bits, 16) << c.name;
    EXPECT_EQ(item.tick, 123456u) << c.name;
    EXPECT_NE(item.key, 0u) << c.name;
    EXPECT_EQ(item.samples, c.samples) << c.name;
    EXPECT_FALSE(shared.conveyor_held || shared.rec_mon_held || shared.nested_lock) << c.name;
  }
}

TEST(RavhookItemWriter, AppendsOnlyWhileTheReaderIsActiveAndOnlyTheSelectedSides) {
  const struct {
    uint8_t reader_active;
    bool self, others;
    bool far_kept, local_kept;
  } cases[] = {
      {1, true, true, true, true},     {1, false, true, true, false}, {1, true, false, false, true},
      {1, false, false, false, false}, {0, true, true, false, false}, {2, true, true, false, false},
  };
  for (const auto& c : cases) {
    FakeShared shared;
    shared.Record(true, c.self, c.others);
    shared.conveyor[cv::kReaderActiveAt] = c.reader_active;
    ItemWriter writer(shared);
    int far = 0, local = 0;
    writer.Capture(Side::Far, &far, S16Bytes({1, 2}), kS16Stereo44k, 1);
    writer.Capture(Side::Local, &local, S16Bytes({3}), kS16Mono16k, 2);
    std::vector<uint32_t> types;
    for (const Item& item : Items(shared)) types.push_back(item.type);
    std::vector<uint32_t> expected;
    if (c.far_kept) expected.push_back(cv::kFarEndItem);
    if (c.local_kept) expected.push_back(cv::kLocalItem);
    EXPECT_EQ(types, expected) << int{c.reader_active} << c.self << c.others;
  }
}

TEST(RavhookItemWriter, SplitsWritesLargerThanTheLargestItem) {
  FakeShared shared;
  shared.Record(true, true, true);
  ItemWriter writer(shared);
  std::vector<int16_t> samples(250000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i);
  int stream = 0;
  writer.Capture(Side::Far, &stream, S16Bytes(samples), kS16Mono48k, 5);
  std::vector<int16_t> joined;
  const std::vector<Item> items = Items(shared);
  ASSERT_EQ(items.size(), 3u);
  for (const Item& item : items) {
    EXPECT_LE(cv::kItemHeadSize + 2 * item.samples.size(), cv::kReserve);
    EXPECT_EQ(item.key, items[0].key);
    joined.insert(joined.end(), item.samples.begin(), item.samples.end());
  }
  EXPECT_EQ(joined, samples);
  EXPECT_EQ(RecMonU32(shared, kRecMonFreeBytesAt),
            cv::FreeSpace(3, 0, cv::LoadU32(shared.conveyor.data() + cv::kWriteOffsetAt)));
}

TEST(RavhookItemWriter, AudioThatCannotBePlacedCountsAsDroppedPerSide) {
  FakeShared shared;
  shared.Record(true, true, true);
  ItemWriter writer(shared);
  int far = 0, local = 0;
  writer.Capture(Side::Far, &far, S16Bytes({1}), kS16Mono48k, 1);
  writer.Capture(Side::Local, &local, S16Bytes({1}), kS16Mono16k, 1);
  ASSERT_EQ(Items(shared).size(), 2u);

  // The reader holds the lock too long: the client's thread goes on.
  shared.conveyor_busy = true;
  writer.Capture(Side::Far, &far, S16Bytes({1, 2, 3}), kS16Mono48k, 2);
  writer.Capture(Side::Local, &local, S16Bytes({1, 2, 3, 4}), kS16Stereo44k, 2);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedAt), 10u);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedFarAt), 6u);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedLocalAt), 4u);

  // A full ring: the unreleased item at the read offset is never reached.
  shared.conveyor_busy = false;
  cv::StoreU32(shared.conveyor.data() + cv::kItemCountAt, 1);
  cv::StoreU32(shared.conveyor.data() + cv::kReadOffsetAt, 1000);
  cv::StoreU32(shared.conveyor.data() + cv::kWriteOffsetAt, 900);
  // And the monitor record is busy at first: the count waits for the next report.
  shared.rec_mon_busy = true;
  writer.Capture(Side::Far, &far, S16Bytes({1, 2}), kS16Mono48k, 3);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedAt), 10u);
  shared.rec_mon_busy = false;
  writer.Capture(Side::Far, &far, S16Bytes({1, 2}), kS16Mono48k, 4);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedAt), 18u);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedFarAt), 14u);
  EXPECT_EQ(RecMonU32(shared, kRecMonFreeBytesAt), 0u);
  EXPECT_EQ(cv::LoadU32(shared.conveyor.data() + cv::kItemCountAt), 1u);
  EXPECT_EQ(shared.rec_mon[kRecMonMemoryErrorAt], 0);
}

TEST(RavhookItemWriter, NothingIsCountedForASideTheReaderDoesNotWant) {
  FakeShared shared;
  shared.Record(true, true, false);
  ItemWriter writer(shared);
  int far = 0;
  writer.Capture(Side::Far, &far, S16Bytes({1}), kS16Mono48k, 1);
  shared.conveyor_busy = true;
  writer.Capture(Side::Far, &far, S16Bytes({1}), kS16Mono48k, 2);
  EXPECT_EQ(RecMonU32(shared, kRecMonDroppedAt), 0u);
}

TEST(RavhookItemWriter, ADamagedConveyorHeaderSetsTheMemoryErrorAndWritesNothing) {
  const struct {
    const char* damage;
    uint32_t count, read_offset, write_offset;
  } cases[] = {
      {"read offset outside the data area", 2, 0xFFFFFFF0, 0},
      {"negative count", 0xFFFFFFFF, 0, 0},
      // More items than the data area could ever hold; one more would not count.
      {"count at its largest", 0x7FFFFFFF, 0, 100},
      {"write offset in the reserve", 1, 0, cv::kDataSize - 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    FakeShared shared;
    shared.Record(true, true, true);
    cv::StoreU32(shared.conveyor.data() + cv::kItemCountAt, c.count);
    cv::StoreU32(shared.conveyor.data() + cv::kReadOffsetAt, c.read_offset);
    cv::StoreU32(shared.conveyor.data() + cv::kWriteOffsetAt, c.write_offset);
    const std::vector<uint8_t> before = shared.conveyor;
    ItemWriter writer(shared);
    int far = 0;
    writer.Capture(Side::Far, &far, S16Bytes({1, 2}), kS16Mono48k, 1);
    EXPECT_EQ(shared.conveyor, before);
    EXPECT_EQ(shared.rec_mon[kRecMonMemoryErrorAt], 1);
    EXPECT_EQ(RecMonU32(shared, kRecMonDroppedFarAt), 4u);
  }
}

// Feeds silence in 20 ms blocks and tells which blocks carry the tone.
std::vector<bool> TonalBlocks(ItemWriter& writer, const void* stream, int blocks, int16_t level = 0) {
  std::vector<bool> tonal;
  for (int b = 0; b < blocks; ++b) {
    std::vector<uint8_t> bytes = S16Bytes(std::vector<int16_t>(320, level));
    writer.MixRecSignal(stream, bytes, kS16Mono16k, static_cast<uint32_t>(b * 20));
    bool changed = false;
    for (size_t i = 0; i < 320; ++i) changed |= S16At(bytes, i) != level;
    tonal.push_back(changed);
  }
  return tonal;
}

TEST(RavhookRecSignal, ToneAtOnceThenEveryTenSecondsWhileActive) {
  FakeShared shared;
  ItemWriter writer(shared);
  int mic = 0;
  EXPECT_EQ(TonalBlocks(writer, &mic, 20), std::vector<bool>(20, false));

  shared.brellow[cv::kRecSignalActiveAt] = 1;
  cv::StoreU32(shared.brellow.data() + cv::kRecSignalCounterAt, 1);
  const std::vector<bool> tonal = TonalBlocks(writer, &mic, 520);
  for (int b = 0; b < 520; ++b) EXPECT_EQ(tonal[b], b % 500 < 15) << "block " << b;

  // A new recording starts the period over; an inactive signal adds nothing.
  cv::StoreU32(shared.brellow.data() + cv::kRecSignalCounterAt, 2);
  EXPECT_TRUE(TonalBlocks(writer, &mic, 1)[0]);
  shared.brellow[cv::kRecSignalActiveAt] = 0;
  EXPECT_FALSE(TonalBlocks(writer, &mic, 1)[0]);
  shared.brellow_mapped = false;
  EXPECT_FALSE(TonalBlocks(writer, &mic, 1)[0]);
}

TEST(RavhookRecSignal, ToneIsAQuarterOfFullScaleAndSaturates) {
  FakeShared shared;
  shared.brellow[cv::kRecSignalActiveAt] = 1;
  ItemWriter writer(shared);
  int mic = 0;
  std::vector<uint8_t> bytes = S16Bytes(std::vector<int16_t>(1600, 0));
  writer.MixRecSignal(&mic, bytes, kS16Mono16k, 0);
  int peak = 0;
  for (size_t i = 0; i < 1600; ++i) peak = std::max(peak, std::abs(int{S16At(bytes, i)}));
  EXPECT_NEAR(peak, 32767 * kToneLevel, 300);

  int loud = 0;
  bytes = S16Bytes(std::vector<int16_t>(1600, 32000));
  writer.MixRecSignal(&loud, bytes, kS16Mono16k, 0);
  for (size_t i = 0; i < 1600; ++i) ASSERT_GE(S16At(bytes, i), 32000 - 32767 * kToneLevel - 1) << i;

  int stereo = 0;
  std::vector<uint8_t> floats = F32Bytes(std::vector<float>(200, 0.9f));
  writer.MixRecSignal(&stereo, floats, kF32Stereo44k, 0);
  for (size_t i = 0; i < 200; i += 2) {
    float left, right;
    std::memcpy(&left, &floats[4 * i], 4);
    std::memcpy(&right, &floats[4 * i + 4], 4);
    EXPECT_EQ(left, right);
    EXPECT_LE(left, 1.0f);
  }
}

}  // namespace
}  // namespace dravenly::ravhook
