/*
 * Tests the options dialog in its two variants, styled and screen-reader, each opened over an
 * initialised TOmbrelOptionsDlgHandler. Every control edits the handler's copy of the settings. OK
 * first checks the controls, then calls a confirm callback that saves through the handler, so a
 * stored value is read back through a freshly built TOmbrelHelper. The fixture's fields
 * (settings_, handler_, dialog_, confirms_, save_works_, folder_answer_, browse_starts_) are
 * shared by Open's callbacks and the tests. Open must come before Find, Click or Checked, which
 * search dialog_. The last two tests go through the program's Qt UI services, which show the
 * dialog modally and close it on Quit.
 */
#include "options/forms/options_dlg_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qt_ui_services.h"
#include "core/settings.h"
#include "core_fixture.h"
#include "options/options_dlg_handler.h"
#include "options_fakes.h"
#include "platform/files.h"
#include "platform/manual_message_loop.h"

namespace dravenly {
namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxKind;
using platform::MessageBoxResult;

// Picks the class Open builds: TOmbrelOptionsDlg_ for Styled, TOmbrelOptionsDlg_VI_ for
// ScreenReader.
enum class Kind { Styled, ScreenReader };

// Public: the tables' steps reach into the fixture.
class OptionsDialogTest : public CoreTest {
 public:
  // Each test starts from settings that pass OK unchanged: an existing recordings folder,
  // recording on, and both call kinds set to my voice only. A test changes settings_ before Open
  // for the change to reach the dialog.
  OptionsDialogTest() {
    calls_folder_ = home_.root() + "/calls";
    // The folder must exist on disk, because OK rejects a folder that does not exist ("missing
    // recordings folder" below).
    platform::CreateFolders(calls_folder_);
    settings_.FFolderToStoreHyperlinkedRecordingsIn = calls_folder_;
    settings_.FRecordVoiceConvs = true;
    settings_.FRecordSTS = kRecordMeOnly;
    settings_.FRecordPSTN = kRecordMeOnly;
  }

  // The dialog as the coordinator opens it: over an initialised handler,
  // OK saving through it.
  QDialog& Open(Kind kind = Kind::Styled) {
    // emplace replaces any earlier handler, so a loop that calls Open again gets a fresh copy
    // taken from settings_ as it stands at that moment.
    handler_.emplace(settings_);
    handler_->Initialize(world_.Services(), 0);
    // Counts every confirm. With save_works_ false it returns false without saving, which stands
    // for a failed save, and the dialog then stays open.
    const auto confirm = [this] {
      ++confirms_;
      if (!save_works_) return false;
      handler_->Save();
      return true;
    };
    // Records where each folder chooser started and answers with folder_answer_; an empty optional
    // plays a cancelled chooser.
    const auto choose = [this](QWidget*, const std::string& start) {
      browse_starts_.push_back(start);
      return folder_answer_;
    };
    // Reassigning dialog_ destroys the dialog from the previous Open, so Find only ever searches
    // the newest one.
    if (kind == Kind::Styled)
      dialog_ = std::make_unique<TOmbrelOptionsDlg_>(*handler_, confirm, choose);
    else
      dialog_ = std::make_unique<TOmbrelOptionsDlg_VI_>(*handler_, confirm, choose);
    // Showing the dialog and processing events lets it finish showing and load its controls before
    // the test inspects them.
    dialog_->show();
    QApplication::processEvents();
    return *dialog_;
  }

