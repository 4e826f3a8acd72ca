/*
 * Runs real timers in a Qt event loop and counts their ticks, once for stopping from inside the
 * handler and once for the zero interval and starting again.
 */
#include "platform/ui/Timers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/ui/tests/support/UiFixture.h"

namespace {

class TimersTest : public UiFixture {};

// Runs the event loop for Ms milliseconds.
void RunFor(int Ms) {
  QEventLoop loop;
  QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(TimersTest, AnEnabledTimerTicksAndStopsWhenDisabled) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &timer);
    if (++ticks == 3) timer.SetEnabled(false);
  };
  timer.SetInterval(5);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks == 3; }));
  // Several more 5 ms ticks would fit into 30 ms, so a count still at 3 shows that disabling
  // inside the handler took effect.
  RunFor(30);
  EXPECT_EQ(ticks, 3);
}

TEST_F(TimersTest, IntervalZeroNeverTicks) {
  TTimer timer(nullptr);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetInterval(0);
  RunFor(30);
  EXPECT_EQ(ticks, 0);
  EXPECT_TRUE(timer.Enabled());
  // A new interval starts it; disabled it stays quiet.
  timer.SetEnabled(false);
  // On a disabled timer a new interval is stored without starting it; ticks come after
  // SetEnabled(true).
  timer.SetInterval(5);
  RunFor(30);
  EXPECT_EQ(ticks, 0);
  timer.SetEnabled(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks > 0; }));
}

}  // namespace
