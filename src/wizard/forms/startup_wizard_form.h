#pragma once

#include <QDialog>
#include <QTimer>

#include "wizard/startup_wizard.h"

class QPushButton;
class QStackedWidget;

namespace dravenly {

class RecordBothSidesPage_;
class StartAutomaticallyPage_;

// The "Welcome" wizard over StartupWizardModel: a banner, one page at a
// time, Back and Next (Finish on the last page).
//
// Like the Options dialog, the controls hold no state of their own: every
// choice goes to the options' working copy, then the controls are loaded
// back from it and the enabling is recomputed. Closing goes through the
// model, which refuses while preparing and asks before an unfinished
// wizard goes; at Quit the wizard ends unasked and unsaved.
class TOmbrelStartupWizard_ final : public QDialog {
 public:
  explicit TOmbrelStartupWizard_(StartupWizardServices services, QWidget* parent = nullptr);
  ~TOmbrelStartupWizard_() override;

  // The preparing timer's tick; the timer calls it every 200 ms until the
  // wizard is ready or gives up.
  void PrepareTick();
  StartupWizardModel& Model() { return model_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Connect();
  void ShowPage();
  void LoadControls();
  void Change(const std::function<void()>& change);
  void NextOrFinish();
  // Ends without the closing questions (finished, or given up).
  void CloseUnasked(int result);

  StartupWizardModel model_;
  QTimer prepare_timer_;
  QStackedWidget* pages_ = nullptr;
  RecordBothSidesPage_* scope_page_ = nullptr;
  StartAutomaticallyPage_* start_page_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  bool loading_ = false;
  bool closing_unasked_ = false;
};

}  // namespace dravenly