  // A missing name is reported with the name itself. The default type QWidget serves checks that
  // need no cast.
  template <class T = QWidget>
  T* Find(const char* name) {
    T* found = dialog_->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // click() fires the same signals as a user's click, so the handler sees the change.
  void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
  bool Checked(const char* name) { return Find<QAbstractButton>(name)->isChecked(); }
  // Types as the user does: the edit's text replaced key by key.
  void TypeInto(const char* name, const std::string& text) {
    auto* edit = Find<QLineEdit>(name);
    // Selecting all and pressing Backspace clears the edit through key events. An empty text then
    // leaves the edit empty, as a user would.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  std::string Root() const { return home_.root(); }
  QWidget* CurrentPage() { return Find<QTabWidget>("PageControl")->currentWidget(); }
  // A dialog that is hidden, or that was accepted, counts as closed. A rejected dialog that is
  // still visible counts as open.
  bool StillOpen() { return dialog_->isVisible() && dialog_->result() != QDialog::Accepted; }
  // Gives an empty string when no message has been shown, so it can be streamed into a failure
  // safely.
  std::string LastMessage() { return ui_.messages().empty() ? "" : ui_.messages().back().text; }

  std::string calls_folder_;
  TOmbrelHelper settings_;
  testing::FakeOptionsWorld world_;
  std::optional<TOmbrelOptionsDlgHandler> handler_;
  std::unique_ptr<QDialog> dialog_;
  int confirms_ = 0;
  bool save_works_ = true;
  // Unset by default, so Browse behaves as cancelled until a test sets it.
  std::optional<std::string> folder_answer_;
  std::vector<std::string> browse_starts_;
};

// Uses the screen-reader variant. It also checks the fixed size, the tab captions, that OK is the
// default button, and that every stored choice shows in its control.
TEST_F(OptionsDialogTest, OpensOnTheGeneralTabWithTheCopyLoaded) {
  settings_.FStartMinimized = true;
  settings_.FRecPulse = true;
  settings_.FCallWindowAutoShow = false;
  // A folder name is a name, not markup.
  const std::string folder = home_.root() + "/<b>calls</b>";
  platform::CreateFolders(folder);
  settings_.FFolderToStoreHyperlinkedRecordingsIn = folder;
  QDialog& dialog = Open(Kind::ScreenReader);
  EXPECT_EQ(dialog.windowTitle(), "Options");
  EXPECT_EQ(dialog.size(), QSize(486, 447));
  EXPECT_EQ(CurrentPage()->objectName(), "GeneralPage");
  auto* tabs = Find<QTabWidget>("PageControl");
  EXPECT_EQ(tabs->tabText(0), "&General");
  EXPECT_EQ(tabs->tabText(1), "&Recording");
  EXPECT_TRUE(Find<QPushButton>("OKButton")->isDefault());
  EXPECT_TRUE(Checked("StartMinimizedCheck"));
  EXPECT_FALSE(Checked("AutoShowCheck"));
  EXPECT_TRUE(Checked("STSMyVoiceRadio"));
  EXPECT_FALSE(Checked("STSAllVoicesRadio"));
  EXPECT_TRUE(Checked("PulseCheck"));
  EXPECT_FALSE(Checked("ToneCheck"));
  EXPECT_TRUE(Checked("ACMRadio"));
  EXPECT_EQ(Find<QLineEdit>("FolderEdit")->text().toStdString(), folder);
  // The read-only edit shows the ACM format description the fake world supplies.
  EXPECT_EQ(Find<QLineEdit>("FormatEdit")->text(), "MPEG Layer-3: 24.000 kHz, Mono, 32 kBit/s");
  EXPECT_TRUE(Find<QLineEdit>("FormatEdit")->isReadOnly());

  // A reopened dialog starts on General again.
  Find<QTabWidget>("PageControl")->setCurrentIndex(1);
  // Hiding and showing again goes through the show handling, which puts the General tab back in
  // front.
  dialog.hide();
  dialog.show();
  EXPECT_EQ(CurrentPage()->objectName(), "GeneralPage");
}

// Recording off with raw audio on: the table gives each control's expected enabled state for each
// variant.
TEST_F(OptionsDialogTest, WithRecordingOffOnlyTheEncodingStaysOnTheRecordingTab) {
  settings_.FRecordVoiceConvs = false;
  settings_.FStoreRawAudio = true;
  struct Row {
    const char* name;
    bool styled_enabled, screen_reader_enabled;
  };
  // ToneCheck stays enabled only in the screen-reader variant. The two encoding choices and
  // PulseCheck stay enabled in both.
  const Row rows[] = {
      {"StartRecordingCheck", false, false},
      {"STSMyVoiceRadio", false, false},
      {"STSAllVoicesRadio", false, false},
      {"PSTNMyVoiceRadio", false, false},
      {"PSTNAllVoicesRadio", false, false},
      {"FolderEdit", false, false},
      {"BrowseButton", false, false},
      {"ToneCheck", false, true},
      {"StereoCheck", false, false},
      {"ChangeButton", false, false},
      {"RawAudioCheck", false, false},
      {"RawFolderEdit", false, false},
      {"RawBrowseButton", false, false},
      {"FormatEdit", false, false},
      {"ACMRadio", true, true},
      {"WMARadio", true, true},
      {"PulseCheck", true, true},
  };
  for (const Kind kind : {Kind::Styled, Kind::ScreenReader}) {
    Open(kind);
    for (const Row& row : rows) {
      // The styled variant has no PulseCheck at all, so its absence is checked instead of its
      // state.
      if (kind == Kind::Styled && std::string(row.name) == "PulseCheck") {
        EXPECT_EQ(dialog_->findChild<QWidget*>(row.name), nullptr);
        continue;
      }
      const bool expected = kind == Kind::Styled ? row.styled_enabled : row.screen_reader_enabled;
      QWidget* control = Find(row.name);
      // A disabled edit is read-only with its container's colour.
      auto* edit = qobject_cast<QLineEdit*>(control);
      const bool enabled = edit ? !edit->isReadOnly() : control->isEnabled();
      EXPECT_EQ(enabled, expected) << row.name << " variant " << static_cast<int>(kind);
      // The colour check runs only for edits expected to be disabled.
      if (edit && !expected) {
        EXPECT_EQ(edit->palette().color(QPalette::Base),
                  edit->parentWidget()->palette().color(QPalette::Window))
            << row.name;
      }
    }
    // The styled variant's captions go with their boxes.
    if (kind == Kind::Styled) {
      // In the styled variant a box's caption is a separate label that is disabled along with its
      // box. A General-tab caption stays enabled.
      EXPECT_FALSE(Find("StartRecordingCheckLabel2")->isEnabled());
      EXPECT_TRUE(Find("StartMinimizedCheckLabel")->isEnabled());
    }
  }
}

// Picking all voices shows a Yes/No warning first. No keeps my voice only; Yes switches; OK then
// stores the result.
TEST_F(OptionsDialogTest, AllVoicesAsksFirstAndNoKeepsMyVoiceOnly) {
  struct Case {
    MessageBoxResult answer;
    const char* stored;
  };
  for (const Case& c :
       {Case{MessageBoxResult::No, kRecordMeOnly}, Case{MessageBoxResult::Yes, kRecordAllParties}}) {
    ui_.Clear();
    ui_.QueueAnswer(c.answer);
    Open();
    Click("STSAllVoicesRadio");
    ASSERT_EQ(ui_.messages().size(), 1u);
    const auto& warning = ui_.messages().front();
    EXPECT_EQ(warning.kind, MessageBoxKind::Warning);
    EXPECT_EQ(warning.buttons, MessageBoxButtons::YesNo);
    // rfind with position 0 succeeds only at the start of the text, so this checks that the
    // warning begins with the legal sentence.
    EXPECT_EQ(
        warning.text.rfind(
            "Recording of other party(s) may be subject to legal limitations in some jurisdictions.\r\n", 0),
        0u);
    const bool yes = c.answer == MessageBoxResult::Yes;
    EXPECT_EQ(Checked("STSMyVoiceRadio"), !yes);
    EXPECT_EQ(Checked("STSAllVoicesRadio"), yes);
    Click("OKButton");
    EXPECT_FALSE(StillOpen());
    EXPECT_EQ(TOmbrelHelper().FRecordSTS, c.stored);
    // Only the STS choice was clicked, so PSTN stays stored as my voice only.
    EXPECT_EQ(TOmbrelHelper().FRecordPSTN, kRecordMeOnly);
  }
}

// Each case breaks one rule and presses OK. There is one error message, no confirm, the Recording
// tab is in front, and the focus is on the control at fault.
TEST_F(OptionsDialogTest, OkNamesTheFirstProblemOnTheRecordingTabAndStaysOpen) {
  struct Case {
    const char* name;
    std::function<void(OptionsDialogTest&)> change;
    const char* message;
    const char* focused;
  };
  // The table covers an empty folder, a missing folder, an unwritable folder and a relative folder
  // for both edits, and a format that cannot encode. The seventh case shows that the recordings
  // folder is checked before the raw folder.
  const Case cases[] = {
      {"no recordings folder", [](auto& t) { t.TypeInto("FolderEdit", ""); },
       "You must specify a folder in which to store recorded calls", "FolderEdit"},
      {"missing recordings folder", [](auto& t) { t.TypeInto("FolderEdit", t.Root() + "/gone"); },
       "The folder specified does not exist or is inaccessible", "FolderEdit"},
      {"no raw folder",
       [](auto& t) {
         t.Click("RawAudioCheck");
         t.TypeInto("RawFolderEdit", "");
       },
       "You must specify a folder in which to store raw audio", "RawFolderEdit"},
      {"missing raw folder",
       [](auto& t) {
         t.Click("RawAudioCheck");
         t.TypeInto("RawFolderEdit", t.Root() + "/gone");
       },
       "The folder specified does not exist or is inaccessible", "RawFolderEdit"},
      {"a folder nothing can be made in", [](auto& t) { t.TypeInto("FolderEdit", "/proc"); },
       "The folder specified does not exist or is inaccessible", "FolderEdit"},
      {"a relative folder", [](auto& t) { t.TypeInto("FolderEdit", "calls"); },
       "The folder specified does not exist or is inaccessible", "FolderEdit"},
      {"the folder comes before the raw folder",
       [](auto& t) {
         t.Click("RawAudioCheck");
         t.TypeInto("RawFolderEdit", "");
         t.TypeInto("FolderEdit", "");
       },
       "You must specify a folder in which to store recorded calls", "FolderEdit"},
      {"a format that cannot record",
       [](auto& t) {
         // The fake then reports that WMA cannot encode, so OK's format check fails.
         t.world_.wma_encodes = false;
         t.Click("WMARadio");
       },
       "The chosen audio format is not compatible with call recording.  Please choose a different audio "
       "format.",
       "ChangeButton"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.Clear();
    // Reset for every case, since the format case turns it off.
    world_.wma_encodes = true;
    Open();
    c.change(*this);
    Click("OKButton");
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages().front().kind, MessageBoxKind::Error);
    EXPECT_EQ(ui_.messages().front().buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_TRUE(StillOpen());
    // Zero confirms: the checks run before the confirm callback and stop it.
    EXPECT_EQ(confirms_, 0);
    EXPECT_EQ(CurrentPage()->objectName(), "RecordingPage");
    ASSERT_NE(dialog_->focusWidget(), nullptr);
    EXPECT_EQ(dialog_->focusWidget()->objectName(), c.focused);
  }
}

// With recording off "C&hange..." is disabled: the focus goes where the
// user can choose another format, the encoding.
TEST_F(OptionsDialogTest, AFormatThatCannotRecordWithRecordingOffFocusesTheEncoding) {
  // Recording off disables "C&hange...", so the format error must focus a control that is still
  // enabled.
  settings_.FRecordVoiceConvs = false;
  Open();
  world_.wma_encodes = false;
  Click("WMARadio");
  Click("OKButton");
  EXPECT_TRUE(StillOpen());
  ASSERT_NE(dialog_->focusWidget(), nullptr);
  EXPECT_EQ(dialog_->focusWidget()->objectName(), "WMARadio");
}

// Keyboard and mouse as a user has them: the arrow keys move a choice of
// two (all voices still asks first), a checked choice stays checked, and a
// check box's separate caption clicks it.
TEST_F(OptionsDialogTest, ChoicesFollowTheArrowKeysAndCaptionsClickTheirBoxes) {
  QDialog& dialog = Open();
  // Key events reach the controls only in an active window, so the test waits for activation.
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Find<QTabWidget>("PageControl")->setCurrentIndex(1);
  auto* acm = Find<QRadioButton>("ACMRadio");
  acm->setFocus();
  // Space on a radio that is already checked must not uncheck it.
  QTest::keyClick(acm, Qt::Key_Space);
  EXPECT_TRUE(Checked("ACMRadio")) << "a checked choice stays checked";
  // The right arrow moves the check to the other choice in the pair, and the handler's copy
  // follows.
  QTest::keyClick(acm, Qt::Key_Right);
  EXPECT_TRUE(Checked("WMARadio"));
  EXPECT_FALSE(Checked("ACMRadio"));
  EXPECT_TRUE(handler_->Copy().EncodingIsWMA);

  // Queued before the down arrow, because the arrow selects all voices and that raises the
  // warning.
  ui_.QueueAnswer(MessageBoxResult::No);
  auto* me = Find<QRadioButton>("STSMyVoiceRadio");
  me->setFocus();
  QTest::keyClick(me, Qt::Key_Down);
  EXPECT_EQ(ui_.messages().size(), 1u) << "the legal warning";
  EXPECT_TRUE(Checked("STSMyVoiceRadio"));
  EXPECT_FALSE(Checked("STSAllVoicesRadio"));

  Find<QTabWidget>("PageControl")->setCurrentIndex(0);
  const bool before = Checked("StartMinimizedCheck");
  // A mouse click on the separate caption toggles the box and updates the copy.
  QTest::mouseClick(Find<QLabel>("StartMinimizedCheckLabel"), Qt::LeftButton);
  EXPECT_EQ(Checked("StartMinimizedCheck"), !before);
  EXPECT_EQ(handler_->Copy().StartMinimized, !before);
}

// With recording off the folder cannot be edited: it must not stop OK.
TEST_F(OptionsDialogTest, AFolderTheUserCannotEditDoesNotStopOk) {
  // Recording is off and both folders are missing. The edits are disabled, so OK must not check
  // them: no message, the dialog closes, and STS is stored as kNoRecording.
  settings_.FRecordVoiceConvs = false;
  settings_.FFolderToStoreHyperlinkedRecordingsIn = home_.root() + "/gone";
  settings_.FStoreRawAudio = true;
  settings_.FFolderToStoreRawAudioIn = home_.root() + "/gone too";
  Open();
  Click("OKButton");
  EXPECT_TRUE(ui_.messages().empty()) << LastMessage();
  EXPECT_FALSE(StillOpen());
  EXPECT_EQ(TOmbrelHelper().FRecordSTS, kNoRecording);
}

// The first OK's confirm fails, and the dialog stays open with the user's choices. The second OK
// saves, and the choice is stored.
TEST_F(OptionsDialogTest, AFailedSaveKeepsTheDialogOpenForAnotherTry) {
  save_works_ = false;
  Open();
  Click("StartMinimizedCheck");
  Click("OKButton");
  EXPECT_EQ(confirms_, 1);
  EXPECT_TRUE(StillOpen());
  EXPECT_TRUE(Checked("StartMinimizedCheck")) << "the choices stay";
  save_works_ = true;
  Click("OKButton");
  EXPECT_EQ(confirms_, 2);
  EXPECT_FALSE(StillOpen());
  EXPECT_TRUE(TOmbrelHelper().FStartMinimized);
}

TEST_F(OptionsDialogTest, CancelEscapeAndTheCloseBoxWriteNothing) {
  // Three ways to close: the Cancel button, Escape and the window's close box. Each must reject
  // without confirming.
  const std::vector<std::function<void(OptionsDialogTest&)>> closings = {
      [](auto& t) { t.Click("CancelButton"); },
      [](auto& t) { QTest::keyClick(t.dialog_.get(), Qt::Key_Escape); },
      [](auto& t) { t.dialog_->close(); },
  };
  for (const auto& close : closings) {
    Open();
    Click("WMARadio");
    // The WMA click marks the format as changed, so the stored ACM choice afterwards shows that
    // nothing was written.
    EXPECT_TRUE(handler_->FormatChanged());
    close(*this);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_EQ(confirms_, 0);
    const TOmbrelHelper stored;
    EXPECT_TRUE(stored.FEncodingIsACM);
    EXPECT_FALSE(stored.FEncodingIsWMA);
    EXPECT_TRUE(stored.FWMACodec.empty());
  }
}

// Uses the screen-reader variant, since only it has PulseCheck.
TEST_F(OptionsDialogTest, EveryChangeGoesToTheHandler) {
  Open(Kind::ScreenReader);
  Click("ToneCheck");
  EXPECT_TRUE(handler_->Copy().RecSignal);
  EXPECT_FALSE(handler_->Copy().RecPulse);
  Click("PulseCheck");
  EXPECT_TRUE(handler_->Copy().RecPulse);
  Click("PSTNAllVoicesRadio");  // the warning is answered No
  EXPECT_TRUE(handler_->Copy().PSTNMyVoiceOnly);
  Click("StereoCheck");
  EXPECT_TRUE(handler_->Copy().RecordSidesInStereo);
  Click("WMARadio");
  EXPECT_TRUE(handler_->Copy().EncodingIsWMA);
  EXPECT_FALSE(Checked("ACMRadio"));
  // Choosing WMA fills the format edit with the fake's default WMA format.
  EXPECT_EQ(Find<QLineEdit>("FormatEdit")->text(), "Windows Media Audio 9.2: 64 kbps, 44 kHz, stereo");
  // The chooser answers with a codec name and a format, and the edit shows them joined as "name:
  // format".
  world_.chooser.wma_answer = std::pair<std::string, std::string>("Windows Media Audio 9.2", "32 kbps, mono");
  Click("ChangeButton");
  EXPECT_EQ(Find<QLineEdit>("FormatEdit")->text(), "Windows Media Audio 9.2: 32 kbps, mono");
  // Raw audio on fills its folder and opens it for editing.
  EXPECT_TRUE(Find<QLineEdit>("RawFolderEdit")->isReadOnly());
  // Turning raw audio on fills its folder with the recordings folder and makes the edit editable.
  Click("RawAudioCheck");
  EXPECT_EQ(Find<QLineEdit>("RawFolderEdit")->text().toStdString(), calls_folder_);
  EXPECT_FALSE(Find<QLineEdit>("RawFolderEdit")->isReadOnly());
  Click("OKButton");
  EXPECT_FALSE(StillOpen());
  const TOmbrelHelper stored;
  EXPECT_TRUE(stored.FRecSignal);
  EXPECT_TRUE(stored.FRecPulse);
  EXPECT_TRUE(stored.FRecordSidesInStereo);
  EXPECT_TRUE(stored.FStoreRawAudio);
  // OK stores the wma extension and the format chosen through "C&hange...".
  EXPECT_EQ(stored.FAudioExtension, "wma");
  EXPECT_EQ(stored.FWMAFormat, "32 kbps, mono");
}

// Each chooser starts at its own edit's current folder. A cancelled chooser leaves the edit as it
// was.
TEST_F(OptionsDialogTest, BrowseStartsAtTheEditsFolderAndTakesTheChoice) {
  const std::string chosen = home_.root() + "/chosen";
  platform::CreateFolders(chosen);
  settings_.FStoreRawAudio = true;
  settings_.FFolderToStoreRawAudioIn = home_.root();
  Open();
  Click("BrowseButton");  // cancelled
  EXPECT_EQ(Find<QLineEdit>("FolderEdit")->text().toStdString(), calls_folder_);
  folder_answer_ = chosen;
  Click("BrowseButton");
  Click("RawBrowseButton");
  // The first two starts are calls_folder_, because the cancel left the edit unchanged. The raw
  // chooser starts at the raw folder, home_.root().
  EXPECT_EQ(browse_starts_, (std::vector<std::string>{calls_folder_, calls_folder_, home_.root()}));
  EXPECT_EQ(Find<QLineEdit>("FolderEdit")->text().toStdString(), chosen);
  EXPECT_EQ(handler_->Copy().RecordingsFolder, chosen);
  // The one answer went to both choosers, so both folders in the copy are now "chosen".
  EXPECT_EQ(handler_->Copy().RawAudioFolder, chosen);
}

// A key with Alt toggles the box its label stands for.
TEST_F(OptionsDialogTest, TheLabelsAcceleratorTogglesItsBox) {
  // Each case names a tab, the Alt key, the box it toggles, and the copy's field for that box, as
  // a pointer to member.
  struct Case {
    int page;
    Qt::Key key;
    const char* box;
    bool TOmbrelOptionsCopy::*field;
  };
  const Case cases[] = {
      {0, Qt::Key_A, "StartWithWindowsCheck", &TOmbrelOptionsCopy::StartWithWindows},
      {0, Qt::Key_M, "StartMinimizedCheck", &TOmbrelOptionsCopy::StartMinimized},
      {0, Qt::Key_H, "AutoShowCheck", &TOmbrelOptionsCopy::CallWindowAutoShow},
      {0, Qt::Key_D, "AutoHideCheck", &TOmbrelOptionsCopy::CallWindowAutoHide},
      {1, Qt::Key_N, "ToneCheck", &TOmbrelOptionsCopy::RecSignal},
  };
  QDialog& dialog = Open();
  EXPECT_EQ(Find<QLabel>("StartWithWindowsCheckLabel")->text(), "Start Dr&avenly when I start Windows");
  // The label's buddy is its box, which lets Alt with the label's key reach the box.
  EXPECT_EQ(Find<QLabel>("StartRecordingCheckLabel2")->buddy(), Find("StartRecordingCheck"));
  EXPECT_TRUE(Find<QCheckBox>("StartMinimizedCheck")->text().isEmpty());
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    Find<QTabWidget>("PageControl")->setCurrentIndex(c.page);
    const bool before = Checked(c.box);
    QTest::keyClick(&dialog, c.key, Qt::AltModifier);
    // The label clicks its box the way a mouse would, which takes a moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Checked(c.box) != before; }, 5000));
    // The copy follows the toggle through the pointer to member.
    EXPECT_EQ(handler_->Copy().*c.field, !before);
  }
}

// Every button and line edit in both variants must have an object name and an accessible name.
TEST_F(OptionsDialogTest, EveryControlIsNamedForScreenReaders) {
  for (const Kind kind : {Kind::Styled, Kind::ScreenReader}) {
    Open(kind);
    for (QWidget* control : dialog_->findChildren<QWidget*>()) {
      if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control)) continue;
      // Skips the controls Qt builds itself inside the tab bar.
      if (control->objectName().startsWith("qt_")) continue;  // Qt's own, inside the tab bar
      EXPECT_FALSE(control->objectName().isEmpty()) << control->metaObject()->className();
      EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
    }
  }
  // The screen-reader variant's boxes carry their captions; its edits
  // describe themselves.
  EXPECT_EQ(Find<QCheckBox>("PulseCheck")->accessibleName(),
            "Play a periodic tone through your speaker(s) when recording");
  // These Finds search the screen-reader dialog, because the loop above opened it last. Its boxes
  // carry their own text and accelerators.
  EXPECT_EQ(Find<QCheckBox>("StartRecordingCheck")->text().simplified(),
            "Start recording automatically w&hen each call starts");
  EXPECT_EQ(Find<QCheckBox>("StartMinimizedCheck")->text(), "Start &Minimized");
  struct Hint {
    const char* edit;
    const char* text;
  };
  const Hint hints[] = {
      {"FolderEdit", "Folder to store recordings in"},
      {"FormatEdit", "Audio Format"},
      {"RawFolderEdit",
       "Raw audio folder (Raw PCM audio is saved into the folder above as two separate .WAV files)"},
  };
  for (const Hint& hint : hints) {
    auto* edit = Find<QLineEdit>(hint.edit);
    EXPECT_EQ(edit->accessibleName(), hint.text);
    EXPECT_EQ(edit->accessibleDescription(), hint.text);
    // The tooltip is rich text, so the hint is looked for HTML-escaped.
    EXPECT_TRUE(edit->toolTip().contains(QString(hint.text).toHtmlEscaped())) << hint.edit;
  }
}

// Pictures to look at, when asked for: DRAVENLY_OPTIONS_SHOTS=<folder>.
TEST_F(OptionsDialogTest, Screenshots) {
  // Runs only when the variable names a folder to save the pictures in.
  const QString folder = qEnvironmentVariable("DRAVENLY_OPTIONS_SHOTS");
  if (folder.isEmpty()) GTEST_SKIP() << "DRAVENLY_OPTIONS_SHOTS not set";
  settings_.FStoreRawAudio = true;
  for (const char* language : {"", "de"}) {
    platform::SwitchLanguage(language);
    for (const Kind kind : {Kind::Styled, Kind::ScreenReader}) {
      // For example, the screen-reader variant in German gives "vi-de", so the Recording tab is
      // saved as optdlg-vi-de-1.png. Without a language the name is just "vi".
      const QString name =
          QString(kind == Kind::Styled ? "styled" : "vi") + (*language ? "-" : "") + language;
      Open(kind);
      for (int page = 0; page < 2; ++page) {
        Find<QTabWidget>("PageControl")->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_TRUE(dialog_->grab().save(folder + "/optdlg-" + name + "-" + QString::number(page) + ".png"));
      }
    }
  }
}

// The program's dialog service: the variant asked for, modal and tracked,
// true only when it closed confirmed.
TEST_F(OptionsDialogTest, TheUiServicesShowTheVariantAskedFor) {
  // Shows the dialog through the program's Qt UI services. The variant, the tracking of the modal
  // window and the returned result are checked.
  platform::VirtualClock clock;
  app::QtUiServices services(clock, [](const QUrl&) { return true; });
  handler_.emplace(settings_);
  handler_->Initialize(world_.Services(), 0);
  struct Case {
    bool screen_reader;
    const char* object_name;
    bool press_ok;
  };
  // The screen-reader case is closed the way Quit does and must return false. The styled case
  // presses OK and must return true after exactly one confirm.
  for (const Case c : {Case{true, "OmbrelOptionsDlgVI", false}, Case{false, "OmbrelOptionsDlg", true}}) {
    QString shown;
    bool was_tracked = false;
    // ShowOptionsDialog blocks in the dialog's modal loop, so the check is queued with a zero
    // timer and runs once the dialog is the active modal widget.
    QTimer::singleShot(0, qApp, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      shown = modal->objectName();
      was_tracked = services.ModalWindowOpen();
      if (c.press_ok)
        modal->findChild<QPushButton*>("OKButton")->click();
      else
        services.CloseModalWindows();  // as Quit does
    });
    int confirms = 0;
    // The confirm callback counts its calls and always reports success.
    const bool confirmed =
        services.ShowOptionsDialog(c.screen_reader, *handler_, [&] { return ++confirms > 0; });
    EXPECT_EQ(shown, c.object_name);
    EXPECT_TRUE(was_tracked);
    EXPECT_EQ(confirmed, c.press_ok);
    EXPECT_EQ(confirms, c.press_ok ? 1 : 0);
    // After the dialog closes, the services no longer track a modal window.
    EXPECT_FALSE(services.ModalWindowOpen());
  }
}

