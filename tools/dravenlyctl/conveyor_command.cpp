#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "capture/capture_item.h"
#include "capture/conveyor_layout.h"
#include "commands.h"
#include "platform/shared_memory.h"

namespace dravenly::ctl {
namespace {

using namespace conveyor;

// Long enough for the reader to let go between two items, short enough that
// a stuck writer does not hang a support script.
constexpr uint32_t kLockWaitMs = 1000;

struct Snapshot {
  ConveyorHeader header;
  std::optional<std::string> fault;
  ItemOrFault head;
};

// Copies the header and the head item's head under the mutex; nothing is written.
Snapshot TakeSnapshot(const platform::SharedMemory& memory, platform::NamedMutex& mutex) {
  const platform::LockResult locked = mutex.Lock(kLockWaitMs);
  const bool held =
      locked == platform::LockResult::Acquired || locked == platform::LockResult::AcquiredAbandoned;
  if (!held) std::fprintf(stderr, "dravenlyctl: the conveyor mutex is held elsewhere; read without it\n");
  const std::span<const uint8_t> all(static_cast<const uint8_t*>(memory.data()), memory.size());
  std::array<uint8_t, kConveyorHeaderSize> header_bytes{};
  std::copy_n(all.begin(), header_bytes.size(), header_bytes.begin());
  Snapshot snapshot;
  snapshot.header = ReadConveyorHeader(header_bytes);
  snapshot.fault = ConveyorHeaderFault(snapshot.header);
  if (!snapshot.fault && snapshot.header.item_count > 0)
    snapshot.head = ReadCaptureItem(all.subspan(kConveyorHeaderSize), snapshot.header.read_offset);
  if (held) mutex.Unlock();
  return snapshot;
}

void PrintFormat(const char* label, const CaptureWaveFormat& format) {
  std::printf("%s: tag %u, %u channels, %u Hz, %u bytes/s, block align %u, %u bits, extra %u\n", label,
              format.format_tag, format.channels, format.samples_per_sec, format.avg_bytes_per_sec,
              format.block_align, format.bits_per_sample, format.extra_size);
}

void PrintSnapshot(const Snapshot& snapshot) {
  const ConveyorHeader& header = snapshot.header;
  std::printf("item count: %d\n", header.item_count);
  std::printf("reader active: %d\n", header.reader_active);
  std::printf("record self: %d\n", header.record_self);
  std::printf("record others: %d\n", header.record_others);
  std::printf("read offset: %u\n", header.read_offset);
  std::printf("write offset: %u\n", header.write_offset);
  std::printf("free bytes: %u\n", header.free_bytes());
  std::printf("capture info set: %d\n", header.capture_info_set);
  std::printf("uses WASAPI: %d\n", header.skype_uses_wasapi);
  PrintFormat("capture format", header.capture_format);
  if (snapshot.fault) {
    std::printf("fault: %s\n", snapshot.fault->c_str());
  } else if (const auto& item = snapshot.head.item) {
    std::printf("head item: %s, key %u, %u bytes, tick %u, IsWASAPI %d\n",
                item->far_end() ? "far end" : "local", item->stream_key, item->size, item->tick_ms,
                item->is_wasapi);
    PrintFormat("head item format", item->format);
  } else if (header.item_count > 0) {
    std::printf("fault: %s\n", snapshot.head.fault.c_str());
  }
}

}  // namespace

// The conveyor's header as the reader would find it, and the recording-signal
// fields of the on-ramp. Opens only what exists and writes nothing.
int RunConveyorCommand(Args args) {
  if (!args.empty()) throw UsageError("conveyor takes no arguments");
  std::optional<platform::SharedMemory> memory =
      platform::SharedMemory::OpenExisting(kConveyorMapName, kConveyorMapSize);
  std::optional<platform::NamedMutex> mutex = platform::NamedMutex::OpenExisting(kConveyorMutexName);
  if (!memory || !mutex) {
    std::fprintf(
        stderr,
        "dravenlyctl: there is no conveyor (%s): neither the program nor the capture library has made it\n",
        memory ? "its mutex is missing" : kConveyorMapName);
    return kExitFailed;
  }
  const Snapshot snapshot = TakeSnapshot(*memory, *mutex);
  PrintSnapshot(snapshot);
  if (const auto on_ramp = platform::SharedMemory::OpenExisting(kBrellowMapName, kBrellowMapSize)) {
    const auto* header = static_cast<const uint8_t*>(on_ramp->data());
    std::printf("RecSignal active: %u\n", header[kRecSignalActiveAt]);
    std::printf("RecSignal counter: %d\n", static_cast<int32_t>(LoadU32(header + kRecSignalCounterAt)));
  } else {
    std::printf("on-ramp: not there\n");
  }
  return snapshot.fault || (snapshot.header.item_count > 0 && !snapshot.head.item) ? kExitFailed : kExitOk;
}

}  // namespace dravenly::ctl
