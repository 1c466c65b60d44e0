#pragma once

#include <QWidget>
#include <memory>
#include <string_view>

#include "core/progress_dialog.h"
#include "platform/ui_services.h"

class QLabel;
class QProgressBar;

namespace dravenly::app {

// The "Please wait..." tool window: a bold message over a progress bar, no
// buttons. Its object name is the copy's form name.
class ProgressWindowWidget final : public QWidget {
 public:
  static constexpr int kWidth = 308;
  static constexpr int kHeight = 97;

  explicit ProgressWindowWidget(platform::ProgressWindow window);
  void SetContents(std::string_view message, int position, int maximum);
  // Where the copy sits: the main one centred on the screen, the connector's
  // centred across the work area.
  void Place();

 private:
  platform::ProgressWindow window_;
  QLabel* message_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

// The view a TOmbrelProgressDlg drives: the window exists only while shown.
class QtProgressView final : public ProgressView {
 public:
  explicit QtProgressView(platform::ProgressWindow window) : window_(window) {}
  void Show() override;
  void Hide() override;
  void Update(std::string_view message, int position, int maximum) override;

 private:
  platform::ProgressWindow window_;
  std::unique_ptr<ProgressWindowWidget> widget_;
};

}  // namespace dravenly::app
