/*
 * Checks that a thread body ends on its stop flag, that a long pause is cut short, that an escaped
 * exception reaches the owner and that the last error belongs to one thread. The polling and
 * pausing bodies fulfil a promise once they run, so their tests call Terminate on a body that has
 * begun. Results are read after WaitFor, whose join puts the body's plain writes before the test's
 * reads.
 */
#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/os/SysError.h"

namespace {

class TPollingThread : public TThread {
public:
  ~TPollingThread() override {
    Terminate();
    WaitFor();
  }
  std::promise<void> Running;
  int Rounds = 0;

protected:
  void Execute() override {
    ++Rounds;
    // Comes after the first increment, so Rounds is at least 1 even when the loop never turns.
    Running.set_value();
    while (!Terminated()) ++Rounds;
  }
};

TEST(ThreadTest, StopsOnItsFlag) {
  TPollingThread thread;
  EXPECT_FALSE(thread.Finished());
  thread.Start();
  thread.Running.get_future().wait();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_GT(thread.Rounds, 0);
  EXPECT_EQ(thread.FatalException(), nullptr);
}

// A body that pauses for an hour: only Terminate can end it in time.
class TPausingThread : public TThread {
public:
  ~TPausingThread() override {
    Terminate();
    WaitFor();
  }
  std::promise<void> Pausing;
  // Starts as true, so the false the test expects can only come from Pause.
  bool WentOn = true;

protected:
  void Execute() override {
    // Terminate may come before Pause starts to wait; Pause tests the flag first and then returns
    // without waiting.
    Pausing.set_value();
    WentOn = Pause(3600 * 1000);
  }
};

TEST(ThreadTest, TerminateEndsAPauseAtOnce) {
  TPausingThread thread;
  thread.Start();
  thread.Pausing.get_future().wait();
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_FALSE(thread.WentOn);
}

class TFailingThread : public TThread {
protected:
  void Execute() override { throw std::runtime_error("flush failed"); }
};

TEST(ThreadTest, KeepsTheExceptionThatEndedTheBody) {
  TFailingThread thread;
  thread.Start();
  thread.WaitFor();
  ASSERT_NE(thread.FatalException(), nullptr);
  try {
    std::rethrow_exception(thread.FatalException());
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "flush failed");
  }
}

TEST(ThreadTest, NeverStartedThreadEndsQuietly) {
  TFailingThread thread;
  thread.WaitFor();
  EXPECT_FALSE(thread.Finished());
}

TEST(LastErrorTest, EachThreadKeepsItsOwn) {
  SysSetLastError(ERROR_LOCK_VIOLATION);
  // No thread starts with -1, so a 0 afterwards shows that the other thread did read its own fresh
  // value.
  int32_t seen = -1;
  std::thread other([&] {
    seen = SysGetLastError();
    SysSetLastError(ERROR_FILE_NOT_FOUND);
  });
  other.join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(SysGetLastError(), ERROR_LOCK_VIOLATION);
  EXPECT_EQ(SysErrorMessage(ERROR_SHARING_VIOLATION),
            "The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SysErrorMessage(4711), "System error 4711.");
}

}  // namespace
