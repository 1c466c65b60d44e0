#pragma once

#include <functional>
#include <optional>
#include <string>

#include "options/options_services.h"

class QDialog;

namespace dravenly {

// The options' two format windows on Qt: the audio format chooser and the
// Windows Media codec and format dialog, each modal. A failure the user
// should know about (no formats to offer, no Windows Media plugin) is
// logged and shown in an error box; the choice then stays as it was.
class QtFormatChooser final : public FormatChooser {
 public:
  // Shows a dialog modally and returns its result. The program passes its
  // user-interface services' runner, so that quitting can close the dialog;
  // by default the dialog runs on its own.
  using ModalRunner = std::function<int(QDialog&)>;
  explicit QtFormatChooser(ModalRunner run_modal = {});

  std::optional<AcmFormat> ChooseAcmFormat(const std::string& title, const AcmFormat& current) override;
  bool ChooseWmaCodecAndFormat(std::string& codec, std::string& format) override;

 private:
  ModalRunner run_modal_;
};

}  // namespace dravenly
