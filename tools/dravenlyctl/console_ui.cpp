#include "console_ui.h"

#include <cstdio>

#include "shown_text.h"

namespace dravenly::ctl {

platform::MessageBoxResult ConsoleUi::ShowMessage(platform::MessageBoxKind kind, std::string_view text,
                                                  platform::MessageBoxButtons buttons) {
  std::fprintf(stderr, "dravenlyctl: %s\n", Escaped(text).c_str());
  return headless_.ShowMessage(kind, text, buttons);
}

}  // namespace dravenly::ctl
