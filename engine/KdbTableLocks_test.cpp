#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "engine/tests/support/TableFixture.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"
#include "storage/tests/support/CountingFileSystem.h"
#include "storage/tests/support/TestRelation.h"

namespace {

// What another program with the table open answers.
std::string LockTestAnswer(TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                   std::istringstream& Line) {
  TKdbResult result = 0;
  if (Command == "trywrite") {
    result = Table->TryBeginWrite();
  } else if (Command == "write") {
    result = Table->BeginWrite();
  } else if (Command == "endwrite") {
    result = Table->EndWrite();
  } else if (Command == "append") {
    int32_t id = 0;
    std::string name;
    Line >> id >> name;
    result = AppendRow(*Table, {id, name, id, "Notiz " + name});
  } else if (Command == "delete") {
    int32_t recNo = 0;
    Line >> recNo;
    result = Table->DeleteRecord({}, recNo);
  } else if (Command == "lockrecord") {
    int32_t recNo = 0;
    Line >> recNo;
    result = Table->LockRecord(recNo, nullptr);
  } else if (Command == "state") {
    return TableState(*Table) + "end";
  } else if (Command == "indexes") {
    std::string names;
    if (Table->BeginRead() == 0) {
      for (int32_t slot = 0; slot <= Table->HighestIndexSlot(); ++slot)
        names += Table->GetIndexFile(slot)->GetIndexName() + ",";
      Table->EndRead();
    }
    return names;
  } else if (Command == "users") {
    TKdbLockInfo info;
    Table->GetUserList(info);
    result = info.OpenSessions;
  } else if (Command == "idle") {
    Table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  } else if (Command == "close") {
    Table.reset();
  }
  return std::to_string(result);
}

class TableLockTest : public TableProcessTest {
protected:
  void SetUp() override {
    TableProcessTest::SetUp();
    ASSERT_EQ(FEnv.Create("T.dat"), 0);
  }
  std::unique_ptr<TChildProcess> Child() { return StartChild(LockTestAnswer); }
  // The child's table state, as lines up to "end"; the child lets its
  // read lock go afterwards.
  std::string StateOf(TChildProcess& Child) {
    Child.Send("state");
    std::string state;
    for (std::string line = Child.Receive(); line != "end" && !line.empty(); line = Child.Receive())
      state += line + "\n";
    Do(Child, "idle");
    return state;
  }
};

TEST_F(TableLockTest, TwoReadsInARowTouchTheLockFileOnceAndTheKeptLockGoesWhenIdle) {
  auto counting = std::make_unique<TCountingFileSystem>("");
  TCountingFileSystem& lockFs = *counting;
  FEnv.Services.SetDirFileSystem(std::move(counting));
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  const int32_t before = lockFs.Reads + lockFs.Writes;
  ASSERT_EQ(table->BeginRead(), 0);
  table->EndRead();
  const int32_t first = lockFs.Reads + lockFs.Writes;
  EXPECT_GT(first, before);
  EXPECT_EQ(table->LockState(), KdbLockRead);
  ASSERT_EQ(table->BeginRead(), 0);
  table->EndRead();
  EXPECT_EQ(lockFs.Reads + lockFs.Writes, first);

  // The unlock thread leaves the lock alone for 10 ms after its last use.
  const int64_t now = TimeSource().TickCount();
  table->ReleaseIdleLock(now + KdbIdleLockTime - 1);
  EXPECT_EQ(table->LockState(), KdbLockRead);
  table->ReleaseIdleLock(now + KdbIdleLockTime);
  EXPECT_EQ(table->LockState(), KdbLockNone);
  EXPECT_GT(lockFs.Reads + lockFs.Writes, first);
}

// The chance of an immediate release at the end of an operation, forced:
// only an end that gives the table lock up pauses, and only while the lock
// file counts a program waiting for the lock (here one that was killed
// while it waited, so that it counts until the next scan of the slots).
TEST_F(TableLockTest, AnEndSleepsOnlyWhenItGivesUpALockAnotherProgramWaitsFor) {
  struct TForcedRelease : TManualTimeSource {
    int32_t Random(int32_t) override { return 0; }
  } clock;
  SetTimeSource(&clock);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  const auto waiting = [&] {
    TKdbLockInfo info;
    table->GetUserList(info);
    return info.Waiting;
  };
  struct Case {
    bool Write;
    bool Waiter;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.Write ? "write" : "read") + (c.Waiter ? ", waiter" : ""));
    std::unique_ptr<TChildProcess> child;
    if (c.Waiter) {
      // The child waits by the system's clock, pausing between its tries
      // rather than running through them.
      SetTimeSource(nullptr);
      child = Child();
      SetTimeSource(&clock);
      ASSERT_EQ(Do(*child, "idle"), "0");
    }
    ASSERT_EQ(c.Write ? table->BeginWrite() : table->BeginRead(), 0);
    if (c.Waiter) {
      child->Send("write");
      for (int32_t tries = 0; waiting() == 0 && tries < 5000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      child->Kill();
      ASSERT_GE(waiting(), 1);
    } else {
      ASSERT_EQ(waiting(), 0);
    }
    for (int32_t depth = 0; depth < 2; ++depth) ASSERT_EQ(c.Write ? table->BeginWrite() : table->BeginRead(), 0);
    const int64_t slept = clock.Slept();
    for (int32_t depth = 0; depth < 2; ++depth) {
      if (c.Write)
        table->EndWrite();
      else
        table->EndRead();
      EXPECT_EQ(clock.Slept(), slept);
      EXPECT_EQ(table->LockState(), c.Write ? KdbLockWrite : KdbLockRead);
    }
    if (c.Write)
      table->EndWrite();
    else
      table->EndRead();
    EXPECT_EQ(table->LockState(), KdbLockNone);
    EXPECT_EQ(clock.Slept(), slept + (c.Waiter ? KdbLockPause : 0));
    // A killed waiter still counts until the next scan: the counts equal
    // those of the slots in use.
    EXPECT_EQ(InvariantProblems(*table), "");
  }
  table.reset();
  SetTimeSource(&FClock);
}

