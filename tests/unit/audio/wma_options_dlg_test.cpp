/*
 * Drives the WMA options dialog against a real plugin that the fixture loads before each test and
 * unloads after it, comparing the dialog's lists with what the plugin reports directly. The dialog
 * edits a codec and a format string passed by reference: picks update them at once, OK keeps them
 * and any other close puts the pending pair back. Later tests go through the format chooser, which
 * hands the dialog to a callable that runs it modally, and cover cancelling, quitting through the
 * user-interface services, a missing or partial plugin, and a plugin reporting huge counts.
 */
#include "audio/forms/wma_options_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/qt_ui_services.h"
#include "audio/forms/acm_format_dialog.h"
#include "audio/forms/qt_format_chooser.h"
#include "audio/wmf_dll_caller.h"
#include "combo_pick.h"
#include "core_fixture.h"
#include "platform/manual_message_loop.h"
#include "window_shots.h"

namespace dravenly {
namespace {

constexpr const char* kCodec = "Windows Media Audio 2";
// The format the dialog makes pending whenever kCodec is picked from the codec list.
constexpr const char* kDefaultFormat = "48 kbps, 44 kHz, mono CBR";

std::vector<std::string> Texts(const QComboBox* combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
  return texts;
}

// The dialog against the plugin beside the test, as beside the program.
class WmaOptionsDlgTest : public CoreTest {
 protected:
  // Each test asserts loaded_ before it touches GWmfDllCaller.
  WmaOptionsDlgTest() { loaded_ = LoadWmfDll(); }
  ~WmaOptionsDlgTest() override { UnloadWmfDll(); }

  // Asks the plugin directly, giving the list the dialog's format list must match entry for entry.
  std::vector<std::string> PluginFormats() {
    std::vector<std::string> formats;
    for (int i = 0; i < GWmfDllCaller->GetFormatCount(kCodec); ++i)
      formats.push_back(GWmfDllCaller->GetFormat(kCodec, i));
    return formats;
  }

