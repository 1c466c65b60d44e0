#pragma once

#include <functional>
#include <string>

#include "platform/ui_services.h"

namespace dravenly::guides {

// What a guide needs of Skype: its own attacher, never the Skype link, so
// that the link's state is not touched before the program has been allowed.
class GuideConnector {
 public:
  virtual ~GuideConnector() = default;
  // True when Skype runs, or could be started.
  virtual bool StartSkype() = 0;
  // True when Skype attached. `attempt` counts the guide's tries from 1.
  virtual bool Attach(int attempt) = 0;
};

// The guide's result, as the start-up sequence reads it.
enum GuideResult : int {
  kNoResult = 0,
  kAttached = 1,
  // The user followed every step and Skype still did not attach.
  kNotAttached = 2,
  // Skype's permission window never appeared.
  kNoPermissionWindow = 3,
  // The user went to the on-line help.
  kOpenedHelp = 4,
};

// The pages a guide can show. The first guide goes through all four; the
// other two show the instructions and, after a failed try, the help page.
enum class GuidePage { Instructions, DidYouSee, FollowSteps, NoWindowHelp, ConnectHelp };

// The flow of one authorisation guide, free of any window: which page shows,
// what Next does, the connecting steps and the result. The window shows
// `page()`, forwards the user's actions and closes once `finished()`.
//
// A connecting step handles messages while it waits for Skype, so the window
// must stay usable meanwhile: `on_busy` disables its controls for the length
// of the step, and `MayClose` refuses to close until the step is over.
class THandHoldingGuide {
 public:
  THandHoldingGuide(platform::SkypePermissionGuide kind, GuideConnector& connector);

  // Called with true before a connecting step and false after it.
  void SetBusyHandler(std::function<void(bool)> on_busy) { on_busy_ = std::move(on_busy); }

  // The second and third guide try once before any window shows: true when
  // the window is to be shown. The first guide always shows.
  bool PrepareToShow();

  // Next on the current page. On the first guide's second page
  // `saw_permission_window` is the user's answer; elsewhere it is ignored.
  void Next(bool saw_permission_window = true);
  // The link of the current page.
  void LinkClicked();
  // True when the window may close now: never during a connecting step,
  // always once finished, otherwise when the user confirms.
  bool MayClose();

  platform::SkypePermissionGuide kind() const { return kind_; }
  GuidePage page() const { return page_; }
  int result() const { return result_; }
  bool finished() const { return finished_; }
  bool connecting() const { return connecting_; }
  // Whether the current page has a Next button.
  bool HasNext() const;

  // The help addresses under the web root.
  static std::string HelpUrl(GuidePage page);

 private:
  enum class Step { Attached, NotRunning, NotAttached };
  Step Connect();
  void Finish(int result);

  platform::SkypePermissionGuide kind_;
  GuideConnector& connector_;
  std::function<void(bool)> on_busy_;
  GuidePage page_ = GuidePage::Instructions;
  int result_ = kNoResult;
  int attempts_ = 0;
  bool finished_ = false;
  bool connecting_ = false;
};

}  // namespace dravenly::guides
