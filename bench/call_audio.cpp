/*
 * Finds a generated call-audio file, reads it whole from its RIFF container and keeps it for the
 * life of the process. LoadCallAudio tries the shared folder first and takes that file only when
 * it is long enough. Otherwise it reads from a per-length folder under XDG_CACHE_HOME, running the
 * generator into that folder only when the file is not already there. ReadCallAudio is the one
 * reading step both paths share.
 */
#include "call_audio.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

#include "audio/riff_file.h"

namespace dravenly::bench {
namespace {

std::string SharedFolder() {
  const char* folder = std::getenv("DRAVENLY_CALL_AUDIO");
  return folder && *folder ? folder : "/tmp/dravenly-call-audio";
}

// Runs the generator; its own message tells why when it fails.
bool Generate(const std::string& folder, int seconds) {
  std::string tool = DRAVENLY_MAKE_CALL_AUDIO;
  std::string target = folder;
  std::string length = std::to_string(seconds);
  // posix_spawn takes mutable argument strings, hence the local copies rather than literals.
  char* argv[] = {tool.data(), target.data(), length.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, tool.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  // Retries a wait that a signal interrupted; any other wait failure counts as the tool failing.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

bool ReadCallAudio(const std::string& path, CallAudio& audio) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    const TRiffReader reader(in);
    audio.format.Assign(reader.format());
    audio.bytes.resize(reader.data_length());
    in.seekg(reader.data_position());
    in.read(reinterpret_cast<char*>(audio.bytes.data()), static_cast<std::streamsize>(audio.bytes.size()));
  } catch (const std::exception&) {
    audio.bytes.clear();
  }
  audio.path = path;
  // A short read leaves the stream failed, so a truncated file gives false even though the bytes
  // were resized.
  return in && !audio.bytes.empty();
}

const CallAudio* LoadCallAudio(const std::string& name, double least_seconds, int make_seconds) {
  static std::map<std::string, CallAudio> cache;
  // The key includes the least length, so one file asked for at two lengths is read and kept
  // twice; far44.wav asked for 600 s is keyed far44.wav/600.000000.
  const std::string key = name + "/" + std::to_string(least_seconds);
  CallAudio& audio = cache[key];
  if (!audio.bytes.empty()) return &audio;
  if (ReadCallAudio(SharedFolder() + "/" + name, audio) && audio.Seconds() >= least_seconds) return &audio;
  // Into the private home's cache, never the real home.
  const char* cache_home = std::getenv("XDG_CACHE_HOME");
  if (!cache_home || !*cache_home) return nullptr;
  const std::string made = std::string(cache_home) + "/dravenly-call-audio-" + std::to_string(make_seconds);
  if (ReadCallAudio(made + "/" + name, audio) ||
      (Generate(made, make_seconds) && ReadCallAudio(made + "/" + name, audio)))
    return &audio;
  // Clears what a failed or too-short read left, since a later call with the same key returns any
  // non-empty entry as found.
  audio.bytes.clear();
  return nullptr;
}

}  // namespace dravenly::bench
