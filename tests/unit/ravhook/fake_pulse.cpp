// A stand-in for libpulse with the real entry points' signatures: its file
// name begins with "libpulse", so the capture library treats it as libpulse's
// own and hooks only its callers. It counts what reaches it, so a test sees
// that every call of the client still arrives.
#include <pulse/stream.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstring>

struct pa_stream {
  pa_sample_spec spec;
};

extern "C" {

std::atomic<long> fake_pulse_writes{0};
std::atomic<long> fake_pulse_peeks{0};

pa_stream* fake_pulse_stream(pa_sample_format_t format, uint32_t rate, uint8_t channels) {
  return new pa_stream{{format, rate, channels}};
}

void fake_pulse_stream_free(pa_stream* stream) {
  delete stream;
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

pa_stream_state_t pa_stream_get_state(const pa_stream*) {
  return PA_STREAM_READY;
}

}  // extern "C"
