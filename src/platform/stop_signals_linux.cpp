/*
 * Turns the stop signals into data on a nonblocking signalfd, so the loop can read them as it
 * reads other descriptors. The constructor blocks the signals before opening the descriptor. The
 * destructor drains and closes it, then unblocks them.
 */
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

#include "platform/stop_signals.h"

namespace dravenly::platform {

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  const sigset_t set = StopSet();
  // When blocking fails, fd_ stays -1 and the signals keep their usual action.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    sigset_t again = set;
    // Without a descriptor the signals would stay blocked and be lost, so they are unblocked
    // again.
    pthread_sigmask(SIG_UNBLOCK, &again, nullptr);
  }
}

StopSignals::~StopSignals() {
  if (fd_ < 0) return;
  // One that came during the shutdown must not kill the process on its way out.
  while (Take() != 0) {
  }
  close(fd_);
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int StopSignals::Take() {
  if (fd_ < 0) return 0;
  signalfd_siginfo info{};
  const ssize_t got = read(fd_, &info, sizeof info);
  // With SFD_NONBLOCK an empty queue makes read fail instead of wait; that, or a short read, gives
  // 0.
  return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

}  // namespace dravenly::platform
