#include "platform/ui_services.h"

namespace dravenly::platform {

MessageBoxResult AnswerThatChangesNothing(MessageBoxButtons buttons) {
  switch (buttons) {
    case MessageBoxButtons::Ok:
      return MessageBoxResult::Ok;
    case MessageBoxButtons::OkCancel:
      return MessageBoxResult::Cancel;
    case MessageBoxButtons::YesNo:
      return MessageBoxResult::No;
  }
  return MessageBoxResult::Cancel;
}

MessageBoxResult HeadlessUiServices::ShowMessage(MessageBoxKind, std::string_view,
                                                 MessageBoxButtons buttons) {
  return AnswerThatChangesNothing(buttons);
}

}  // namespace dravenly::platform
