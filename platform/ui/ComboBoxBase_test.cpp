/*
 * Works a combo box with three items the way a user does, by button, list clicks and keys, with a
 * line edit beside it as the next stop for Tab. OnChange calls are counted and the text at each
 * commit is recorded, so the tests can tell a choice by the user from a text set by code, and a
 * change from a commit.
 */
#include "platform/ui/ComboBoxBase.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ComboBoxBaseTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    Window.resize(300, 200);
    Combo = new TComboBoxBase(&Window);
    Combo->setGeometry(10, 10, 160, 24);
    Next = new QLineEdit(&Window);
    Next->setGeometry(10, 50, 160, 24);
    Combo->SetItems({"offen", "geliefert", "bezahlt"});
    Combo->OnChange = [this] { ++Changes; };
    Combo->OnCommit = [this] { Committed.push_back(Combo->Text()); };
    Window.show();
    Window.activateWindow();
    Combo->setFocus();
    // The keys below are sent to the inner edit, so the set-up waits until it holds the focus.
    ProcessEventsUntil([this] { return Combo->InnerEdit()->hasFocus(); });
  }

  void ClickItem(int Row) {
    QListWidget* list = Combo->List();
    // A list widget receives its clicks on the viewport, and visualItemRect is in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(Row)).center());
  }

  // Before the window: the window's end still commits the focused combo.
  int Changes = 0;
  std::vector<std::string> Committed;
  QWidget Window;
  // Window owns both controls as their Qt parent.
  TComboBoxBase* Combo = nullptr;
  QLineEdit* Next = nullptr;
};

}  // namespace

TEST_F(ComboBoxBaseTest, AClickInTheDropDownChoosesTheItem) {
  Combo->SetItemIndex(1);
  QTest::mouseClick(Combo->Buttons().front(), Qt::LeftButton);
  ASSERT_TRUE(Combo->DroppedDown());
  EXPECT_EQ(Combo->List()->currentRow(), 1);
  EXPECT_EQ(Combo->List()->count(), 3);
  ClickItem(0);
  EXPECT_FALSE(Combo->DroppedDown());
  EXPECT_EQ(Combo->Text(), "offen");
  EXPECT_EQ(Combo->ItemIndex(), 0);
  // Only the click counts; SetItemIndex at the start called no OnChange.
  EXPECT_EQ(Changes, 1);
}

TEST_F(ComboBoxBaseTest, TabInTheDropDownTakesTheHighlightedItemPostsItAndMovesOn) {
  Combo->SetItemIndex(0);
  QTest::keyClick(Combo->InnerEdit(), Qt::Key_F4);
  ASSERT_TRUE(Combo->DroppedDown());
  // The list opens with row 0 highlighted, so two steps down reach row 2, "bezahlt".
  QTest::keyClick(Combo->List(), Qt::Key_Down);
  QTest::keyClick(Combo->List(), Qt::Key_Down);
  QTest::keyClick(Combo->List(), Qt::Key_Tab);
  EXPECT_FALSE(Combo->DroppedDown());
  EXPECT_EQ(Combo->Text(), "bezahlt");
  // Opening the list committed nothing; Tab commits the item.
  ASSERT_FALSE(Committed.empty());
  // The number of commits is left open, since losing the focus may commit as well; what matters is
  // that none carries the old text.
  for (const std::string& text : Committed) EXPECT_EQ(text, "bezahlt");
  EXPECT_TRUE(ProcessEventsUntil([this] { return Next->hasFocus(); }));
}

TEST_F(ComboBoxBaseTest, TheStyleDecidesWhetherTheUserMayType) {
  // Each case starts from "offen". In the fixed list, "b" passes over "geliefert" to "bezahlt",
  // while "x" matches nothing and leaves the text alone.
  struct Case {
    TComboBoxStyle Style;
    const char* Keys;
    const char* Shown;
  } cases[] = {
      // An edit list takes any text.
      {TComboBoxStyle::csDropDown, "xyz", "xyz"},
      // A fixed list jumps to the next item with the letter typed.
      {TComboBoxStyle::csDropDownList, "b", "bezahlt"},
      {TComboBoxStyle::csDropDownList, "x", "offen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Combo->SetComboStyle(c.Style);
    Combo->SetItemIndex(0);
    // With the old text selected, the typed keys replace it instead of adding to it.
    if (c.Style == TComboBoxStyle::csDropDown) Combo->LineEdit()->selectAll();
    QTest::keyClicks(Combo->InnerEdit(), c.Keys);
    EXPECT_EQ(Combo->Text(), c.Shown);
  }
  // Up and Down step through a fixed list and stop at its ends.
  Combo->SetItemIndex(1);
  // The last case left the fixed-list style set, which these arrow keys need.
  QTest::keyClick(Combo->InnerEdit(), Qt::Key_Down);
  EXPECT_EQ(Combo->ItemIndex(), 2);
  QTest::keyClick(Combo->InnerEdit(), Qt::Key_Down);
  EXPECT_EQ(Combo->ItemIndex(), 2);
  QTest::keyClick(Combo->InnerEdit(), Qt::Key_Up);
  EXPECT_EQ(Combo->ItemIndex(), 1);
}

TEST_F(ComboBoxBaseTest, AReadOnlyComboChangesNothing) {
  Combo->SetComboStyle(TComboBoxStyle::csDropDownList);
  // Read-only stops the user's input but not code, as the out-of-range index at the end also
  // shows.
  Combo->SetItemIndex(0);
  Combo->SetReadOnly(true);
  QTest::mouseClick(Combo->Buttons().front(), Qt::LeftButton);
  EXPECT_FALSE(Combo->DroppedDown());
  QTest::keyClick(Combo->InnerEdit(), Qt::Key_Down);
  QTest::keyClicks(Combo->InnerEdit(), "b");
  EXPECT_EQ(Combo->Text(), "offen");
  EXPECT_EQ(Changes, 0);
  // An item index out of the list empties the text.
  Combo->SetItemIndex(7);
  EXPECT_EQ(Combo->Text(), "");
  EXPECT_EQ(Combo->ItemIndex(), -1);
}
