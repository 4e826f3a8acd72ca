/*
 * Checks TRadioGroupBase through the widget a user sees: where its buttons lie, what clicks and
 * arrow keys choose, and where its frame is painted. The fixture puts a group of three items into
 * a shown window and counts the calls of OnChange, and gtest builds it afresh for each test.
 * Expected places are measured against the first button or the font's height, so no exact pixel
 * position of a button is fixed.
 */
#include "platform/ui/RadioGroupBase.h"

#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/tests/support/UiFixture.h"

namespace {

class RadioGroupBaseTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    Window.resize(400, 200);
    Group = new TRadioGroupBase(&Window);
    Group->setGeometry(10, 10, 300, 90);
    Group->SetCaption("Status");
    Group->SetItems({{"offen", "offen"}, {"geliefert", "geliefert"}, {"bezahlt", "bezahlt"}});
    Group->OnChange = [this] { ++Changes; };
    Window.show();
  }

  // A click on the button's circle.
  void Click(int Index) {
    QWidget* button = Group->Button(Index);
    // An x of 6 aims at the circle near the left edge rather than at the caption.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }

  int Changes = 0;
  QWidget Window;
  // Window is its parent and deletes it, so the fixture does not.
  TRadioGroupBase* Group = nullptr;
};

}  // namespace

TEST_F(RadioGroupBaseTest, ItemsFillTheColumnsTopToBottomWithCaptionsNotClipped) {
  struct Case {
    int Columns;
    // column and row of each item
    int Place[3][2];
  } cases[] = {
      {1, {{0, 0}, {0, 1}, {0, 2}}},
      {2, {{0, 0}, {0, 1}, {1, 0}}},
      {3, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Columns);
    Group->SetColumns(c.Columns);
    const QRect first = Group->Button(0)->geometry();
    for (int i = 0; i < 3; ++i) {
      const QRect r = Group->Button(i)->geometry();
      // Only zero or not zero counts: with two columns item 2 has {1, 0}, so it must lie right of
      // item 0 and on the same row.
      EXPECT_EQ(r.left() > first.left(), c.Place[i][0] > 0) << i;
      EXPECT_EQ(r.top() > first.top(), c.Place[i][1] > 0) << i;
      EXPECT_GE(r.width(), Group->Button(i)->sizeHint().width()) << i;
      EXPECT_LE(r.bottom(), Group->height()) << i;
    }
  }
}

TEST_F(RadioGroupBaseTest, ClicksAndArrowKeysChooseOneItem) {
  EXPECT_EQ(Group->ItemIndex(), -1);
  Click(2);
  EXPECT_EQ(Group->ItemIndex(), 2);
  EXPECT_TRUE(Group->Button(2)->isChecked());
  // A click on the chosen item keeps it chosen.
  Click(2);
  EXPECT_TRUE(Group->Button(2)->isChecked());
  EXPECT_EQ(Changes, 1);
  // Up and Left step back and Right steps forward, 2 to 1 to 0 to 1, with one OnChange each. With
  // the first click that makes 4.
  QTest::keyClick(Group->Button(2), Qt::Key_Up);
  EXPECT_EQ(Group->ItemIndex(), 1);
  QTest::keyClick(Group->Button(1), Qt::Key_Left);
  EXPECT_EQ(Group->ItemIndex(), 0);
  QTest::keyClick(Group->Button(0), Qt::Key_Right);
  EXPECT_EQ(Group->ItemIndex(), 1);
  EXPECT_FALSE(Group->Button(0)->isChecked());
  EXPECT_EQ(Changes, 4);
  // -1 chooses none.
  Group->SetItemIndex(-1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Group->Button(i)->isChecked());
  Group->SetReadOnly(true);
  Click(0);
  QTest::keyClick(Group->Button(0), Qt::Key_Down);
  EXPECT_EQ(Group->ItemIndex(), -1);
  // Still 4: neither the choice cleared from code nor input to a read-only group calls OnChange.
  EXPECT_EQ(Changes, 4);
}

TEST_F(RadioGroupBaseTest, WithoutACaptionTheFrameStartsAtTheTop) {
  struct Case {
    const char* Caption;
    bool FrameOnTopRow;
  };
  // Both captions go to the same group, so the second pass also shows that clearing a caption lays
  // the group out anew.
  for (const Case& c : {Case{"Status", false}, Case{"", true}}) {
    SCOPED_TRACE(c.Caption);
    Group->SetCaption(c.Caption);
    const QImage image = Group->grab().toImage();
    // Right of where a caption would stand, on the top row of pixels.
    const QColor top = image.pixelColor(image.width() / 2, 0);
    EXPECT_EQ(top.rgb() == Group->palette().color(QPalette::Dark).rgb(), c.FrameOnTopRow);
    // The buttons move up into the room a caption would take.
    const int captionBand = Group->fontMetrics().height() + 2;
    EXPECT_EQ(Group->Button(0)->y() < captionBand, c.FrameOnTopRow);
  }
}
