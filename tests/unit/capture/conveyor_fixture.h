#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture/conveyor_layout.h"
#include "capture/conveyor_ramp.h"
#include "core/diagnostic_log.h"
#include "core_fixture.h"
#include "platform/little_endian.h"
#include "platform/registry.h"
#include "platform/shared_memory.h"

namespace dravenly {

// Fresh rings for each test (the names are the program's own, inside the
// test program's private namespace), a view of the conveyor as the capture
// library maps it, and the library's writer.
class ConveyorTest : public CoreTest {
 protected:
  ConveyorTest() { RemoveRings(); }
  ~ConveyorTest() override { RemoveRings(); }

  static void RemoveRings() {
    for (const char* map : {conveyor::kConveyorMapName, conveyor::kBrellowMapName})
      platform::SharedMemory::Remove(map);
    for (const char* mutex : {conveyor::kConveyorMutexName, conveyor::kBrellowMutexName})
      platform::NamedMutex::Remove(mutex);
  }

  // The library's mapping of the conveyor.
  platform::SharedMemory& library() {
    if (!library_)
      library_.emplace(
          platform::SharedMemory::OpenOrCreate(conveyor::kConveyorMapName, conveyor::kConveyorMapSize));
    return *library_;
  }
  uint8_t* header() { return static_cast<uint8_t*>(library().data()); }
  uint8_t* data() { return header() + conveyor::kConveyorHeaderSize; }
  uint32_t Field(size_t at) { return conveyor::LoadU32(header() + at); }
  void SetField(size_t at, uint32_t value) { conveyor::StoreU32(header() + at, value); }

  conveyor::AppendResult Append(uint32_t type, uint32_t key, uint32_t sample_count, uint32_t tick_ms = 0) {
    std::vector<int16_t> samples(sample_count);
    for (uint32_t i = 0; i < sample_count; ++i) samples[i] = static_cast<int16_t>(key * 7 + i);
    conveyor::ItemToAppend item;
    item.type = type;
    item.stream_key = key;
    item.tick_ms = tick_ms;
    item.samples = samples.data();
    item.sample_count = sample_count;
    return conveyor::AppendItem(header(), item);
  }

  void SetLogLevel(uint32_t level) {
    platform::RegistryKey::Open(platform::RegRoot::CurrentUser, "Software\\Tazmeer",
                                platform::RegAccess::Create)
        ->WriteDword("LogLevel", level);
  }
  std::string LogText() { return testing::ReadFile(home_.documents() + "/dravenly.log"); }

  static int WaitForChild(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::optional<platform::SharedMemory> library_;
};

}  // namespace dravenly
