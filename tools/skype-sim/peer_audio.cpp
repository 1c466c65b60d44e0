/*
 * Plays each talking far party and reads the microphone through a PulseAudio threaded mainloop.
 * Connect makes the loop and a context that never autospawns a server. The context's READY
 * callback, SetTalking and EndCall all run Reconcile, which opens or closes one playback stream
 * per talking party and a single shared record stream while anyone talks. OnWrite fills playback
 * from the party's FarSound through a PlaybackFeed, and OnRead passes microphone samples to the
 * tone detector and counts uplink frames. The public methods hold the mainloop lock, because the
 * server's thread reads and writes parties_, record_ and the counters too.
 */
#include "peer_audio.h"

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <span>
#include <vector>

namespace skype_sim {
namespace {

// What a client for calls asks of the server: the microphone at the rate
// speech codecs use, and short buffers, as a call cannot wait.
constexpr pa_sample_spec kMicrophone = {PA_SAMPLE_S16LE, 16000, 1};
// Sets the playback stream's target buffer length (tlength). At 16 kHz mono S16 that is 960
// frames, or 1920 bytes.
constexpr uint32_t kPlaybackBufferMs = 60;
// Sets the record stream's fragment size, so each read brings about 20 ms: 320 frames, or 640
// bytes, at 16 kHz mono.
constexpr uint32_t kRecordFragmentMs = 20;

// Whether the context can still serve streams.
bool Usable(pa_context* context) {
  // A null context counts as unusable, as do the failed, terminated and unconnected states. This
  // is what makes the first talk, or a talk after the server has gone, reconnect.
  return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
}

// The locks of the server's thread, for the lifetime of a scope.
class Locked {
 public:
  // With a null mainloop (not yet connected, or Connect failed) nothing is locked, so the public
  // methods still update parties_ without a server.
  explicit Locked(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) {
    if (mainloop_) pa_threaded_mainloop_lock(mainloop_);
  }
  ~Locked() {
    if (mainloop_) pa_threaded_mainloop_unlock(mainloop_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

}  // namespace

// The far party's samples, and the room to make them in, live with the
// stream's user data so the server's thread needs nothing else.
struct PlaybackFeed {
  // Borrowed from the Party's unique_ptr. SetSound will not replace the sound while a stream
  // exists, and Close clears the write callback before the feed can go.
  FarSound* sound;
  // Reused across write callbacks and resized to each request, so steady playback does not
  // allocate again.
  std::vector<int16_t> buffer;
};

// The detector is given the record stream's 16000 Hz rate, the only rate it is fed.
CallAudio::CallAudio(LogFunction log) : log_(std::move(log)), detector_(static_cast<int>(kMicrophone.rate)) {}

CallAudio::~CallAudio() {
  Disconnect();
}

void CallAudio::Connect() {
  mainloop_ = pa_threaded_mainloop_new();
  if (!mainloop_) {
    log_("audio: cannot make the sound server's loop; calls are silent");
    return;
  }
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Skype");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Skype", properties);
  pa_proplist_free(properties);
  // Registered before connecting so that reaching READY runs Reconcile for the calls that already
  // talk.
  pa_context_set_state_callback(context_, &CallAudio::OnContextState, this);
  // Never spawns a server of its own: none is a skip, not a reason to start one.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    log_(std::string("audio: no sound server (") + pa_strerror(pa_context_errno(context_)) +
         "); calls are silent");
    // Frees the context and loop, so context_ is null again and the next talk tries a fresh
    // connection.
    Disconnect();
    return;
  }
  // The loop starts only after a successful connect request; from here on the callbacks run on its
  // thread.
  pa_threaded_mainloop_start(mainloop_);
}

void CallAudio::Disconnect() {
  if (!mainloop_) return;
  {
    // Streams are closed and callbacks cleared under the lock, so the server's thread cannot run a
    // callback mid-teardown. The loop is stopped only after the lock is released.
    Locked lock(mainloop_);
    for (auto& [id, party] : parties_) Close(party.stream);
    Close(record_);
    if (context_) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
  }
  pa_threaded_mainloop_stop(mainloop_);
  if (context_) pa_context_unref(context_);
  pa_threaded_mainloop_free(mainloop_);
  context_ = nullptr;
  mainloop_ = nullptr;
}

void CallAudio::SetSound(int id, std::unique_ptr<FarSound> sound) {
  Locked lock(mainloop_);
  Party& party = parties_[id];
  // operator[] creates the party if needed. A sound set while the party plays is dropped, because
  // the live feed points at the current one.
  if (!party.stream) party.sound = std::move(sound);
}

void CallAudio::SetTalking(int id, bool talking) {
  // Only starting to talk reconnects. Stopping to talk while the server is gone just updates the
  // counters.
  if (talking && !Usable(context_)) {
    Disconnect();
    Connect();
  }
  Locked lock(mainloop_);
  Party& party = parties_[id];
  if (party.talking == talking) return;
  if (talking) {
    if (!party.sound) party.sound = std::make_unique<SpeechLikeSound>(id);
    party.talking = true;
    // A snapshot taken when talking starts. For example, 48000 frames read so far gives
    // 48000*1000/16000 = 3000 ms.
    party.uplink_ms_at_talk = uplink_frames_ * 1000 / kMicrophone.rate;
    // A tone already sounding when the call joins is heard by it too.
    party.tones_at_talk = detector_.tones_heard() - (detector_.in_tone() ? 1 : 0);
  } else {
    StopTalking(party);
  }
  // Does nothing unless the context is READY; the READY callback reconciles later.
  Reconcile();
}

void CallAudio::StopTalking(Party& party) {
  if (!party.talking) return;
  party.talking = false;
  // Adds this talking span, so 3000 ms at start and 5500 ms now adds 2500 ms.
  party.uplink_ms_read += uplink_frames_ * 1000 / kMicrophone.rate - party.uplink_ms_at_talk;
  party.tones_heard += detector_.tones_heard() - party.tones_at_talk;
  party.ever_talked = true;
}

void CallAudio::EndCall(int id) {
  std::string report;
  {
    Locked lock(mainloop_);
    const auto found = parties_.find(id);
    if (found == parties_.end()) return;
    Party& party = found->second;
    StopTalking(party);
    Close(party.stream);
    if (party.ever_talked)
      report = "call " + std::to_string(id) +
               " uplink: " + (party.tones_heard > 0 ? "RecSignal tone heard" : "no RecSignal tone") + " (" +
               std::to_string(party.uplink_ms_read) + " ms read)";
    parties_.erase(found);
    Reconcile();
  }
  // Logged after the lock is released, so log_ never runs while the mainloop lock is held here.
  if (!report.empty()) log_(report);
}

std::string CallAudio::Status() {
  Locked lock(mainloop_);
  int playing = 0;
  for (const auto& [id, party] : parties_) playing += party.stream != nullptr;
  return "playing=" + std::to_string(playing) + " recording=" + std::to_string(record_ != nullptr) +
         " uplink_ms=" + std::to_string(uplink_frames_ * 1000 / kMicrophone.rate) +
         " tones=" + std::to_string(detector_.tones_heard());
}

void CallAudio::Reconcile() {
  // Before READY no stream can be made; OnContextState calls this again once the context is ready.
  if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
  bool anyone_talks = false;
  for (auto& [id, party] : parties_) {
    anyone_talks |= party.talking;
    if (party.talking && !party.stream) OpenPlayback(id, party);
    // The feed stays until the next OpenPlayback replaces it; Close has already removed the
    // callback that used it.
    if (!party.talking && party.stream) Close(party.stream);
  }
  // One microphone stream serves every call; each call measures its share through the snapshots
  // taken in SetTalking.
  if (anyone_talks && !record_) OpenRecord();
  if (!anyone_talks && record_) Close(record_);
}

void CallAudio::OpenPlayback(int id, Party& party) {
  // party.sound is set, because SetTalking gives a talking party a SpeechLikeSound if it had none.
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, static_cast<uint32_t>(party.sound->rate_hz()),
                               static_cast<uint8_t>(party.sound->channels())};
  pa_channel_map map;
  pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX);
  party.feed = std::make_unique<PlaybackFeed>(PlaybackFeed{party.sound.get(), {}});
  party.stream = pa_stream_new(context_, ("Call " + std::to_string(id)).c_str(), &spec, &map);
  if (!party.stream) {
    log_("audio: cannot make a playback stream for call " + std::to_string(id) + ": " +
         pa_strerror(pa_context_errno(context_)));
    // The party keeps talking without a stream; a later Reconcile in the READY state tries again.
    return;
  }
  pa_stream_set_state_callback(party.stream, &CallAudio::OnStreamState, this);
  // The write callback gets the feed, not this, so OnWrite reaches only that party's sound and
  // buffer.
  pa_stream_set_write_callback(party.stream, &CallAudio::OnWrite, party.feed.get());
  // A value of -1 leaves the field to the server. Only tlength is set, and
  // PA_STREAM_ADJUST_LATENCY asks the server to size its latency to it.
  pa_buffer_attr buffer = {static_cast<uint32_t>(-1),
                           static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackBufferMs * 1000, &spec)),
                           static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
  pa_stream_connect_playback(party.stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr);
}

