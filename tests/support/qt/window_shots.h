#pragma once

#include <QWidget>
#include <cstdlib>
#include <string>

namespace dravenly::testing {

// With DRAVENLY_SHOT_DIR set, saves what `window` looks like as
// <dir>/<name>.png, for a person to look at.
inline void SaveShot(QWidget& window, const std::string& name) {
  const char* dir = std::getenv("DRAVENLY_SHOT_DIR");
  if (!dir || !*dir) return;
  window.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace dravenly::testing