// A record read on its own ends its read lock as EndRead does: the chance
// drawn once, the lock kept or given up, a pause only when a lock went that
// a program waits for; its records and errors are those read inside a
// held read lock.
TEST_F(TableLockTest, AReadOfOneRecordEndsItsLockAsEndReadDoes) {
  struct TChosenRelease : TManualTimeSource {
    int32_t Random(int32_t Range) override {
      if (Range == KdbImmediateReleaseChance) ++Draws;
      return Release ? 0 : 1;
    }
    bool Release = false;
    int32_t Draws = 0;
  } clock;
  SetTimeSource(&clock);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  for (int32_t row = 1; row <= 3; ++row) ASSERT_EQ(AppendRow(*table, {row, "Zeile" + std::to_string(row), row}), row);
  const size_t size = size_t(table->GetRecordSize());
  std::vector<std::vector<uint8_t>> held(5, std::vector<uint8_t>(size, 0xEE));
  std::vector<TKdbResult> heldResults(5);
  ASSERT_EQ(table->BeginRead(), 0);
  for (int32_t recNo = 0; recNo <= 4; ++recNo) heldResults[size_t(recNo)] = table->ReadRecord(recNo, held[size_t(recNo)]);
  table->EndRead();
  EXPECT_EQ(heldResults[4], -KdbErrorRecordNotFound);

  for (const bool release : {false, true}) {
    clock.Release = release;
    for (int32_t recNo = 0; recNo <= 4; ++recNo) {
      SCOPED_TRACE(std::to_string(recNo) + (release ? ", released" : ", kept"));
      std::vector<uint8_t> alone(size, 0xEE);
      const int32_t draws = clock.Draws;
      const int64_t slept = clock.Slept();
      const uint8_t state = table->LockState();
      EXPECT_EQ(table->ReadRecord(recNo, alone), heldResults[size_t(recNo)]);
      EXPECT_EQ(alone, held[size_t(recNo)]);
      // Record 0 reads as empty without a lock.
      EXPECT_EQ(clock.Draws, draws + (recNo == 0 ? 0 : 1));
      EXPECT_EQ(clock.Slept(), slept);
      if (recNo > 0) {
        EXPECT_EQ(table->LockState(), release ? KdbLockNone : state);
      }
    }
  }

  // A program waits for the lock (killed while it waited, so it counts
  // until the next scan of the slots): the read that gives the lock up
  // pauses once.
  clock.Release = false;
  SetTimeSource(nullptr);
  auto child = Child();
  SetTimeSource(&clock);
  ASSERT_EQ(Do(*child, "idle"), "0");
  ASSERT_EQ(table->BeginRead(), 0);
  child->Send("write");
  const auto waiting = [&] {
    TKdbLockInfo info;
    table->GetUserList(info);
    return info.Waiting;
  };
  for (int32_t tries = 0; waiting() == 0 && tries < 5000; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  child->Kill();
  ASSERT_GE(waiting(), 1);
  table->EndRead();
  ASSERT_EQ(table->LockState(), KdbLockRead);
  clock.Release = true;
  const int64_t slept = clock.Slept();
  std::vector<uint8_t> alone(size, 0xEE);
  EXPECT_EQ(table->ReadRecord(2, alone), 0);
  EXPECT_EQ(alone, held[2]);
  EXPECT_EQ(table->LockState(), KdbLockNone);
  EXPECT_EQ(clock.Slept(), slept + KdbLockPause);
  table.reset();
  SetTimeSource(&FClock);
}

// The chance of an immediate release is drawn once per record operation,
// at its end, not at the ends of the key changes inside it; in a
// transaction too, where the operation ends on the kept write lock.  The
// clock is read there too, once.
TEST_F(TableLockTest, TheChanceIsDrawnOncePerOperation) {
  struct TCountingDraws : TManualTimeSource {
    int32_t Random(int32_t Range) override {
      if (Range == KdbImmediateReleaseChance) ++Draws;
      return 1;
    }
    int64_t TickCount() override {
      ++Ticks;
      return TManualTimeSource::TickCount();
    }
    int32_t Draws = 0;
    int32_t Ticks = 0;
  } clock;
  SetTimeSource(&clock);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  for (const bool transaction : {false, true}) {
    SCOPED_TRACE(transaction ? "transaction" : "single");
    FEnv.Services.SetTransactionState(transaction ? 2 : 0);
    for (int32_t id = transaction ? 11 : 1; id % 10 <= 3; ++id) {
      const int32_t draws = clock.Draws;
      const int32_t ticks = clock.Ticks;
      ASSERT_GT(AppendRow(*table, {id, "N" + std::to_string(id), id}), 0);
      EXPECT_EQ(clock.Draws, draws + 1);
      EXPECT_EQ(clock.Ticks, ticks + 1);
    }
  }
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(table->Commit(), 0);
  table->EndWrite();
  table.reset();
  SetTimeSource(&FClock);
}

// The chance forced at the end of each append: a single append gives its
// lock up and writes its pages, but a running transaction's kept lock
// gives nothing up, so there the pages wait for the commit unless changes
// fill the page cache (here: a limit of 0).
TEST_F(TableLockTest, InATransactionTheChanceWritesPagesOnlyWhenChangesFillTheCache) {
  struct TForcedRelease : TManualTimeSource {
    int32_t Random(int32_t) override { return 0; }
  } clock;
  SetTimeSource(&clock);
  TKdbPageManager& manager = GetPageManager();
  const int32_t roomKiB = 16384;
  manager.AddCacheSize(1, roomKiB);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  const auto unwritten = [&] { return table->DataFile().ClientStorage().HasChanges(); };
  struct TCase {
    const char* Name;
    bool Transaction;
    bool CacheFull;
    bool Unwritten;
  };
  const TCase cases[] = {{"single append", false, false, false},
                         {"transaction", true, false, true},
                         {"transaction, cache full", true, true, false}};
  int32_t id = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int64_t limitKiB = manager.GetCacheLimit() / 1024;
    if (c.CacheFull) manager.SubtractCacheSize(1, int32_t(limitKiB));
    FEnv.Services.SetTransactionState(c.Transaction ? 2 : 0);
    ++id;
    ASSERT_GT(AppendRow(*table, {id, "N" + std::to_string(id), id}), 0);
    EXPECT_EQ(unwritten(), c.Unwritten);
    EXPECT_EQ(table->LockState(), c.Transaction ? KdbLockWrite : KdbLockNone);
    if (c.CacheFull) manager.AddCacheSize(1, int32_t(limitKiB));
    FEnv.Services.SetTransactionState(0);
    if (!c.Transaction) continue;
    EXPECT_EQ(table->Commit(), 0);
    table->EndWrite();
    EXPECT_FALSE(unwritten());
  }
  ASSERT_EQ(table->BeginRead(), 0);
  EXPECT_EQ(table->GetRecordCount(), id);
  table->EndRead();
  table.reset();
  manager.SubtractCacheSize(1, roomKiB);
  SetTimeSource(&FClock);
}

