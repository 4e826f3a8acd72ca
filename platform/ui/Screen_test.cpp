/*
 * Checks the screen tools against live Qt state: the resolution, the lock count beside the form's
 * updatesEnabled(), and the override cursor as guards open and close.
 */
#include "platform/ui/Screen.h"

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/ui/Forms.h"
#include "platform/ui/tests/support/UiFixture.h"

namespace {

class ScreenTest : public UiFixture {};

TEST_F(ScreenTest, TestsRunAtNinetySixPixelsPerInch) { EXPECT_EQ(PixelsPerInch(), 96); }

TEST_F(ScreenTest, OnlyTheOutermostLockPairTurnsDrawingOffAndOn) {
  auto* main = new TForm(nullptr);
  SetMainForm(main);
  main->Show();
  struct Step {
    void (*Call)();
    int32_t Locks;
    bool Drawing;
  };
  // The depth runs 1, 2, 1, 0; the extra unlock stays at 0, and the closing lock must reach 1 and
  // stop drawing again, which shows that the extra unlock left no debt.
  const Step steps[] = {
      {LockMainWindowUpdate, 1, false},   {LockMainWindowUpdate, 2, false},
      {UnlockMainWindowUpdate, 1, false}, {UnlockMainWindowUpdate, 0, true},
      {UnlockMainWindowUpdate, 0, true},  {LockMainWindowUpdate, 1, false},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(++n);
    step.Call();
    EXPECT_EQ(MainWindowUpdateLocks(), step.Locks);
    EXPECT_EQ(main->updatesEnabled(), step.Drawing);
  }
}

TEST_F(ScreenTest, HourglassGuardsNest) {
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  {
    THourglassGuard outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { THourglassGuard inner; }
    // The inner guard took back just its own cursor, so the outer one still shows.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
