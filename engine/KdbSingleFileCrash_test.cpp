// A single-file database against a power loss: a table with a journal
// takes transactions in a container whose file operations are recorded;
// every disk state a crash can leave (foundation/tests/support/PowerLoss.h)
// opens as the state of the last transaction that returned, or of the one
// whose commit was running, checks clean and takes a new transaction.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "engine/tests/support/SessionFixture.h"
#include "foundation/ContainerFiles.h"
#include "foundation/tests/support/PowerLoss.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Files.h"

namespace {

class SingleFileCrashTest : public SessionTest {
protected:
  void TearDown() override {
    SetContainerFiles(nullptr);
    SessionTest::TearDown();
  }

  std::string Message(TKdbLocalSession& Session) { return AnsiToUtf8(Session.Services().GetErrorMessage()); }

  // A new database in FWork with table T, closed.
  void MakeDatabase(TKdbLocalSession& Session) {
    FWork = FDir / "work";
    FCrash = FDir / "crash";
    ASSERT_TRUE(SysCreateDirectory(FWork));
    ASSERT_TRUE(SysCreateDirectory(FCrash));
    ASSERT_EQ(Session.CreateDatabase(KdbSingleFileDatabase, Location(), u"", 0, false), 0);
    Session.SetLocation(Location());
    ASSERT_EQ(Session.OpenDatabase(), 0);
    CreateTable(Session, "T.dat", 1);
    ASSERT_EQ(Session.CloseDatabase(), 0);
  }
  std::string Location() const { return FWork + "/db.kdbd"; }

  // Transaction T on the table: an append, from the third on a change.
  static void Change(TKdbTable& Table, int32_t T) {
    ASSERT_GT(AppendRow(Table, {T, "Zeile " + std::to_string(T), T * 10, std::string(size_t(200 * T), 'n')}), 0);
    if (T > 2) {
      ASSERT_EQ(ModifyRow(Table, T - 2, {T - 2, "Neu " + std::to_string(T), -T}), 0);
    }
  }

  // Transactions on table T of a new database in FWork, recorded.
  void Record(int32_t Transactions) {
    TKdbLocalSession& session = NewSession();
    MakeDatabase(session);
    // Only the container and what the container writes beside it.
    FBase = {{Location(), ReadDiskImage(FWork).at(Location())}};

    TRecordingContainerFiles recorder(FLog);
    SetContainerFiles(&recorder);
    ASSERT_EQ(session.OpenDatabase(), 0);
    ASSERT_EQ(session.OpenTable("T", u"", KdbOpenAccessMask, false, false, false), 1) << Message(session);
    TKdbTable& table = *SessionTable(session, 1);
    FStates.push_back(TableState(table));
    for (int32_t t = 1; t <= Transactions; ++t) {
      ASSERT_EQ(session.StartTransaction(), 0);
      Change(table, t);
      ASSERT_EQ(session.EndTransaction(true), 0) << Message(session);
      FCommits.push_back(FLog.Size());
      FStates.push_back(TableState(table));
    }
    ASSERT_EQ(session.CloseDatabase(), 0);
    SetContainerFiles(nullptr);
  }

  // A program that commits a transaction and is killed at the first write
  // into the container after the commit synced its journal.
  int RunDyingCommitter(TChildProcess& Self) {
    TDiskLog log;
    TRecordingContainerFiles recorder(log);
    SetContainerFiles(&recorder);
    TKdbLocalSession& session = NewSession();
    session.SetLocation(Location());
    if (session.OpenDatabase() != 0 || session.OpenTable("T", u"", KdbOpenAccessMask, false, false, false) != 1)
      return 1;
    TKdbTable& table = *SessionTable(session, 1);
    if (session.StartTransaction() != 0) return 2;
    Change(table, 3);
    Change(table, 4);
    size_t commitFrom = SIZE_MAX;
    recorder.AfterChange = [&](int32_t) {
      const std::vector<TDiskOp> ops = log.Ops();
      bool journaled = false;
      for (size_t i = commitFrom; i < ops.size(); ++i)
        journaled = journaled || (ops[i].Kind == TDiskOp::Sync && ops[i].Name == Location() + "-journal");
      if (journaled && ops.back().Kind == TDiskOp::Write && ops.back().Name == Location()) {
        Self.Send("stopped");
        Self.Receive();
      }
    };
    commitFrom = log.Size();
    session.EndTransaction(true);
    Self.Send("done");
    Self.Receive();
    return 0;
  }

  // The table states a crash after Point may show.
  std::vector<std::string> Allowed(size_t Point) const {
    size_t done = 0;
    while (done < FCommits.size() && FCommits[done] <= Point) ++done;
    std::vector<std::string> allowed = {FStates[done]};
    if (done + 1 < FStates.size()) allowed.push_back(FStates[done + 1]);
    return allowed;
  }

