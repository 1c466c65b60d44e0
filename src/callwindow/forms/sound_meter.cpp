#include "callwindow/forms/sound_meter.h"

#include <QPainter>

namespace dravenly {

namespace {

// Bar i covers x from 4i to 4i + 2 over the whole height.
constexpr int kBarPitch = 4;
constexpr int kBarWidth = 3;

QColor BarColour(SoundMeterState::BarColour colour) {
  switch (colour) {
    case SoundMeterState::BarColour::Lit:
      return QColor(0, 0, 255);
    case SoundMeterState::BarColour::Peak:
      return QColor(255, 0, 0);
    case SoundMeterState::BarColour::Unlit:
      break;
  }
  return QColor(0xC5, 0xDE, 0xFF);  // 16768709 as 0x00BBGGRR
}

}  // namespace

TSoundMeter::TSoundMeter(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TSoundMeter::SetValue(int value, uint64_t now_ms) {
  if (state_.Update(value, now_ms)) {
    ++repaint_requests_;
    update();
  }
}

void TSoundMeter::Reset() {
  if (state_.Reset()) {
    ++repaint_requests_;
    update();
  }
}

void TSoundMeter::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  for (int bar = 0; bar < SoundMeterState::kBars; ++bar)
    painter.fillRect(bar * kBarPitch, 0, kBarWidth, height(), BarColour(state_.ColourOf(bar)));
}

}  // namespace dravenly
