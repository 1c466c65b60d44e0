// dravenlyctl record: the program's core without windows against the Skype
// peer on a private sound server. Calls are placed in the peer, and what the
// core files is read back from the store and measured in the recording.
// Real time: a few seconds of audio each.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "capture_fixture.h"

namespace dravenly::capture_test {
namespace {

namespace fs = std::filesystem;

constexpr double kFarHz = 1000;
constexpr double kFarScale = 0.25;
constexpr double kLocalHz = PrivatePulse::kLocalSignalHz;

class RecordCommandTest : public CaptureCommandTest {
 protected:
  void SetUp() override {
    CaptureCommandTest::SetUp();
    if (IsSkipped()) return;
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe/ffmpeg are not installed";
    WriteWav(far_wav_, 44100, 2, 30, kFarHz, kFarScale);
    skype_ = std::make_unique<SkypeProcess>(home_.root(), std::vector<std::string>{});
  }

  std::unique_ptr<Child> StartRecord() {
    auto record = std::make_unique<Child>(
        std::vector<std::string>{platform::ProgramFolder() + "dravenlyctl", "record"});
    EXPECT_TRUE(record->ReadUntil("Skype: attached")) << record->output();
    return record;
  }
  // An incoming call from bob, answered, whose far party plays the tone.
  std::string AnsweredCall() {
    const std::string call = skype_->Control("call-in bob --wav " + far_wav_);
    const std::string id = call.substr(3);
    EXPECT_EQ(skype_->Control("answer " + id), "ok");
    return id;
  }
  // The path of the recording the command says it filed.
  static std::string FiledRecording(const std::string& output) {
    std::smatch match;
    return std::regex_search(output, match, std::regex(R"(filed the call with [^:\n]*: ([^\n]*))"))
               ? std::string(match[1])
               : std::string();
  }
  std::string StoreList() {
    return capture_test::Run(platform::ProgramFolder() + "dravenlyctl store list 2>&1");
  }