// A page cache full of clean pages reuses them: a transaction's pages
// then still wait for the commit when the chance comes.
TEST_F(TableLockTest, InATransactionACacheFullOfCleanPagesWritesNothingEarly) {
  TKdbPageManager& manager = GetPageManager();
  const int32_t roomKiB = 16384;
  manager.AddCacheSize(1, roomKiB);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  const int32_t rows = 3000;
  FEnv.Services.SetTransactionState(2);
  for (int32_t id = 1; id <= rows; ++id) ASSERT_GT(AppendRow(*table, {id, "N" + std::to_string(id), id}), 0);
  FEnv.Services.SetTransactionState(0);
  ASSERT_EQ(table->Commit(), 0);
  table->EndWrite();

  // A limit of half the pages, then every record read: the cache is full,
  // nearly all of it clean.
  const int64_t limitKiB = manager.GetCacheLimit() / 1024;
  const int64_t halfKiB = manager.GetCacheSize() / 2048;
  ASSERT_LT(halfKiB, limitKiB);
  manager.SubtractCacheSize(1, int32_t(limitKiB - halfKiB));
  std::vector<uint8_t> buffer(size_t(table->GetRecordSize()));
  ASSERT_EQ(table->BeginRead(), 0);
  for (int32_t recNo = 1; recNo <= rows; ++recNo) ASSERT_EQ(table->ReadRecord(recNo, buffer), 0);
  table->EndRead();
  ASSERT_GE(manager.GetCacheSize(), manager.GetCacheLimit());
  ASSERT_FALSE(manager.ChangesFillCache());

  struct TForcedRelease : TManualTimeSource {
    int32_t Random(int32_t) override { return 0; }
  } clock;
  SetTimeSource(&clock);
  FEnv.Services.SetTransactionState(2);
  ASSERT_GT(AppendRow(*table, {rows + 1, "Neu", 1}), 0);
  EXPECT_TRUE(table->DataFile().ClientStorage().HasChanges());
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(table->Commit(), 0);
  table->EndWrite();
  EXPECT_FALSE(table->DataFile().ClientStorage().HasChanges());
  SetTimeSource(&FClock);
  ASSERT_EQ(table->BeginRead(), 0);
  EXPECT_EQ(table->GetRecordCount(), rows + 1);
  table->EndRead();
  table.reset();
  manager.AddCacheSize(1, int32_t(limitKiB - halfKiB));
  manager.SubtractCacheSize(1, roomKiB);
}

