#pragma once

// The peer's call audio as a PulseAudio client, the way a real client's is:
// one playback stream per far party that is being heard, and one record
// stream for the microphone (the default source, 16 kHz mono) while any
// call is heard. The sound server paces both from its own thread (a
// pa_threaded_mainloop); the peer's loop only says which parties talk.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "peer_sound.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace skype_sim {

struct PlaybackFeed;

class CallAudio {
 public:
  using LogFunction = std::function<void(const std::string&)>;
  // `log` may be called from the sound server's thread.
  explicit CallAudio(LogFunction log);
  ~CallAudio();
  CallAudio(const CallAudio&) = delete;
  CallAudio& operator=(const CallAudio&) = delete;

  // Call `id`'s far party will sound like `sound` (the first time it talks).
  void SetSound(int id, std::unique_ptr<FarSound> sound);
  // Whether call `id`'s audio flows: its far party plays and the
  // microphone is read. The first talk connects to the sound server; no
  // server is logged and leaves the call silent.
  void SetTalking(int id, bool talking);
  // The call has ended: its stream and sound go, and the log tells whether
  // the uplink read while it talked carried the RecSignal tone.
  void EndCall(int id);
  // "playing=<streams> recording=<0|1> uplink_ms=<ms read> tones=<heard>".
  std::string Status();

 private:
  struct Party {
    std::unique_ptr<FarSound> sound;
    std::unique_ptr<PlaybackFeed> feed;
    pa_stream* stream = nullptr;
    bool talking = false;
    bool ever_talked = false;
    // The uplink's counters when the call last began to talk, and what it
    // read while talking before.
    long long uplink_ms_at_talk = 0, uplink_ms_read = 0;
    int tones_at_talk = 0, tones_heard = 0;
  };

  void Connect();
  void Disconnect();
  // Makes the streams on the server match who talks (mainloop locked).
  void Reconcile();
  void OpenPlayback(int id, Party& party);
  void OpenRecord();
  static void Close(pa_stream*& stream);
  void StopTalking(Party& party);
  static void OnContextState(pa_context* context, void* self);
  static void OnStreamState(pa_stream* stream, void* self);
  static void OnWrite(pa_stream* stream, size_t bytes, void* party);
  static void OnRead(pa_stream* stream, size_t bytes, void* self);

  LogFunction log_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* record_ = nullptr;
  std::map<int, Party> parties_;
  // Written by the server's thread under the mainloop lock.
  RecSignalToneDetector detector_;
  long long uplink_frames_ = 0;
};

}  // namespace skype_sim
