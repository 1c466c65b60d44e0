// Recordings and voice mails are read back from files that may be anything.
// Reading must end in a format and a data range or in "Invalid file format.".
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "audio/acm_errors.h"
#include "audio/riff_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const dravenly::TRiffReader reader(stream);
    (void)reader.format().Describe();
  } catch (const dravenly::EACMAudioReadError&) {
  } catch (const dravenly::EACMError&) {
  }
  return 0;
}
