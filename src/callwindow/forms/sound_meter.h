#pragma once

#include <QWidget>
#include <cstdint>

#include "callwindow/sound_meter_state.h"

namespace dravenly {

// The "This Side:" and "Other Side:" level meters: ten bars over
// SoundMeterState, which holds the stepping and peak rules. Repaints only
// when the state says the level or the peak moved, so the 40 ms poll does
// not redraw two idle controls 25 times a second.
class TSoundMeter final : public QWidget {
 public:
  static constexpr int kWidth = 39;
  static constexpr int kHeight = 9;

  explicit TSoundMeter(QWidget* parent = nullptr);

  void SetValue(int value, uint64_t now_ms);
  void Reset();
  const SoundMeterState& State() const { return state_; }
  // How often the control asked to be repainted (for tests).
  int RepaintRequests() const { return repaint_requests_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SoundMeterState state_;
  int repaint_requests_ = 0;
};

}  // namespace dravenly
