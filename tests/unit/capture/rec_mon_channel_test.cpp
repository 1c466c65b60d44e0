#include "capture/rec_mon_channel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/little_endian.h"

namespace dravenly {
namespace {

using Bytes = std::array<uint8_t, rec_mon::kRecordBytes>;

std::vector<uint8_t> U32(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

std::vector<uint8_t> F64(double value) {
  const auto bits = std::bit_cast<uint64_t>(value);
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return bytes;
}

int WaitForChild(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every field lands at its offset and touches no byte beside it.
TEST(RecMonRecord, EveryFieldIsWrittenAtItsOffsetAndNowhereElse) {
  struct Case {
    const char* field;
    std::function<void(TRecMonRecord&)> write;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> expected;
  };
  const RecMonSideStats side{0.5, -0.25, 0xA1A2A3A4, 7, -8, -300};
  const auto side_bytes = [&](size_t absolute, size_t signed_level, size_t tick, size_t pads, size_t trims,
                              size_t peak) {
    return std::vector<std::pair<size_t, std::vector<uint8_t>>>{{absolute, F64(0.5)},
                                                                {signed_level, F64(-0.25)},
                                                                {tick, U32(0xA1A2A3A4)},
                                                                {pads, U32(7)},
                                                                {trims, U32(static_cast<uint32_t>(-8))},
                                                                {peak, U32(static_cast<uint32_t>(-300))}};
  };
  const std::vector<Case> cases = {
      {"file name", [](auto& r) { r.SetFileName("Aé"); }, {{0, {'A', 0, 0xE9, 0}}}},
      {"recording active", [](auto& r) { r.SetRecordingActive(true); }, {{1024, {1}}}},
      {"start time", [](auto& r) { r.SetStartTime({46000.25}); }, {{1032, F64(46000.25)}}},
      {"bytes recorded", [](auto& r) { r.SetBytesRecorded(0x01020304); }, {{1040, U32(0x01020304)}}},
      {"last update", [](auto& r) { r.SetLastUpdateTime({46000.5}); }, {{1048, F64(46000.5)}}},
      {"conveyor size", [](auto& r) { r.SetConveyorSize(10485760); }, {{1056, U32(10485760)}}},
      {"free bytes", [](auto& r) { r.SetConveyorFreeBytes(0xDEADBEEF); }, {{1060, U32(0xDEADBEEF)}}},
      {"dropped",
       [](auto& r) { r.SetBytesDropped(11, 22, 33); },
       {{1064, U32(11)}, {1068, U32(22)}, {1072, U32(33)}}},
      {"marker", [](auto& r) { r.SetMarkerValid(); }, {{1076, {0xFE, 0xD9, 0x4E, 0x00}}}},
      {"local side", [&](auto& r) { r.SetSideStats(RecMonSide::Local, side); },
       side_bytes(1080, 1088, 1116, 12408, 12416, 12424)},
      {"far side", [&](auto& r) { r.SetSideStats(RecMonSide::Far, side); },
       side_bytes(1096, 1104, 1112, 12404, 12412, 12420)},
      {"scope", [](auto& r) { r.SetRecordingScope(-2); }, {{1120, U32(static_cast<uint32_t>(-2))}}},
      {"stopped by user", [](auto& r) { r.SetStoppedByUser(true); }, {{1124, {1}}}},
      {"call id", [](auto& r) { r.SetCallId("42"); }, {{1126, {'4', 0, '2', 0}}}},
      {"pstn", [](auto& r) { r.SetIsPstn(true); }, {{2150, {1}}}},
      {"outgoing", [](auto& r) { r.SetIsOutgoing(true); }, {{2151, {1}}}},
      {"first party", [](auto& r) { r.SetParty(0, "h"); }, {{2152, {'h', 0}}}},
      {"last party", [](auto& r) { r.SetParty(7, "n"); }, {{2152 + 7 * 1024, {'n', 0}}}},
      {"party past the last", [](auto& r) { r.SetParty(8, "x"); }, {}},
      {"status", [](auto& r) { r.SetCallStatus("I"); }, {{10344, {'I', 0}}}},
      {"status time", [](auto& r) { r.SetCallStatusTime({3.75}); }, {{11368, F64(3.75)}}},
      {"parent folder", [](auto& r) { r.SetRecordingParentFolder("/"); }, {{11376, {'/', 0}}}},
      {"paused", [](auto& r) { r.SetPaused(true); }, {{12400, {1}}}},
      {"reserved flags", [](auto& r) { r.SetReservedFlags(true, true); }, {{12401, {1, 1}}}},
      {"will be recorded", [](auto& r) { r.SetWillBeRecorded(true); }, {{12403, {1}}}},
      {"not recorded reason", [](auto& r) { r.SetNotRecordedReason(3); }, {{12428, U32(3)}}},
      {"memory error", [](auto& r) { r.SetMemoryError(true); }, {{12432, {1}}}},
  };
  for (const Case& c : cases) {
    Bytes bytes{};
    TRecMonRecord record(bytes);
    c.write(record);
    Bytes expected{};
    for (const auto& [offset, value] : c.expected)
      std::memcpy(expected.data() + offset, value.data(), value.size());
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], expected[i]) << c.field << ": byte " << i;
  }
}

TEST(RecMonRecord, FieldsReadBackWhatWasWritten) {
  Bytes bytes{};
  TRecMonRecord record(bytes);
  record.SetFileName("/rec/Recorded Call 😀.mp3");
  record.SetParty(5, "Zoë");
  record.SetSideStats(RecMonSide::Far, {0.125, 0.0625, 9, -1, 2, 3});
  record.SetNotRecordedReason(-7);
  const TRecMonView view(bytes);
  EXPECT_EQ(view.FileName(), "/rec/Recorded Call 😀.mp3");
  EXPECT_EQ(view.Party(5), "Zoë");
  EXPECT_EQ(view.Party(4), "");
  EXPECT_EQ(view.SideStats(RecMonSide::Far), (RecMonSideStats{0.125, 0.0625, 9, -1, 2, 3}));
  EXPECT_EQ(view.SideStats(RecMonSide::Local), RecMonSideStats{});
  EXPECT_EQ(view.NotRecordedReason(), -7);
}

TEST(RecMonString, FieldsHoldAtMost512UnitsAndReadSafely) {
  struct Case {
    const char* what;
    std::u16string written;
    std::u16string read;
  };
  const std::u16string full(512, u'a');
  const std::u16string pair = u"\U0001F600";
  const std::vector<Case> cases = {
      {"empty", u"", u""},
      {"short", u"INPROGRESS", u"INPROGRESS"},
      {"exactly 512 units", full, full},
      {"600 units", std::u16string(600, u'b'), std::u16string(512, u'b')},
      {"pair fits", std::u16string(510, u'c') + pair, std::u16string(510, u'c') + pair},
      {"pair would be cut", std::u16string(511, u'd') + pair, std::u16string(511, u'd')},
  };
  for (const Case& c : cases) {
    // Stale text beyond the new one must not show through.
    std::array<uint8_t, 1024 + 64> buffer;
    buffer.fill(0x41);
    const std::span<uint8_t> field(buffer.data(), 1024);
    PutRecMonString(field, c.written);
    EXPECT_EQ(GetRecMonString(field), c.read) << c.what;
    for (size_t i = 2 * c.read.size(); i < 1024; ++i) ASSERT_EQ(buffer[i], 0) << c.what << ": byte " << i;
    for (size_t i = 1024; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0x41) << c.what << ": wrote past the field";
  }
}

TEST(RecMonString, AFieldWithoutTerminatorReadsItsOwn512UnitsOnly) {
  // Another process may leave no zero unit: the reader stops at the field's end.
  std::array<uint8_t, 3000> buffer;
  buffer.fill(0x42);
  EXPECT_EQ(GetRecMonString(buffer), std::u16string(512, u'\x4242'));
  // A lone surrogate from elsewhere still reads as text.
  buffer[0] = 0x00;
  buffer[1] = 0xD8;
  buffer[2] = buffer[3] = 0;
  const TRecMonView view(std::span<const uint8_t>(buffer).subspan(0, 1024));
  EXPECT_EQ(view.FileName(), "\uFFFD");
}

class RecMonChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { Remove(); }
  void TearDown() override { Remove(); }
  static void Remove() {
    platform::SharedMemory::Remove(rec_mon::kMappingName);
    platform::NamedMutex::Remove(rec_mon::kMutexName);
  }
  // The record's bytes as another process maps them.
  static platform::SharedMemory Raw() {
    auto memory = platform::SharedMemory::OpenExisting(rec_mon::kMappingName, rec_mon::kRecordBytes);
    if (!memory) throw std::runtime_error("no record");
    return std::move(*memory);
  }
  static uint8_t* At(platform::SharedMemory& raw, size_t offset) {
    return static_cast<uint8_t*>(raw.data()) + offset;
  }
};

TEST_F(RecMonChannelTest, AnInvalidMarkerHidesTheRecordFromTheWindow) {
  TRecMonChannel channel;
  EXPECT_FALSE(channel.ReadForWindow()) << "a fresh record is all zeros";
  ASSERT_TRUE(channel.PublishRecorderStart("/rec/a.mp3", MemoryErrorOnStart::Clear));
  const auto read = channel.ReadForWindow();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->View().FileName(), "/rec/a.mp3");

