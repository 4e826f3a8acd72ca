/*
 * Checks with a second thread that TryEnter refuses a held section, succeeds again for its holder,
 * and works for others once it is left as often as entered.
 */
#include "foundation/CriticalSection.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

TEST(CriticalSectionTest, TryEnterFailsAtOnceWhileAnotherThreadHoldsIt) {
  TcvCriticalSection section;
  std::promise<void> entered, mayLeave;
  std::thread holder([&] {
    section.Enter();
    entered.set_value();
    mayLeave.get_future().wait();
    section.Leave();
  });
  // Without this wait TryEnter could run before the holder has entered.
  entered.get_future().wait();
  EXPECT_FALSE(section.TryEnter());
  mayLeave.set_value();
  holder.join();

  ASSERT_TRUE(section.TryEnter());
  EXPECT_TRUE(section.TryEnter());  // re-entered by its holder
  section.Leave();
  section.Leave();
  std::thread([&] {
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
  }).join();
}
