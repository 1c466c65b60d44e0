#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/update_check.h"

class QDialog;

namespace dravenly {

class TUpdateOmbrelDlgHandler;

// The update check's prompt on Qt: shows "Newer Version of Dravenly
// Available" modally. Its handler is made on first need and kept until the
// dialog is closed with "&Close", so a showing ended by the close box (or by
// Quit) leaves the user's reminder choice for the next one.
class QtUpdatePrompt final : public UpdatePrompt {
 public:
  // Shows a dialog modally and returns its result; the program passes its
  // user-interface services' runner so that Quit can close the dialog. By
  // default the dialog runs on its own.
  using ModalRunner = std::function<int(QDialog&)>;
  explicit QtUpdatePrompt(ModalRunner run_modal = {});
  ~QtUpdatePrompt() override;

  std::optional<Reminder> Show(const std::string& current_version,
                               const std::string& latest_version) override;

  // The handler kept from a showing closed with the close box; null when none.
  const TUpdateOmbrelDlgHandler* Handler() const { return handler_.get(); }

 private:
  ModalRunner run_modal_;
  std::unique_ptr<TUpdateOmbrelDlgHandler> handler_;
};

}  // namespace dravenly
