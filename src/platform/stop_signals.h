#pragma once

namespace dravenly::platform {

// SIGINT, SIGTERM and SIGHUP as data on a descriptor the main loop watches,
// so a stop request ends the program on the loop's own thread, through the
// same shutdown as Quit, instead of killing it in the middle of a call.
//
// Make it first in main(), before any thread starts: the signals are blocked
// in the calling thread, and threads started later inherit that.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // -1 when the descriptor could not be made: the signals then act as usual.
  int fd() const { return fd_; }
  // The next pending signal's number, taken; 0 when none is pending.
  int Take();

 private:
  int fd_ = -1;
};

}  // namespace dravenly::platform
