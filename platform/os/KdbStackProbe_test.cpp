#include "platform/os/KdbStackProbe.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace {

struct TStackProbe {
  size_t Headroom = 0;
  bool Low = false;
};

void* ProbeStack(void* Out) {
  auto& probe = *static_cast<TStackProbe*>(Out);
  probe.Headroom = KdbStackHeadroom();
  probe.Low = KdbStackIsLow();
  return nullptr;
}

// Runs the probe on a thread of its own with a stack of Size bytes.
TStackProbe ProbeThread(size_t Size) {
  TStackProbe probe;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  EXPECT_EQ(pthread_attr_setstacksize(&attr, Size), 0);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, &ProbeStack, &probe), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return probe;
}

}  // namespace

// Each thread measures against its own stack, also after another thread
// (this one, then a small and a large one) asked first.
TEST(KdbStackProbe, EachThreadSeesItsOwnStack) {
  EXPECT_FALSE(KdbStackIsLow());
  const size_t mainHeadroom = KdbStackHeadroom();
  EXPECT_GT(mainHeadroom, size_t(1024 * 1024));

  const TStackProbe small = ProbeThread(128 * 1024);
  EXPECT_GT(small.Headroom, size_t(0));
  EXPECT_LT(small.Headroom, size_t(128 * 1024));
  EXPECT_TRUE(small.Low);

  const TStackProbe large = ProbeThread(64 * 1024 * 1024);
  EXPECT_GT(large.Headroom, size_t(32 * 1024 * 1024));
  EXPECT_FALSE(large.Low);

  EXPECT_FALSE(KdbStackIsLow());
}
