#include "audio/sound_channel_processor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

#include "core/settings.h"
#include "platform/clock.h"

namespace dravenly {
namespace {

// Kinds of trouble, each logged the first time only: a writer that sends
// them does so for every item.
enum : unsigned {
  kLoggedUntrustedChannels = 1u << 0,
  kLoggedUntrustedRate = 1u << 1,
  kLoggedUntrustedBits = 1u << 2,
  kLoggedTooManyFarStreams = 1u << 3,
  kLoggedTooManyRates = 1u << 4,
  kLoggedConversionFailed = 1u << 5,
};

void Grow(std::vector<int16_t>& buffer, size_t samples) {
  if (buffer.size() < samples) buffer.resize(samples);
}

int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

SoundChannelOptions SoundChannelOptions::FromSettings() {
  SoundChannelOptions options;
  if (GOmbrelHelper) {
    options.store_raw_audio = GOmbrelHelper->FStoreRawAudio;
    options.sync_to_machine_time = GOmbrelHelper->FSyncSoundToMachineTime;
    options.encoding_is_acm = GOmbrelHelper->FEncodingIsACM;
  }
  return options;
}

TSoundChannelProcessor::TSoundChannelProcessor(SoundChunkSink& sink, SoundChannelOptions options,
                                               SoundChannelLog log)
    : sink_(sink), options_(options), log_(log) {}

void TSoundChannelProcessor::Start(int scope, bool do_recording, uint32_t now_tick) {
  SetScope(scope);
  do_recording_ = do_recording;
  bytes_recorded_ = 0;
  me_.Reset(now_tick);
  them_.Reset(now_tick);
  sync_.Reset();
  far_.ClearBuffers();
  convertors_.Clear();
  item_.Reserve(TSoundChannelItem::kLargestItemSamples);
  silence_.resize(TSkypeSoundChannelBuffer::kRingSamples);
  if (options_.sides_in_stereo) {
    // A chunk is at most a ring's worth (far audio against silence) or an
    // item, padded.
    const size_t largest = std::max<size_t>(TSkypeSoundChannelBuffer::kRingSamples, item_.capacity());
    Grow(far_chunk_, largest);
    Grow(interleaved_, 2 * largest);
  }
  local_seen_ = far_seen_ = far_only_ = false;
  last_local_tick_ = first_far_tick_ = now_tick;
  leader_samples_ = leader_corrected_ = 0;
  logged_ = 0;
}

void TSoundChannelProcessor::Stop() {
  far_.ClearBuffers();
  convertors_.Clear();
}

void TSoundChannelProcessor::SetScope(int scope) {
  const int before = scope_.exchange(scope);
  record_others_ = scope == 2 || scope == 3;
  record_self_ = scope == 1 || scope == 2;
  // A side the capture library stops or starts sending has a gap in its
  // count that is no drift.
  if (before != scope) sync_.RestartSync();
}

void TSoundChannelProcessor::LogOnce(unsigned kind, std::string_view text) {
  if (logged_ & kind) return;
  logged_ |= kind;
  log_.Write(1, text);
}

bool TSoundChannelProcessor::Take(const CaptureItem& item) {
  point_ = 3;
  const auto untrusted = TSoundChannelItem::Check(item);
  if (!untrusted) {
    item_.CopyFrom(item);
    return true;
  }
  const unsigned kind = kLoggedUntrustedChannels << untrusted->rule;
  if (!(logged_ & kind))
    LogOnce(kind, "TSkypeSoundChannelThread.DoIteration: item dropped: " + std::string(untrusted->why) +
                      "; itemType = " + std::to_string(item.type) +
                      "; nSamplesPerSec = " + std::to_string(item.format.samples_per_sec) +
                      "; nChannels = " + std::to_string(item.format.channels) +
                      "; wBitsPerSample = " + std::to_string(item.format.bits_per_sample));
  return false;
}

bool TSoundChannelProcessor::ConvertTo48KHz(uint32_t now_tick) {
  try {
    const auto result = convertors_.ConvertTo48KHz(item_, now_tick, log_);
    if (result == TSoundChannelRateConvertors::Result::TooManyStreams) {
      if (!(logged_ & kLoggedTooManyRates))
        LogOnce(kLoggedTooManyRates, "TSkypeSoundChannelThread.ConvertTo48KHz: more than " +
                                         std::to_string(TSoundChannelRateConvertors::kMaxConvertors) +
                                         " streams to convert; the items of the others are dropped");
      return false;
    }
  } catch (const std::exception& error) {
    if (!(logged_ & kLoggedConversionFailed))
      LogOnce(kLoggedConversionFailed,
              std::string("TSkypeSoundChannelThread.ConvertTo48KHz: ConvertAudio failed: ") + error.what());
  }
  return true;  // a failed conversion leaves the item at its own rate
}

void TSoundChannelProcessor::ProcessTaken(uint32_t now_tick) {
  point_ = 4;
  if (log_.At(4))
    log_.Write(4, "TSkypeSoundChannelThread.DoIteration: itemType = " + std::to_string(item_.type) +
                      "; FConvItemPtr^.IsWASAPI = " + (item_.is_wasapi ? "True" : "False") +
                      "; FConvItemPtr^.WaveFormatEx.nSamplesPerSec = " +
                      std::to_string(item_.format.samples_per_sec));
  if (item_.is_wasapi && item_.format.samples_per_sec != TSoundChannelRateConvertors::kOutputRate)
    if (!ConvertTo48KHz(now_tick)) return;
  if (!do_recording_) return;
  point_ = 5;
  if (item_.local())
    ProcessLocal(now_tick);
  else
    ProcessFar(now_tick);
}

void TSoundChannelProcessor::Deliver(SoundChunkKind kind, std::span<const int16_t> samples) {
  sink_.Deliver(kind, samples);
}

std::span<int16_t> TSoundChannelProcessor::SilentFarChunk(size_t length) {
  Grow(far_chunk_, length);
  const std::span<int16_t> chunk(far_chunk_.data(), length);
  std::fill(chunk.begin(), chunk.end(), int16_t{0});
  return chunk;
}

void TSoundChannelProcessor::DeliverSides(std::span<const int16_t> local, std::span<const int16_t> far) {
  const size_t frames = far.size();
  Grow(interleaved_, 2 * frames);
  int16_t* out = interleaved_.data();
  if (local.empty()) {
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = 0;
      out[2 * i + 1] = far[i];
    }
  } else {
    for (size_t i = 0; i < frames; ++i) {
      out[2 * i] = local[i];
      out[2 * i + 1] = far[i];
    }
  }
  Deliver(SoundChunkKind::Mixed, std::span<const int16_t>(out, 2 * frames));
}

void TSoundChannelProcessor::ProcessLocal(uint32_t now_tick) {
  point_ = 9;
  if (options_.sync_to_machine_time) {
    const auto raw = static_cast<int64_t>(item_.SampleCount());
    SyncSound(SoundSide::Local);
    const auto trimmed = raw - static_cast<int64_t>(item_.SampleCount());
    if (trimmed > 0) far_.MadeUp(trimmed);
  }
  point_ = 10;
  local_seen_ = true;
  last_local_tick_ = item_.tick_ms;
  far_only_ = false;
  if (!record_self_) return;
  const std::span<int16_t> samples = item_.Samples();
  point_ = 11;
  if (!samples.empty()) me_.Add(samples[0], now_tick, log_);
  if (options_.store_raw_audio) Deliver(SoundChunkKind::RawLocal, samples);
  point_ = 12;
  const std::span<int16_t> far = options_.sides_in_stereo ? SilentFarChunk(samples.size()) : samples;
  if (record_others_)
    far_.SuperimposeAll(far, log_, [&](int16_t s) { them_.Add(s, now_tick, log_); });
  else
    them_.Add(0, now_tick, log_);
  point_ = 13;
  if (options_.sides_in_stereo)
    DeliverSides(samples, far);
  else
    Deliver(SoundChunkKind::Mixed, samples);
  point_ = 14;
  AddRecorded(samples.size());
}

void TSoundChannelProcessor::ProcessFar(uint32_t now_tick) {
  point_ = 6;
  if (options_.sync_to_machine_time) {
    // Each far stream carries the whole far side's time: counting two
    // streams (a conference) into one count would read as a far side twice
    // too fast. The stream that starts the far side's sync leads it; the
    // others share its clock and follow its corrections.
    if (sync_.side(SoundSide::Far).start_of_sync) far_sync_key_ = item_.stream_key;
    const auto raw = static_cast<int64_t>(item_.SampleCount());
    if (item_.stream_key == far_sync_key_) {
      SyncSound(SoundSide::Far);
      const int64_t corrected = static_cast<int64_t>(item_.SampleCount()) - raw;
      leader_samples_ += raw;
      leader_corrected_ += corrected;
      if (corrected > 0)
        if (TSkypeSoundChannelBuffer* ring = far_.Find(item_.stream_key)) ring->MadeUp(corrected);
    } else {
      FollowFarLeader(raw);
    }
  }
  point_ = 7;
  const std::span<const int16_t> samples = item_.Samples();
  const bool record_self = record_self_, record_others = record_others_;
  if (options_.store_raw_audio && record_others) Deliver(SoundChunkKind::RawFar, samples);
  if (!record_self) {
    // The far side alone: written out as it comes, through the rings only so
    // that several far streams are mixed, not written one after another.
    WriteFarSide(samples, now_tick);
    WriteFarAlone(now_tick);
  } else if (record_others) {
    WriteFarSide(samples, now_tick);
    if (!far_seen_) {
      far_seen_ = true;
      first_far_tick_ = item_.tick_ms;
    }
    MixFarAgainstSilence(now_tick);
  }
  point_ = 8;
}

void TSoundChannelProcessor::SyncSound(SoundSide side) {
  const SideSyncState& state = sync_.side(side);
  // Ticks mark where an item's audio ends: more time than its audio since
  // the side's last item is a pause (a stream corked, or ended and
  // started again), a gap in the count that is no drift.
  const auto gap_ms =
      static_cast<int32_t>(item_.tick_ms - state.last_tick) -
      static_cast<int32_t>(item_.SampleCount() / (TSoundChannelRateConvertors::kOutputRate / 1000));
  if (!state.start_of_sync && item_.SampleCount() > 0 && gap_ms > static_cast<int32_t>(kSidePausedMs)) {
    if (log_.At(2))
      log_.Write(2, "TSkypeSoundChannelThread.SyncSound: side " + std::to_string(static_cast<int>(side)) +
                        " paused for " + std::to_string(gap_ms) + " ms: syncing afresh");
    sync_.RestartSync();
  }
  sync_.SyncSound(side, item_, record_self_, log_);
}

void TSoundChannelProcessor::FollowFarLeader(int64_t raw) {
  TSkypeSoundChannelBuffer* ring = far_.Find(item_.stream_key);
  if (!ring || raw == 0 || leader_samples_ == 0 || !record_self_ || !record_others_) return;
  ring->followed_samples += raw;
  const int64_t owed =
      std::llround(static_cast<double>(leader_corrected_) / static_cast<double>(leader_samples_) *
                   static_cast<double>(ring->followed_samples)) -
      ring->corrected_samples;
  // As close as the item allows (its smallest pad or trim is 1 %): the
  // leader's 100 ms tolerance again here would let this stream's ring run
  // dry while it lags the leader's pads.
  if (std::llabs(owed) * 100 < raw) return;
  const int pct =
      static_cast<int>(std::min<int64_t>(TSoundChannelSync::kMostPct, std::llabs(owed) * 100 / raw));
  SideSyncState& far = sync_.side(SoundSide::Far);
  if (owed > 0) {
    const int64_t padded = item_.PadConvItemPtr(pct, log_) / TSoundChannelSync::kBytesPerSample;
    ring->corrected_samples += padded;
    ring->MadeUp(padded);
    ++far.pads;
  } else {
    ring->corrected_samples -= item_.TrimConvItemPtr(pct, log_) / TSoundChannelSync::kBytesPerSample;
    ++far.trims;
  }
}

void TSoundChannelProcessor::WriteFarSide(std::span<const int16_t> samples, uint32_t now_tick) {
  if (far_.WriteFarSide(item_.stream_key, samples, now_tick) == TFarSideBuffers::Written::TooManyStreams &&
      !(logged_ & kLoggedTooManyFarStreams))
    LogOnce(kLoggedTooManyFarStreams, "TSkypeSoundChannelThread.WriteFarSide: more than " +
                                          std::to_string(TFarSideBuffers::kMaxStreams) +
                                          " far-end streams; the audio of the others is dropped");
}

bool TSoundChannelProcessor::LocalMissing(uint32_t tick) const {
  const uint32_t since = local_seen_ ? last_local_tick_ : first_far_tick_;
  // Signed: a local item stamped a little after this tick is not missing.
  return static_cast<int32_t>(tick - since) >= static_cast<int32_t>(kLocalMissingMs);
}

void TSoundChannelProcessor::GoFarOnly() {
  if (far_only_) return;
  far_only_ = true;
  sync_.RestartSync();
  log_.Write(2,
             "TSkypeSoundChannelThread.DoIteration: no local audio for 500 ms: far-end audio written alone");
}

void TSoundChannelProcessor::MixFarAgainstSilence(uint32_t now_tick) {
  if (!LocalMissing(item_.tick_ms) || far_.MostHeld() == 0) return;
  GoFarOnly();
  WriteFarAlone(now_tick);
}

void TSoundChannelProcessor::WriteFarAlone(uint32_t now_tick) {
  const TSkypeSoundChannelBuffer* pacing = far_.Pacing(now_tick);
  if (!pacing || pacing->StreamKey() != item_.stream_key) return;
  WriteHeld(*pacing, now_tick);
}

void TSoundChannelProcessor::WriteAllHeld(uint32_t now_tick) {
  // A ring holds less than the silence buffer: one chunk takes it all.
  if (const TSkypeSoundChannelBuffer* fullest = far_.Fullest()) WriteHeld(*fullest, now_tick);
}

void TSoundChannelProcessor::WriteHeld(const TSkypeSoundChannelBuffer& pacing, uint32_t now_tick) {
  const std::span<int16_t> chunk =
      far_.SuperimposeHeld(pacing, silence_, log_, [&](int16_t s) { them_.Add(s, now_tick, log_); });
  if (chunk.empty()) return;
  if (options_.sides_in_stereo)
    DeliverSides({}, chunk);
  else
    Deliver(SoundChunkKind::Mixed, chunk);
  AddRecorded(chunk.size());
}

void TSoundChannelProcessor::ConveyorEmpty(uint32_t now_tick) {
  if (!do_recording_ || !record_others_ || far_.MostHeld() == 0) return;
  // A far stream still delivering writes the rings at its own items.
  if (far_.Pacing(now_tick)) return;
  // The items' ticks and the thread's are one clock.
  if (record_self_) {
    if (!LocalMissing(now_tick)) return;
    GoFarOnly();
  }
  WriteAllHeld(now_tick);
}

void TSoundChannelProcessor::Finish(uint32_t now_tick) {
  if (!do_recording_ || !record_others_) return;
  // With the local side flowing, what the rings still hold is the far
  // side's lead over the last local chunk: a chunk or two in a call, or the
  // rest of what a player handed over ahead. Its time lies after the stop,
  // so it is left out rather than stretch the recording past it.
  if (record_self_ && local_seen_ && !far_only_ && !LocalMissing(now_tick)) return;
  WriteAllHeld(now_tick);
}

void TSoundChannelProcessor::Housekeep(uint32_t now_tick) {
  far_.FreeEnded(now_tick);
  // The leading far stream has ended: the next far item leads afresh.
  if (far_.size() > 0 && !far_.Find(far_sync_key_)) sync_.side(SoundSide::Far).start_of_sync = true;
  convertors_.FreeUnused(now_tick);
}

RecMonSideStats TSoundChannelProcessor::Stats(SoundSide side) {
  sync_.UpdatePeaks();
  const SideSyncState& s = sync_.side(side);
  const TSoundLevelWindow& window = level(side);
  RecMonSideStats stats;
  stats.mean_absolute = window.MeanAbsolute();
  stats.mean_signed = window.MeanSigned();
  stats.level_tick = window.LastUpdateTick();
  stats.pads = Saturated(s.pads);
  stats.trims = Saturated(s.trims);
  stats.peak_difference = Saturated(s.peak_signed_difference);
  return stats;
}

}  // namespace dravenly
