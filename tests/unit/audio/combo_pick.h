#pragma once

#include <QComboBox>

namespace dravenly::testing {

// What a user's pick in a drop-down does: the selection moves, then
// activated is emitted.
inline void Pick(QComboBox* combo, int row) {
  combo->setCurrentIndex(row);
  Q_EMIT combo->activated(row);
}

}  // namespace dravenly::testing
