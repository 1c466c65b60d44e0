// A stand-in for libpulse-simple: like the real one, each read and write
// first asks libpulse (the fake beside it) for the state of the stream it
// keeps to itself.
#include <pulse/simple.h>
#include <pulse/stream.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

extern "C" {
extern std::atomic<long> fake_pulse_writes;
pa_stream* fake_pulse_stream(pa_sample_format_t format, uint32_t rate, uint8_t channels);
void fake_pulse_stream_free(pa_stream* stream);
}

struct pa_simple {
  pa_stream* stream;
};

extern "C" {

pa_simple* pa_simple_new(const char*, const char*, pa_stream_direction_t, const char*, const char*,
                         const pa_sample_spec* spec, const pa_channel_map*, const pa_buffer_attr*, int*) {
  return new pa_simple{fake_pulse_stream(spec->format, spec->rate, spec->channels)};
}

void pa_simple_free(pa_simple* simple) {
  fake_pulse_stream_free(simple->stream);
  delete simple;
}

// While held, the simple API's reads and writes wait, as they do for the
// sound server to take or give the bytes a client asked for.
static std::mutex hold_lock;
static std::condition_variable hold_changed;
static bool holding = false;
static int held = 0;

void fake_pulse_hold_simple_io(bool hold) {
  const std::lock_guard guard(hold_lock);
  holding = hold;
  hold_changed.notify_all();
}

// Waits up to `timeout_ms` until `calls` simple reads or writes are held.
bool fake_pulse_wait_until_held(int calls, int timeout_ms) {
  std::unique_lock guard(hold_lock);
  return hold_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return held >= calls; });
}

static void WaitWhileHeld() {
  std::unique_lock guard(hold_lock);
  ++held;
  hold_changed.notify_all();
  hold_changed.wait(guard, [] { return !holding; });
  --held;
}

int pa_simple_write(pa_simple* simple, const void*, size_t, int*) {
  if (pa_stream_get_state(simple->stream) != PA_STREAM_READY) return -1;
  WaitWhileHeld();
  fake_pulse_writes.fetch_add(1);
  return 0;
}

int pa_simple_read(pa_simple* simple, void* data, size_t bytes, int*) {
  if (pa_stream_get_state(simple->stream) != PA_STREAM_READY) return -1;
  WaitWhileHeld();
  std::memset(data, 0, bytes);
  return 0;
}

}  // extern "C"
