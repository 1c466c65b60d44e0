#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;

namespace dravenly {

class TOmbrelOptionsDlgHandler;

// Asks the user for a folder, starting at `start`; nullopt when cancelled.
// The dialogs take it as a parameter so that tests answer without the
// desktop's chooser.
using FolderChooser = std::function<std::optional<std::string>(QWidget* parent, const std::string& start)>;
// The desktop's folder chooser, shown through `run_modal` (when given) so
// that whoever tracks the program's modal windows can close it at Quit.
FolderChooser SystemFolderChooser(std::function<int(QDialog&)> run_modal = {});

// The Options dialog over the handler's working copy. The two variants
// share this class: they differ only in how a check box meets its caption
// (beside a separate label, or carrying it itself), in the screen-reader
// variant's second tone box and in its edit hints.
//
// The controls never hold state of their own: every change goes to the
// handler, then all controls are loaded back from it and the enabling is
// recomputed, so the dependencies between settings live in one place.
// OK checks the folders and the format, then runs `confirm` (which saves);
// the dialog closes accepted only when that succeeds.
class TOmbrelOptionsDlgBase_ : public QDialog {
 public:
  ~TOmbrelOptionsDlgBase_() override;

  void accept() override;

  // The first problem OK would report, or empty. A problem also brings
  // its control into view and focuses it.
  std::string CheckValidity();

 protected:
  enum class Variant { Styled, ScreenReader };
  TOmbrelOptionsDlgBase_(Variant variant, TOmbrelOptionsDlgHandler& handler, std::function<bool()> confirm,
                         FolderChooser choose_folder, QWidget* parent);

  void showEvent(QShowEvent* event) override;

 private:
  struct Controls;

  void BuildControls();
  QWidget* BuildGeneralPage();
  QWidget* BuildRecordingPage();
  QWidget* BuildBasicGroup(QWidget* page);
  QWidget* BuildAdvancedGroup(QWidget* page);
  // A check box with its caption: its own, or a separate label that lends
  // it its accelerator. `row` gets whichever is shown.
  QCheckBox* CheckBox(QWidget* parent, QVBoxLayout* row, const char* name, const std::string& caption);
  QCheckBox* CheckBox(QWidget* parent, QVBoxLayout* row, const char* name,
                      const std::vector<std::string>& captions);
  // One choice of two, moved with the arrow keys.
  void Pair(QRadioButton* first, QRadioButton* second);
  void Connect();
  // A click on a check box's separate caption clicks the box.
  bool eventFilter(QObject* watched, QEvent* event) override;

  void LoadControls();
  void UpdateEnabling();
  // Runs a change on the handler, then shows the result.
  void Change(const std::function<void(TOmbrelOptionsDlgHandler&)>& change);
  void ChooseAllVoices(QRadioButton* button, bool skype_to_skype);
  void BrowseFolder(QLineEdit* edit, bool raw);
  void FocusOnRecordingPage(QWidget* control);

  const Variant variant_;
  TOmbrelOptionsDlgHandler& handler_;
  std::function<bool()> confirm_;
  FolderChooser choose_folder_;
  bool loading_ = false;
  std::unique_ptr<Controls> c_;
};

class TOmbrelOptionsDlg_ final : public TOmbrelOptionsDlgBase_ {
 public:
  TOmbrelOptionsDlg_(TOmbrelOptionsDlgHandler& handler, std::function<bool()> confirm,
                     FolderChooser choose_folder = SystemFolderChooser(), QWidget* parent = nullptr);
};

// Standard controls only, every check box carrying its own caption and
// every edit a description, for screen-reader users.
class TOmbrelOptionsDlg_VI_ final : public TOmbrelOptionsDlgBase_ {
 public:
  TOmbrelOptionsDlg_VI_(TOmbrelOptionsDlgHandler& handler, std::function<bool()> confirm,
                        FolderChooser choose_folder = SystemFolderChooser(), QWidget* parent = nullptr);
};

}  // namespace dravenly