TEST_F(TableLockTest, AKeptLockHoldsOffAnotherProgramUntilTheDelayedRelease) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  auto child = Child();
  ASSERT_EQ(table->BeginRead(), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  table->EndRead();
  EXPECT_EQ(Do(*child, "trywrite"), "-104");
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(Do(*child, "trywrite"), "0");
  EXPECT_EQ(Do(*child, "endwrite"), "0");
  // The child keeps its write lock too, until its own unlock thread acts.
  EXPECT_EQ(table->TryBeginRead(), -104);
  EXPECT_EQ(Do(*child, "idle"), "0");
  EXPECT_EQ(table->TryBeginRead(), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  table->EndRead();
}

TEST_F(TableLockTest, EachProgramSeesTheOthersChangesAndRecordMoves) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  TTestListener listener;
  table->AddListener(&listener);
  Watch(table);
  auto child = Child();
  for (int32_t id = 1; id <= 10; ++id) ASSERT_EQ(Do(*child, "append " + std::to_string(id) + " N" + std::to_string(id)), std::to_string(id));
  ASSERT_EQ(Do(*child, "idle"), "0");
  ASSERT_EQ(table->BeginRead(), 0);
  EXPECT_EQ(table->GetRecordCount(), 10);
  EXPECT_EQ(InvariantProblems(*table), "");
  table->EndRead();
  EXPECT_EQ(TableState(*table), StateOf(*child));
  listener.Events.clear();

  // Record 3 of 10 goes: the former record 10 is now number 3.
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  ASSERT_EQ(Do(*child, "delete 3"), "0");
  ASSERT_EQ(Do(*child, "idle"), "0");
  EXPECT_EQ(table->CheckForChanges(), 1);
  EXPECT_EQ(listener.Events, (std::vector<std::string>{"moved 3 10", "changed"}));
  EXPECT_EQ(table->GetRecordCount(), 9);
  EXPECT_EQ(TableState(*table), StateOf(*child));
  EXPECT_EQ(IndexProblems(*table), "");

  // And the other way round.
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  ASSERT_EQ(AppendRow(*table, {11, "Elf", 11, "Notiz Elf"}), 10);
  EXPECT_EQ(InvariantProblems(*table), "");
  ASSERT_EQ(table->DeleteRecord({}, 1), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(TableState(*table), StateOf(*child));
  table->RemoveListener(&listener);
}

TEST_F(TableLockTest, ATransactionKeepsItsWriteLockUntilItEnds) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  auto child = Child();
  FEnv.Services.SetTransactionState(2);
  ASSERT_EQ(AppendRow(*table, {1, "Eins", 1}), 1);
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_EQ(table->GetWriteLockCount(), 1);
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(table->LockState(), KdbLockWrite);
  // A waiting writer gives up after its tries.
  EXPECT_EQ(Do(*child, "write"), "-104");
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(table->Commit(), 0);
  table->EndWrite();
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_EQ(table->GetWriteLockCount(), 0);
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(Do(*child, "trywrite"), "0");
  EXPECT_EQ(Do(*child, "endwrite"), "0");
  EXPECT_EQ(StateOf(*child), "count 1\n1|Eins|1|||\n");
}

