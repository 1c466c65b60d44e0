// The Skype peer's call audio on a private sound server: the streams a
// call holds as the server sees them, hold and end stopping them, one
// playback stream per far party, WAV files, --audio none, the uplink's
// RecSignal report, and a missing or dying server. Real time: a few
// seconds of audio each. Skipped without an X server or pulseaudio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "private_pulse.h"
#include "skype_process.h"
#include "temp_home.h"

namespace dravenly {
namespace {

using testing::PrivatePulse;
using testing::ServerStream;
using testing::SkypeProcess;
using Direction = PrivatePulse::Direction;

constexpr uint32_t kWaitMs = 10000;
constexpr uint32_t kPollMs = 50;  // each look runs pactl

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A mono 16-bit WAV of a sine, `seconds` long.
void WriteWav(const std::string& path, uint32_t rate_hz, int seconds) {
  std::string out;
  const auto put = [&out](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  const uint32_t frames = rate_hz * static_cast<uint32_t>(seconds);
  out += "RIFF";
  put(36 + frames * 2, 4);
  out += "WAVEfmt ";
  for (const auto& [value, bytes] :
       {std::pair<uint32_t, int>{16, 4}, {1, 2}, {1, 2}, {rate_hz, 4}, {rate_hz * 2, 4}, {2, 2}, {16, 2}})
    put(value, bytes);
  out += "data";
  put(frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i)
    put(static_cast<uint16_t>(
            static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 300 * i / rate_hz))),
        2);
  std::ofstream(path, std::ios::binary) << out;
}

class SkypePeerAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (DISPLAY is not set)";
    if (!PrivatePulse::Available()) GTEST_SKIP() << PrivatePulse::SkipReason();
    pulse_ = std::make_unique<PrivatePulse>();
  }

  std::unique_ptr<SkypeProcess> Start(std::vector<std::string> args = {}) {
    return std::make_unique<SkypeProcess>(home_.root(), std::move(args));
  }

  // Waits until the server holds `playing` playback and `recording`
  // record streams.
  bool WaitForStreams(size_t playing, size_t recording) {
    return loop_.WaitUntil(
        [&] {
          return pulse_->Streams(Direction::Playback).size() == playing &&
                 pulse_->Streams(Direction::Record).size() == recording;
        },
        kWaitMs, kPollMs);
  }

  // Waits until the peer has read `ms` of the microphone.
  bool WaitForUplink(SkypeProcess& skype, long ms) {
    return loop_.WaitUntil(
        [&] {
          const std::string status = skype.Control("audio");
          const size_t at = status.find("uplink_ms=");
          return at != std::string::npos && std::atol(status.c_str() + at + 10) >= ms;
        },
        kWaitMs, kPollMs);
  }

  std::string Log() const { return ReadAll(home_.root() + "/skype.log"); }

  testing::TempHome home_;
  std::unique_ptr<PrivatePulse> pulse_;
  platform::PollMessageLoop loop_;
};

TEST_F(SkypePeerAudioTest, ACallInProgressPlaysThePartyAndRecordsTheMicrophone) {
  auto skype = Start();
  ASSERT_EQ(skype->Control("call-in bob"), "ok 100");
  ASSERT_EQ(skype->Control("answer 100"), "ok");
  ASSERT_TRUE(WaitForStreams(1, 1));
  const ServerStream far = pulse_->Streams(Direction::Playback).at(0);
  EXPECT_EQ(far.sample_spec, "s16le 2ch 44100Hz");
  EXPECT_EQ(far.binary, "skype");
  const ServerStream microphone = pulse_->Streams(Direction::Record).at(0);
  EXPECT_EQ(microphone.sample_spec, "s16le 1ch 16000Hz");
  EXPECT_EQ(microphone.binary, "skype");

  ASSERT_EQ(skype->Control("hold 100"), "ok");
  EXPECT_TRUE(WaitForStreams(0, 0)) << "hold stops both streams";
  ASSERT_EQ(skype->Control("resume 100"), "ok");
  EXPECT_TRUE(WaitForStreams(1, 1)) << "resume restarts them";
  ASSERT_EQ(skype->Control("hangup 100"), "ok");
  EXPECT_TRUE(WaitForStreams(0, 0)) << "the end stops them";
  EXPECT_NE(Log().find("call 100 uplink: "), std::string::npos) << Log();
}