// Quit while the folder chooser is open: the chooser closes with the
// dialog, nothing is saved, and nothing waits for the user's answer.
TEST_F(OptionsDialogTest, QuitClosesTheFolderChooserToo) {
  platform::VirtualClock clock;
  app::QtUiServices services(clock, [](const QUrl&) { return true; });
  handler_.emplace(settings_);
  handler_->Initialize(world_.Services(), 0);
  bool chooser_closed = false;
  QString chooser_class;
  // The outer timer runs inside the options dialog's loop. It queues the inner timer before
  // clicking Browse, so the inner one runs inside the chooser's own modal loop.
  QTimer::singleShot(0, qApp, [&] {
    QWidget* options = QApplication::activeModalWidget();
    ASSERT_NE(options, nullptr);
    // Browse is on the Recording tab, so that tab is brought to the front first.
    options->findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
    QTimer::singleShot(0, qApp, [&] {
      QWidget* chooser = QApplication::activeModalWidget();
      ASSERT_NE(chooser, nullptr);
      chooser_class = chooser->metaObject()->className();
      services.CloseModalWindows();  // as Quit does
      chooser_closed = !chooser->isVisible();
      // Were it left open, the test would otherwise wait for an answer.
      if (!chooser_closed) static_cast<QDialog*>(chooser)->reject();
    });
    // The click blocks until the chooser closes, which here is done by CloseModalWindows.
    options->findChild<QPushButton*>("BrowseButton")->click();
  });
  int confirms = 0;
  // Closing through Quit returns false without any confirm, so nothing is saved.
  EXPECT_FALSE(services.ShowOptionsDialog(false, *handler_, [&] { return ++confirms > 0; }));
  EXPECT_EQ(chooser_class, "QFileDialog");
  EXPECT_TRUE(chooser_closed);
  EXPECT_EQ(confirms, 0);
  EXPECT_FALSE(services.ModalWindowOpen());
}

}  // namespace
}  // namespace dravenly
