#pragma once

// The capture library's pure half: what it makes of the audio a client
// writes or reads, and how it places that on the conveyor. No libpulse and
// nothing of the program: the hooks hand in bytes, a format and the time,
// and the shared objects come in through SharedAccess, so all of this runs
// under unit tests and the fuzzer. Every byte of the shared objects belongs
// to another process: it is checked before it is believed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dravenly::ravhook {

// The monitor record's fields this library keeps. The library includes no
// program header but the conveyor's contract, so the offsets are copied here;
// a unit test holds them to the program's.
inline constexpr size_t kRecMonFreeBytesAt = 1060;
inline constexpr size_t kRecMonDroppedAt = 1064;
inline constexpr size_t kRecMonDroppedFarAt = 1068;
inline constexpr size_t kRecMonDroppedLocalAt = 1072;
inline constexpr size_t kRecMonMemoryErrorAt = 12432;

enum class SampleFormat { S16LE, Float32LE };
enum class Side { Far, Local };

struct StreamFormat {
  SampleFormat format = SampleFormat::S16LE;
  uint32_t rate_hz = 48000;
  uint16_t channels = 1;
};

// Bytes of one interleaved frame; 0 for a format nobody can use.
size_t FrameBytes(const StreamFormat& format);

// Interleaved frames averaged to one 16-bit channel, into `out` (replaced). A
// trailing partial frame is left out; float samples beyond full scale are
// clipped and NaN is silence.
void DownMixToMono(std::span<const uint8_t> bytes, const StreamFormat& format, std::vector<int16_t>& out);

// One key per stream object. A stream not seen for 5 s has ended: the same
// address seen again later is a new stream with a new key (libpulse reuses
// freed memory).
class StreamKeys {
 public:
  static constexpr uint32_t kEndedAfterMs = 5000;

  struct Entry {
    const void* stream = nullptr;
    uint32_t key = 0;
    uint32_t last_seen_ms = 0;
    uint64_t tone_frame = 0;   // where the stream stands in the tone's period
    int32_t tone_counter = 0;  // the RecSignal counter its period started at
    bool tone_running = false;
  };

  Entry& Find(const void* stream, uint32_t now_ms);

 private:
  std::vector<Entry> entries_;
  uint32_t next_key_ = 1;
};

// The RecSignal tone: a 1400 Hz beep of 300 ms at 0.25 of full scale, at once
// when RecSignal turns on (or a new recording raises the counter) and then
// every 10 s. Ten seconds is often enough that someone joining hears it soon
// and rare enough not to spoil the call.
inline constexpr double kToneHz = 1400.0;
inline constexpr uint32_t kToneMs = 300;
inline constexpr uint32_t kTonePeriodMs = 10000;
inline constexpr double kToneLevel = 0.25;

// Adds the tone into interleaved microphone data in place, every channel
// alike, saturating; `entry` carries the stream's place in the period.
void MixTone(std::span<uint8_t> bytes, const StreamFormat& format, StreamKeys::Entry& entry);

// The shared objects as the writer sees them. A lock that is not had within
// the time-out gives nullptr; the writer then counts the audio as dropped
// rather than hold up the client's audio thread.
class SharedAccess {
 public:
  virtual ~SharedAccess() = default;
  // The conveyor's 36-byte header with its data area behind it.
  virtual uint8_t* LockConveyor(uint32_t timeout_ms) = 0;
  virtual void UnlockConveyor() = 0;
  // The whole recording monitor record.
  virtual uint8_t* LockRecMon(uint32_t timeout_ms) = 0;
  virtual void UnlockRecMon() = 0;
  // The on-ramp's header (read without its lock: two aligned fields), or
  // nullptr while it is not mapped.
  virtual const uint8_t* Brellow() = 0;
};

// Writes capture items and keeps the monitor record's free-bytes, dropped
// and memory-error fields. Dropped bytes are counted as 16-bit mono samples
// (what an item would have carried); the first breakdown value is the far
// side's share, the second the local side's. Not thread-safe: the hooks
// serialise calls.
class ItemWriter {
 public:
  // Long enough for the reader's short copy steps, short enough for an
  // audio thread that has a 20 ms period.
  static constexpr uint32_t kLockWaitMs = 3;

  explicit ItemWriter(SharedAccess& shared) : shared_(shared) {}

  // Audio the client wrote (far) or read (local) on `stream`.
  void Capture(Side side, const void* stream, std::span<const uint8_t> bytes, const StreamFormat& format,
               uint32_t now_ms);
  // Mixes the tone into microphone data the client is about to read, while
  // RecSignal is active.
  void MixRecSignal(const void* stream, std::span<uint8_t> bytes, const StreamFormat& format,
                    uint32_t now_ms);

 private:
  struct Outcome {
    bool wanted = false;
    uint32_t dropped_bytes = 0;
    bool damaged = false;  // the conveyor's header made no sense: nothing written
    std::optional<uint32_t> free_bytes;
  };
  Outcome Place(Side side, uint32_t key, const StreamFormat& format, uint32_t now_ms);
  void Report(Side side, const Outcome& outcome);
  bool Wanted(const uint8_t* header, Side side) const;

  SharedAccess& shared_;
  StreamKeys keys_;
  std::vector<int16_t> mono_;                           // reused: grows, never shrinks
  uint32_t unreported_far_ = 0, unreported_local_ = 0;  // dropped while the record was locked
  bool wanted_[2] = {false, false};                     // far, local: what the conveyor said last
};

}  // namespace dravenly::ravhook
