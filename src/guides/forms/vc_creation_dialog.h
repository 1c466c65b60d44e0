#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "platform/ui_services.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace dravenly::guides {

// The small "recorded for you" notice after a call was filed: modeless, on
// top, in the bottom right corner of the work area. One window serves every
// call (Update); it frees itself when closed.
class TVCCreationDialog_ final : public QDialog {
 public:
  // `open_folder` opens a folder on the desktop (false when it could not);
  // `suppress` remembers that the notice is not wanted any more.
  TVCCreationDialog_(std::function<bool(const std::string&)> open_folder, std::function<void()> suppress);

  // Shows the notice for `conversation`.
  void Update(const platform::RecordedConversation& conversation);

  QPushButton* show_me() const { return show_me_; }
  QCheckBox* dont_show() const { return dont_show_; }
  // The folder "Show me" opens; empty when the recording has none.
  std::string Folder() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void PlaceInCorner();

  std::function<bool(const std::string&)> open_folder_;
  std::function<void()> suppress_;
  QPushButton* show_me_ = nullptr;
  QCheckBox* dont_show_ = nullptr;
  std::string file_name_;
  bool suppressed_ = false;
};

}  // namespace dravenly::guides
