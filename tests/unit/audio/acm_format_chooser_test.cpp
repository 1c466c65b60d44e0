/*
 * Tests how enumerated ACM formats are grouped into per-tag lists, how the current format is found
 * in those lists, how TdeWaveFormat::ChooseFormat handles a chooser window's outcomes, and the Qt
 * chooser dialog itself. BuildAcmFormatLists turns a mode's flat enumeration into tag entries with
 * details text; FindAcmFormat maps a format to a tag and format position in them; the dialog opens
 * on that position and enables OK just while a format is selected. QtFormatChooser runs the dialog
 * through an injected function in place of showing it, and reports failures as an error box in the
 * fixture's recorded messages.
 */
#include <QComboBox>
#include <QPushButton>
#include <QScreen>
#include <stdexcept>

#include "audio/acm_errors.h"
#include "audio/forms/acm_format_dialog.h"
#include "audio/forms/acm_format_lists.h"
#include "audio/forms/qt_format_chooser.h"
#include "audio/wave_format.h"
#include "combo_pick.h"
#include "core_fixture.h"
#include "forms/form_helpers.h"
#include "window_shots.h"

namespace dravenly {
namespace {

using platform::FormatChooserMode;
using platform::WaveFormatInfo;

// Item texts in list order, so a whole combo can be compared in one check.
std::vector<std::string> Texts(const QComboBox* combo) {
  std::vector<std::string> texts;
  for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
  return texts;
}

// Entries are compared against the enumeration in step through the listed counter, so grouping
// must keep the drivers' order; together with the final count check, nothing is dropped or
// duplicated.
TEST(AcmFormatLists, EachModesFormatsAreGroupedByTagInTheDriversOrder) {
  for (const FormatChooserMode mode :
       {FormatChooserMode::Any, FormatChooserMode::Input, FormatChooserMode::Output}) {
    const std::vector<WaveFormatInfo> formats = platform::EnumerateAcmFormats(mode);
    const std::vector<AcmFormatTagEntry> tags = BuildAcmFormatLists(formats);
    std::vector<std::string> names;
    size_t listed = 0;
    for (const AcmFormatTagEntry& tag : tags) {
      names.push_back(tag.name);
      for (const AcmFormatEntry& entry : tag.formats) {
        EXPECT_EQ(entry.format.tag, tag.tag);
        EXPECT_EQ(entry.details, platform::AcmFormatDetails(entry.format));
        EXPECT_EQ(entry.format, formats[listed]) << "the drivers' order";
        ++listed;
      }
    }
    // The tag order fixes the indices used below: PCM is tag 0 and MPEG Layer-3 is tag 3.
    EXPECT_EQ(names, (std::vector<std::string>{"PCM", "CCITT A-Law", "CCITT u-Law", "MPEG Layer-3"}))
        << static_cast<int>(mode);
    EXPECT_EQ(listed, formats.size());
  }
}

// An empty enumeration must throw EACMError with the no-driver message; an exception of any other
// type escapes and fails the test too.
TEST(AcmFormatLists, NothingToOfferIsTheNoDriverError) {
  try {
    BuildAcmFormatLists({});
    FAIL() << "an empty enumeration was accepted";
  } catch (const EACMError& error) {
    EXPECT_STREQ(error.what(), "A suitable driver is not available to provide valid format selections.");
  }
}

// A tag no driver names is shown as its value in hex, and its details are still built from the
// format's fields.
TEST(AcmFormatLists, ATagNoDriverNamesStillGetsTexts) {
  WaveFormatInfo odd{0x1234, 1, 8000, 1000, 1, 0, {}};
  const auto tags = BuildAcmFormatLists({odd});
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0].name, "0x1234");
  EXPECT_EQ(tags[0].formats[0].details, "8000 Hz, 0 Bit, 1");
}

TEST(AcmFormatLists, TheChooserOpensOnTheCurrentTagAndFormat) {
  const auto tags = BuildAcmFormatLists(platform::EnumerateAcmFormats(FormatChooserMode::Output));
  // Index of a format within one tag's list, or -1 when that tag does not list it.
  auto index_of = [&](int tag, const WaveFormatInfo& format) {
    const auto& formats = tags[tag].formats;
    for (size_t i = 0; i < formats.size(); ++i)
      if (formats[i].format == format) return static_cast<int>(i);
    return -1;
  };
  WaveFormatInfo mp3_other_extra = platform::Mp3Format(24000, 1, 32);
  // Flipping one bit of the last extra byte keeps the MP3 tag but matches no offered entry, so
  // only the tag is found: position {3, -1}.
  mp3_other_extra.extra.back() ^= 1;
  WaveFormatInfo g7231 = platform::PcmFormat(8000, 16, 1);
  // A tag not in the lists gives {-1, -1}.
  g7231.tag = platform::kWaveFormatG7231;
  const struct {
    const char* name;
    WaveFormatInfo current;
    AcmListPosition expected;
  } cases[] = {
      {"PCM offered", platform::PcmFormat(48000, 16, 1), {0, index_of(0, platform::PcmFormat(48000, 16, 1))}},
      {"MP3 offered", platform::Mp3Format(24000, 1, 32), {3, index_of(3, platform::Mp3Format(24000, 1, 32))}},
      {"MP3 not offered as it is", mp3_other_extra, {3, -1}},
      {"no driver for the tag", g7231, {-1, -1}},
  };
  // Guards that the lookups found the offered formats, so the first two cases cannot pass by
  // comparing -1 with -1.
  ASSERT_GE(cases[0].expected.format, 0);
  ASSERT_GE(cases[1].expected.format, 0);
  for (const auto& c : cases) EXPECT_EQ(FindAcmFormat(tags, c.current), c.expected) << c.name;
}