TEST_F(TableLockTest, RecordLocksAndExclusiveUseBetweenPrograms) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  for (int32_t id = 1; id <= 3; ++id) ASSERT_GT(AppendRow(*table, {id, "N", id}), 0);
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  Watch(table);
  auto child = Child();
  ASSERT_EQ(table->LockRecord(2, nullptr), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_EQ(Do(*child, "lockrecord 2"), "-105");
  EXPECT_EQ(Do(*child, "delete 2"), "-105");
  EXPECT_EQ(table->UnlockRecord(2), 0);
  EXPECT_EQ(Do(*child, "lockrecord 2"), "0");
  // Waiting for a record lock lasts as long as the session allows.
  FEnv.Services.SetLockWaitTime(100);
  const int64_t start = TimeSource().TickCount();
  EXPECT_EQ(table->LockRecord(2, nullptr), -105);
  EXPECT_GE(TimeSource().TickCount() - start, 100);
  EXPECT_EQ(table->LockRecord(3, nullptr), 0);
  EXPECT_EQ(table->UnlockRecord(3), 0);
  // A delete locks its record only for a moment: the child's lock refuses
  // it and stays; a free record goes.
  EXPECT_EQ(table->DeleteRecord({}, 2), -105);
  EXPECT_EQ(table->DeleteRecord({}, 3), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_EQ(table->LockRecord(2, nullptr), -105);

  EXPECT_EQ(table->LockExclusive(), -104);
  EXPECT_EQ(Do(*child, "close"), "0");
  EXPECT_EQ(table->LockExclusive(), 0);
  EXPECT_EQ(InvariantProblems(*table), "");
  EXPECT_EQ(table->UnlockExclusive(), 0);
}

TEST_F(TableLockTest, AnIndexAnotherProgramMakesIsSeenAtItsNextLock) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  Watch(table);
  auto child = Child();
  EXPECT_EQ(Do(*child, "users"), "2");
  EXPECT_EQ(table->GetUserCount(), 2);
  EXPECT_EQ(Do(*child, "indexes"), "sys_Primary,sys_Id,sys_In1,");
  ASSERT_EQ(Do(*child, "idle"), "0");
  const TKdbResult slot = table->CreateIndexFromText("Betrag", u"Amount", nullptr, 0, false);
  ASSERT_EQ(slot, 3);
  EXPECT_EQ(InvariantProblems(*table), "");
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(Do(*child, "indexes"), "sys_Primary,sys_Id,sys_In1,Betrag,");
  EXPECT_EQ(table->DataFile().IndexNames(), (std::vector<std::string>{"sys_Id", "Betrag"}));
  // Dropping needs the table alone.
  EXPECT_EQ(table->LockExclusive(), -104);
}

}  // namespace

