// A stand-in for libpulse with the real entry points' signatures: its file
// name begins with "libpulse", so the capture library treats it as libpulse's
// own and hooks only its callers. It counts what reaches it, so a test sees
// that every call of the client still arrives.
#include <pulse/simple.h>
#include <pulse/stream.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

struct pa_stream {
  pa_sample_spec spec;
};

extern "C" {

std::atomic<long> fake_pulse_writes{0};
std::atomic<long> fake_pulse_peeks{0};

pa_stream* fake_pulse_stream(pa_sample_format_t format, uint32_t rate, uint8_t channels) {
  return new pa_stream{{format, rate, channels}};
}

// The peeked fragment lies in a read-only page, as libpulse's memory may.
const void* fake_pulse_fragment(const void* bytes, size_t size) {
  void* page = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memcpy(page, bytes, size);
  mprotect(page, 65536, PROT_READ);
  return page;
}

static const void* peek_data = nullptr;
static size_t peek_size = 0;
void fake_pulse_set_peek(const void* data, size_t size) {
  peek_data = data;
  peek_size = size;
}

int pa_stream_write(pa_stream*, const void*, size_t, pa_free_cb_t, int64_t, pa_seek_mode_t) {
  fake_pulse_writes.fetch_add(1);
  return 0;
}

int pa_stream_peek(pa_stream*, const void** data, size_t* bytes) {
  fake_pulse_peeks.fetch_add(1);
  *data = peek_data;
  *bytes = peek_size;
  return 0;
}

const pa_sample_spec* pa_stream_get_sample_spec(pa_stream* stream) {
  return &stream->spec;
}

}  // extern "C"

struct pa_simple {
  pa_sample_spec spec;
};

extern "C" {

pa_simple* pa_simple_new(const char*, const char*, pa_stream_direction_t, const char*, const char*,
                         const pa_sample_spec* spec, const pa_channel_map*, const pa_buffer_attr*, int*) {
  return new pa_simple{*spec};
}

void pa_simple_free(pa_simple* simple) {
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

int pa_simple_write(pa_simple*, const void*, size_t, int*) {
  WaitWhileHeld();
  fake_pulse_writes.fetch_add(1);
  return 0;
}

int pa_simple_read(pa_simple*, void* data, size_t bytes, int*) {
  WaitWhileHeld();
  std::memset(data, 0, bytes);
  return 0;
}

}  // extern "C"
