/*
 * Test helpers for the sound channel processor. ChunkRecorder is a SoundChunkSink that copies each
 * delivered chunk and, when `watched` points at a processor, tags it with the stream key of the
 * item that processor is handling; Joined concatenates those chunks by kind and, optionally, by
 * key. Sine and Constant build 16-bit sample buffers. LocalItem and FarItem build feed items, with
 * FarItem reusing LocalItem and defaulting its key to 7. SoundChannelTest writes the log level to
 * the registry and reads and counts text in the log file under the test home.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_channel_processor.h"
#include "conveyor_feeder.h"
#include "core_fixture.h"
#include "platform/registry.h"
#include "signals.h"

namespace dravenly {

// Every chunk the sound channel hands on, as it came.
struct ChunkRecorder final : SoundChunkSink {
  struct Chunk {
    SoundChunkKind kind;
    std::vector<int16_t> samples;
    uint32_t stream_key;  // of the item being processed, when a processor is watched
  };
  void Deliver(SoundChunkKind kind, std::span<const int16_t> samples) override {
    // The key is read at delivery time, so `watched` must be set before the processor delivers;
    // until then every chunk is tagged 0.
    chunks.push_back({kind, {samples.begin(), samples.end()}, watched ? watched->item().stream_key : 0});
  }
  // All samples of one kind, in order.
  std::vector<int16_t> Joined(SoundChunkKind kind, std::optional<uint32_t> key = std::nullopt) const {
    std::vector<int16_t> all;
    // With no key, every stream of the kind is kept; key 0 also matches chunks recorded while
    // nothing was watched.
    for (const Chunk& chunk : chunks)
      if (chunk.kind == kind && (!key || chunk.stream_key == *key))
        all.insert(all.end(), chunk.samples.begin(), chunk.samples.end());
    return all;
  }

  std::vector<Chunk> chunks;
  const TSoundChannelProcessor* watched = nullptr;
};

inline std::vector<int16_t> Sine(double hz, double seconds, double amplitude, uint32_t rate = 48000) {
  // The length truncates, so Sine(440, 3, 0.25) gives 144000 samples, and the phase starts at 0,
  // so the first sample is 0.
  std::vector<int16_t> samples(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
  return samples;
}

inline std::vector<int16_t> Constant(size_t count, int16_t value) {
  return std::vector<int16_t>(count, value);
}

inline testing::FeedItem LocalItem(uint32_t tick, std::vector<int16_t> samples, uint32_t key = 0) {
  testing::FeedItem item;
  item.local = true;
  item.stream_key = key;
  item.tick_ms = tick;
  item.samples = std::move(samples);
  return item;
}

inline testing::FeedItem FarItem(uint32_t tick, std::vector<int16_t> samples, uint32_t key = 7) {
  testing::FeedItem item = LocalItem(tick, std::move(samples), key);
  item.local = false;
  return item;
}

// A private home (the log lands there) and a processor fed through item
// images written by the capture library's rule.
class SoundChannelTest : public CoreTest {
 protected:
  void SetLogLevel(uint32_t level) {
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                platform::RegAccess::Create)
        ->WriteDword("LogLevel", level);
  }
  std::string LogText() { return testing::ReadFile(home_.documents() + "/dravenly.log"); }
  static size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Searching again from at + 1 counts overlapping matches, so "aa" in "aaa" counts 2.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }
};

}  // namespace dravenly
