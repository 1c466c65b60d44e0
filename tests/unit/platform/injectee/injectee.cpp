// The library the injection tests load into their target program. It records
// what ran in files of the folder its start function is given, so the test
// can see the calls from outside.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

char folder[4096];

void WriteMarker(const char* name, const char* text) {
  char path[sizeof folder + 64];
  std::snprintf(path, sizeof path, "%s/%s", folder, name);
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t written = write(fd, text, std::strlen(text));
  static_cast<void>(written);
  close(fd);
}

// dlclose really unloaded us (the object is not kept resident).
__attribute__((destructor)) void Unloaded() {
  if (folder[0]) WriteMarker("unloaded", "unloaded");
}

}  // namespace

extern "C" {

// The argument is the marker folder; "started" holds it.
__attribute__((visibility("default"))) int injectee_start(const char* argument) {
  std::snprintf(folder, sizeof folder, "%s", argument);
  WriteMarker("started", argument);
  return 0;
}

__attribute__((visibility("default"))) void injectee_stop() {
  WriteMarker("stopped", "stopped");
}

// A start function that declines, as one that finds its shared memory missing.
__attribute__((visibility("default"))) int injectee_refuse(const char*) {
  return EACCES;
}

// A start function that never returns, in one long sleep so the time-out
// interrupts a system call of its own.
__attribute__((visibility("default"))) int injectee_hang(const char*) {
  for (;;) {
    timespec minute{60, 0};
    nanosleep(&minute, nullptr);
  }
}
}