void CallAudio::OpenRecord() {
  record_ = pa_stream_new(context_, "Microphone", &kMicrophone, nullptr);
  if (!record_) {
    log_(std::string("audio: cannot make the record stream: ") + pa_strerror(pa_context_errno(context_)));
    return;
  }
  pa_stream_set_state_callback(record_, &CallAudio::OnStreamState, this);
  pa_stream_set_read_callback(record_, &CallAudio::OnRead, this);
  // Only fragsize is set, so the read callback fires about every 20 ms.
  pa_buffer_attr buffer = {static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                           static_cast<uint32_t>(-1),
                           static_cast<uint32_t>(pa_usec_to_bytes(kRecordFragmentMs * 1000, &kMicrophone))};
  pa_stream_connect_record(record_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY);
}

// Callbacks are cleared before disconnecting so none runs with a stale feed or object. The
// caller's pointer is nulled, which marks the stream as closed.
void CallAudio::Close(pa_stream*& stream) {
  if (!stream) return;
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_read_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  stream = nullptr;
}

void CallAudio::OnContextState(pa_context* context, void* self_pointer) {
  auto& self = *static_cast<CallAudio*>(self_pointer);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) {
    self.log_("audio: connected to the sound server");
    self.Reconcile();
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    // The streams died with the context; the next talk connects afresh.
    self.log_(std::string("audio: no sound server (") + pa_strerror(pa_context_errno(context)) +
              "); calls are silent");
    // The parties keep their talking flags. Because context_ stays non-null but not good, the next
    // SetTalking(true) reconnects and reopens the streams.
    for (auto& [id, party] : self.parties_) Close(party.stream);
    Close(self.record_);
  }
}

