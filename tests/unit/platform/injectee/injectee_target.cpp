// The program the injection tests load their library into: it counts, writing
// the count into the file named by its argument every 20 milliseconds, and
// ends with status 3 the moment a value it keeps in registers across its
// sleeps comes back changed. It sleeps almost all the time, so an injector
// nearly always stops it inside the sleep's system call. While a file named
// like the counter plus ".hold" exists it waits on a child that shares its
// memory for 800 ms: a wait no signal ends, so no tracer can stop it then.
// A second thread keeps looking up symbols, as a client's other threads use
// the loader while the injector's dlopen runs on the main thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// The sleep's system call with `value` held in a vector register across it,
// where an injector stops the thread: the value comes back unless the
// injector failed to give back the vector state.
uint64_t SleepHolding(uint64_t value, const timespec& pause) {
  uint64_t held;
  long number = SYS_nanosleep;
  asm volatile("movq %[value], %%xmm0\n\tsyscall\n\tmovq %%xmm0, %[held]"
               : [held] "=&r"(held), "+a"(number)
               : [value] "r"(value), "D"(&pause), "S"(nullptr)
               : "rcx", "r11", "xmm0", "memory");
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 2;
  std::thread([] {
    for (;;) {
      if (!dlsym(RTLD_DEFAULT, "nanosleep")) _exit(4);
      const timespec pause{0, 1'000'000};
      nanosleep(&pause, nullptr);
    }
  }).detach();
  const std::string hold = std::string(argv[1]) + ".hold";
  uint64_t shadow = ~uint64_t{0};
  for (uint64_t count = 0;; ++count) {
    if (shadow != ~count) return 3;
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(count));
    if (pwrite(fd, text, length, 0) != length) return 2;
    const uint64_t value = 0x9e3779b97f4a7c15u * (count + 1);
    if (SleepHolding(value, timespec{0, 20'000'000}) != value) return 3;
    shadow = ~(count + 1);
    if (unlink(hold.c_str()) == 0) {
      const pid_t child = vfork();
      if (child == 0) {
        const timespec held{0, 800'000'000};
        nanosleep(&held, nullptr);
        _exit(0);
      }
      waitpid(child, nullptr, 0);
    }
  }
}
