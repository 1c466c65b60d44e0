#include "capture/brellow_ramp.h"

#include "conveyor_fixture.h"

namespace dravenly {
namespace {

using namespace conveyor;

// Two recordings with the recording signal, as the recorder drives it, seen
// through the library's own mapping: only the two fields move.
TEST_F(ConveyorTest, RecSignalCounterAndFlagOverTwoRecordings) {
  TBrellowOnRamp on_ramp;
  ASSERT_TRUE(on_ramp.is_open());
  platform::SharedMemory library = platform::SharedMemory::OpenOrCreate(kBrellowMapName, kBrellowMapSize);
  ASSERT_FALSE(library.created());
  const auto* header = static_cast<const uint8_t*>(library.data());
  EXPECT_EQ(library.size(), 0xA00020u);

  for (int recording = 1; recording <= 2; ++recording) {
    on_ramp.StartRecSignal();
    on_ramp.SetRecSignalActive(true);
    EXPECT_EQ(header[kRecSignalActiveAt], 1);
    EXPECT_EQ(static_cast<int32_t>(LoadU32(header + kRecSignalCounterAt)), recording);
    on_ramp.SetRecSignalActive(false);
  }
  EXPECT_EQ(header[kRecSignalActiveAt], 0);
  EXPECT_FALSE(on_ramp.RecSignalActive());
  EXPECT_EQ(on_ramp.RecSignalCounter(), 2);
  for (size_t at = 0; at < kRecSignalCounterAt; ++at) {
    if (at != kRecSignalActiveAt) {
      EXPECT_EQ(header[at], 0) << at;
    }
  }
}

TEST_F(ConveyorTest, TheProcessHasOneOnRampThatStaysMapped) {
  TBrellowOnRamp& on_ramp = GBrellowOnRamp();
  EXPECT_EQ(&on_ramp, &GBrellowOnRamp());
  on_ramp.StartRecSignal();
  TBrellowOnRamp second;  // the library's view, opened by name
  EXPECT_EQ(second.RecSignalCounter(), on_ramp.RecSignalCounter());
}

}  // namespace
}  // namespace dravenly
