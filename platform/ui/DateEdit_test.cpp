/*
 * Drives the date edit with simulated keys and mouse clicks in a shown window and checks its text,
 * null state, calendar bounds and popup buttons. The fixture puts a manual clock in place of the
 * time source, so that today and now give fixed texts. The tests with a case table reuse one edit
 * for all their rows, so each row first sets the state it depends on.
 */
#include "platform/ui/DateEdit.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "platform/os/Clock.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class DateEditTest : public UiFixture {
protected:
  void SetUp() override {
    UiFixture::SetUp();
    // The test clock stands at 03.11.2009 09:15:00.
    SetTimeSource(&Clock);
    Window.resize(300, 200);
    // Window owns the edit and deletes it when the fixture object is destroyed, after TearDown.
    Edit = new TDateEditBase(&Window);
    Edit->setGeometry(10, 10, 160, 24);
    Window.show();
  }
  void TearDown() override {
    // The clock is a member handed over by address, so it is taken out before it is destroyed.
    SetTimeSource(nullptr);
    UiFixture::TearDown();
  }

  TManualTimeSource Clock{EncodeDate(2009, 11, 3) + EncodeTime(9, 15, 0, 0)};
  QWidget Window;
  TDateEditBase* Edit = nullptr;
};

// The date gives the whole days and the time is added as a fraction; with the defaults the result
// is midnight.
TDateTime Stamp(int Y, int M, int D, int H = 0, int N = 0, int S = 0) {
  return EncodeDate(Y, M, D) + EncodeTime(H, N, S, 0);
}

}  // namespace

TEST_F(DateEditTest, ShowsTheDateInTheGermanFormatOfItsKind) {
  struct Case {
    TDateEditKind Kind;
    TDateTime Value;
    const char* Shown;
  } cases[] = {
      {TDateEditKind::dekDate, Stamp(2025, 2, 10), "10.02.2025"},
      {TDateEditKind::dekDate, Stamp(2025, 2, 10, 14, 30), "10.02.2025"},
      {TDateEditKind::dekDateTime, Stamp(2025, 2, 10, 14, 30), "10.02.2025 14:30:00"},
      // Midnight shows no time.
      {TDateEditKind::dekDateTime, Stamp(2025, 2, 10), "10.02.2025"},
  };
  for (const Case& c : cases) {
    // From the second row on this also shows the previous row's date in the new format, until
    // SetDate replaces it.
    Edit->SetKind(c.Kind);
    Edit->SetDate(c.Value);
    EXPECT_EQ(Edit->Text(), c.Shown);
    EXPECT_FALSE(Edit->IsNull());
  }
  Edit->ClearDate();
  EXPECT_EQ(Edit->Text(), "");
  EXPECT_TRUE(Edit->IsNull());
}

