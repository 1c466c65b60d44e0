#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/wave_format.h"

namespace dravenly {

// Push chain: a subject emits blocks of audio to its observers in order.
class TdeAudioObserver {
 public:
  virtual ~TdeAudioObserver() = default;
  virtual void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) = 0;
};

class TdeAudioSubject {
 public:
  // (observer, the exception) → whether to raise it again (true by default).
  using ObserverError = std::function<bool(TdeAudioObserver&, const std::exception&)>;

  void Attach(TdeAudioObserver* observer) { observers_.push_back(observer); }
  void Detach(TdeAudioObserver* observer) { std::erase(observers_, observer); }
  void SetOnObserverError(ObserverError handler) { on_error_ = std::move(handler); }

  void Emit(const TdeWaveFormat& format, const uint8_t* data, size_t length) {
    for (TdeAudioObserver* observer : observers_) {
      try {
        observer->AudioReceived(format, data, length);
      } catch (const std::exception& error) {
        if (!on_error_ || on_error_(*observer, error)) throw;
      }
    }
  }

 private:
  std::vector<TdeAudioObserver*> observers_;
  ObserverError on_error_;
};

}  // namespace dravenly