// The unlock thread runs beside index and record accesses, which hold a
// counted lock but not the table's section: while one is counted, the kept
// write lock is not idle and its pages are neither written nor released.
TEST_F(TableLockTest, TheDelayedReleaseWaitsForCountedLocks) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  ASSERT_EQ(AppendRow(*table, {1, "Eins", 1}), 1);
  ASSERT_EQ(table->LockState(), KdbLockWrite);
  struct Case {
    bool Write;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.Write ? "write" : "read");
    ASSERT_EQ(c.Write ? table->BeginWrite() : table->BeginRead(), 0);
    const int32_t writes = FEnv.FileSystem.Writes;
    table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
    EXPECT_EQ(table->LockState(), KdbLockWrite);
    EXPECT_EQ(FEnv.FileSystem.Writes, writes);
    if (c.Write)
      table->EndWrite();
    else
      table->EndRead();
  }
  table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
  EXPECT_EQ(table->LockState(), KdbLockNone);
  EXPECT_EQ(IndexProblems(*table), "");
}

// The unlock thread is another thread: it enters the table's section only
// while no operation of the working thread is inside it, however deeply
// that operation entered it (its parts take the table's locks again).
TEST_F(TableLockTest, TheUnlockThreadEntersOnlyBetweenOperations) {
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  for (int32_t row = 1; row <= 3; ++row) ASSERT_EQ(AppendRow(*table, {row, "Zeile", row}), row);
  const auto releaseFromAnotherThread = [&table] {
    std::thread unlock([&table] { table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime); });
    unlock.join();
  };
  ASSERT_EQ(table->BeginWrite(), 0);
  ASSERT_EQ(table->BeginWrite(), 0);
  releaseFromAnotherThread();
  EXPECT_EQ(table->LockState(), KdbLockWrite);
  table->EndWrite();
  table->EndWrite();
  // Deletes take the section and enter it again inside their header turn.
  ASSERT_EQ(table->DeleteRecord({}, 1), 0);
  releaseFromAnotherThread();
  EXPECT_EQ(table->LockState(), KdbLockNone);
  ASSERT_EQ(table->DeleteRecord({}, 1), 0);
  EXPECT_EQ(table->LockState(), KdbLockWrite);
  releaseFromAnotherThread();
  EXPECT_EQ(table->LockState(), KdbLockNone);
  EXPECT_EQ(table->GetRecordCount(), 1);
  EXPECT_EQ(IndexProblems(*table), "");
}
