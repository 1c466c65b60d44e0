// Whatever arrives on the desktop as Skype's texts: chunks in any order and
// of any content, reassembled, decoded and dispatched by the link. Nothing
// may crash, hang or grow without bound.
//
// Input: records of 22 bytes: sender (1), begins flag (1), chunk (20). The
// partial texts kept stay within the framing's bounds whatever the senders.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/app_globals.h"
#include "platform/manual_message_loop.h"
#include "platform/memory_desktop.h"
#include "platform/text_framing.h"
#include "skype/skype_handler.h"

namespace {

struct Harness {
  dravenly::platform::ManualMessageLoop loop;
  dravenly::platform::MemoryDesktop desktop;
  dravenly::platform::MemoryDesktopWindows windows{desktop, loop, 1};
  dravenly::SkypeEnvironment environment{
      [](std::string_view) { return false; }, [](pid_t) { return std::string(); },
      [](const std::string&, const std::vector<std::string>&) { return false; }, [](pid_t) { return true; },
      [](pid_t) {}};
  dravenly::GlobalAppStatus app_status;
  dravenly::CallWindowFormPoster call_window{loop};
  dravenly::TOmbrelSkypeHandler link{loop, windows, {app_status, call_window}, nullptr, environment};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;  // the link's lists grow only as far as the input names things
  using dravenly::platform::TextFraming;
  // Even senders may send; the others are strangers whose chunks must leave
  // nothing behind.
  TextFraming framing([](uint32_t sender) { return sender % 2 == 0; });
  for (size_t at = 0; at + 22 <= size; at += 22) {
    char chunk[TextFraming::kChunkBytes];
    std::memcpy(chunk, data + at + 2, sizeof chunk);
    std::string text;
    if (framing.Add(data[at], data[at + 1] & 1, chunk, text) == TextFraming::Result::Complete)
      harness.link.HandleText(text);
    if (framing.pending_bytes() > TextFraming::kMaxPendingBytes ||
        framing.pending_senders() > TextFraming::kMaxPendingSenders)
      __builtin_trap();
  }
  // And the whole input as one text, as an in-memory desktop would hand it over.
  harness.link.HandleText(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