// A chooser that answers as told and remembers how it was opened.
class ScriptedChooserWindow final : public FormatChooserWindow {
 public:
  // Chosen returns chosen, Cancelled returns nothing, Fails throws as a broken chooser would.
  enum class Answer { Chosen, Cancelled, Fails };
  // Records the caption and the mode it was handed before answering, so the test can check what
  // ChooseFormat passed on.
  std::optional<Buffer> Choose(const std::string& caption, const TdeWaveFormat& current) override {
    caption_seen = caption;
    mode_seen = current.mode();
    if (answer == Answer::Fails) throw std::runtime_error("the drivers are gone");
    if (answer == Answer::Cancelled) return std::nullopt;
    return chosen;
  }
  Answer answer = Answer::Chosen;
  Buffer chosen{};
  std::string caption_seen;
  FormatChooserMode mode_seen = FormatChooserMode::Any;
};

// Cancel leaves the format as it was; a choice is copied in while the format keeps its own mode; a
// chooser that throws becomes an EACMError and also leaves the format unchanged.
TEST(ChooseFormat, TheChoiceIsCopiedCancelChangesNothingAnyOtherOutcomeThrows) {
  const TdeWaveFormat mp3 = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  // G.723.1 as a chooser may hand it back: the tag, no extra block.
  FormatChooserWindow::Buffer g7231_bytes =
      TdeWaveFormat::FromInfo(platform::PcmFormat(8000, 16, 1)).Buffer();
  // The first two bytes are overwritten so the buffer reports the G.723.1 tag, as the tag check
  // below confirms, while keeping a PCM buffer's length and no extra block.
  g7231_bytes[0] = 0x42;
  g7231_bytes[1] = 0x00;

  ScriptedChooserWindow window;
  TdeWaveFormat format(FormatChooserMode::Output);
  const TdeWaveFormat before = format;

  window.answer = ScriptedChooserWindow::Answer::Cancelled;
  // A cancel returns false, and the caption and mode still reach the chooser.
  EXPECT_FALSE(format.ChooseFormat("Pick one", window));
  EXPECT_EQ(format, before);
  EXPECT_EQ(window.caption_seen, "Pick one");
  EXPECT_EQ(window.mode_seen, FormatChooserMode::Output);

  window.answer = ScriptedChooserWindow::Answer::Chosen;
  window.chosen = mp3.Buffer();
  EXPECT_TRUE(format.ChooseFormat("Pick one", window));
  EXPECT_EQ(format, mp3);
  EXPECT_EQ(format.mode(), FormatChooserMode::Output) << "the mode is the format's own";

  // G.723.1 comes back with the extra block that codec needs.
  window.chosen = g7231_bytes;
  // The chosen buffer had no extra block, yet the format ends up with the 10 bytes SetFormatTag
  // gives that tag.
  EXPECT_TRUE(format.ChooseFormat("Pick one", window));
  EXPECT_EQ(format.FormatTag(), platform::kWaveFormatG7231);
  EXPECT_EQ(format.ExtraSize(), 10);
  TdeWaveFormat expected;
  expected.SetFormatTag(platform::kWaveFormatG7231);
  EXPECT_TRUE(std::equal(format.ExtraBytes(), format.ExtraBytes() + 10, expected.ExtraBytes()));

  window.answer = ScriptedChooserWindow::Answer::Fails;
  const TdeWaveFormat chosen_before = format;
  // The chooser's message is appended after the fixed prefix and a newline.
  try {
    format.ChooseFormat("Pick one", window);
    FAIL() << "a failing chooser was taken for a choice";
  } catch (const EACMError& error) {
    EXPECT_STREQ(error.what(), "Error selecting format.\nthe drivers are gone");
  }
  EXPECT_EQ(format, chosen_before);
}

// The core fixture supplies ui_, whose recorded messages the chooser tests read.
class AcmChooserDialogTest : public CoreTest {};

