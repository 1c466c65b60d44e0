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

// Emitting runs on the sound channel thread, so it allocates nothing: the
// observers are called from the list itself, not from a copy. An observer
// may detach itself or another one (even destroy it) while told; its slot is
// then emptied, skipped, and the list compacted once the outermost emit
// ends. One attached while told hears from the next block on. The list
// grows ahead of need, so only attaching a new observer can allocate.
class TdeAudioSubject {
 public:
  // (observer, the exception) → whether to raise it again (true by default).
  using ObserverError = std::function<bool(TdeAudioObserver&, const std::exception&)>;

  TdeAudioSubject() { observers_.reserve(kInitialCapacity); }
  TdeAudioSubject(const TdeAudioSubject&) = delete;
  TdeAudioSubject& operator=(const TdeAudioSubject&) = delete;
  ~TdeAudioSubject();

  void Attach(TdeAudioObserver* observer) {
    if (!observer || std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
    if (observers_.size() == observers_.capacity())
      observers_.reserve(std::max(kInitialCapacity, 2 * observers_.capacity()));
    observers_.push_back(observer);
  }
  void Detach(TdeAudioObserver* observer) {
    const auto slot = std::find(observers_.begin(), observers_.end(), observer);
    if (slot == observers_.end()) return;
    if (emit_ == nullptr) {
      observers_.erase(slot);
    } else {
      *slot = nullptr;  // an emit walks the list: keep the places
      has_gaps_ = true;
    }
  }
  void SetOnObserverError(ObserverError handler) { on_error_ = std::move(handler); }
  size_t ObserverCount() const {
    return static_cast<size_t>(std::count_if(observers_.begin(), observers_.end(),
                                             [](const TdeAudioObserver* o) { return o != nullptr; }));
  }

  // Whether an emit is running (an observer is being told).
  bool Emitting() const { return emit_ != nullptr; }

  // False when an observer destroyed this subject (and so, perhaps, its
  // owner) while told: the caller then touches nothing of either.
  bool Emit(const TdeWaveFormat& format, const uint8_t* data, size_t length) {
    EmitScope scope(*this);
    const size_t count = observers_.size();  // later arrivals wait for the next block
    for (size_t i = 0; i < count; ++i) {
      TdeAudioObserver* observer = observers_[i];
      if (observer == nullptr) continue;
      try {
        observer->AudioReceived(format, data, length);
      } catch (const std::exception& error) {
        if (scope.subject_gone) throw;
        if (!on_error_ || on_error_(*observer, error)) throw;
      }
      if (scope.subject_gone) return false;
    }
    return true;
  }

 private:
  static constexpr size_t kInitialCapacity = 4;

  // One per running emit (they nest when an observer emits again); the
  // destructor marks them all so that no emit touches a freed subject.
  struct EmitScope {
    explicit EmitScope(TdeAudioSubject& s) : subject(&s), outer(s.emit_) { s.emit_ = this; }
    ~EmitScope() {
      if (subject_gone) return;
      subject->emit_ = outer;
      if (outer == nullptr && subject->has_gaps_) {
        std::erase(subject->observers_, nullptr);
        subject->has_gaps_ = false;
      }
    }
    EmitScope(const EmitScope&) = delete;
    EmitScope& operator=(const EmitScope&) = delete;

    TdeAudioSubject* subject;
    EmitScope* outer;
    bool subject_gone = false;
  };

  std::vector<TdeAudioObserver*> observers_;  // null: detached during an emit
  EmitScope* emit_ = nullptr;                 // the innermost running emit
  bool has_gaps_ = false;
  ObserverError on_error_;
};

inline TdeAudioSubject::~TdeAudioSubject() {
  for (EmitScope* scope = emit_; scope != nullptr; scope = scope->outer) scope->subject_gone = true;
  for (TdeAudioObserver* observer : observers_)
    if (observer) observer->source_ = nullptr;
}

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
