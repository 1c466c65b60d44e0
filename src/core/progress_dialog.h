#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/ui_services.h"

namespace dravenly {

// The window a TOmbrelProgressDlg drives.
class ProgressView {
 public:
  virtual ~ProgressView() = default;
  // Puts the window up (creating it when needed).
  virtual void Show() = 0;
  // Takes the window down and frees it.
  virtual void Hide() = 0;
  // New contents, drawn at once: the operations that move the bar run on the
  // main thread, where nothing else gets to paint until they finish.
  virtual void Update(std::string_view message, int position, int maximum) = 0;
};

// One copy of the "Please wait..." window: `ProgressWindow::Main`
// ("TOmbrelProgressDlg_") or `ProgressWindow::Connector`
// ("TOmbrelExeProgressDlg_").
//
// Opens nest: an operation that calls another which opens the window too
// shows one window throughout, gone only after the matching closes. An open
// without the show-at-once flag keeps the window down until a later
// operation finds time has passed, so a quick operation shows nothing. Steps
// less than half a second after the last change are dropped, which keeps a
// tight loop from spending its time on painting.
class TOmbrelProgressDlg {
 public:
  // Steps closer than this to the last change of the window are dropped.
  static constexpr uint32_t kStepInterval_ms = 500;

  TOmbrelProgressDlg(platform::ProgressWindow window, platform::Clock& clock, ProgressView& view);
  TOmbrelProgressDlg(const TOmbrelProgressDlg&) = delete;
  TOmbrelProgressDlg& operator=(const TOmbrelProgressDlg&) = delete;

  void Open(std::string_view message, bool show_at_once);
  // Ignored while the window is not open.
  void Set(std::string_view message, int position, int maximum);
  void Step(int amount);
  // A close without an open changes nothing.
  void Close();

  int nesting() const { return nesting_; }
  bool shown() const { return shown_; }
  const std::string& message() const { return message_; }
  int position() const { return position_; }
  int maximum() const { return maximum_; }

 private:
  // Puts the window up with its current contents.
  void ShowNow();
  // Shows a pending window once time has passed since the open.
  void ShowWhenDue();

  platform::ProgressWindow window_;
  platform::Clock& clock_;
  ProgressView& view_;
  int nesting_ = 0;
  bool shown_ = false;
  std::string message_;
  int position_ = 0;
  int maximum_ = 0;
  uint32_t opened_tick_ = 0;
  uint32_t last_update_tick_ = 0;
};

}  // namespace dravenly
