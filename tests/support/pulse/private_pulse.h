#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_loop.h"
#include "temp_home.h"

namespace dravenly::testing {

// A stream a client holds on the server, as the server's introspection
// (pactl) shows it.
struct ServerStream {
  std::string sample_spec;  // "s16le 2ch 44100Hz"
  std::string media_name;
  std::string binary;  // the client's program
  bool has_client = true;
};

// A sound server of the test's own: `pulseaudio -n` with a null sink named
// "test" (the default), a default source named "local" that carries a steady
// sine of kLocalSignalHz (the local side's own sound, so that it cannot be
// mistaken for a far party's) in step with its readers' requested latency
// (fed by a second null sink, "local-feed"), plus `extra_modules`, each a
// "-L" line loaded before the source's; its runtime,
// state and socket in a temporary home, and PULSE_SERVER pointing this
// process (and the programs it starts) at it until it goes. Ready when
// constructed; the server never sees the user's session or configuration.
class PrivatePulse {
 public:
  static constexpr int kLocalSignalHz = 440;

  explicit PrivatePulse(const std::vector<std::string>& extra_modules = {});
  ~PrivatePulse();
  PrivatePulse(const PrivatePulse&) = delete;
  PrivatePulse& operator=(const PrivatePulse&) = delete;

  // False (with the reason in SkipReason) when pulseaudio is not installed.
  static bool Available();
  static std::string SkipReason();

  // The server dies at once, as after a crash.
  void Kill();
  // Milliseconds of audio the server holds for its first client's playback
  // stream, read from the server's own introspection; -1 when there is none.
  double BufferedMsOfFirstStream() const;
  const std::string& server() const { return server_; }

  // The playback (sink-input) or record (source-output) streams clients
  // hold now (the server's own helper streams left out); empty when pactl
  // cannot ask.
  enum class Direction { Playback, Record };
  std::vector<ServerStream> Streams(Direction direction) const;
  // Adds a source carrying a steady sine of `hz` (with a feeding sink
  // "<name>-feed") and makes it the default one.
  void UseSineSource(const std::string& name, int hz);

 private:
  TempHome home_;
  std::string server_;
  pid_t pid_ = -1;
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Runs the loop until `done` holds or `timeout` passes on its monotonic tick;
// the loop wakes for each message, so this waits for the event.
inline bool WaitFor(platform::MessageLoop& loop, const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return loop.WaitUntil(done, static_cast<uint32_t>(timeout.count()), 10);
}

}  // namespace dravenly::testing
