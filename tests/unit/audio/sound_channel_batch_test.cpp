// The sound channel's chunks on their way to the recorder window: gathered
// into batches, paused as they are gathered, and a Close from inside a
// chunk's handler.
#include <map>

#include "audio/conveyor_audio_in.h"
#include "recorder_fixture.h"

namespace dravenly {
namespace {

class SoundChannelBatchTest : public RecorderTest {
 protected:
  SoundChannelBatchTest() {
    recorder_.reset();  // the channel alone reads the conveyor
    window_ = loop_.CreateWindow([this](const platform::Message& message) -> intptr_t {
      TSkypeSoundChannel::HandlingChunk handling(channel_);
      const auto* samples = reinterpret_cast<const int16_t*>(message.lparam);
      std::vector<int16_t>& into = received_[message.id];
      into.insert(into.end(), samples, samples + message.wparam / 2);
      ++messages_[message.id];
      if (on_chunk_) on_chunk_();
      return 1;
    });
  }

  void OpenAndWaitForReader() {
    ASSERT_TRUE(channel_.Open(window_));
    WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
  }

  // Both sides in 20 ms items; waits until the channel has counted them.
  void FeedAndWait(int16_t local, int16_t far, size_t samples) {
    for (size_t at = 0; at < samples; at += kChunk, tick_ += 20) {
      ASSERT_EQ(feeder_->Append(FarItem(tick_, Constant(kChunk, far))), conveyor::AppendResult::Appended);
      ASSERT_EQ(feeder_->Append(LocalItem(tick_, Constant(kChunk, local))), conveyor::AppendResult::Appended);
    }
    fed_bytes_ += 2 * static_cast<int64_t>(samples);
    WaitFor([&] { return channel_.BytesRecorded() >= fed_bytes_; }, "the channel did not take the audio");
  }

  TSkypeSoundChannel channel_{loop_};
  platform::WindowHandle window_;
  std::map<uint32_t, std::vector<int16_t>> received_;
  std::map<uint32_t, int> messages_;
  std::function<void()> on_chunk_;
};

// Mixed, or the sides in stereo: a batch is about 100 ms either way (twice
// the samples in stereo), and the raw sides stay mono.
TEST_F(SoundChannelBatchTest, ChunksGoInBatchesOfAbout100MsAndCloseDeliversTheRest) {
  helper_->FStoreRawAudio = true;
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "sides in stereo" : "mixed");
    received_.clear();
    messages_.clear();
    fed_bytes_ = 0;
    channel_.SetSidesInStereo(stereo);
    OpenAndWaitForReader();
    FeedAndWait(10, 100, 48000 + 2 * kChunk);  // 1.04 s: 50 + 2 items a side
    channel_.Close();
    std::vector<int16_t> frames;
    for (size_t i = 0; i < 48000 + 2 * kChunk; ++i) frames.insert(frames.end(), {10, 100});
    const struct {
      SoundChunkKind kind;
      std::vector<int16_t> samples;
    } kinds[] = {{SoundChunkKind::Mixed, stereo ? frames : Constant(48000 + 2 * kChunk, 110)},
                 {SoundChunkKind::RawLocal, Constant(48000 + 2 * kChunk, 10)},
                 {SoundChunkKind::RawFar, Constant(48000 + 2 * kChunk, 100)}};
    for (const auto& kind : kinds) {
      const auto id = static_cast<uint32_t>(kind.kind);
      EXPECT_EQ(received_[id], kind.samples) << id;
      // One message per 20 ms item would be 52: 11 when every batch fills
      // (the last sent by Close), a few more when a slow feed leaves the
      // conveyor empty for 100 ms; batches of 50 ms would be 21 or more.
      EXPECT_LE(messages_[id], 20) << id;
    }
  }
}

TEST_F(SoundChannelBatchTest, HeldAudioGoesWhenTheConveyorStaysEmpty) {
  OpenAndWaitForReader();
  FeedAndWait(10, 100, 2 * kChunk);  // 40 ms: less than a batch
  WaitFor([this] { return received_[59143].size() == 2 * kChunk; }, "the held audio never went");
  EXPECT_EQ(messages_[59143], 1);
  EXPECT_TRUE(channel_.Running());
  channel_.Close();
}

TEST_F(SoundChannelBatchTest, PauseLeavesOutWhatCameWhilePausedButNotWhatWasHeldBefore) {
  OpenAndWaitForReader();
  FeedAndWait(10, 100, 3 * kChunk);  // held, not yet sent
  channel_.SetPaused(true);
  FeedAndWait(20, 200, 3 * kChunk);
  channel_.SetPaused(false);
  FeedAndWait(30, 300, 2 * kChunk);
  channel_.Close();
  std::vector<int16_t> expected = Constant(3 * kChunk, 110);
  expected.insert(expected.end(), 2 * kChunk, 330);
  EXPECT_EQ(received_[59143], expected);
}

