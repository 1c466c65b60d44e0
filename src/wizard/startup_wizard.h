#pragma once

#include <functional>
#include <memory>
#include <string>

#include "options/options_dlg_handler.h"

namespace dravenly {

class TOmbrelHandler;
class TOmbrelHelper;

// What the start-up wizard asks of the rest of the program. The program
// wires the coordinator in (StartupWizardServicesFor); tests may script any
// of it. A missing function is a collaborator that is not there.
struct StartupWizardServices {
  // The Skype link: still busy attaching or introducing itself; attached.
  std::function<bool()> link_busy;
  std::function<bool()> link_attached;
  // StartSkypeIfNotRunning in the wizard's mode.
  std::function<void()> start_skype;
  std::function<bool()> skype_process_running;
  // The options' working copy through the coordinator, in the wizard's mode;
  // null when it cannot be had.
  std::function<std::shared_ptr<TOmbrelOptionsDlgHandler>()> begin_options;
  // Saves the copy; false when the save failed (the user was told).
  std::function<bool()> confirm_options;
  // Drops the copy; `saved` when confirm_options saved it first.
  std::function<void(bool saved)> end_options;
  // Marks the wizard as completed and saves the settings; throws on failure.
  std::function<void()> mark_completed;
};

// The coordinator's side of the wizard, checked for its presence at each
// use: the program may end while the wizard waits.
StartupWizardServices StartupWizardServicesFor(TOmbrelHandler& coordinator, TOmbrelHelper& settings);

// The pages, in the order the wizard shows them.
enum class WizardPage { Welcome, RecordBothSides, StartAutomatically, Congratulations };

// The start-up wizard without its window: the preparing steps, the pages,
// the options' working copy and how the wizard may end.
//
// Preparing runs on a timer: it waits while the Skype link is busy, then
// either gives up (Skype cannot be started or reached: the wizard closes at
// once) or takes the working copy and becomes ready. Only a ready wizard
// moves between pages or may be closed by the user, who is asked twice
// before an unfinished wizard goes. Finish saves the copy and marks the
// wizard completed; any other end saves nothing.
class StartupWizardModel {
 public:
  explicit StartupWizardModel(StartupWizardServices services);
  ~StartupWizardModel();
  StartupWizardModel(const StartupWizardModel&) = delete;
  StartupWizardModel& operator=(const StartupWizardModel&) = delete;

  // What a tick of the preparing timer came to.
  enum class Preparing { Waiting, Ready, Close };
  Preparing PrepareTick();

  bool Ready() const { return ready_; }
  WizardPage Page() const { return page_; }
  bool BackEnabled() const { return ready_ && page_ != WizardPage::Welcome; }
  bool NextEnabled() const { return ready_; }
  bool OnLastPage() const { return page_ == WizardPage::Congratulations; }
  void Next();
  void Back();

  // The working copy once ready, else null.
  const TOmbrelOptionsDlgHandler* Options() const { return options_.get(); }
  // Page "record both sides": both scope pairs at once; only while
  // recording is on.
  void ChooseRecordBothSides(bool both_sides);
  bool RecordBothSides() const;
  bool RecordJustMySide() const;
  bool ScopeChoicesEnabled() const;
  bool WarningVisible() const { return RecordBothSides(); }
  void SetStartRecordingAutomatically(bool automatically);
  bool StartRecordingAutomatically() const;

  // Saves and marks the wizard completed; true when it may close. On a
  // failed save the wizard stays open.
  bool Finish();
  // The user closes the wizard otherwise: true when it may go (asks first).
  bool MayClose();
  bool Finished() const { return finished_; }

 private:
  void Prepare();
  void EndOptions();

  StartupWizardServices services_;
  std::shared_ptr<TOmbrelOptionsDlgHandler> options_;
  WizardPage page_ = WizardPage::Welcome;
  bool preparing_ = true;
  bool ready_ = false;
  bool closing_itself_ = false;
  bool finished_ = false;
};

}  // namespace dravenly
