/*
 * Watches folders through one non-blocking inotify descriptor and, on each Take, counts the queued
 * creations whose names contain the marker. Reading drains the queue, so no event is counted
 * twice.
 */
#include "file_replaces.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace dravenly::testing {

FileReplaces::FileReplaces(std::initializer_list<std::string> folders, std::string marker)
    : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), marker_(std::move(marker)) {
  if (watch_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
  for (const std::string& folder : folders)
    if (inotify_add_watch(watch_, folder.c_str(), IN_CREATE) < 0) {
      close(watch_);
      throw std::runtime_error("inotify on " + folder + ": " + std::strerror(errno));
    }
}

FileReplaces::~FileReplaces() {
  close(watch_);
}

int FileReplaces::Take() {
  int count = 0;
  alignas(inotify_event) char buffer[4096];
  // With IN_NONBLOCK, read fails once the queue is empty, and that ends the loop.
  for (ssize_t got; (got = read(watch_, buffer, sizeof buffer)) > 0;)
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len && std::string_view(event->name).find(marker_) != std::string_view::npos) ++count;
      // Each event takes its header plus len name bytes, so this steps to the next one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  return count;
}

}  // namespace dravenly::testing
