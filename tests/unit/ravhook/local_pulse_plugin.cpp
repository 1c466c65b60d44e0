// A plugin that links the real libpulse, as an audio back end of a client
// does; the test opens it with RTLD_LOCAL, so libpulse is in its scope only.
#include <pulse/simple.h>
#include <pulse/stream.h>

// The entries through which the plugin reaches libpulse.
extern "C" __attribute__((visibility("default"))) const void* plugin_stream_write() {
  return reinterpret_cast<const void*>(&pa_stream_write);
}
extern "C" __attribute__((visibility("default"))) const void* plugin_simple_read() {
  return reinterpret_cast<const void*>(&pa_simple_read);
}
