#pragma once

// One connection to the sound server with its own threaded main loop. Every
// wait on the server is bounded, so a server that hangs costs a few seconds,
// never the program.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/wave_out.h"

namespace dravenly::platform {

class PulseConnection {
 public:
  // Throws std::runtime_error with the reason when there is no server (no
  // autospawn) or it does not answer in time.
  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(PulseConnection& connection) : loop_(connection.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  pa_context* context() const { return context_; }
  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop_); }
  bool Connected() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  // The server's text for the last failure.
  std::string LastError() const;
  // Wakes a WaitLocked; for callbacks of streams and operations.
  void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // With the lock held, on any thread but the server's: lets the server's
  // thread run while `waiting()` holds and the connection lives, for at
  // most `timeout`. False when it timed out or the connection was lost.
  bool WaitLocked(const std::function<bool()>& waiting,
                  std::chrono::milliseconds timeout = std::chrono::seconds(3));

  // Runs one operation that reports success (cork, flush...) and waits for
  // its answer. Throws std::runtime_error with the reason on failure.
  void RunStreamOperation(pa_stream* stream,
                          const std::function<pa_operation*(pa_stream_success_cb_t, void*)>& start);

  // Called on the server's thread, with the lock held, when the connection
  // is lost for good.
  void SetLostHandler(std::function<void()> on_lost) { on_lost_ = std::move(on_lost); }

 private:
  static void OnStateChanged(pa_context* context, void* user);
  void Release();

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::function<void()> on_lost_;
};

std::vector<WaveOutDeviceName> ListSinks(PulseConnection& connection);

}  // namespace dravenly::platform