// A handler that stops the recording (say from the nested loop of a box it
// shows) would wait for the thread that waits for it in its Send.
TEST_F(SoundChannelBatchTest, ACloseFromInsideAChunksHandlerCompletesOnceTheHandlerReturns) {
  const struct {
    const char* name;
    std::function<void()> stop;
  } cases[] = {
      {"in the handler", [this] { channel_.Close(); }},
      {"in a nested loop",
       [this] {
         loop_.PostTask([this] { channel_.Close(); });
         loop_.ProcessMessages();
         loop_.ProcessMessages();  // the completion is not run from in here
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received_.clear();
    OpenAndWaitForReader();
    bool closed = false;
    on_chunk_ = [&] {
      if (closed) return;
      closed = true;
      c.stop();
      EXPECT_TRUE(channel_.ClosePending());
      EXPECT_TRUE(channel_.Running());
    };
    for (uint32_t k = 0; k < 10; ++k, tick_ += 20) {  // two batches
      feeder_->Append(FarItem(tick_, Constant(kChunk, 100)));
      feeder_->Append(LocalItem(tick_, Constant(kChunk, 10)));
    }
    WaitFor([this] { return !channel_.Running(); }, "the close never completed");
    on_chunk_ = nullptr;
    EXPECT_TRUE(closed);
    EXPECT_FALSE(channel_.ClosePending());
    // The stop comes after the first batch; what the thread took after it
    // is delivered as it ends.
    const size_t taken = 10 - static_cast<size_t>(feeder_->ItemCount() + 1) / 2;
    EXPECT_GE(taken, 5u);
    EXPECT_EQ(received_[59143], Constant(taken * kChunk, 110));
    EXPECT_EQ(feeder_->header()[conveyor::kReaderActiveAt], 0);
  }
}

// Shows each box by running the caller's nested-loop stand-in.
struct ModalUi final : platform::UiServices {
  platform::MessageBoxResult ShowMessage(platform::MessageBoxKind, std::string_view text,
                                         platform::MessageBoxButtons) override {
    shown.emplace_back(text);
    if (while_shown) while_shown();
    return platform::MessageBoxResult::Ok;
  }
  void ShowProblemRecording(const platform::LinkDialogTexts&) override {}
  void OpenProgress(platform::ProgressWindow, std::string_view, bool) override {}
  void SetProgress(platform::ProgressWindow, std::string_view, int, int) override {}
  void StepProgress(platform::ProgressWindow, int) override {}
  void CloseProgress(platform::ProgressWindow) override {}
  bool OpenUrl(std::string_view) override { return false; }
  bool OpenFile(std::string_view) override { return false; }

  std::vector<std::string> shown;
  std::function<void()> while_shown;
};

struct FailingObserver : TdeAudioObserver {
  void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t) override {
    throw EACMConversionError("no such codec");
  }
};

TEST_F(SoundChannelBatchTest, TheConversionErrorBoxMayStopTheRecording) {
  ModalUi ui;
  SetUi(&ui);
  TOmbrelConveyorAudioIn input(loop_);
  FailingObserver observer;
  observer.SetAudioSource(&input.Output());
  ui.while_shown = [&] { input.Close(); };  // the user stops the recording meanwhile
  input.Open();
  WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
  for (uint32_t k = 0; k < 5; ++k, tick_ += 20) feeder_->Append(LocalItem(tick_, Constant(kChunk, 10)));
  WaitFor([&] { return !ui.shown.empty(); }, "no box");
  EXPECT_FALSE(input.Active());
  EXPECT_FALSE(input.SoundChannel().Running());
  EXPECT_EQ(ui.shown.size(), 1u);
  SetUi(&ui_);
}

// The chain a handler's stop closed at once: the thread's last chunks,
// still on their way, are dropped with a line, never taken for a codec that
// fails (which would show the conversion error box).
struct ClosableObserver : TdeAudioObserver {
  void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t) override {
    if (closed) throw EACMAudioStreamError("Cannot perform this action while not active.");
  }
  bool closed = false;
};

TEST_F(SoundChannelBatchTest, AudioAfterAStopFromAHandlerIsDroppedWithoutTheErrorBox) {
  ModalUi ui;
  SetUi(&ui);
  TOmbrelConveyorAudioIn input(loop_);
  ClosableObserver observer;
  observer.SetAudioSource(&input.Output());
  input.BeforeAudioRecorded = [&](const uint8_t*, size_t) {
    if (observer.closed) return;
    input.Close();  // as a stop from a nested loop would, the chain closing behind it
    observer.closed = true;
  };
  input.Open();
  WaitFor([this] { return feeder_->header()[conveyor::kReaderActiveAt] == 1; }, "the thread never read");
  for (uint32_t k = 0; k < 20; ++k, tick_ += 20) feeder_->Append(LocalItem(tick_, Constant(kChunk, 10)));
  WaitFor([&] { return observer.closed && !input.SoundChannel().Running(); }, "the recording did not stop");
  loop_.ProcessMessages();
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(LogText().find("DoAudioRecorded raised exception"), std::string::npos) << LogText();
  SetUi(&ui_);
}

}  // namespace
}  // namespace dravenly
