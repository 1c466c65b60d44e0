// The program's format chooser reaches the options: the main window's
// services hand it to the core, the core to the coordinator, the
// coordinator to the options' working copy.
#include <QComboBox>

#include "audio/forms/acm_format_dialog.h"
#include "audio/forms/qt_format_chooser.h"
#include "callwindow/main_window_core.h"
#include "combo_pick.h"
#include "core/ombrel_handler.h"
#include "forms/form_helpers.h"
#include "options/options_dlg_handler.h"
#include "skype_fixture.h"

namespace dravenly {
namespace {

// A view whose callbacks all do nothing. Its two questions get fixed answers:
// AskHowToStopRecording returns KeepAndPause and CloseOtherWindows returns true, so nothing waits
// on a user.
class QuietMainView final : public MainWindowView {
 public:
  void Refresh() override {}
  void RecordingStarted() override {}
  void RecordingStopped() override {}
  StopRecordingChoice AskHowToStopRecording() override { return StopRecordingChoice::KeepAndPause; }
  void HideTrayIconUnlessCallShown() override {}
  void Poll() override {}
  bool CloseOtherWindows() override { return true; }
};

class FormatChooserWiringTest : public SkypeTest {
 protected:
  // Clears the global shutdown and quit flags before skype_ starts, so a flag left set by an
  // earlier test cannot steer this core.
  FormatChooserWiringTest() {
    GShutdownStarted = false;
    GQuitRequested = false;
    skype_.Start();
  }
  ~FormatChooserWiringTest() override {
    // Destroys the core before the flags are cleared again, so anything its teardown sets is reset
    // before the next test.
    window_.reset();
    GShutdownStarted = false;
    GQuitRequested = false;
  }

  QuietMainView view_;
  // Optional so that the test can emplace the core only after the chooser it points at exists.
  std::optional<MainWindowCore> window_;
};

TEST_F(FormatChooserWiringTest, TheOptionsChangeTheAudioFormatThroughTheProgramsChooser) {
  const platform::WaveFormatInfo pcm8 = platform::PcmFormat(8000, 8, 1);
  int shown = 0;
  // Stands in for the user. It counts each showing, picks row 0 of the tag list, selects the
  // format list's text for 8 kHz 8-bit mono PCM, and accepts.
  QtFormatChooser chooser([&](QDialog& window) {
    ++shown;
    auto& dialog = dynamic_cast<TAcmFormatChooserDlg_&>(window);
    testing::Pick(dialog.TagList(), 0);
    forms::SelectComboText(dialog.FormatList(), platform::AcmFormatDetails(pcm8));
    return static_cast<int>(QDialog::Accepted);
  });
  window_.emplace(MainWindowServices{.loop = loop_,
                                     .desktop = own_windows_,
                                     .environment = skype_.Environment(),
                                     .format_chooser = &chooser},
                  view_);
  // First link of the chain: the services the core hands on carry the same chooser pointer it was
  // given.
  EXPECT_EQ(window_->Core().MakeCoreServices().format_chooser, &chooser);
  window_->FormCreate();
  // Runs the loop for the startup delay; the assertion below needs GOmbrelHandler to exist after
  // it.
  loop_.WaitProcessingMessages(MainWindowCore::kStartupDelayMs);
  ASSERT_NE(GOmbrelHandler, nullptr);

  std::string text;
  // Runs while the options dialog is open. It switches to the audio-manager encoding, asks for a
  // format change that must go through the chooser, then reads the format text shown.
  ui_.while_options_dialog = [&](TOmbrelOptionsDlgHandler& handler) {
    handler.ChooseAcm();
    handler.ChangeAudioFormat();
    text = handler.FormatText();
  };
  // Cancel is queued so the dialog closes after the callback; ExecuteTag opens it as its menu item
  // would.
  ui_.QueueOptionsButton(platform::MessageBoxResult::Cancel);
  GOmbrelHandler->ExecuteTag("Options...");
  EXPECT_EQ(shown, 1);
  // The text matches the format picked inside the callback, and shown being 1 proves that the
  // program's chooser made the pick.
  EXPECT_EQ(text, "PCM: 8.000 kHz, 8 Bit, Mono");
}

}  // namespace
}  // namespace dravenly
