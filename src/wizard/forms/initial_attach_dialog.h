#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "platform/clock.h"

namespace dravenly {

// "Please wait..." while the coordinator's first attach to Skype runs: a
// small tool window without buttons that closes itself once the attach
// has come to an end, either way, and 30 seconds after it was made at the
// latest, so that a Skype that never answers cannot hold up the start.
class TInitialSkypeAttachDialog_ final : public QDialog {
 public:
  static constexpr uint32_t kLongestMs = 30'000;
  static constexpr int kIntervalMs = 100;

  // `clock` times the 30 seconds (the program's loop clock).
  TInitialSkypeAttachDialog_(std::function<bool()> attach_finished, platform::Clock& clock,
                             QWidget* parent = nullptr);

  // The timer's tick: closes the dialog when it is time.
  void Tick();
  // The user cannot close it: it goes by itself, or when the program ends.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::function<bool()> attach_finished_;
  platform::Clock& clock_;
  const uint32_t created_;
  QTimer timer_;
};

}  // namespace dravenly
