/*
 * Opens one client connection to the sound server on its own threaded main loop and keeps every
 * wait on it bounded. The constructor connects without autospawn, starts the loop's thread and,
 * holding the loop lock, waits until the context leaves its connecting states; each failure
 * releases what was already made before throwing. WaitLocked is the one place that sleeps: state
 * changes, operation answers and a deadline timer all call Signal to wake it. RunStreamOperation
 * and ListSinks wrap a server request in it and cancel the request when no answer came, so its
 * callback cannot touch a stack frame that has returned.
 */
#include "platform/wave_out_pulse_connection.h"

#include <stdexcept>

namespace dravenly::platform {

PulseConnection::PulseConnection() {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) throw std::runtime_error("Cannot create the sound server connection.");
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Dravenly");
  if (!context_) {
    Release();
    throw std::runtime_error("Cannot create the sound server connection.");
  }
  pa_context_set_state_callback(context_, &PulseConnection::OnStateChanged, this);
  // The state callback is set before connecting so no change is missed; a failed connect and a
  // failed thread start both end in the same release.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(loop_) < 0) {
    const std::string reason = LastError();
    Release();
    throw std::runtime_error("No sound server: " + reason);
  }
  std::string failure;
  {
    Lock lock(*this);
    const bool ready = WaitLocked([this] {
      const pa_context_state_t state = pa_context_get_state(context_);
      // Keeps waiting while the context is still on its way, good but not yet ready; a failed or
      // terminated state ends the wait at once.
      return state != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state);
    });
    // A context still good at this point means the deadline passed; otherwise the server's error
    // text says why it failed.
    if (!ready || !Connected())
      failure = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ? "it does not answer" : LastError();
  }
  if (!failure.empty()) {
    Release();
    throw std::runtime_error("No sound server: " + failure);
  }
}

PulseConnection::~PulseConnection() {
  Release();
}

void PulseConnection::Release() {
  // The loop's thread is stopped first, so no callback runs while the context is taken apart.
  if (loop_) pa_threaded_mainloop_stop(loop_);
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  if (loop_) {
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }
}

std::string PulseConnection::LastError() const {
  // Without a context, as when pa_context_new failed, there is no server error to ask for.
  return context_ ? pa_strerror(pa_context_errno(context_)) : "out of memory";
}

void PulseConnection::OnStateChanged(pa_context* context, void* user) {
  auto* self = static_cast<PulseConnection*>(user);
  const pa_context_state_t state = pa_context_get_state(context);
  // Only a state that is no longer good counts as lost; the signal also wakes the constructor
  // while it waits for READY.
  if (!PA_CONTEXT_IS_GOOD(state) && self->on_lost_) self->on_lost_();
  self->Signal();
}

bool PulseConnection::WaitLocked(const std::function<bool()>& waiting, std::chrono::milliseconds timeout) {
  // A timer on the server's own monotonic clock ends the wait; every state
  // change and answer signals, so nothing polls.
  struct Deadline {
    PulseConnection* connection;
    bool passed = false;
  } deadline{this, false};
  // The deadline lives on this stack frame, and the timer is freed before returning, so its
  // callback cannot outlive it.
  pa_time_event* timer = pa_context_rttime_new(
      context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        auto* passed = static_cast<Deadline*>(user);
        passed->passed = true;
        passed->connection->Signal();
      },
      &deadline);
  while (waiting() && !deadline.passed && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
    pa_threaded_mainloop_wait(loop_);
  if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
  // The predicate is asked once more, so a condition met just as the deadline passed still counts
  // as success.
  return !waiting();
}

void PulseConnection::RunStreamOperation(
    pa_stream* stream, const std::function<pa_operation*(pa_stream_success_cb_t, void*)>& start) {
  struct Answer {
    PulseConnection* connection;
    bool given = false;
    int success = 0;
  } answer{this, false, 0};
  pa_operation* operation = start(
      [](pa_stream*, int success, void* user) {
        auto* answer = static_cast<Answer*>(user);
        answer->given = true;
        answer->success = success;
        answer->connection->Signal();
      },
      &answer);
  if (!operation) throw std::runtime_error(LastError());
  // Ends as soon as the answer arrives or the stream leaves its good states.
  WaitLocked([&] { return !answer.given && PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); });
  if (!answer.given) pa_operation_cancel(operation);  // the answer must not land on a gone frame
  pa_operation_unref(operation);
  if (!answer.given)
    throw std::runtime_error(Connected() ? "The sound server does not answer." : LastError());
  // The server's own flag is zero when it carried out the request but refused it.
  if (!answer.success) throw std::runtime_error(LastError());
}

std::vector<WaveOutDeviceName> ListSinks(PulseConnection& connection) {
  struct Listing {
    PulseConnection* connection;
    std::vector<WaveOutDeviceName> sinks;
    bool complete = false;
  } listing{&connection, {}, false};
  PulseConnection::Lock lock(connection);
  pa_operation* operation = pa_context_get_sink_info_list(
      connection.context(),
      [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* listing = static_cast<Listing*>(user);
        if (eol) {
          listing->complete = true;
          listing->connection->Signal();
        } else if (info) {
          // The first field takes the description, falling back to the name; the second always
          // holds the sink's name.
          listing->sinks.push_back({info->description ? info->description : info->name, info->name});
        }
      },
      &listing);
  // A request that cannot be sent yields an empty list, the same as one that times out.
  if (!operation) return {};
  connection.WaitLocked([&] { return !listing.complete; });
  if (!listing.complete) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  // A partial list is thrown away, so a device index always counts from a complete listing.
  return listing.complete ? listing.sinks : std::vector<WaveOutDeviceName>{};
}

}  // namespace dravenly::platform
