#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/acm_errors.h"
#include "audio/wave_format.h"

namespace dravenly {

class TdeAudioSubject;

// Push chain: a component that consumes audio observes one source; a
// component that emits audio is a subject with observers. A source that is
// destroyed drops out of its observers, and an observer that is destroyed
// leaves its source.
class TdeAudioObserver {
 public:
  virtual ~TdeAudioObserver();
  virtual void AudioReceived(const TdeWaveFormat& format, const uint8_t* data, size_t length) = 0;

  // Throws EACMError("Component cannot observe itself.") for the observer's
  // own output.
  void SetAudioSource(TdeAudioSubject* source);
  TdeAudioSubject* AudioSource() const { return source_; }

 protected:
  // The subject this component emits through, if any (it may not observe it).
  virtual const TdeAudioSubject* OwnSubject() const { return nullptr; }

 private:
  friend class TdeAudioSubject;
  TdeAudioSubject* source_ = nullptr;
};

class TdeAudioSubject {
 public:
  // (observer, the exception) → whether to raise it again (true by default).
  using ObserverError = std::function<bool(TdeAudioObserver&, const std::exception&)>;

  ~TdeAudioSubject() {
    for (TdeAudioObserver* observer : observers_) observer->source_ = nullptr;
  }

  void Attach(TdeAudioObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
      observers_.push_back(observer);
  }
  void Detach(TdeAudioObserver* observer) { std::erase(observers_, observer); }
  void SetOnObserverError(ObserverError handler) { on_error_ = std::move(handler); }
  size_t ObserverCount() const { return observers_.size(); }

  void Emit(const TdeWaveFormat& format, const uint8_t* data, size_t length) {
    const auto observers = observers_;  // an observer may leave while told
    for (TdeAudioObserver* observer : observers) {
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

inline TdeAudioObserver::~TdeAudioObserver() {
  if (source_) source_->Detach(this);
}

inline void TdeAudioObserver::SetAudioSource(TdeAudioSubject* source) {
  if (source && source == OwnSubject()) throw EACMError("Component cannot observe itself.");
  if (source_) source_->Detach(this);
  source_ = source;
  if (source_) source_->Attach(this);
}

}  // namespace dravenly
