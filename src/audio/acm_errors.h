#pragma once

#include <stdexcept>
#include <string>

namespace dravenly {

// The audio layer's failures, by where they happen.
class EACMError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EACMCodecError : public EACMError {
 public:
  using EACMError::EACMError;
};
class EACMConversionError : public EACMError {
 public:
  using EACMError::EACMError;
};
class EACMAudioIOError : public EACMError {
 public:
  using EACMError::EACMError;
};
class EACMAudioInError : public EACMAudioIOError {
 public:
  using EACMAudioIOError::EACMAudioIOError;
};
class EACMAudioOutError : public EACMAudioIOError {
 public:
  using EACMAudioIOError::EACMAudioIOError;
};
class EACMAudioStreamError : public EACMError {
 public:
  using EACMError::EACMError;
};
class EACMAudioReadError : public EACMError {
 public:
  using EACMError::EACMError;
};

// The text of an audio-manager or wave-device result code, after `operation`
// ("Error opening audio device for output.") and a line break when given.
std::string AcmErrorText(int code, const std::string& operation = "");

}  // namespace dravenly