  platform::SharedMemory raw = Raw();
  for (uint32_t marker : {0u, rec_mon::kValidMarker + 1, rec_mon::kValidMarker << 8, 0xFFFFFFFFu}) {
    platform::StoreLittleEndian<uint32_t>({At(raw, 0), rec_mon::kRecordBytes}, rec_mon::kMarker, marker);
    EXPECT_FALSE(channel.ReadForWindow()) << marker;
  }
}

TEST_F(RecMonChannelTest, EveryOpenerSeesTheSameRecord) {
  TRecMonChannel first;
  TRecMonChannel second;
  ASSERT_TRUE(first.PublishPaused(true));
  EXPECT_TRUE(second.Copy()->View().Paused()) << "a second channel in the same process";

  const pid_t child = fork();
  if (child == 0) {
    TRecMonChannel other;
    const bool seen = other.Copy()->View().Paused();
    other.PublishStoppedByUser(true);
    _exit(seen ? 0 : 1);
  }
  EXPECT_EQ(WaitForChild(child), 0) << "another process";
  EXPECT_TRUE(first.Copy()->View().StoppedByUser());
}

TEST_F(RecMonChannelTest, AWriterThatDiedHoldingTheLockDoesNotStopTheOthers) {
  TRecMonChannel channel;
  const pid_t child = fork();
  if (child == 0) {
    TRecMonChannel dying;
    if (!dying.Lock()) _exit(1);
    dying.Record().SetRecordingActive(true);
    dying.Record().SetPaused(true);  // half a step, then gone
    _exit(0);
  }
  ASSERT_EQ(WaitForChild(child), 0);
  // The next program start takes the lock over and shows no phantom recording.
  ASSERT_TRUE(channel.ClearRecordingActive());
  EXPECT_FALSE(channel.Copy()->View().RecordingActive());
  ASSERT_TRUE(channel.PublishRecorderStart("/rec/b.wav", MemoryErrorOnStart::Keep));
  const TRecMonCopy copy = *channel.Copy();
  EXPECT_EQ(copy.View().FileName(), "/rec/b.wav");
  EXPECT_FALSE(copy.View().Paused()) << "recorder start clears the pause";
  EXPECT_TRUE(channel.Lock(1000)) << "the recovered lock is released after each step";
  channel.Unlock();
}

