// A target that allocates and frees on its only thread all the time, with a
// short sleep after each round: an injector that calls into it wherever it
// stopped would often run dlopen's own allocations inside a malloc it
// interrupted. Writes its round count into the file named by its argument.
// With a second argument "spin" it writes 1 and then only spins, never
// entering the kernel again.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 2;
  if (argc == 3 && std::strcmp(argv[2], "spin") == 0) {
    if (write(fd, "1\n", 2) != 2) return 2;
    for (;;) asm volatile("" ::: "memory");
  }
  std::array<void*, 64> blocks{};
  for (uint64_t round = 0;; ++round) {
    for (uint64_t i = 0; i < 2048; ++i) {
      void*& block = blocks[(i * 7919 + round) % blocks.size()];
      std::free(block);
      const size_t size = 16 + (i * 131 + round * 17) % 40000;
      block = std::malloc(size);
      if (!block) return 2;
      std::memset(block, static_cast<int>(i), 16);
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%020llu\n", static_cast<unsigned long long>(round));
    if (pwrite(fd, text, length, 0) != length) return 2;
    const timespec pause{0, 200'000};
    nanosleep(&pause, nullptr);
  }
}
