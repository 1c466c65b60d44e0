#pragma once

#include <QDialog>
#include <functional>

#include "platform/ui_services.h"

namespace dravenly::app {

// A caption, a bold heading and one link. The link's text is shown as it
// stands; a click calls `open_link`, so the address is always the one the
// caller gave, never one read back from the label's markup.
class LinkDialog final : public QDialog {
 public:
  LinkDialog(const platform::LinkDialogTexts& texts, std::function<void()> open_link,
             QWidget* parent = nullptr);
};

}  // namespace dravenly::app
