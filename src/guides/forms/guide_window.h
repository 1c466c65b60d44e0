#pragma once

#include <QDialog>
#include <map>

#include "guides/hand_holding_guide.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;

namespace dravenly::guides {

// The window of an authorisation guide: banner, one page at a time and the
// Next button, over a THandHoldingGuide that decides everything. Fixed size,
// 620 wide, centred on the work area.
//
// Closing (title bar, Escape) asks the guide first; reject() itself closes
// at once, as the program's shutdown needs it to.
class TGuideWindow : public QDialog {
 public:
  QPushButton* next_button() const { return next_; }
  // The first guide's answer on its second page.
  QRadioButton* yes_button() const { return yes_; }
  QRadioButton* no_button() const { return no_; }
  // The link of the page on show; nullptr on pages without one.
  QLabel* CurrentLink() const;

 protected:
  explicit TGuideWindow(THandHoldingGuide& guide);

  // Adds the page shown for `page`; returns its layout.
  QVBoxLayout* AddPage(GuidePage page, const QString& heading);
  // Adds a wrapped text line.
  void AddText(QVBoxLayout* page, const QString& text);
  // Adds the page's link, which forwards to the guide.
  void AddLink(QVBoxLayout* page, GuidePage owner, const QString& text);
  void AddHelpPage(GuidePage page, const QString& first_line);
  void AddRadios(QVBoxLayout* page);
  // Shows the guide's page, or closes once it is finished.
  void Sync();

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  THandHoldingGuide& guide_;

 private:
  void Busy(bool busy);

  QStackedWidget* pages_ = nullptr;
  QPushButton* next_ = nullptr;
  QRadioButton* yes_ = nullptr;
  QRadioButton* no_ = nullptr;
  std::map<GuidePage, int> index_;
  std::map<GuidePage, QLabel*> links_;
  bool placed_ = false;
};

// For Skype older than 3.8: four pages, three tries.
class THandHoldingWizard_ final : public TGuideWindow {
 public:
  explicit THandHoldingWizard_(THandHoldingGuide& guide);
};

// For Skype 3.8 up to 4.0: Skype shows an event to click first.
class THandHoldingWizard38_ final : public TGuideWindow {
 public:
  explicit THandHoldingWizard38_(THandHoldingGuide& guide);
};

// For Skype 4.0 and later (and when the version cannot be read). Skype's
// request is easily missed behind other windows, so this one asks to be
// brought to the front when shown.
class THandHoldingWizard40_ final : public TGuideWindow {
 public:
  explicit THandHoldingWizard40_(THandHoldingGuide& guide);

 protected:
  void showEvent(QShowEvent* event) override;
};

// The window for `guide`'s kind.
std::unique_ptr<TGuideWindow> MakeGuideWindow(THandHoldingGuide& guide);

}  // namespace dravenly::guides
