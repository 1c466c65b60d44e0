// The push chain under observers that leave, arrive, emit again or destroy
// their source while they are being told, and proof that emitting, and a
// warm chain converting into a file, allocate nothing (they run on the sound
// channel thread).
#include "audio/audio_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "audio/audio_convertor.h"
#include "audio/riff_file.h"
#include "signals.h"
#include "temp_home.h"

// Replacing operator new makes GCC take the library's own new/delete pairs
// in this file for mismatched ones.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Counts the allocations this thread makes while a scope is open.
thread_local bool g_counting = false;
std::atomic<size_t> g_allocations{0};

}  // namespace

void* operator new(size_t size) {
  if (g_counting) ++g_allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}

namespace dravenly {
namespace {

struct AllocationCount {
  AllocationCount() {
    g_allocations = 0;
    g_counting = true;
  }
  ~AllocationCount() { g_counting = false; }
  size_t made() const { return g_allocations; }
};

const TdeWaveFormat kFormat;
const uint8_t kBlock[4] = {1, 2, 3, 4};

// Records its name when told, and on its first call runs an action.
struct Recording : TdeAudioObserver {
  Recording(char name, std::string& log) : name(name), log(log) {}
  void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t) override {
    log += name;
    if (auto act = std::exchange(action, nullptr)) act();
  }
  char name;
  std::string& log;
  std::function<void()> action;
};

// Observers a, b, c attached in that order, d attached by nobody; their
// storage outlives them so that a call into a destroyed one shows.
struct Chain {
  std::optional<TdeAudioSubject> subject{std::in_place};
  std::string log;
  std::optional<Recording> observers[4];
  Chain() {
    for (int i = 0; i < 4; ++i) observers[i].emplace(static_cast<char>('a' + i), log);
    for (int i = 0; i < 3; ++i) observers[i]->SetAudioSource(&*subject);
  }
  Recording& at(char name) { return *observers[name - 'a']; }
  std::string Emit() {
    log.clear();
    subject->Emit(kFormat, kBlock, sizeof kBlock);
    return log;
  }
};

TEST(AudioChain, ObserversThatChangeTheListWhileTold) {
  struct Case {
    const char* what;
    char actor;
    std::function<void(Chain&)> action;
    const char* first_emit;
    const char* second_emit;
  };
  const Case cases[] = {
      {"destroys a later observer", 'a', [](Chain& c) { c.observers[1].reset(); }, "ac", "ac"},
      {"destroys an earlier observer", 'b', [](Chain& c) { c.observers[0].reset(); }, "abc", "bc"},
      {"detaches itself", 'a', [](Chain& c) { c.at('a').SetAudioSource(nullptr); }, "abc", "bc"},
      {"moves another to a new source", 'a',
       [](Chain& c) {
         static TdeAudioSubject elsewhere;
         c.at('c').SetAudioSource(&elsewhere);
       },
       "ab", "ab"},
      {"attaches a new observer", 'b', [](Chain& c) { c.at('d').SetAudioSource(&*c.subject); }, "abc",
       "abcd"},
      {"detaches and attaches again", 'a',
       [](Chain& c) {
         c.at('b').SetAudioSource(nullptr);
         c.at('b').SetAudioSource(&*c.subject);
       },
       "ac", "acb"},
      {"emits again after detaching the next", 'a',
       [](Chain& c) {
         c.at('b').SetAudioSource(nullptr);
         c.subject->Emit(kFormat, kBlock, sizeof kBlock);
       },
       "aacc", "ac"},
  };
  for (const Case& c : cases) {
    Chain chain;
    chain.at(c.actor).action = [&] { c.action(chain); };
    EXPECT_EQ(chain.Emit(), c.first_emit) << c.what;
    EXPECT_EQ(chain.Emit(), c.second_emit) << c.what;
    EXPECT_EQ(chain.subject->ObserverCount(), std::string(c.second_emit).size()) << c.what;
  }
}

TEST(AudioChain, ObserverThatDestroysItsSource) {
  Chain chain;
  chain.at('a').action = [&] { chain.subject.reset(); };
  EXPECT_EQ(chain.Emit(), "a");
  for (char name : {'a', 'b', 'c'}) EXPECT_EQ(chain.at(name).AudioSource(), nullptr) << name;
}

TEST(AudioChain, EmittingAllocatesNothing) {
  struct Quiet : TdeAudioObserver {
    void AudioReceived(const TdeWaveFormat&, const uint8_t*, size_t) override {}
  } quiet[3];
  TdeAudioSubject subject;
  for (auto& observer : quiet) observer.SetAudioSource(&subject);
  // One that leaves and comes back, and one that emits again from inside.
  struct Busy : TdeAudioObserver {
    TdeAudioSubject* subject = nullptr;
    TdeAudioObserver* other = nullptr;
    int depth = 0;
    void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) override {
      other->SetAudioSource(nullptr);
      other->SetAudioSource(subject);
      if (depth++ == 0) subject->Emit(format, data, length);
      --depth;
    }
  } busy;
  busy.subject = &subject;
  busy.other = &quiet[1];
  busy.SetAudioSource(&subject);
  subject.Emit(kFormat, kBlock, sizeof kBlock);  // settles the list's room

  AllocationCount count;
  for (int i = 0; i < 1000; ++i) subject.Emit(kFormat, kBlock, sizeof kBlock);
  EXPECT_EQ(count.made(), 0u);
}

// The sound channel's resampling and the recorder's encoding, each with a
// RIFF writer at its end, in 20 ms blocks: once warm, converting, emitting
// and writing allocate nothing.
TEST(AudioChain, WarmChainIntoAFileAllocatesNothing) {
  struct Case {
    const char* what;
    TdeWaveFormat in, out;
  };
  const Case cases[] = {
      {"the recorder's MP3", TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1)),
       TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32))},
      {"44.1 kHz to 48 kHz", TdeWaveFormat::FromInfo(platform::PcmFormat(44100, 16, 1)),
       TdeWaveFormat::FromInfo(platform::PcmFormat(48000, 16, 1))},
  };
  testing::TempHome home;
  for (const Case& c : cases) {
    const auto input = testing::SineBytes(440, c.in.SamplesPerSec(), 4.0);
    const size_t block = c.in.AvgBytesPerSec() / 50;
    std::ofstream file(home.root() + "/chain.wav", std::ios::binary | std::ios::trunc);
    TdeRIFFAudioWriter writer(file, c.out);
    TdeAudioConvertor convertor;
    convertor.SetFormatIn(c.in);
    convertor.SetFormatOut(c.out);
    writer.SetAudioSource(&convertor.Output());
    convertor.Open();
    const size_t warm = input.size() / 2;
    for (size_t at = 0; at < warm; at += block) convertor.Convert(input.data() + at, block);
    {
      AllocationCount count;
      for (size_t at = warm; at + block <= input.size(); at += block)
        convertor.Convert(input.data() + at, block);
      EXPECT_EQ(count.made(), 0u) << c.what;
    }
    convertor.Close();
    writer.Finish();
    EXPECT_GT(writer.data_bytes(), 0u) << c.what;
  }
}

}  // namespace
}  // namespace dravenly
