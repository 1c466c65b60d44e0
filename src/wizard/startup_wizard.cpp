#include "wizard/startup_wizard.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/diagnostic_log.h"
#include "core/identity.h"
#include "core/ombrel_handler.h"
#include "core/runtime.h"
#include "core/settings.h"
#include "core/translate.h"
#include "skype/skype_connector.h"

namespace dravenly {

using platform::MessageBoxButtons;
using platform::MessageBoxKind;
using platform::MessageBoxResult;
using platform::ProgressWindow;

namespace {

// Mode 1: the wizard starts Skype itself, minimised when it had to start it.
constexpr int kWizardMode = 1;

std::string WizardTitle() {
  return "\"" + Tr("Welcome to ") + GProductName + "\"";
}

}  // namespace

StartupWizardServices StartupWizardServicesFor(TOmbrelHandler& coordinator, TOmbrelHelper& settings) {
  const std::weak_ptr<bool> alive = coordinator.AliveToken();
  TOmbrelHandler* c = &coordinator;
  StartupWizardServices services;
  services.link_busy = [alive, c] {
    if (alive.expired()) return false;
    const LinkState& state = c->Skype().State();
    return state.FAttaching || state.FIntroducing;
  };
  services.link_attached = [alive, c] { return !alive.expired() && c->Skype().State().FAttached; };
  services.start_skype = [] { StartSkypeIfNotRunning(kWizardMode); };
  services.skype_process_running = [alive, c] { return !alive.expired() && c->SkypeProcessRunning(); };
  services.begin_options = [alive, c]() -> std::shared_ptr<TOmbrelOptionsDlgHandler> {
    if (alive.expired()) return nullptr;
    return c->BeginOptionsDlg(kWizardMode);
  };
  services.confirm_options = [alive, c] { return !alive.expired() && c->ConfirmOptionsDlg(); };
  services.end_options = [alive, c](bool saved) {
    if (alive.expired()) return;
    if (!saved) c->CancelOptionsDlg();
    c->EndOptionsDlg();
  };
  services.mark_completed = [&settings] {
    settings.FV2StartupWizardCompleted = true;
    try {
      settings.SaveToRegistry();
    } catch (...) {
      // Not completed as long as the registry does not say so.
      settings.FV2StartupWizardCompleted = false;
      throw;
    }
  };
  return services;
}

StartupWizardModel::StartupWizardModel(StartupWizardServices services) : services_(std::move(services)) {}

StartupWizardModel::~StartupWizardModel() {
  EndOptions();
}

void StartupWizardModel::EndOptions() {
  if (!options_) return;
  options_.reset();
  if (services_.end_options) services_.end_options(finished_);
}

StartupWizardModel::Preparing StartupWizardModel::PrepareTick() {
  if (!preparing_) return ready_ ? Preparing::Ready : Preparing::Close;
  if (services_.link_busy && services_.link_busy()) return Preparing::Waiting;
  preparing_ = false;
  const auto attached = [this] { return services_.link_attached && services_.link_attached(); };
  if (!attached()) {
    if (services_.start_skype) services_.start_skype();
    if (!services_.skype_process_running || !services_.skype_process_running()) {
      Ui().ShowMessage(
          MessageBoxKind::Warning,
          Tr("Unable to start Skype.  Please restart your PC then try again.  If the problem "
             "persists, restart your PC again, then make sure Skype is running before starting ") +
              GProductName + ".",
          MessageBoxButtons::Ok);
      closing_itself_ = true;
      return Preparing::Close;
    }
    if (!attached()) {
      if (Ui().ShowMessage(MessageBoxKind::Warning,
                           Tr("Unable to connect to Skype.  Do you want help with resolving this issue?"),
                           MessageBoxButtons::YesNo) == MessageBoxResult::Yes)
        Ui().OpenUrl(GWebRoot + "/unabletoconnect");
      closing_itself_ = true;
      return Preparing::Close;
    }
  }
  Prepare();
  return ready_ ? Preparing::Ready : Preparing::Close;
}

// A wizard that could not get ready would be stuck: it may not be closed
// before it is. It closes itself instead, unsaved, and shows again at the
// next start.
void StartupWizardModel::Prepare() {
  platform::UiServices& ui = Ui();
  const std::string message = Tr("Preparing Skype...");
  int point = 0;
  ui.OpenProgress(ProgressWindow::Main, message, true);
  try {
    ui.SetProgress(ProgressWindow::Main, message, 90, 100);
    point = 1;
    if (services_.begin_options) options_ = services_.begin_options();
    if (!options_) throw std::runtime_error("the options could not be opened");
    point = 2;
    if (options_->Copy().CountryCode.empty()) options_->RefreshCountryCodeAndNameFromSkypeIpCountry();
    point = 3;
    ready_ = true;
  } catch (const std::exception& error) {
    WriteLog(1,
             "Exception occured in ShowTimerTimer at point: " + std::to_string(point) + ": " + error.what());
    EndOptions();
    closing_itself_ = true;
  }
  ui.CloseProgress(ProgressWindow::Main);
}

void StartupWizardModel::Next() {
  if (!ready_ || OnLastPage()) return;
  page_ = static_cast<WizardPage>(static_cast<int>(page_) + 1);
}

void StartupWizardModel::Back() {
  if (!BackEnabled()) return;
  page_ = static_cast<WizardPage>(static_cast<int>(page_) - 1);
}

bool StartupWizardModel::RecordBothSides() const {
  if (!options_) return false;
  const TOmbrelOptionsCopy& copy = options_->Copy();
  return copy.RecordVoiceConvs && copy.STSAllVoices && copy.PSTNAllVoices;
}

// Anything short of all voices on both kinds of call records the user's
// voice only somewhere: the choice shows that.
bool StartupWizardModel::RecordJustMySide() const {
  return options_ && options_->Copy().RecordVoiceConvs && !RecordBothSides();
}

bool StartupWizardModel::ScopeChoicesEnabled() const {
  return options_ && options_->ScopeChoicesEnabled();
}

void StartupWizardModel::ChooseRecordBothSides(bool both_sides) {
  if (!ScopeChoicesEnabled()) return;
  const RecordScope scope = both_sides ? RecordScope::AllVoices : RecordScope::MyVoiceOnly;
  options_->SetSkypeToSkypeScope(scope);
  options_->SetPstnScope(scope);
}

void StartupWizardModel::SetStartRecordingAutomatically(bool automatically) {
  if (options_) options_->SetStartRecordingAutomatically(automatically);
}

bool StartupWizardModel::StartRecordingAutomatically() const {
  return options_ && options_->Copy().StartRecordingAutomatically;
}

bool StartupWizardModel::Finish() {
  if (!ready_ || finished_) return finished_;
  if (!services_.confirm_options || !services_.confirm_options()) return false;
  try {
    if (services_.mark_completed) services_.mark_completed();
  } catch (const std::exception& error) {
    WriteLog(1, std::string("TOmbrelStartupWizard.Finish: unexpected exception: ") + error.what());
    Ui().ShowMessage(MessageBoxKind::Error, Tr("Your options could not be saved.") + "\n\n" + error.what(),
                     MessageBoxButtons::Ok);
    return false;
  }
  finished_ = true;
  EndOptions();
  return true;
}

bool StartupWizardModel::MayClose() {
  if (finished_ || closing_itself_) return true;
  if (!ready_) return false;
  const std::string first = Tr("It is recommended that you step through the ") + WizardTitle() +
                            Tr(" wizard before using ") + GProductName +
                            Tr(".  Please note that until the wizard is completed, it will appear each time "
                               "you start ") +
                            GProductName + Tr(".  Are you sure you want to close the wizard?");
  if (Ui().ShowMessage(MessageBoxKind::Confirmation, first, MessageBoxButtons::YesNo) !=
      MessageBoxResult::Yes)
    return false;
  const std::string second = Tr("WARNING: Call Recording will *not* operate fully until the ") +
                             WizardTitle() +
                             Tr(" wizard is completed.  Are you sure you want to cancel the wizard?");
  if (Ui().ShowMessage(MessageBoxKind::Confirmation, second, MessageBoxButtons::YesNo) !=
      MessageBoxResult::Yes)
    return false;
  EndOptions();
  return true;
}

}  // namespace dravenly
