// The capture library loaded into this test program as into a client: its
// hooks on our calls of the (fake) libpulse, the program's own reader of the
// conveyor on the other side, start under a private name prefix, and stop
// while another thread keeps writing audio.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <pulse/stream.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "capture/brellow_ramp.h"
#include "capture/conveyor_ramp.h"
#include "ravhook_loader.h"

extern "C" {
extern std::atomic<long> fake_pulse_writes;
extern std::atomic<long> fake_pulse_peeks;
pa_stream* fake_pulse_stream(pa_sample_format_t format, uint32_t rate, uint8_t channels);
const void* fake_pulse_fragment(const void* bytes, size_t size);
void fake_pulse_set_peek(const void* data, size_t size);
void fake_pulse_hold_simple_io(bool hold);
bool fake_pulse_wait_until_held(int calls, int timeout_ms);
}

namespace dravenly {
namespace {

using testing::Ravhook;

std::vector<CaptureItem> TakeItems(TConveyorOffRamp& ramp) {
  std::vector<CaptureItem> items;
  for (;;) {
    std::optional<CaptureItem> item;
    uint32_t free_bytes = 0;
    if (ramp.GetNextItem(item, free_bytes) != kItemReturned || !item) return items;
    items.push_back(*item);
    ramp.ReleaseItem(*item);
  }
}

std::vector<uint8_t> FloatStereo(size_t frames, float value) {
  std::vector<uint8_t> bytes(frames * 8);
  for (size_t i = 0; i < frames * 2; ++i) std::memcpy(&bytes[4 * i], &value, 4);
  return bytes;
}

TEST(RavhookHooks, CapturesTheClientsLibpulseCallsWhileStartedAndNeverLosesOne) {
  TConveyorOffRamp ramp;
  TBrellowOnRamp brellow;
  ramp.ClearConveyor();
  ramp.SetRecordingScope(true, true);
  ramp.SetReaderActive(true);
  Ravhook ravhook;
  ASSERT_TRUE(ravhook.loaded()) << dlerror();
  pa_stream* far = fake_pulse_stream(PA_SAMPLE_FLOAT32LE, 44100, 2);
  pa_stream* mic = fake_pulse_stream(PA_SAMPLE_S16LE, 16000, 1);
  const std::vector<uint8_t> far_audio = FloatStereo(441, 0.5f);
  const std::vector<uint8_t> silence(640, 0);
  const void* fragment = fake_pulse_fragment(silence.data(), silence.size());
  fake_pulse_set_peek(fragment, silence.size());

  pa_stream_write(far, far_audio.data(), far_audio.size(), nullptr, 0, PA_SEEK_RELATIVE);
  EXPECT_TRUE(TakeItems(ramp).empty());

  ASSERT_EQ(ravhook.Start(), 0);
  brellow.StartRecSignal();
  brellow.SetRecSignalActive(true);
  pa_stream_write(far, far_audio.data(), far_audio.size(), nullptr, 0, PA_SEEK_RELATIVE);
  const void* data = nullptr;
  size_t bytes = 0;
  ASSERT_EQ(pa_stream_peek(mic, &data, &bytes), 0);
  // The tone went into a copy: the fragment itself is read-only.
  ASSERT_NE(data, fragment);
  ASSERT_EQ(bytes, silence.size());
  EXPECT_NE(std::memcmp(data, silence.data(), bytes), 0);

  const std::vector<CaptureItem> items = TakeItems(ramp);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].far_end());
  EXPECT_TRUE(items[0].is_wasapi);
  EXPECT_EQ(items[0].format.samples_per_sec, 44100u);
  EXPECT_EQ(items[0].format.channels, 2);
  EXPECT_EQ(items[0].sample_count(), 441u);
  EXPECT_EQ(items[0].sample(0), 16384);
  EXPECT_FALSE(items[1].far_end());
  EXPECT_EQ(items[1].format.samples_per_sec, 16000u);
  EXPECT_EQ(items[1].sample_count(), 320u);
  EXPECT_NE(items[0].stream_key, items[1].stream_key);

  // Reader inactive: nothing more is placed.
  ramp.SetReaderActive(false);
  pa_stream_write(far, far_audio.data(), far_audio.size(), nullptr, 0, PA_SEEK_RELATIVE);
  ramp.SetReaderActive(true);
  EXPECT_TRUE(TakeItems(ramp).empty());

  // Stopped and started again and again while a client thread keeps writing:
  // every call still reaches libpulse.
  const long writes_before = fake_pulse_writes.load();
  std::atomic<bool> playing{true};
  long calls = 0;
  std::thread client([&] {
    while (playing.load()) {
      pa_stream_write(far, far_audio.data(), 64, nullptr, 0, PA_SEEK_RELATIVE);
      ++calls;
    }
  });
  for (int i = 0; i < 100; ++i) {
    ravhook.Stop();
    ASSERT_EQ(ravhook.Start(), 0);
  }
  ravhook.Stop();
  playing.store(false);
  client.join();
  EXPECT_EQ(fake_pulse_writes.load() - writes_before, calls);
  TakeItems(ramp);

  // Stopped: the entries are the client's own again.
  pa_stream_write(far, far_audio.data(), far_audio.size(), nullptr, 0, PA_SEEK_RELATIVE);
  EXPECT_TRUE(TakeItems(ramp).empty());
  EXPECT_EQ(reinterpret_cast<void*>(&pa_stream_write), dlsym(RTLD_DEFAULT, "pa_stream_write"));
  ASSERT_EQ(pa_stream_peek(mic, &data, &bytes), 0);
  EXPECT_EQ(data, fragment);
  brellow.SetRecSignalActive(false);
}