TEST_F(AcmChooserDialogTest, OpensOnTheCurrentFormatAndEnablesOkOnlyWithAFormat) {
  const auto tags = BuildAcmFormatLists(platform::EnumerateAcmFormats(FormatChooserMode::Output));
  // Opened on the offered 24 kHz mono 32 kbit/s MP3, the dialog selects its tag and that exact
  // entry, enables OK and reports it as the choice.
  TAcmFormatChooserDlg_ dialog("Select an audio format", tags, platform::Mp3Format(24000, 1, 32));
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Select an audio format");
  EXPECT_EQ(Texts(dialog.TagList()),
            (std::vector<std::string>{"PCM", "CCITT A-Law", "CCITT u-Law", "MPEG Layer-3"}));
  EXPECT_EQ(dialog.TagList()->currentText().toStdString(), "MPEG Layer-3");
  EXPECT_EQ(dialog.FormatList()->count(), static_cast<int>(tags[3].formats.size()));
  EXPECT_EQ(dialog.FormatList()->currentText().toStdString(), "24.000 kHz, Mono, 32 kBit/s");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  EXPECT_EQ(dialog.Chosen(), platform::Mp3Format(24000, 1, 32));
  dialog.show();
  // Centred on the available area within 4 pixels of Manhattan distance, which absorbs rounding.
  const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
  EXPECT_LE(offset.manhattanLength(), 4) << "centred on the screen (to rounding)";
  testing::SaveShot(dialog, "fmtdlg-acm-chooser");

  // Another tag opens on its first format.
  testing::Pick(dialog.TagList(), 0);
  EXPECT_EQ(Texts(dialog.FormatList())[0], dialog.FormatList()->currentText().toStdString());
  EXPECT_EQ(dialog.Chosen(), tags[0].formats[0].format);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());

  // A format the drivers do not offer as it is: its tag, no format, no OK.
  WaveFormatInfo odd = platform::Mp3Format(24000, 1, 32);
  odd.extra.back() ^= 1;
  TAcmFormatChooserDlg_ unknown("Select an audio format", tags, odd);
  EXPECT_EQ(unknown.TagList()->currentText().toStdString(), "MPEG Layer-3");
  EXPECT_EQ(unknown.FormatList()->currentIndex(), -1);
  EXPECT_FALSE(unknown.OkButton()->isEnabled());
  EXPECT_EQ(unknown.Chosen(), std::nullopt);
  unknown.FormatList()->setCurrentIndex(2);
  EXPECT_TRUE(unknown.OkButton()->isEnabled());
  EXPECT_EQ(unknown.Chosen(), tags[3].formats[2].format);
}

TEST_F(AcmChooserDialogTest, TheChooserReturnsTheChoiceNothingOnCancelAndShowsErrors) {
  const WaveFormatInfo pcm8 = platform::PcmFormat(8000, 8, 1);
  std::string title_seen;
  // Picks PCM 8 kHz 8-bit mono and presses OK.
  QtFormatChooser chooser([&](QDialog& window) {
    auto& dialog = dynamic_cast<TAcmFormatChooserDlg_&>(window);
    title_seen = dialog.windowTitle().toStdString();
    testing::Pick(dialog.TagList(), 0);
    EXPECT_TRUE(forms::SelectComboText(dialog.FormatList(), platform::AcmFormatDetails(pcm8)));
    return dialog.OkButton()->isEnabled() ? QDialog::Accepted : QDialog::Rejected;
  });
  const TdeWaveFormat current = TdeWaveFormat::FromInfo(platform::Mp3Format(24000, 1, 32));
  const std::optional<AcmFormat> chosen = chooser.ChooseAcmFormat("Select an audio format", current);
  EXPECT_EQ(title_seen, "Select an audio format");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, TdeWaveFormat::FromInfo(pcm8));
  EXPECT_EQ(chosen->Describe(), "PCM: 8.000 kHz, 8 Bit, Mono");

  // A rejected dialog gives no choice and shows the user nothing.
  QtFormatChooser cancelling([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
  EXPECT_EQ(cancelling.ChooseAcmFormat("Select an audio format", current), std::nullopt);
  EXPECT_TRUE(ui_.messages().empty());

  // A window that cannot be shown: the user is told, nothing is chosen.
  QtFormatChooser failing([](QDialog&) -> int { throw std::runtime_error("no screen to show it on"); });
  EXPECT_EQ(failing.ChooseAcmFormat("Select an audio format", current), std::nullopt);
  ASSERT_EQ(ui_.messages().size(), 1u);
  EXPECT_EQ(ui_.messages()[0].kind, platform::MessageBoxKind::Error);
  EXPECT_EQ(ui_.messages()[0].text, "Error selecting format.\nno screen to show it on");
}

}  // namespace
}  // namespace dravenly
