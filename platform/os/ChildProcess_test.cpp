#include <gtest/gtest.h>

#include "platform/os/tests/support/TestFiles.h"

namespace {

// A child that starts threads of its own (a session's unlock thread) must be
// able to pass the fork gate, and fork children in turn.
TEST(ChildProcessTest, AChildPassesTheForkGateAndForksInTurn) {
  TChildProcess child([](TChildProcess&) {
    ForkGateAwake();
    ForkGateAsleep();
    TChildProcess grandchild([](TChildProcess&) { return 5; });
    return grandchild.Wait() == 5 ? 7 : 1;
  });
  EXPECT_EQ(child.Wait(), 7);
}

}  // namespace