  const std::string far_wav_ = home_.root() + "/far.wav";
};

TEST_F(RecordCommandTest, AnAnsweredCallIsRecordedAndFiledUnderTheCallersName) {
  auto record = StartRecord();
  const std::string id = AnsweredCall();
  ASSERT_TRUE(record->ReadUntil(R"(INPROGRESS \(recording\))")) << record->output();
  ASSERT_TRUE(WaitForMoreUplink(3000));
  EXPECT_EQ(skype_->Control("hangup " + id), "ok");
  ASSERT_TRUE(record->ReadUntil("filed the call")) << record->output();
  record->Signal(SIGINT);
  ASSERT_EQ(record->Finish(), 0) << record->output();

  const std::string recording = FiledRecording(record->output());
  ASSERT_TRUE(fs::exists(recording)) << record->output();
  EXPECT_EQ(fs::path(recording).filename(), "Recording of Call from Bob Builder.mp3");
  // Named after the time it started, beside the record that links it.
  EXPECT_TRUE(std::regex_search(fs::path(recording).parent_path().filename().string(),
                                std::regex(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d$)")));
  const std::string listed = StoreList();
  EXPECT_NE(listed.find("1 of 1 records"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Incoming Skype voice call"), std::string::npos) << listed;
  EXPECT_NE(listed.find(recording), std::string::npos) << listed;

  const auto mix = Decoded(recording);
  EXPECT_GT(mix.size(), 2u * 48000) << Probe(recording);
  EXPECT_GT(ToneAmplitudeAtEnd(mix, kLocalHz, 1.0), 0.05 * 32767) << "the microphone is not in the recording";
  EXPECT_GT(ToneAmplitudeAtEnd(mix, kFarHz, 1.0), 0.3 * kFarScale * 32767) << "bob is not in the recording";
}

// A call nobody answers is filed, with nothing recorded.
TEST_F(RecordCommandTest, AMissedCallIsFiledWithoutARecording) {
  auto record = StartRecord();
  const std::string id = skype_->Control("call-in carol").substr(3);
  ASSERT_TRUE(record->ReadUntil("RINGING")) << record->output();
  EXPECT_EQ(skype_->Control("miss " + id), "ok");
  ASSERT_TRUE(record->ReadUntil("MISSED")) << record->output();
  record->Signal(SIGINT);
  ASSERT_EQ(record->Finish(), 0) << record->output();
  EXPECT_EQ(FiledRecording(record->output()), "");
  const std::string listed = StoreList();
  EXPECT_NE(listed.find("1 of 1 records"), std::string::npos) << listed;
  EXPECT_NE(listed.find("Missed"), std::string::npos) << listed;
}

// Ended by a signal mid-call (a logout, say), and Skype gone mid-call: the
// call is filed with its recording either way.
TEST_F(RecordCommandTest, TheCallInProgressIsFiledWhenTheRunOrSkypeEnds) {
  for (const bool kill_skype : {false, true}) {
    SCOPED_TRACE(kill_skype ? "Skype killed" : "SIGTERM");
    if (kill_skype) {
      skype_.reset();
      skype_ = std::make_unique<SkypeProcess>(home_.root(), std::vector<std::string>{});
    }
    auto record = StartRecord();
    AnsweredCall();
    ASSERT_TRUE(record->ReadUntil(R"(INPROGRESS \(recording\))")) << record->output();
    ASSERT_TRUE(WaitForMoreUplink(1500));
    if (kill_skype) {
      skype_->Kill();
      // Noticed at the next ping, then one more try to attach: up to half a
      // minute on a busy machine.
      ASSERT_TRUE(record->ReadUntil("filed the call", std::chrono::seconds(45))) << record->output();
      record->Signal(SIGINT);
    } else {
      record->Signal(SIGTERM);
    }
    ASSERT_EQ(record->Finish(), 0) << record->output();
    const std::string recording = FiledRecording(record->output());
    ASSERT_TRUE(fs::exists(recording)) << record->output();
    EXPECT_GT(Decoded(recording).size(), 48000u) << Probe(recording);
  }
  EXPECT_NE(StoreList().find("2 of 2 records"), std::string::npos) << StoreList();
}

// A call already in progress when the core attaches is never recorded.
TEST_F(RecordCommandTest, ACallInProgressBeforeTheStartIsNotRecorded) {
  const std::string id = AnsweredCall();
  auto record = StartRecord();
  ASSERT_TRUE(record->ReadUntil("INPROGRESS")) << record->output();
  EXPECT_EQ(skype_->Control("hangup " + id), "ok");
  ASSERT_TRUE(record->ReadUntil("FINISHED")) << record->output();
  record->Signal(SIGINT);
  ASSERT_EQ(record->Finish(), 0) << record->output();
  EXPECT_EQ(record->output().find("(recording)"), std::string::npos) << record->output();
  EXPECT_EQ(FiledRecording(record->output()), "");
}

// An outgoing call to a telephone number, held and resumed on the way.
TEST_F(RecordCommandTest, AnOutgoingCallToANumberIsNamedAfterTheNumber) {
  auto record = StartRecord();
  const std::string placed = skype_->Control("call-out +4312345678");  // "CALL <id> STATUS UNPLACED"
  const std::string id = placed.substr(5, placed.find(' ', 5) - 5);
  ASSERT_TRUE(record->ReadUntil("EARLYMEDIA")) << record->output();
  EXPECT_EQ(skype_->Control("remote-answer " + id), "ok");
  ASSERT_TRUE(record->ReadUntil(R"(INPROGRESS \(recording\))")) << record->output();
  ASSERT_TRUE(WaitForMoreUplink(1000));
  EXPECT_EQ(skype_->Control("hold " + id), "ok");
  ASSERT_TRUE(record->ReadUntil("LOCALHOLD")) << record->output();
  EXPECT_EQ(skype_->Control("resume " + id), "ok");
  ASSERT_TRUE(WaitForMoreUplink(1000));
  EXPECT_EQ(skype_->Control("hangup " + id), "ok");
  ASSERT_TRUE(record->ReadUntil("filed the call")) << record->output();
  record->Signal(SIGINT);
  ASSERT_EQ(record->Finish(), 0) << record->output();
  EXPECT_EQ(fs::path(FiledRecording(record->output())).filename(), "Recording of Call to +4312345678.mp3");
  EXPECT_NE(StoreList().find("Outgoing"), std::string::npos) << StoreList();
}

// Two calls at once share one recording, which ends with the last of them.
TEST_F(RecordCommandTest, OverlappingCallsShareOneRecording) {
  auto record = StartRecord();
  const std::string first = AnsweredCall();
  ASSERT_TRUE(record->ReadUntil(R"(call \d+ from bob: INPROGRESS \(recording\))")) << record->output();
  const std::string second = skype_->Control("call-in carol").substr(3);
  EXPECT_EQ(skype_->Control("answer " + second), "ok");
  ASSERT_TRUE(record->ReadUntil("from carol: INPROGRESS")) << record->output();
  EXPECT_EQ(skype_->Control("hangup " + first), "ok");
  ASSERT_TRUE(record->ReadUntil("from bob: FINISHED")) << record->output();
  ASSERT_TRUE(WaitForMoreUplink(1000));
  EXPECT_EQ(record->output().find("filed the call"), std::string::npos)
      << "the recording ended with the first call";
  EXPECT_EQ(skype_->Control("hangup " + second), "ok");
  ASSERT_TRUE(record->ReadUntil("filed the call")) << record->output();
  record->Signal(SIGINT);
  ASSERT_EQ(record->Finish(), 0) << record->output();
  // Both calls filed; the recording, linked to bob's call, keeps the folder
  // it was started in.
  const std::string listed = StoreList();
  EXPECT_TRUE(std::regex_search(listed, std::regex(R"(^2 of \d+ records)"))) << listed << record->output();
  EXPECT_NE(listed.find("Recording of Call from Bob Builder.mp3"), std::string::npos) << listed;
}

TEST_F(RecordCommandTest, OneCopyRecords) {
  auto first = StartRecord();
  Child second({platform::ProgramFolder() + "dravenlyctl", "record"});
  EXPECT_EQ(second.Finish(), 3) << second.output();
  first->Signal(SIGINT);
  EXPECT_EQ(first->Finish(), 0);
}

}  // namespace
}  // namespace dravenly::capture_test
