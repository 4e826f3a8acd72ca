/*
 * Checks the unlock thread in two settings. Within one process, the fixture opens tables in a
 * session, moves the test clock by hand with Advance and waits for background sleeps to know that
 * a pass has happened. Between two processes, a child with its own session asks for a write lock
 * that the parent's idle read lock holds back. Idle time and the thread's pace are separate:
 * sleeps take real time, while the age of a lock grows with the test clock, so a test first
 * advances the clock and then waits for a pass.
 */
#include "engine/KdbUnlockThread.h"

#include <gtest/gtest.h>

#include <chrono>

#include "engine/KdbAccessor.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/SessionList.h"
#include "platform/os/tests/support/ChildCommands.h"

namespace {

// Works with the thread that the session starts on opening its database, so tests share the
// session with a running thread and must wait for a pass before they look for a released lock.
class UnlockThreadTest : public SessionTest {
protected:
  // T and U open in handles 1 and 2, each with a record read, so both
  // keep their read locks.
  void OpenTablesWithKeptLocks() {
    FSession = OpenFolderDatabase();
    ASSERT_TRUE(FSession);
    for (int16_t handle = 1; handle <= 2; ++handle) {
      ASSERT_TRUE(AddTable(*FSession, handle == 1 ? "T" : "U", handle));
      ASSERT_EQ(AppendRow(*SessionTable(*FSession, handle), {1, "Eins", 1}), 1);
    }
    // The write locks of the appends go first.
    FClock.Advance(KdbIdleLockTime);
    // Advance alone frees nothing: the thread has to wake, take a tick count after the advance and
    // visit the handles. The clock is not advanced again in this helper, so the read locks taken
    // below stay young and are still held on return.
    WaitForAPass();
    for (int16_t handle = 1; handle <= 2; ++handle) {
      ASSERT_EQ(SessionTable(*FSession, handle)->LockState(), KdbLockNone);
      ASSERT_EQ(FSession->GetAccessor(handle)->First(), 0);
      ASSERT_EQ(FSession->GetAccessor(handle)->ReadRecord(), 0);
      ASSERT_EQ(SessionTable(*FSession, handle)->LockState(), KdbLockRead);
    }
  }
  // Returns once the unlock thread has made at least one whole pass.
  void WaitForAPass() { FClock.WaitForBackgroundSleeps(FClock.BackgroundSleeps() + 2); }