  // Empty when the state opens as an allowed one, checks clean and takes a
  // transaction; else what is wrong.
  std::string Check(TKdbLocalSession& Session, const TCrashState& State) {
    WriteDiskImage(FCrash, State.Image);
    Session.SetLocation(FCrash + "/db.kdbd");
    if (const TKdbResult opened = Session.OpenDatabase(); opened != 0)
      return "OpenDatabase " + std::to_string(opened) + ": " + Message(Session);
    std::string problem;
    if (const TKdbResult handle = Session.OpenTable("T", u"", KdbOpenAccessMask, false, false, false); handle != 1) {
      problem = "OpenTable " + std::to_string(handle) + ": " + Message(Session);
    } else {
      TKdbTable& table = *SessionTable(Session, 1);
      const std::string state = TableState(table);
      const std::vector<std::string> allowed = Allowed(State.Point);
      if (std::find(allowed.begin(), allowed.end(), state) == allowed.end())
        problem = "found\n" + state + "wanted\n" + allowed.front();
      else if (std::string found = IndexProblems(table) + BlockProblems(table); !found.empty())
        problem = found;
      else if (Session.StartTransaction() != 0 || AppendRow(table, {999, "Danach", 1}) <= 0 ||
               Session.EndTransaction(true) != 0)
        problem = "no transaction after the crash: " + Message(Session);
    }
    if (const TKdbResult closed = Session.CloseDatabase(); closed != 0 && problem.empty())
      problem = "CloseDatabase " + std::to_string(closed) + ": " + Message(Session);
    if (problem.empty()) {
      // And once more, as the program after that one.
      if (const TKdbResult opened = Session.OpenDatabase(); opened != 0)
        return "OpenDatabase after the repair " + std::to_string(opened) + ": " + Message(Session);
      Session.CloseDatabase();
    }
    return problem;
  }

  int64_t FailingStates(const TCrashBudget& Budget, int64_t& Tried) {
    TKdbLocalSession& session = NewSession();
    TPowerLossModel model(MovedImage(FBase, FWork, FCrash), MovedOps(FLog.Ops(), FWork, FCrash), Budget.Seed);
    TUnsyncedContainerFiles unsynced;
    SetContainerFiles(&unsynced);
    int64_t failing = 0;
    Tried = model.ForEachState(Budget, FCommits, [&](const TCrashState& State) {
      const std::string problem = Check(session, State);
      if (!problem.empty() && ++failing <= 3) ADD_FAILURE() << State.Description << "\n  " << problem;
      return true;
    });
    SetContainerFiles(nullptr);
    return failing;
  }

  // The states of the log, counted and printed; none may fail.
  void ExpectNoFailingStates(const char* Workload, const TCrashBudget& Budget, int64_t AtLeast) {
    int64_t tried = 0;
    const int64_t failing = FailingStates(Budget, tried);
    std::cout << "single-file database " << Workload << ": " << FLog.Size() << " operations, " << tried
              << " crash states, " << failing << " failing\n";
    EXPECT_EQ(failing, 0);
    EXPECT_GT(tried, AtLeast);
  }

  std::string FWork, FCrash;
  TDiskLog FLog;
  TDiskImage FBase;
  std::vector<size_t> FCommits;
  std::vector<std::string> FStates;
};

TEST_F(SingleFileCrashTest, EveryCrashStateOpensAsACommittedTransaction) {
  Record(14);
  const TCrashBudget budget = CrashBudget(4, 3, 20240537);
  // The log's length depends on when the cache writes, so the spread's
  // count moves between runs; the floor only shows the states were tried.
  ExpectNoFailingStates("workload", budget, budget.Spread ? 150 : 300);
}

// A writer killed in the middle of its commit leaves the container's
// journal; the next program rolls it back as it opens.  Every crash state
// of that open shows the last commit, and the program after repairs.
TEST_F(SingleFileCrashTest, ACrashInTheRecoveringOpenLeavesTheLastCommit) {
  TKdbLocalSession& session = NewSession();
  MakeDatabase(session);
  session.SetLocation(Location());
  ASSERT_EQ(session.OpenDatabase(), 0);
  ASSERT_EQ(session.OpenTable("T", u"", KdbOpenAccessMask, false, false, false), 1) << Message(session);
  for (int32_t t = 1; t <= 2; ++t) {
    ASSERT_EQ(session.StartTransaction(), 0);
    Change(*SessionTable(session, 1), t);
    ASSERT_EQ(session.EndTransaction(true), 0) << Message(session);
  }
  FStates.push_back(TableState(*SessionTable(session, 1)));
  ASSERT_EQ(session.CloseDatabase(), 0);
  {
    TChildProcess writer([&](TChildProcess& Self) { return RunDyingCommitter(Self); });
    ASSERT_EQ(writer.Receive(), "stopped");
    writer.Kill();
    writer.Wait();
  }
  ASSERT_TRUE(SysFileExists(Location() + "-journal"));
  FBase = ReadDiskImage(FWork);

  TRecordingContainerFiles recorder(FLog);
  SetContainerFiles(&recorder);
  ASSERT_EQ(session.OpenDatabase(), 0) << Message(session);
  ASSERT_EQ(session.OpenTable("T", u"", KdbOpenAccessMask, false, false, false), 1) << Message(session);
  ASSERT_EQ(TableState(*SessionTable(session, 1)), FStates[0]);
  ASSERT_EQ(session.CloseDatabase(), 0);
  SetContainerFiles(nullptr);
  ExpectNoFailingStates("recovery", CrashBudget(8, 1, 20240537), 20);
}

}  // namespace
