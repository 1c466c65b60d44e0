#include "updates/forms/qt_update_prompt.h"

#include <utility>

#include "updates/forms/update_dlg_form.h"
#include "updates/update_dlg_handler.h"

namespace dravenly {

QtUpdatePrompt::QtUpdatePrompt(ModalRunner run_modal) : run_modal_(std::move(run_modal)) {}

QtUpdatePrompt::~QtUpdatePrompt() = default;

std::optional<UpdatePrompt::Reminder> QtUpdatePrompt::Show(const std::string& current_version,
                                                           const std::string& latest_version) {
  if (!handler_ || handler_->CurrentVersion() != current_version ||
      handler_->LatestVersion() != latest_version) {
    // A kept handler names the versions of its own showing; a newer reply
    // gets a handler of its own that keeps the user's choice.
    auto handler = std::make_unique<TUpdateOmbrelDlgHandler>(current_version, latest_version);
    if (handler_) handler->ChooseReminder(handler_->ChosenReminder());
    handler_ = std::move(handler);
  }
  int result = 0;
  {
    TUpdateOmbrelDlg_ dialog(*handler_);
    result = run_modal_ ? run_modal_(dialog) : dialog.exec();
  }
  if (result != QDialog::Accepted) return std::nullopt;
  const Reminder reminder = handler_->Reminder();
  handler_.reset();
  return reminder;
}

}  // namespace dravenly