TEST_F(SkypePeerAudioTest, AConferenceHasAPlaybackStreamPerFarParty) {
  auto skype = Start();
  ASSERT_EQ(skype->Control("conference bob carol dave"), "ok 100 101 102");
  for (const char* id : {"100", "101", "102"}) skype->Control(std::string("answer ") + id);
  ASSERT_TRUE(WaitForStreams(3, 1));
  ASSERT_EQ(skype->Control("hold 101"), "ok");
  EXPECT_TRUE(WaitForStreams(2, 1)) << "a party on hold is not heard; the others are";
  for (const char* id : {"100", "101", "102"}) skype->Control(std::string("hangup ") + id);
  EXPECT_TRUE(WaitForStreams(0, 0));
}

TEST_F(SkypePeerAudioTest, AWavNamedInTheCallIsPlayedInItsFormat) {
  const std::string wav = home_.root() + "/bob.wav";
  WriteWav(wav, 22050, 1);
  auto skype = Start();
  ASSERT_EQ(skype->Control("call-in bob --wav " + wav), "ok 100");
  ASSERT_EQ(skype->Control("answer 100"), "ok");
  ASSERT_TRUE(WaitForStreams(1, 1));
  EXPECT_EQ(pulse_->Streams(Direction::Playback).at(0).sample_spec, "s16le 1ch 22050Hz");
  // A file it cannot play is refused, and no call is made of it.
  EXPECT_EQ(skype->Control("call-out carol --wav " + home_.root() + "/missing.wav"),
            "error cannot read " + home_.root() + "/missing.wav");
  EXPECT_EQ(skype->Control("status"), "ok attached=0 calls=1 voicemails=0");
}

TEST_F(SkypePeerAudioTest, AudioNoneKeepsCallsOffTheSoundServer) {
  auto skype = Start({"--audio", "none"});
  ASSERT_EQ(skype->Control("call-in bob"), "ok 100");
  ASSERT_EQ(skype->Control("answer 100"), "ok");
  EXPECT_EQ(skype->Control("audio"), "ok audio off");
  EXPECT_TRUE(pulse_->Streams(Direction::Playback).empty());
  EXPECT_TRUE(pulse_->Streams(Direction::Record).empty());
  EXPECT_EQ(Log().find("audio:"), std::string::npos) << Log();
}

TEST_F(SkypePeerAudioTest, TheLogSaysWhetherTheUplinkCarriedTheRecSignalTone) {
  struct Case {
    int source_hz;  // 0: the server's local sine
    const char* report;
  };
  for (const Case& uplink :
       {Case{0, "call 100 uplink: no RecSignal tone"}, Case{1400, "call 100 uplink: RecSignal tone heard"}}) {
    SCOPED_TRACE(uplink.report);
    if (uplink.source_hz) pulse_->UseSineSource("beep", uplink.source_hz);
    std::remove((home_.root() + "/skype.log").c_str());
    auto skype = Start();
    ASSERT_EQ(skype->Control("call-in bob"), "ok 100");
    ASSERT_EQ(skype->Control("answer 100"), "ok");
    ASSERT_TRUE(WaitForUplink(*skype, 1000));
    ASSERT_EQ(skype->Control("hangup 100"), "ok");
    EXPECT_NE(Log().find(uplink.report), std::string::npos) << Log();
  }
}

// No server is a logged skip: the call goes on, silent, and the peer too.
TEST_F(SkypePeerAudioTest, ALostSoundServerLeavesCallsSilentAndThePeerAlive) {
  auto skype = Start();
  ASSERT_EQ(skype->Control("call-in bob"), "ok 100");
  ASSERT_EQ(skype->Control("answer 100"), "ok");
  ASSERT_TRUE(WaitForStreams(1, 1));
  pulse_->Kill();
  ASSERT_TRUE(loop_.WaitUntil([&] { return Log().find("audio: no sound server") != std::string::npos; },
                              kWaitMs, kPollMs))
      << Log();
  // The next call finds no server either, and still rings and runs.
  ASSERT_EQ(skype->Control("call-in carol"), "ok 101");
  ASSERT_EQ(skype->Control("answer 101"), "ok");
  EXPECT_EQ(skype->Control("hangup 101"), "ok");
  EXPECT_EQ(skype->Control("hangup 100"), "ok");
  EXPECT_EQ(skype->Control("status"), "ok attached=0 calls=2 voicemails=0");
}

}  // namespace
}  // namespace dravenly
