#pragma once

// Interposing by rewriting the global offset table entries through which
// the loaded objects call the functions we watch. Nothing in the client's
// code changes, and putting the old entries back undoes it exactly.

#include <cstdint>
#include <span>
#include <vector>

namespace dravenly::ravhook {

struct Replacement {
  const char* symbol;
  void* function;
};

// Which loaded objects a patch rewrites.
enum class Callers {
  OutsidePulse,  // every object except libpulse's own libraries and this library
  PulseSimple,   // libpulse-simple only
};

class GotPatch {
 public:
  // Rewrites, in the `callers` objects, the JUMP_SLOT and GLOB_DAT entries
  // of each symbol. Returns how many entries were rewritten.
  size_t Apply(std::span<const Replacement> replacements, Callers callers = Callers::OutsidePulse);
  // Puts back what Apply rewrote, in objects that are still loaded.
  void Restore();

  struct Slot {
    uintptr_t object_base;
    void** entry;
    void* original;
    void* replacement;
  };

 private:
  std::vector<Slot> slots_;
};

// Writes one entry, lifting and restoring a read-only page's protection.
bool WriteEntry(void** entry, void* value);

}  // namespace dravenly::ravhook
