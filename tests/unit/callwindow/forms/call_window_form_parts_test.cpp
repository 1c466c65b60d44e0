/*
 * Tests the small parts the call window form is built from. These are the sound meter's repaint
 * throttling, the list pictures loaded from the pictures folder, and two helpers for captions and
 * plain labels. The tests use plain TEST with no fixture, so they need no core or registry state.
 * The pictures come from forms::PicturesFolder(). One test also saves a contact sheet of the
 * pictures when DRAVENLY_SCREENSHOT_DIR is set.
 */
#include "callwindow/forms/call_window_form_parts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "callwindow/forms/list_pictures.h"
#include "callwindow/forms/sound_meter.h"
#include "core/folders.h"

namespace dravenly {
namespace {

TEST(SoundMeterTest, RepaintsOnlyWhenTheLevelOrPeakMoves) {
  TSoundMeter meter;
  EXPECT_EQ(meter.size(), QSize(39, 9));
  // Each step gives a target level and a time in ms. The level climbs one step per call toward the
  // target. The peak is held until enough time has passed, and a repaint is requested only when
  // the level or the peak changes.
  const struct {
    int value;
    uint64_t now_ms;
    bool repaints;
  } steps[] = {
      {3, 0, true},      // from reset: level 0, peak 0
      {3, 40, true},     // one step toward 3: level 1, peak 1
      {0, 80, true},     // level 0, the peak held at 1
      {0, 120, false},   // the held peak has not fallen a whole bar yet
      {0, 1000, true},   // now it has: down to the level
      {0, 1040, false},  // nothing moves
  };
  int requests = 0;
  for (const auto& step : steps) {
    const int before = meter.RepaintRequests();
    meter.SetValue(step.value, step.now_ms);
    requests = meter.RepaintRequests();
    // Whether the request count moved decides the result. Level and peak are printed to explain a
    // failure.
    EXPECT_EQ(requests != before, step.repaints)
        << "at " << step.now_ms << " ms: level " << meter.State().Level() << ", peak "
        << meter.State().Peak();
  }
  // Reset sets the level to -1, below any real level. A second Reset on a meter already reset
  // requests no repaint.
  meter.Reset();
  EXPECT_EQ(meter.State().Level(), -1);
  const int after_reset = meter.RepaintRequests();
  meter.Reset();
  EXPECT_EQ(meter.RepaintRequests(), after_reset);
}

TEST(ListPicturesTest, TheColourAtPixelFifteenFifteenIsTransparent) {
  const std::string folder = forms::PicturesFolder();
  for (const char* name : TListPictures::kNames) {
    // Each picture must load, be transparent at (15,15) and have at least one fully opaque pixel.
    // A picture that loaded as all transparent fails too.
    const QImage picture = TListPictures::LoadPicture(folder + name + ".xpm").toImage();
    ASSERT_FALSE(picture.isNull()) << name;
    EXPECT_EQ(qAlpha(picture.pixel(15, 15)), 0) << name;
    // Something of the drawing stays.
    bool opaque = false;
    // The flag ends both loops at the first pixel with alpha 255.
    for (int y = 0; y < picture.height() && !opaque; ++y)
      for (int x = 0; x < picture.width() && !opaque; ++x) opaque = qAlpha(picture.pixel(x, y)) == 255;
    EXPECT_TRUE(opaque) << name;
  }
  EXPECT_FALSE(TListPictures::ProgramIcon(folder).isNull());

  // For a person to look at: the pictures four times their size on grey.
  const QString keep = qEnvironmentVariable("DRAVENLY_SCREENSHOT_DIR");
  // Without the variable the test ends here. With it, a strip sized for seven 136 px slots gets
  // each picture at 64 px, and the icon follows the last picture.
  if (keep.isEmpty()) return;
  QPixmap sheet(7 * 136, 136);
  sheet.fill(Qt::lightGray);
  QPainter painter(&sheet);
  int x = 0;
  for (const char* name : TListPictures::kNames) {
    painter.drawPixmap(x, 4, 64, 64, TListPictures::LoadPicture(folder + name + ".xpm"));
    x += 136;
  }
  // The icon is taken at 32 px and drawn four times larger.
  painter.drawPixmap(x, 4, 128, 128, TListPictures::ProgramIcon(folder).pixmap(32, 32));
  painter.end();
  sheet.save(keep + "/cwform-pictures.png");
}

TEST(ListPicturesTest, AMissingPictureIsEmptyNotFatal) {
  // A missing file gives a null picture rather than an error. Loading from a missing folder leaves
  // the set without the picture, and Icon returns a null icon for it.
  EXPECT_TRUE(TListPictures::LoadPicture("/nonexistent/incoming.xpm").isNull());
  TListPictures pictures;
  pictures.Load("/nonexistent/");
  EXPECT_FALSE(pictures.Has("incoming"));
  EXPECT_TRUE(pictures.Icon("incoming").isNull());
}

TEST(FormPartsTest, AcceleratorsAreDroppedFromAccessibleNames) {
  const struct {
    const char* caption;
    const char* name;
  } cases[] = {{"&Record", "Record"}, {"St&op", "Stop"}, {"Date && Time", "Date & Time"}, {"Plain", "Plain"}};
  for (const auto& c : cases) EXPECT_EQ(forms::WithoutAccelerator(c.caption), c.name);
}

TEST(FormPartsTest, PlainLabelsShowMarkupLiterally) {
  // The text holds an image tag. With Qt::PlainText the label shows it as characters and doesn't
  // try to load the image.
  QLabel* label = forms::PlainLabel(nullptr, "Caller", "<img src=\"/dev/zero\">");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<img src=\"/dev/zero\">");
  // The label has no parent, so the test deletes it.
  delete label;
}

}  // namespace
}  // namespace dravenly
