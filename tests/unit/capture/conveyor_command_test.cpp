// dravenlyctl conveyor, run as a support script runs it, against the rings
// of this test program (the child inherits its shared-memory namespace).
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

#include "capture/brellow_ramp.h"
#include "conveyor_fixture.h"
#include "platform/known_folders.h"
#include "program_run.h"

namespace dravenly {
namespace {

using namespace conveyor;

testing::ProgramRun RunConveyorCommand() {
  return testing::RunCommand(platform::ProgramFolder() + "dravenlyctl conveyor");
}

TEST_F(ConveyorTest, ConveyorCommandPrintsTheHeaderAndChangesNothing) {
  TConveyorOffRamp ramp;
  TBrellowOnRamp on_ramp;
  on_ramp.StartRecSignal();
  on_ramp.SetRecSignalActive(true);
  ramp.SetRecordingScope(true, false);
  ramp.SetReaderActive(true);
  header()[kCaptureInfoSetAt] = 1;
  const uint8_t format[kWaveFormatSize] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
  std::memcpy(header() + kCaptureFormatAt, format, sizeof format);
  ASSERT_EQ(Append(kFarEndItem, 7, 441, 123456), AppendResult::Appended);
  ASSERT_EQ(Append(kLocalItem, 0, 160), AppendResult::Appended);
  std::vector<uint8_t> before(header(), header() + kConveyorMapSize);

  const testing::ProgramRun result = RunConveyorCommand();
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(
      result.output,
      "item count: 2\n"
      "reader active: 1\n"
      "record self: 0\n"
      "record others: 1\n"
      "read offset: 0\n"
      "write offset: 1338\n"
      "free bytes: " +
          std::to_string(kDataSize - 1338 - kReserve) +
          "\n"
          "capture info set: 1\n"
          "uses WASAPI: 0\n"
          "capture format: tag 1, 2 channels, 44100 Hz, 176400 bytes/s, block align 4, 16 bits, extra 0\n"
          "head item: far end, key 7, 950 bytes, tick 123456, IsWASAPI 0\n"
          "head item format: tag 1, 1 channels, 48000 Hz, 96000 bytes/s, block align 2, 16 bits, extra 0\n"
          "RecSignal active: 1\n"
          "RecSignal counter: 1\n");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), header()));
}

TEST_F(ConveyorTest, ConveyorCommandReportsADamagedHeader) {
  TConveyorOffRamp ramp;
  SetField(kItemCountAt, 1);
  SetField(kReadOffsetAt, 0);
  StoreU32(data(), 12);
  const testing::ProgramRun result = RunConveyorCommand();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("\nfault: item size 12 is smaller than its head\n"), std::string::npos)
      << result.output;
  EXPECT_EQ(Field(kItemCountAt), 1u);  // left as found for whoever looks next
}

TEST_F(ConveyorTest, ConveyorCommandNeverCreatesTheConveyor) {
  const testing::ProgramRun result = RunConveyorCommand();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.output.find("there is no conveyor"), std::string::npos) << result.output;
  EXPECT_FALSE(platform::SharedMemory::OpenExisting(kConveyorMapName, kConveyorMapSize));
  EXPECT_FALSE(platform::NamedMutex::OpenExisting(kConveyorMutexName));
}

}  // namespace
}  // namespace dravenly