// pa_simple keeps its stream's format to itself; a client in a call made
// its streams before the library came in, and again after every
// uninjection and injection.
TEST(RavhookHooks, CapturesTheSimpleApiWithTheFormatItsStreamWasMadeWith) {
  TConveyorOffRamp ramp;
  TBrellowOnRamp brellow;
  ramp.ClearConveyor();
  ramp.SetRecordingScope(true, true);
  ramp.SetReaderActive(true);
  Ravhook ravhook;
  ASSERT_TRUE(ravhook.loaded()) << dlerror();
  const pa_sample_spec far_spec{PA_SAMPLE_S16LE, 22050, 2};
  const pa_sample_spec mic_spec{PA_SAMPLE_S16LE, 8000, 1};
  for (const bool made_before_start : {true, false}) {
    SCOPED_TRACE(made_before_start ? "streams made before start" : "streams made after start");
    if (!made_before_start) {
      ASSERT_EQ(ravhook.Start(), 0);
    }
    pa_simple* far =
        pa_simple_new(nullptr, "t", PA_STREAM_PLAYBACK, nullptr, "far", &far_spec, nullptr, nullptr, nullptr);
    pa_simple* mic =
        pa_simple_new(nullptr, "t", PA_STREAM_RECORD, nullptr, "mic", &mic_spec, nullptr, nullptr, nullptr);
    if (made_before_start) {
      ASSERT_EQ(ravhook.Start(), 0);
    }
    const std::vector<int16_t> stereo{100, 300, -100, -300};
    ASSERT_EQ(pa_simple_write(far, stereo.data(), stereo.size() * 2, nullptr), 0);
    brellow.StartRecSignal();
    brellow.SetRecSignalActive(true);
    std::vector<int16_t> heard(160, 7);
    ASSERT_EQ(pa_simple_read(mic, heard.data(), heard.size() * 2, nullptr), 0);
    brellow.SetRecSignalActive(false);
    ravhook.Stop();
    pa_simple_free(far);
    pa_simple_free(mic);
    EXPECT_NE(heard, std::vector<int16_t>(160, 0)) << "the tone goes into what the client reads";

    const std::vector<CaptureItem> items = TakeItems(ramp);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].far_end());
    EXPECT_EQ(items[0].format.samples_per_sec, 22050u);
    EXPECT_EQ(items[0].format.channels, 2);
    ASSERT_EQ(items[0].sample_count(), 2u);
    EXPECT_EQ(items[0].sample(0), 200);
    EXPECT_EQ(items[0].sample(1), -200);
    EXPECT_FALSE(items[1].far_end());
    EXPECT_EQ(items[1].format.samples_per_sec, 8000u);
    ASSERT_EQ(items[1].sample_count(), 160u);
    for (size_t i = 0; i < 160; ++i) EXPECT_EQ(items[1].sample(i), heard[i]) << i;
  }
}

// The simple API's reads and writes wait for the sound server as long as it
// takes. Stop must not wait for them too: an uninjection would time out in
// the middle of stop and leave the library unable to start or stop again.
TEST(RavhookHooks, StopDoesNotWaitForAClientWaitingInsideLibpulse) {
  Ravhook ravhook;
  ASSERT_TRUE(ravhook.loaded()) << dlerror();
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
  for (const pa_stream_direction_t direction : {PA_STREAM_PLAYBACK, PA_STREAM_RECORD}) {
    ASSERT_EQ(ravhook.Start(), 0);
    pa_simple* simple =
        pa_simple_new(nullptr, "t", direction, nullptr, "s", &spec, nullptr, nullptr, nullptr);
    std::vector<int16_t> audio(80);
    fake_pulse_hold_simple_io(true);
    std::thread client([&] {
      if (direction == PA_STREAM_PLAYBACK)
        pa_simple_write(simple, audio.data(), audio.size() * 2, nullptr);
      else
        pa_simple_read(simple, audio.data(), audio.size() * 2, nullptr);
    });
    const bool waiting = fake_pulse_wait_until_held(1, 5000);
    std::promise<void> stopped;
    std::thread stopper([&] {
      ravhook.Stop();
      stopped.set_value();
    });
    const bool stop_returned =
        stopped.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    fake_pulse_hold_simple_io(false);
    client.join();
    stopper.join();
    pa_simple_free(simple);
    EXPECT_TRUE(waiting) << direction;
    EXPECT_TRUE(stop_returned) << direction;
  }
}

// A peek hands the client our copy of the fragment, which it reads until it
// drops it; an uninjection in between must not take the copy away.
TEST(RavhookHooks, WhatAPeekHandedOutStaysReadableAfterStop) {
  TBrellowOnRamp brellow;
  brellow.SetRecSignalActive(false);
  Ravhook ravhook;
  ASSERT_TRUE(ravhook.loaded()) << dlerror();
  pa_stream* mic = fake_pulse_stream(PA_SAMPLE_S16LE, 16000, 1);
  std::vector<uint8_t> sound(640);
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i * 7 + 1);
  fake_pulse_set_peek(fake_pulse_fragment(sound.data(), sound.size()), sound.size());
  ASSERT_EQ(ravhook.Start(), 0);
  const void* data = nullptr;
  size_t bytes = 0;
  ASSERT_EQ(pa_stream_peek(mic, &data, &bytes), 0);
  ravhook.Stop();
  ASSERT_EQ(bytes, sound.size());
  EXPECT_EQ(std::memcmp(data, sound.data(), bytes), 0);
}

}  // namespace
}  // namespace dravenly