  bool loaded_ = false;
};

TEST_F(WmaOptionsDlgTest, ShowingFillsTheListsAndSelectsThePendingPair) {
  ASSERT_TRUE(loaded_);
  std::string codec = kCodec, format = "64 kbps, 48 kHz, stereo CBR";
  TWMAOptionsDlg_ dialog(*GWmfDllCaller, codec, format);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Windows Media Audio Recording Options");
  EXPECT_EQ(Texts(dialog.CodecList()), std::vector<std::string>{kCodec});
  const std::vector<std::string> formats = PluginFormats();
  ASSERT_GT(formats.size(), 3u);
  EXPECT_EQ(Texts(dialog.FormatList()), formats);
  EXPECT_EQ(dialog.CodecList()->currentText().toStdString(), kCodec);
  EXPECT_EQ(dialog.FormatList()->currentText().toStdString(), "64 kbps, 48 kHz, stereo CBR");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_TRUE(dialog.OkButton()->isDefault());
  // Centred means the frame's centre lies within 4 pixels, counted along both axes, of the
  // available screen area's centre.
  const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 4) << "centred on the screen (to rounding)";
  testing::SaveShot(dialog, "fmtdlg-wma-options");
}

TEST_F(WmaOptionsDlgTest, OkIsEnabledOnlyOnceCodecAndFormatAreChosen) {
  ASSERT_TRUE(loaded_);
  // An old profile's codec the plugin does not list, and none at all.
  for (const char* pending : {"Windows Media Audio 9", ""}) {
    std::string codec = pending, format = "20 kbps, 22 kHz, mono";
    TWMAOptionsDlg_ dialog(*GWmfDllCaller, codec, format);
    dialog.FormShow();
    EXPECT_EQ(dialog.CodecList()->currentIndex(), -1) << pending;
    EXPECT_EQ(dialog.FormatList()->currentIndex(), -1) << pending;
    // OK follows the pending strings, not the lists' selection: the unlisted codec keeps it
    // enabled with nothing selected, the empty codec leaves it disabled.
    EXPECT_EQ(dialog.OkButton()->isEnabled(), !codec.empty()) << pending;

    // Choosing the codec makes its default format pending.
    testing::Pick(dialog.CodecList(), 0);
    // Picking the codec rewrites both referenced strings at once, the codec and, in place of the
    // unlisted pending format, its default.
    EXPECT_EQ(codec, kCodec);
    EXPECT_EQ(format, kDefaultFormat);
    EXPECT_EQ(Texts(dialog.FormatList()), PluginFormats());
    EXPECT_EQ(dialog.FormatList()->currentText().toStdString(), kDefaultFormat);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
  }

  std::string codec = kCodec, format;
  TWMAOptionsDlg_ dialog(*GWmfDllCaller, codec, format);
  dialog.FormShow();
  EXPECT_EQ(dialog.CodecList()->currentText().toStdString(), kCodec);
  // A listed codec with an empty pending format still leaves OK disabled until a format is picked.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  testing::Pick(dialog.FormatList(), 2);
  EXPECT_EQ(format, PluginFormats()[2]);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
}

TEST_F(WmaOptionsDlgTest, OkKeepsTheChoiceAndAnyOtherCloseRestoresThePendingPair) {
  ASSERT_TRUE(loaded_);
  const std::string codec_before = kCodec, format_before = "32 kbps, 22 kHz, mono CBR";
  for (const bool ok : {true, false}) {
    std::string codec = codec_before, format = format_before;
    TWMAOptionsDlg_ dialog(*GWmfDllCaller, codec, format);
    dialog.show();
    testing::Pick(dialog.CodecList(), 0);
    EXPECT_EQ(format, kDefaultFormat);
    testing::Pick(dialog.FormatList(), 4);
    const std::string chosen = PluginFormats()[4];
    EXPECT_EQ(format, chosen);
    if (ok)
      dialog.accept();
    else
      dialog.close();  // the title bar's close box
    // codec_before is kCodec, which Pick 0 chooses anyway, so only the format tells accepting from
    // closing.
    EXPECT_EQ(codec, codec_before);
    EXPECT_EQ(format, ok ? chosen : format_before) << ok;
  }
}

TEST_F(WmaOptionsDlgTest, TheChooserReportsTheChoiceAndCancel) {
  ASSERT_TRUE(loaded_);
  // The callable stands in for running the dialog modally: it shows the dialog, picks the second
  // format and reports Accepted, which the chooser turns into true.
  QtFormatChooser chooser([](QDialog& window) {
    auto& dialog = dynamic_cast<TWMAOptionsDlg_&>(window);
    dialog.FormShow();
    testing::Pick(dialog.FormatList(), 1);
    return static_cast<int>(QDialog::Accepted);
  });
  std::string codec = kCodec, format = kDefaultFormat;
  EXPECT_TRUE(chooser.ChooseWmaCodecAndFormat(codec, format));
  EXPECT_EQ(format, PluginFormats()[1]);

  // Rejecting after a pick must leave the caller's format as it was and raise no message box.
  QtFormatChooser cancelling([](QDialog& dialog) {
    dynamic_cast<TWMAOptionsDlg_&>(dialog).FormShow();
    testing::Pick(dynamic_cast<TWMAOptionsDlg_&>(dialog).FormatList(), 3);
    dialog.reject();
    return static_cast<int>(QDialog::Rejected);
  });
  codec = kCodec;
  format = kDefaultFormat;
  EXPECT_FALSE(cancelling.ChooseWmaCodecAndFormat(codec, format));
  EXPECT_EQ(format, kDefaultFormat);
  EXPECT_TRUE(ui_.messages().empty());
}

// Quitting ends both windows as it ends the program's own boxes: through
// the user-interface services, which track them. Nothing is chosen then.
TEST_F(WmaOptionsDlgTest, QuittingClosesTheFormatWindows) {
  ASSERT_TRUE(loaded_);
  platform::VirtualClock clock;
  app::QtUiServices services(clock);
  // Here the dialogs really run modally through the services, so the work has to be queued on a
  // timer that fires inside the modal loop.
  QtFormatChooser chooser([&](QDialog& dialog) { return services.ShowModal(dialog); });
  QObject guard;
  int closed = 0;
  auto quit_once_open = [&](auto&& pick) {
    // pick is copied into the timer's callable because quit_once_open returns before the timer
    // fires; the guard object ties the timer to this test.
    QTimer::singleShot(0, &guard, [&, pick] {
      EXPECT_TRUE(services.ModalWindowOpen());
      if (QWidget* window = QApplication::activeModalWidget()) pick(*window);
      services.CloseModalWindows();
      ++closed;
    });
  };

  std::string codec = kCodec, format = kDefaultFormat;
  quit_once_open(
      [](QWidget& window) { testing::Pick(dynamic_cast<TWMAOptionsDlg_&>(window).FormatList(), 2); });
  EXPECT_FALSE(chooser.ChooseWmaCodecAndFormat(codec, format));
  EXPECT_EQ(format, kDefaultFormat);

  const TdeWaveFormat current = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  quit_once_open(
      [](QWidget& window) { testing::Pick(dynamic_cast<TAcmFormatChooserDlg_&>(window).TagList(), 0); });
  // The ACM format chooser reports a quit as no format at all.
  EXPECT_EQ(chooser.ChooseAcmFormat("Select an audio format", current), std::nullopt);

  // Both timers ran, so each window was open when its callable fired and was closed by the
  // services.
  EXPECT_EQ(closed, 2);
  EXPECT_FALSE(services.ModalWindowOpen());
  EXPECT_TRUE(ui_.messages().empty());
}

// No plugin, or one without the functions the dialog needs: an error box,
// no dialog, nothing changed.
TEST_F(WmaOptionsDlgTest, WithoutThePluginTheUserIsToldAndNothingChanges) {
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {{"no plugin", nullptr}, {"no WMF_GetFormat", WMF_TEST_PLUGINS "wmf_partial/"}};
  for (const auto& c : cases) {
    // Starting each case from no plugin; the second case then loads a plugin lacking
    // WMF_GetFormat.
    UnloadWmfDll();
    if (c.folder) {
      ASSERT_TRUE(LoadWmfDllFrom(c.folder)) << c.name;
    }
    // Cleared per case so exactly one error box can be counted for it.
    ui_.Clear();
    bool shown = false;
    QtFormatChooser chooser([&](QDialog&) {
      shown = true;
      return static_cast<int>(QDialog::Accepted);
    });
    std::string codec = kCodec, format = kDefaultFormat;
    EXPECT_FALSE(chooser.ChooseWmaCodecAndFormat(codec, format)) << c.name;
    EXPECT_FALSE(shown) << c.name;
    EXPECT_EQ(codec, kCodec);
    EXPECT_EQ(format, kDefaultFormat);
    ASSERT_EQ(ui_.messages().size(), 1u) << c.name;
    EXPECT_EQ(ui_.messages()[0].kind, platform::MessageBoxKind::Error);
    EXPECT_EQ(ui_.messages()[0].text,
              "The Windows Media Audio plugin is not available, so no Windows Media codec can be chosen.");
  }
}

// A plugin's wild counts are believed only so far: the dialog lists what a
// list can show and stays responsive.
TEST_F(WmaOptionsDlgTest, WildCountsFromThePluginAreCut) {
  UnloadWmfDll();
  // This plugin reports counts far beyond what a list shows; each list stops at 1000 entries.
  ASSERT_TRUE(LoadWmfDllFrom(WMF_TEST_PLUGINS "wmf_huge/"));
  std::string codec = "Test Codec", format = "Test Format";
  TWMAOptionsDlg_ dialog(*GWmfDllCaller, codec, format);
  dialog.show();
  EXPECT_EQ(dialog.CodecList()->count(), 1000);
  EXPECT_EQ(dialog.FormatList()->count(), 1000);
}

}  // namespace
}  // namespace dravenly