  TKdbLocalSession* FSession = nullptr;
};

// The thread lives exactly as long as the database is open: none for a new session, one after
// OpenDatabase, none again after CloseDatabase.
TEST_F(UnlockThreadTest, OnlyASessionWithAnOpenDatabaseHasOne) {
  TKdbLocalSession& session = NewSession();
  EXPECT_EQ(session.UnlockThread(), nullptr);
  ASSERT_EQ(session.CreateDatabase(KdbFolderDatabase, FDir / "db", u"", 0, false), 0);
  session.SetLocation(FDir / "db");
  ASSERT_EQ(session.OpenDatabase(), 0);
  EXPECT_NE(session.UnlockThread(), nullptr);
  session.CloseDatabase();
  EXPECT_EQ(session.UnlockThread(), nullptr);
}

TEST_F(UnlockThreadTest, EachCycleStartsWithASleepOf5Ms) {
  FSession = OpenFolderDatabase();
  ASSERT_TRUE(FSession);
  FClock.WaitForBackgroundSleeps(3);
  // The thread keeps running while the lengths are fetched, so there may be more than the three
  // waited for; hence the lower bound below instead of an exact count.
  const std::vector<uint32_t> lengths = FClock.BackgroundSleepLengths();
  ASSERT_GE(lengths.size(), 3u);
  for (const uint32_t length : lengths) EXPECT_EQ(length, 5u);
}

TEST_F(UnlockThreadTest, ClosingTheDatabaseWhileTheThreadSleepsEndsItWithinOneCycle) {
  FSession = OpenFolderDatabase();
  ASSERT_TRUE(FSession);
  // Waiting for one more sleep than counted so far puts the thread at the start of a pause, so the
  // close below most likely meets it asleep and not in the middle of a pass.
  const int64_t sleeping = FClock.BackgroundSleeps() + 1;
  FClock.WaitForBackgroundSleeps(sleeping);
  // The thread's sleeps are real: a close slowed down by a loaded machine
  // may see a cycle begin for each 5 ms it takes, and one more at most.
  const int64_t before = FClock.BackgroundSleeps();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(FSession->CloseDatabase(), 0);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(FSession->UnlockThread(), nullptr);
  // The division drops the remainder: a close that took 12 ms gives 12 / 5 = 2, so up to 3 new
  // sleeps are accepted, and one under 5 ms allows a single one.
  EXPECT_LE(FClock.BackgroundSleeps() - before, 1 + took / std::chrono::milliseconds(5));
}

// The first wait shows that a pass by itself leaves a young lock alone; only after the clock has
// moved by KdbIdleLockTime does the next pass release both.
TEST_F(UnlockThreadTest, AKeptLockGoesOnceTheTableHasBeenIdleLongEnough) {
  OpenTablesWithKeptLocks();
  WaitForAPass();
  EXPECT_EQ(SessionTable(*FSession, 1)->LockState(), KdbLockRead);
  FClock.Advance(KdbIdleLockTime);
  WaitForAPass();
  EXPECT_EQ(SessionTable(*FSession, 1)->LockState(), KdbLockNone);
  EXPECT_EQ(SessionTable(*FSession, 2)->LockState(), KdbLockNone);
}

// An unlock thread whose release of handle 1 raises; it stops itself after
// handle 2.
class TFailingUnlockThread : public TKdbUnlockThread {
public:
  using TKdbUnlockThread::TKdbUnlockThread;
  // Must stop the thread here, although the base destructor does so too: by then Released and this
  // class's ReleaseTable are gone, and a pass still running would use them.
  ~TFailingUnlockThread() override {
    Terminate();
    WaitFor();
  }
  std::vector<int32_t> Released;

protected:
  void ReleaseTable(TKdbTable& Table, int64_t Now) override {
    // Recorded before the raise, so that the failing call for handle 1 shows up in the list as
    // well.
    Released.push_back(Table.TableNo());
    if (Table.TableNo() == 1) RaiseKdbEngineError(KdbErrorLocking);
    TKdbUnlockThread::ReleaseTable(Table, Now);
    // Ends the loop at the next Pause, not the current pass. A second pass would add 1 and 2 again
    // and spoil the exact comparison in the test.
    if (Table.TableNo() == 2) Terminate();
  }
};

TEST_F(UnlockThreadTest, AFailingReleaseDoesNotStopTheOthersOrTheThread) {
  OpenTablesWithKeptLocks();
  FClock.Advance(KdbIdleLockTime);
  TFailingUnlockThread thread(*FSession);
  thread.Start();
  thread.WaitFor();
  // Null shows that the error raised for handle 1 was caught inside the pass and did not end
  // Execute.
  EXPECT_EQ(thread.FatalException(), nullptr);
  EXPECT_EQ(thread.Released, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(SessionTable(*FSession, 2)->LockState(), KdbLockNone);
}

// ---------------------------------------------------------------------------
// Between programs

// Another program with its own session on the database at Location: it
// opens it on "open" and answers lock commands on table T.
int RunOtherProgram(TChildProcess& Self, const std::string& Location) {
  SetTimeSource(nullptr);
  std::unique_ptr<TKdbSession> owned = std::make_unique<TKdbLocalSession>();
  // Taken before Add, which receives the unique_ptr itself and may leave it empty.
  auto& session = static_cast<TKdbLocalSession&>(*owned);
  const int32_t number = SessionList().Add(owned);
  session.Open(int16_t(number));
  // The return type is spelled out because the branches return both std::string and plain
  // literals, from which a lambda could not deduce one type.
  return ServeCommands(Self, "ready", [&](const std::string& Command, std::istringstream&) -> std::string {
    if (Command == "open") {
      session.SetLocation(Location);
      if (const TKdbResult opened = session.OpenDatabase(); opened < 0) return std::to_string(opened);
      return std::to_string(session.OpenTable("T", u"", 15, false, false, false));
    }
    // Relies on "open" having put T in handle 1, which the parent checks by expecting the answer
    // "1".
    TKdbRelation* table = session.GetRelation(1);
    if (!table) return "no table";
    if (Command == "trywrite") return std::to_string(table->TryBeginWrite());
    if (Command == "write") return std::to_string(table->BeginWrite());
    if (Command == "endwrite") return std::to_string(table->EndWrite());
    if (Command == "close") return std::to_string(session.CloseDatabase());
    return "unknown";
  });
}

class UnlockBetweenProgramsTest : public UnlockThreadTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(UnlockBetweenProgramsTest, AnotherProgramGetsTheWriteLockOnceTheIdleReadLockIsReleased) {
  const int32_t kind = GetParam();
  const std::string location = kind == KdbSingleFileDatabase ? FDir / "db.kdbd" : FDir / "db";
  TKdbLocalSession& session = NewSession();
  ASSERT_EQ(session.CreateDatabase(kind, location, u"", 0, false), 0);
  session.SetLocation(location);
  ASSERT_EQ(session.OpenDatabase(), 0);
  CreateTable(session, "T.dat", 1);
  ASSERT_EQ(session.OpenTable("T", u"", 15, false, false, false), 1);
  ASSERT_EQ(AppendRow(*SessionTable(session, 1), {1, "Eins", 1}), 1);
  ASSERT_EQ(session.CloseDatabase(), 0);

  // The other program starts while this one has nothing open.
  TChildProcess other([&](TChildProcess& Self) { return RunOtherProgram(Self, location); });
  ASSERT_EQ(other.Receive(), "ready");
  ASSERT_EQ(session.OpenDatabase(), 0);
  ASSERT_EQ(session.OpenTable("T", u"", 15, false, false, false), 1);
  other.Send("open");
  ASSERT_EQ(other.Receive(), "1");

  // This program reads and stays idle with its read lock kept.
  ASSERT_EQ(session.GetAccessor(1)->ReadRecord(), 0);
  ASSERT_EQ(SessionTable(session, 1)->LockState(), KdbLockRead);
  other.Send("trywrite");
  EXPECT_EQ(other.Receive(), "-104");

  // Time passes; only the unlock thread acts here.
  FClock.Advance(KdbIdleLockTime);
  // Sent without waiting for a pass first, so the request may arrive while the read lock is still
  // held; it must succeed all the same once the thread has let go.
  other.Send("write");
  EXPECT_EQ(other.Receive(), "0");
  EXPECT_EQ(SessionTable(session, 1)->LockState(), KdbLockNone);
  other.Send("endwrite");
  EXPECT_EQ(other.Receive(), "0");
  other.Send("close");
  EXPECT_EQ(other.Receive(), "0");
  other.Send("exit");
  EXPECT_EQ(other.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnlockBetweenProgramsTest, ::testing::Values(KdbFolderDatabase, KdbSingleFileDatabase),
                         [](const ::testing::TestParamInfo<int32_t>& Info) {
                           // Becomes the last part of the test name, where GoogleTest accepts no
                           // spaces or dashes.
                           return Info.param == KdbFolderDatabase ? std::string("Folder") : std::string("SingleFile");
                         });

}  // namespace