// What each writer's step leaves: its own fields, nothing else.
TEST_F(RecMonChannelTest, EachWriterStepWritesItsFieldsOnly) {
  struct Case {
    const char* step;
    std::function<bool(TRecMonChannel&)> publish;
    // Byte ranges [from, to) the step sets to zero; everything else keeps 0xAB
    // unless listed in `changed`.
    std::vector<std::pair<size_t, size_t>> zeroed;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> changed;
  };
  RecMonCallDetails details;
  details.call_id = "7";
  details.parties = {"a", "", "", "", "", "", "", "z"};
  details.status = "S";
  details.status_time = {1.0};
  details.recording_parent_folder = "f";
  details.will_be_recorded = true;
  details.not_recorded_reason = 0;
  details.file_name = "r";
  std::vector<std::pair<size_t, std::vector<uint8_t>>> detail_bytes = {
      {0, {'r', 0}},     {1126, {'7', 0}},  {2150, {0, 0}},    {2152, {'a', 0}},   {2152 + 7168, {'z', 0}},
      {10344, {'S', 0}}, {11368, F64(1.0)}, {11376, {'f', 0}}, {12401, {0, 0, 1}}, {12428, U32(0)}};
  std::vector<std::pair<size_t, size_t>> detail_strings;
  for (size_t offset : {size_t{0}, size_t{1126}, size_t{10344}, size_t{11376}})
    detail_strings.push_back({offset, offset + 1024});
  for (size_t i = 0; i < 8; ++i) detail_strings.push_back({2152 + i * 1024, 2152 + (i + 1) * 1024});
  auto idle = detail_strings;
  for (std::pair<size_t, size_t> range : {std::pair<size_t, size_t>{1024, 1025},
                                          {1032, 1044},
                                          {1048, 1076},
                                          {1080, 1116},
                                          {1120, 1125},
                                          {12432, 12433}})
    idle.push_back(range);

  const std::vector<Case> cases = {
      {"recorder start keeping the memory error",
       [](auto& c) { return c.PublishRecorderStart("r", MemoryErrorOnStart::Keep); },
       {{2, 1024}, {1064, 1076}, {12400, 12401}},
       {{0, {'r', 0}}, {1056, U32(10485760)}, {1076, U32(rec_mon::kValidMarker)}}},
      {"recorder start of MP3/WAV",
       [](auto& c) { return c.PublishRecorderStart("r", MemoryErrorOnStart::Clear); },
       {{2, 1024}, {1064, 1076}, {12400, 12401}, {12432, 12433}},
       {{0, {'r', 0}}, {1056, U32(10485760)}, {1076, U32(rec_mon::kValidMarker)}}},
      {"pause", [](auto& c) { return c.PublishPaused(true); }, {}, {{12400, {1}}}},
      {"stopped by the user", [](auto& c) { return c.PublishStoppedByUser(false); }, {{1124, 1125}}, {}},
      {"program start", [](auto& c) { return c.ClearRecordingActive(); }, {{1024, 1025}}, {}},
      {"sound channel",
       [](auto& c) {
         RecMonSoundUpdate update;
         update.recording_active = true;
         update.start_time = {2.0};
         update.bytes_recorded = 96000;
         update.update_time = {3.0};
         update.recording_scope = 2;
         update.local = {0.5, 0.25, 10, 1, 2, 3};
         update.far = {0.75, -0.25, 20, 4, 5, 6};
         return c.PublishSoundUpdate(update);
       },
       {},
       {{1024, {1}},
        {1032, F64(2.0)},
        {1040, U32(96000)},
        {1048, F64(3.0)},
        {1080, F64(0.5)},
        {1088, F64(0.25)},
        {1096, F64(0.75)},
        {1104, F64(-0.25)},
        {1112, U32(20)},
        {1116, U32(10)},
        {1120, U32(2)},
        {12404, U32(4)},
        {12408, U32(1)},
        {12412, U32(5)},
        {12416, U32(2)},
        {12420, U32(6)},
        {12424, U32(3)}}},
      {"call details while recording",
       [&](auto& c) { return c.PublishCallDetails(details, RecordingRuns::Yes); }, detail_strings,
       detail_bytes},
      {"call details with no recording",
       [&](auto& c) { return c.PublishCallDetails(details, RecordingRuns::No); }, idle, detail_bytes},
  };
  TRecMonChannel channel;
  platform::SharedMemory raw = Raw();
  for (const Case& c : cases) {
    std::memset(raw.data(), 0xAB, rec_mon::kRecordBytes);
    ASSERT_TRUE(c.publish(channel)) << c.step;
    std::vector<uint8_t> expected(rec_mon::kRecordBytes, 0xAB);
    for (const auto& [from, to] : c.zeroed) std::fill(expected.begin() + from, expected.begin() + to, 0);
    for (const auto& [offset, value] : c.changed)
      std::copy(value.begin(), value.end(), expected.begin() + offset);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(*At(raw, i), expected[i]) << c.step << ": byte " << i;
  }
}

