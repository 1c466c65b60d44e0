// The output device against a sound server of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/message_loop.h"
#include "platform/wave_out.h"
#include "private_pulse.h"

namespace dravenly::platform {
namespace {

using Clock = std::chrono::steady_clock;
using dravenly::testing::PrivatePulse;
using dravenly::testing::WaitFor;

class WaveOutPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivatePulse::Available()) GTEST_SKIP() << PrivatePulse::SkipReason();
    pulse_ = std::make_unique<PrivatePulse>(ExtraModules());
  }
  virtual std::vector<std::string> ExtraModules() const { return {}; }

  PollMessageLoop loop_;
  std::unique_ptr<PrivatePulse> pulse_;
};

// Buffers written in rounds; each round waits until the stream has run dry,
// so the next one starts it again.
struct PlayCase {
  const char* name;
  uint16_t channels;
  std::vector<std::vector<size_t>> rounds;  // bytes of each buffer
};
// By name, so that the test's name stays the same from run to run.
void PrintTo(const PlayCase& play, std::ostream* out) {
  *out << play.name;
}

class WaveOutPlayTest : public WaveOutPulseTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(WaveOutPlayTest, ReportsEveryBufferOnceItPlayedTheTailToo) {
  const PlayCase& play = GetParam();
  const WaveFormatInfo format = PcmFormat(8000, 16, play.channels);
  auto device = OpenWaveOut(loop_, kWaveMapper, format);
  const std::vector<uint8_t> audio(16000, 0);
  for (const auto& round : play.rounds) {
    size_t total = 0, done = 0;
    std::vector<size_t> order;
    const auto start = Clock::now();
    for (size_t i = 0; i < round.size(); ++i) {
      device->Write({audio.data(), round[i]}, [&, i] {
        order.push_back(i);
        ++done;
      });
      total += round[i];
    }
    ASSERT_TRUE(WaitFor(loop_, [&] { return done == round.size(); })) << done << " of " << round.size();
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    // Not reported before it could have been heard (less a little for the
    // partial frame and rounding).
    const auto play_ms = static_cast<int64_t>(total * 1000 / format.avg_bytes_per_sec);
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took_ms, play_ms - 20) << "reported before it played";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, WaveOutPlayTest,
    ::testing::Values(PlayCase{"OneShortBuffer", 1, {{1600}}},
                      PlayCase{"SeveralBuffers", 1, {{1600, 3200, 1600}}},
                      PlayCase{"SecondsOfAudio", 1, {{16000, 16000, 16000}}},
                      PlayCase{"AgainAfterTheStreamRanDry", 1, {{1600, 1600}, {1600}, {800}}},
                      PlayCase{"BuffersEndingInsideAFrame", 2, {{1602, 1602, 1604}, {3202}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveOutPulseTest, NeverQueuesMoreThanTheServerAsksFor) {
  // Thirty seconds written at once: the server takes a couple of seconds'
  // worth, the rest waits with us (pushed all at once, its queue would
  // overflow and drop audio that was then reported played).
  const WaveFormatInfo format = PcmFormat(48000, 16, 2);
  auto device = OpenWaveOut(loop_, kWaveMapper, format);
  const std::vector<uint8_t> second(format.avg_bytes_per_sec, 0);
  int done = 0;
  for (int i = 0; i < 30; ++i) device->Write(second, [&] { ++done; });
  ASSERT_TRUE(WaitFor(loop_, [&] { return done >= 1; }));
  const double buffered_ms = pulse_->BufferedMsOfFirstStream();
  EXPECT_GT(buffered_ms, 0);
  EXPECT_LT(buffered_ms, 5000);
  EXPECT_LT(done, 5);
  device->Reset();
  EXPECT_EQ(done, 30);  // the drop counts as done
}

TEST_F(WaveOutPulseTest, ServerLostMidPlayEndsWithTheReasonAndNothingMore) {
  const WaveFormatInfo format = PcmFormat(8000, 16, 1);
  std::vector<std::string> failures;
  auto device =
      OpenWaveOut(loop_, kWaveMapper, format, [&](const std::string& reason) { failures.push_back(reason); });
  const std::vector<uint8_t> second(format.avg_bytes_per_sec, 0);
  int done = 0;
  for (int i = 0; i < 3; ++i) device->Write(second, [&] { ++done; });
  pulse_->Kill();
  ASSERT_TRUE(WaitFor(loop_, [&] { return !failures.empty(); }));
  loop_.ProcessMessages();
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_FALSE(failures.front().empty());
  EXPECT_EQ(done, 0) << "audio reported played by a server that died before playing it";
  EXPECT_THROW(device->Write(second, [&] { ++done; }), std::runtime_error);
  EXPECT_THROW(device->Pause(), std::runtime_error);
  EXPECT_THROW(device->Restart(), std::runtime_error);
}

// Two sinks of one sound card: their descriptions share a long card name.
constexpr const char* kHeadphones =
    "Tiger Lake-LP Smart Sound Technology Audio Controller Speaker + Headphones";
constexpr const char* kHdmi =
    "Tiger Lake-LP Smart Sound Technology Audio Controller HDMI / DisplayPort 1 Output";

class WaveOutNamesTest : public WaveOutPulseTest {
 protected:
  std::vector<std::string> ExtraModules() const override {
    return {
        std::string("module-null-sink sink_name=hdmi sink_properties='device.description=\"") + kHdmi + "\"'",
        std::string("module-null-sink sink_name=speaker sink_properties='device.description=\"") +
            kHeadphones + "\"'"};
  }
};

TEST_F(WaveOutNamesTest, SinksSharingALongCardNameStayApart) {
  const auto devices = ListWaveOutDevices();
  ASSERT_EQ(devices.size(), 4u);  // and last the private server's microphone feed
  EXPECT_EQ(devices[1].description, kHdmi);
  EXPECT_EQ(devices[2].description, kHeadphones);
  EXPECT_EQ(FindWaveOutDevice("tiger lake-lp smart sound technology audio controller speaker + headphones"),
            2);
  EXPECT_EQ(FindWaveOutDevice(kHdmi), 1);
  EXPECT_EQ(FindWaveOutDevice("speaker"), 2);  // the server's name when no description matches
  EXPECT_EQ(FindWaveOutDevice("Tiger Lake-LP Smart Sound Techno"), std::nullopt);
}

TEST(WaveOutNames, MatchesTheWholeNameIgnoringCaseInAnyScript) {
  const std::vector<WaveOutDeviceName> devices = {
      {kHdmi, "alsa_output.hdmi"},          {kHeadphones, "alsa_output.speaker"},
      {"Äußere Lautsprecher", "usb.außen"}, {"Динамики ноутбука", "laptop"},
      {"ΗΧΕΙΑ ΚΟΥΖΙΝΑΣ", "kitchen"},        {"alsa_output.hdmi", "confusable"}};
  const struct {
    const char* name;
    std::optional<int> index;
  } cases[] = {
      {"TIGER LAKE-LP SMART SOUND TECHNOLOGY AUDIO CONTROLLER SPEAKER + HEADPHONES", 1},
      {kHdmi, 0},
      {"Tiger Lake-LP Smart Sound Techno", std::nullopt},  // a cut name names no device
      {"ÄUßERE LAUTSPRECHER", 2},
      {"äußere lautsprecher", 2},
      {"ДИНАМИКИ НОУТБУКА", 3},
      {"ηχεια κουζινας", 4},  // final sigma meets the capital
      {"Ηχεια Κουζινασ", 4},
      {"alsa_output.speaker", 1},  // the server's name
      {"ALSA_OUTPUT.HDMI", 5},     // a description wins over a server name
      {"USB.AUSSEN", std::nullopt},
      {"Äußere Lautsprecher ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& test : cases) EXPECT_EQ(MatchWaveOutDevice(devices, test.name), test.index) << test.name;
}

TEST(WaveOutNames, ShownNamesAreCutBetweenCharacters) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {kHeadphones, "Tiger Lake-LP Smart Sound Techno"},
      {"Speakers", "Speakers"},
      {std::string(32, 'x'), std::string(32, 'x')},
      {[] {
         std::string umlauts;
         for (int i = 0; i < 40; ++i) umlauts += "Ä";
         return umlauts;
       }(),
       [] {
         std::string umlauts;
         for (int i = 0; i < 32; ++i) umlauts += "Ä";
         return umlauts;
       }()},
      {"Lautsprecher für das Wohnzimmer🔊 links", "Lautsprecher für das Wohnzimmer🔊"},
  };
  for (const auto& test : cases) EXPECT_EQ(ShownWaveOutName(test.name), test.shown) << test.name;
}

}  // namespace
}  // namespace dravenly::platform
