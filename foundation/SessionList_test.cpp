/*
 * Drives the session list with fake sessions that append each close and free to a log, so the
 * tests can compare the exact order of events. AddSession builds a fake and hands it over; the
 * tests then look at the returned numbers, the log and the count of IsOpen calls. The log must
 * outlive the list, because fakes still write to it while the list is destroyed, so tests with a
 * local list declare the log first.
 */
#include "foundation/SessionList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Precondition.h"

namespace {

// What the fake sessions were asked, in order: "close 3", "free 3", ...
struct TSessionLog {
  std::vector<std::string> Events;
  int IsOpenCalls = 0;
};

class TFakeSession : public TKdbSession {
public:
  TFakeSession(TSessionLog& Log, int Id, bool Open = false, bool FailClose = false)
      : FLog(Log), FId(Id), FOpen(Open), FFailClose(FailClose) {}
  ~TFakeSession() override { FLog.Events.push_back("free " + std::to_string(FId)); }
  bool IsOpen() override {
    ++FLog.IsOpenCalls;
    return FOpen;
  }
  TKdbResult Open(int16_t) override { return 0; }
  void Close() override {
    FLog.Events.push_back("close " + std::to_string(FId));
    if (FFailClose) throw Exception(std::string("close failed"));
  }

private:
  TSessionLog& FLog;
  int FId;
  bool FOpen;
  bool FFailClose;
};

// Returns the number given by Add; at -1 the fake is still owned here and is freed on return.
int32_t AddSession(TSessionList& List, TSessionLog& Log, int Id, bool Open = false, bool FailClose = false) {
  std::unique_ptr<TKdbSession> session = std::make_unique<TFakeSession>(Log, Id, Open, FailClose);
  return List.Add(session);
}

TEST(SessionListTest, NumbersRunFrom1To100AndFreedNumbersAreReused) {
  TSessionLog log;
  TSessionList list;
  for (int i = 1; i <= KdbMaxSessions; ++i) ASSERT_EQ(AddSession(list, log, i), i);

  std::unique_ptr<TKdbSession> extra = std::make_unique<TFakeSession>(log, 101);
  EXPECT_EQ(list.Add(extra), -1);
  ASSERT_NE(extra, nullptr);  // the caller keeps it
  extra.reset();

  list.Remove(50);
  list.Remove(1);
  EXPECT_FALSE(list.Exists(1));
  // Entries 0 and 49 are empty now; the search runs upwards, so 1 is given out before 50 although
  // 50 was freed first.
  EXPECT_EQ(AddSession(list, log, 102), 1);
  EXPECT_EQ(AddSession(list, log, 103), 50);
  EXPECT_EQ(AddSession(list, log, 104), -1);
}

TEST(SessionListTest, RemoveClosesThenFrees) {
  TSessionLog log;
  TSessionList list;
  ASSERT_EQ(AddSession(list, log, 1), 1);
  ASSERT_EQ(AddSession(list, log, 2), 2);
  for (int32_t number : {0, -1, 3, 101, 100000}) list.Remove(number);
  EXPECT_TRUE(log.Events.empty());
  list.Remove(1);
  EXPECT_EQ(log.Events, (std::vector<std::string>{"close 1", "free 1"}));
  EXPECT_EQ(list.GetSession(1), nullptr);
  EXPECT_NE(list.GetSession(2), nullptr);
  list.Remove(1);
  EXPECT_EQ(log.Events.size(), 2u);
}

TEST(SessionListTest, ANumberIsFreeAgainWhenCloseFails) {
  TSessionLog log;
  TSessionList list;
  ASSERT_EQ(AddSession(list, log, 1, false, true), 1);
  // The exception reaches the caller, yet the entry is emptied while it passes, so the session is
  // freed and number 1 is reusable.
  EXPECT_THROW(list.Remove(1), Exception);
  EXPECT_EQ(log.Events, (std::vector<std::string>{"close 1", "free 1"}));
  EXPECT_FALSE(list.Exists(1));
  EXPECT_EQ(AddSession(list, log, 2), 1);
}

TEST(SessionListTest, LookUpsOfFreeNumbersAskNoSession) {
  TSessionLog log;
  TSessionList list;
  ASSERT_EQ(AddSession(list, log, 1, true), 1);
  ASSERT_EQ(AddSession(list, log, 2, false), 2);
  list.Remove(1);
  for (int32_t number : {-1, 0, 1, 3, 101}) {
    EXPECT_FALSE(list.Exists(number)) << number;
    EXPECT_EQ(list.GetSession(number), nullptr) << number;
    EXPECT_FALSE(list.IsSessionOpen(number)) << number;
  }
  // IsOpen must not be called for an empty or out-of-range number; the one call counted next comes
  // from session 2.
  EXPECT_EQ(log.IsOpenCalls, 0);
  EXPECT_FALSE(list.IsSessionOpen(2));
  EXPECT_EQ(log.IsOpenCalls, 1);
  ASSERT_EQ(AddSession(list, log, 3, true), 1);
  EXPECT_TRUE(list.IsSessionOpen(1));
}

TEST(SessionListTest, DestroyingTheListClosesAndFreesEverySession) {
  TSessionLog log;
  {
    TSessionList list;
    for (int i = 1; i <= 4; ++i) AddSession(list, log, i, false, i == 2);
    list.Remove(3);
  }
  // Remove(3) logs its close and free together; the destructor closes 1, 2 and 4 before it frees
  // them, and the failing close of 2 does not stop 4.
  std::vector<std::string> expected = {"close 3", "free 3", "close 1", "close 2", "close 4",
                                       "free 1",  "free 2", "free 4"};
  EXPECT_EQ(log.Events, expected);
}

TEST(SessionListTest, NoSessionOrTheSameSessionTwiceIsRefused) {
  TSessionLog log;
  TSessionList list;
  std::unique_ptr<TKdbSession> none;
  EXPECT_THROW(list.Add(none), EcvPreconditionFailed);
  ASSERT_EQ(AddSession(list, log, 1), 1);
  // A second owner of a session the list already owns; it must be released below, or the session
  // would be deleted twice.
  std::unique_ptr<TKdbSession> again(list.GetSession(1));
  EXPECT_THROW(list.Add(again), EcvPreconditionFailed);
  (void)again.release();
  EXPECT_EQ(list.GetSession(2), nullptr);
}

TEST(SessionListTest, ThreadsAddingAtOnceGetDistinctNumbers) {
  // One log per thread, since pushing to a shared vector from several threads would be a data
  // race.
  TSessionLog logs[4];
  std::vector<int32_t> numbers[4];
  TSessionList list;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) numbers[t].push_back(AddSession(list, logs[t], i));
    });
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> all;
  for (const auto& n : numbers) all.insert(n.begin(), n.end());
  // 4 threads times 25 sessions fill the list exactly; 100 distinct values from 1 to 100 leave no
  // gap.
  EXPECT_EQ(all.size(), 100u);
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), 100);
}

TEST(SessionListTest, TheProcessListIsMadeOnFirstUseAndResetForTests) {
  ResetSessionList();
  TSessionLog log;
  EXPECT_FALSE(SessionExists(1));
  ASSERT_EQ(AddSession(SessionList(), log, 1, true), 1);
  EXPECT_TRUE(SessionExists(1));
  EXPECT_TRUE(IsSessionOpen(1));
  EXPECT_NE(GetSession(1), nullptr);
  // Closes the session while log is still alive; the process's list would otherwise keep a fake
  // that refers to a dead local.
  ResetSessionList();
  EXPECT_EQ(log.Events, (std::vector<std::string>{"close 1", "free 1"}));
  EXPECT_FALSE(SessionExists(1));
}

}  // namespace