TEST_F(RecMonChannelTest, HostileBytesReadWithoutHarm) {
  TRecMonChannel channel;
  platform::SharedMemory raw = Raw();
  for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x7F}, uint8_t{0xD8}}) {
    std::memset(raw.data(), fill, rec_mon::kRecordBytes);
    const TRecMonCopy copy = *channel.Copy();
    const TRecMonView view = copy.View();
    EXPECT_FALSE(view.MarkerValid());
    EXPECT_LE(view.FileName().size(), 512u * 3) << "512 units at most, however they decode";
    EXPECT_LE(view.Party(7).size(), 512u * 3);
    (void)view.SideStats(RecMonSide::Local);
  }
}

TEST_F(RecMonChannelTest, OnlookersNeverCreateTheRecord) {
  EXPECT_FALSE(TRecMonChannel::OpenExisting());
  EXPECT_FALSE(platform::SharedMemory::OpenExisting(rec_mon::kMappingName, rec_mon::kRecordBytes));
  TRecMonChannel writer;
  ASSERT_TRUE(writer.PublishPaused(true));
  auto onlooker = TRecMonChannel::OpenExisting();
  ASSERT_TRUE(onlooker);
  EXPECT_TRUE(onlooker->Copy()->View().Paused());
}

// A copy with the lock held elsewhere: taken all the same, and said to be so.
TEST_F(RecMonChannelTest, AnOnlookerDoesNotWaitForeverForAStuckWriter) {
  TRecMonChannel channel;
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  int from_child[2];
  ASSERT_EQ(pipe(from_child), 0);
  const pid_t child = fork();
  if (child == 0) {
    TRecMonChannel stuck;
    stuck.Lock();
    char byte = 1;
    if (write(from_child[1], &byte, 1) != 1) _exit(1);
    if (read(to_child[0], &byte, 1) != 1) _exit(1);  // holds the lock until told
    stuck.Unlock();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(from_child[0], &byte, 1), 1);
  const auto copy = channel.Copy(50);
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->consistent);
  ASSERT_EQ(write(to_child[1], &byte, 1), 1);
  EXPECT_EQ(WaitForChild(child), 0);
  EXPECT_TRUE(channel.Copy(1000)->consistent);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
}

}  // namespace
}  // namespace dravenly
