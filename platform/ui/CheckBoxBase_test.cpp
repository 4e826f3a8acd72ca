/*
 * Drives a real check box in a shown window with simulated clicks and keys, then checks its state,
 * its layout and its painted pixels. The pixel checks grab the widget or its window into an image
 * and look for dark or known colours, so they cover paintEvent as well as the getters.
 */
#include "platform/ui/CheckBoxBase.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/UiGraphics.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class CheckBoxBaseTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    Window.resize(300, 100);
    Box = new TCheckBoxBase(&Window);
    Box->setGeometry(10, 10, 200, 20);
    Box->SetCaption("Eilig");
    Box->OnChange = [this] { ++Changes; };
    Window.show();
  }

  // Whether the box shows its tick: dark pixels in the box.
  bool ShowsTick() {
    const QImage image = Box->grab().toImage();
    // The inset keeps the box's outline out of the search; the grey level below 80 then singles
    // out the black tick against the light fill.
    const QRect box = Box->BoxRect().adjusted(2, 2, -2, -2);
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x)
        if (qGray(image.pixel(x, y)) < 80) return true;
    return false;
  }

  // Counts the OnChange calls, which tells a change by the user from one made by SetChecked.
  int Changes = 0;
  QWidget Window;
  // Owned by Window as its Qt child, so the fixture does not delete it.
  TCheckBoxBase* Box = nullptr;
};

}  // namespace

TEST_F(CheckBoxBaseTest, AClickOrSpaceTogglesUnlessReadOnly) {
  EXPECT_FALSE(ShowsTick());
  // The click lands on the caption, since the whole control reacts and not just the box.
  QTest::mouseClick(Box, Qt::LeftButton, {}, Box->CaptionRect().center());
  EXPECT_TRUE(Box->Checked());
  EXPECT_TRUE(ShowsTick());
  QTest::keyClick(Box, Qt::Key_Space);
  EXPECT_FALSE(Box->Checked());
  EXPECT_EQ(Changes, 2);
  Box->SetReadOnly(true);
  QTest::mouseClick(Box, Qt::LeftButton, {}, Box->BoxRect().center());
  QTest::keyClick(Box, Qt::Key_Space);
  EXPECT_FALSE(Box->Checked());
  EXPECT_EQ(Changes, 2);
  // Setting the state is no change by the user.
  Box->SetChecked(true);
  EXPECT_TRUE(ShowsTick());
  EXPECT_EQ(Changes, 2);
}

TEST_F(CheckBoxBaseTest, BoxAndCaptionStandAtTheAlignmentAndTheCaptionIsNotClipped) {
  const int textWidth = Box->fontMetrics().horizontalAdvance("Eilig");
  // The expected positions repeat the layout with its numbers: box 13, gap 4, two pixels for the
  // caption's frame and a margin of 1 at the left or right edge.
  struct Case {
    TAlignment Alignment;
    int BoxLeft;
  } cases[] = {
      {TAlignment::taLeftJustify, 1},
      {TAlignment::taRightJustify, 200 - 1 - (13 + 4 + textWidth + 2)},
      {TAlignment::taCenter, (200 - (13 + 4 + textWidth + 2)) / 2},
  };
  for (const Case& c : cases) {
    Box->SetAlignment(c.Alignment);
    EXPECT_EQ(Box->BoxRect().left(), c.BoxLeft);
    EXPECT_GE(Box->CaptionRect().width(), textWidth);
    EXPECT_LE(Box->CaptionRect().right(), Box->width() - 1);
    EXPECT_GT(Box->CaptionRect().left(), Box->BoxRect().right());
  }
}

TEST_F(CheckBoxBaseTest, TransparentShowsTheParentAndFocusFramesTheCaption) {
  QPalette palette = Window.palette();
  palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
  Window.setPalette(palette);
  Window.setAutoFillBackground(true);
  Box->SetColor(clYellow);
  // Samples the box's last column, far from the left-aligned caption, where just the background
  // shows. The whole window is grabbed so that the parent's colour can appear through a
  // transparent box.
  auto corner = [this] { return QColorToColor(Window.grab().toImage().pixelColor(Box->x() + 199, Box->y() + 1)); };
  EXPECT_EQ(corner(), clYellow);
  Box->SetTransparent(true);
  EXPECT_EQ(corner(), QColorToColor(QColor(0x12, 0x34, 0x56)));

  Box->SetTransparent(false);
  Box->SetColor(clWhite);
  // A widget gets the keyboard focus only in an active window, and activation may take some event
  // processing, hence the wait below.
  Window.activateWindow();
  Box->setFocus();
  ASSERT_TRUE(ProcessEventsUntil([this] { return Box->hasFocus(); }));
  // The dotted frame: dark pixels on the line just above the caption text.
  const QImage image = Box->grab().toImage();
  const QRect caption = Box->CaptionRect();
  int dark = 0;
  for (int x = caption.left(); x < caption.right(); ++x)
    if (qGray(image.pixel(x, caption.top())) < 128) ++dark;
  // A dotted line leaves gaps, so a quarter of the caption's width is enough to prove the frame.
  EXPECT_GT(dark, caption.width() / 4);
}
