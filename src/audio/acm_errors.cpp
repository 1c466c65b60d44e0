/*
 * Turns an audio result code into message text, placed after an optional operation line.
 */
#include "audio/acm_errors.h"

namespace dravenly {

std::string AcmErrorText(int code, const std::string& operation) {
  // For example, code 2 with "Opening" gives "Opening\nBad device ID.", while an empty operation
  // gives no prefix and no line break.
  const std::string prefix = operation.empty() ? std::string() : operation + "\n";
  switch (code) {
    case 0:
      // Code 0 yields an empty string, even when an operation is given.
      return {};
    case 2:
      return prefix + "Bad device ID.";
    case 3:
      return prefix + "Driver not enabled.";
    case 4:
      return prefix + "Device already allocated.";
    case 5:
      return prefix + "The specified handle is invalid.";
    case 6:
      return prefix + "A suitable driver is not available to provide valid format selections.";
    case 7:
      return prefix + "The system is unable to allocate resources.";
    case 8:
      return prefix + "Function not supported.";
    case 10:
      return prefix + "At least one flag is invalid.";
    case 11:
      return prefix + "At least one parameter is invalid.";
    case 12:
      return prefix + "Device handle in use.";
    case 32:
      return prefix + "The selected audio format is not supported on this machine.";
    case 33:
      return prefix + "Audio device is still playing.";
    case 34:
    // These two codes share one text.
    case 514:
      return prefix + "Cannot perform this action on a header that has not been prepared.";
    case 35:
      return prefix + "Device is synchronous.";
    case 512:
      return prefix + "The requested operation cannot be performed.";
    case 513:
      return prefix + "The conversion stream is already in use.";
    default:
      // Any code not listed keeps its number in the text. For example, 99 gives "An unexpected
      // error has occurred (code #99).".
      return prefix + "An unexpected error has occurred (code #" + std::to_string(code) + ").";
  }
}

}  // namespace dravenly