void CallAudio::OnStreamState(pa_stream* stream, void* self_pointer) {
  auto& self = *static_cast<CallAudio*>(self_pointer);
  // Only logs it; the failed stream stays in place until Reconcile or Disconnect closes it.
  if (pa_stream_get_state(stream) == PA_STREAM_FAILED)
    self.log_(std::string("audio: ") + (stream == self.record_ ? "the record" : "a playback") +
              " stream failed: " + pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
}

// The server asks for as many bytes as it will play next: that is the pace.
void CallAudio::OnWrite(pa_stream* stream, size_t bytes, void* feed_pointer) {
  auto& feed = *static_cast<PlaybackFeed*>(feed_pointer);
  // Two bytes per S16 sample times the channel count. For stereo, 1922 bytes gives 480 frames of 4
  // bytes, and the trailing 2 bytes are not written.
  const size_t frame_bytes = 2 * static_cast<size_t>(feed.sound->channels());
  const size_t frames = bytes / frame_bytes;
  // A request smaller than one frame is left unanswered.
  if (frames == 0) return;
  feed.buffer.resize(frames * static_cast<size_t>(feed.sound->channels()));
  feed.sound->Fill(feed.buffer.data(), frames);
  pa_stream_write(stream, feed.buffer.data(), frames * frame_bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void CallAudio::OnRead(pa_stream* stream, size_t, void* self_pointer) {
  auto& self = *static_cast<CallAudio*>(self_pointer);
  const void* data = nullptr;
  size_t bytes = 0;
  // Drains every fragment already read. The loop stops when nothing is readable or peek returns
  // zero bytes.
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    // No data with a size is a hole in the stream: nothing to hear.
    if (data) {
      self.detector_.Feed(std::span(static_cast<const int16_t*>(data), bytes / 2));
      // The record stream is mono, so its sample count equals its frame count.
      self.uplink_frames_ += static_cast<long long>(bytes / 2);
    }
    // A drop is needed after every peek, holes included, or the same fragment would be peeked
    // again.
    pa_stream_drop(stream);
  }
}

}  // namespace skype_sim