TEST_F(DateEditTest, ReadsTypedTextOnCommitAndKeepsTextThatNamesNoDate) {
  struct Case {
    const char* Typed;
    bool Reads;
    bool Null;
    TDateTime Value;
    const char* ShownAfterCommit;
  } cases[] = {
      {"3.11.2009", true, false, Stamp(2009, 11, 3), "03.11.2009"},
      {"", true, true, 0, ""},
      {"31.02.2009", false, false, 0, "31.02.2009"},
      {"morgen", false, false, 0, "morgen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    // A valid date to start from shows what a failed read leaves behind: for "morgen" IsNull must
    // still be false after the commit.
    Edit->SetDate(Stamp(2000, 1, 1));
    // Emptied by keys rather than by SetText, so that the edit goes the same way as a user's.
    Edit->LineEdit()->selectAll();
    QTest::keyClick(Edit->LineEdit(), Qt::Key_Delete);
    QTest::keyClicks(Edit->LineEdit(), c.Typed);
    // No row expects -1, so a successful read that forgot to write its result would fail the
    // comparison below.
    TDateTime value = -1;
    bool null = false;
    EXPECT_EQ(Edit->ReadText(value, null), c.Reads);
    if (c.Reads) {
      EXPECT_EQ(null, c.Null);
      EXPECT_EQ(value, c.Value);
    }
    // Return makes the line editor report returnPressed, which leads to ValueCommitted and from
    // there to CommitText.
    QTest::keyClick(Edit->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(Edit->Text(), c.ShownAfterCommit);
    // A text that names no date leaves the last date as it was.
    EXPECT_EQ(Edit->IsNull(), c.Reads && c.Null);
  }
}

TEST_F(DateEditTest, TheCalendarChoosesADayWithinTheBounds) {
  int chosen = 0;
  Edit->OnDateChosen = [&] { ++chosen; };
  Edit->SetDate(Stamp(2025, 2, 10));
  Edit->SetMinDate(Stamp(2025, 2, 1));
  Edit->SetMaxDate(Stamp(2025, 2, 11));
  // The only button is the drop-down one that the constructor adds.
  QTest::mouseClick(Edit->Buttons().front(), Qt::LeftButton);
  ASSERT_TRUE(Edit->DroppedDown());
  QCalendarWidget* calendar = Edit->Calendar();
  EXPECT_EQ(calendar->selectedDate(), QDate(2025, 2, 10));
  EXPECT_EQ(calendar->minimumDate(), QDate(2025, 2, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2025, 2, 11));
  // The keys move the choice inside the calendar; it stops at the maximum.
  QWidget* view = calendar->focusWidget();
  ASSERT_NE(view, nullptr);
  QTest::keyClick(view, Qt::Key_Right);
  // The first key went from the 10th to the 11th; this one would reach the 12th, past the maximum,
  // so the 11th stays selected.
  QTest::keyClick(view, Qt::Key_Right);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_FALSE(Edit->DroppedDown());
  EXPECT_EQ(Edit->Text(), "11.02.2025");
  // The calendar's clicked and activated signals both lead to a choice, yet one Return must be
  // reported once.
  EXPECT_EQ(chosen, 1);
}

TEST_F(DateEditTest, TodayOrNowAndClearAreShownByTheirFlags) {
  struct Case {
    TDateEditKind Kind;
    bool Today, Clear;
    const char* TodayText;
    const char* ShownAfterToday;
  } cases[] = {
      {TDateEditKind::dekDate, true, true, "Heute", "03.11.2009"},
      {TDateEditKind::dekDateTime, true, false, "Jetzt", "03.11.2009 09:15:00"},
      {TDateEditKind::dekDate, false, true, "Heute", nullptr},
  };
  for (const Case& c : cases) {
    // From the second row on the popup already exists, so these setters must reach it through
    // ApplyPopupSettings and not only through its construction.
    Edit->SetKind(c.Kind);
    Edit->SetShowTodayButton(c.Today);
    Edit->SetShowClearButton(c.Clear);
    Edit->SetDate(Stamp(2025, 2, 10));
    Edit->DropDown();
    ASSERT_TRUE(Edit->DroppedDown());
    EXPECT_EQ(Edit->TodayButton()->isVisible(), c.Today);
    EXPECT_EQ(Edit->ClearButton()->isVisible(), c.Clear);
    // The texts are checked for hidden buttons too, as in the last row, where the today button is
    // not shown.
    EXPECT_EQ(Edit->TodayButton()->text(), c.TodayText);
    EXPECT_EQ(Edit->ClearButton()->text(), QString::fromUtf8("Löschen"));
    if (c.Today) {
      QTest::mouseClick(Edit->TodayButton(), Qt::LeftButton);
      EXPECT_EQ(Edit->Text(), c.ShownAfterToday);
      // The choice closed the popup, and the clear button can be clicked only while it is open.
      Edit->DropDown();
    }
    if (c.Clear) {
      QTest::mouseClick(Edit->ClearButton(), Qt::LeftButton);
      EXPECT_TRUE(Edit->IsNull());
      EXPECT_EQ(Edit->Text(), "");
    }
    // The second row has no clear button to click, so its calendar is still open here.
    Edit->CloseUp();
  }
}

TEST_F(DateEditTest, AReadOnlyEditOpensNoCalendarAndTheButtonKeepsTheTextClear) {
  Edit->SetReadOnly(true);
  // The button still takes the click; it is DropDown that refuses.
  QTest::mouseClick(Edit->Buttons().front(), Qt::LeftButton);
  EXPECT_FALSE(Edit->DroppedDown());
  // The button sits right of the editor, inside the border.
  const QRect button = Edit->Buttons().front()->geometry();
  // right() is the last column inside a rectangle, so being less than left() means that the two do
  // not overlap.
  EXPECT_LT(Edit->InnerEdit()->geometry().right(), button.left());
  EXPECT_LE(button.right(), Edit->width() - 1);
}
