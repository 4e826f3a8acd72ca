// Folder tables against a power loss: a workload's file operations are
// recorded through the trace file system, and every disk state a crash can
// leave (foundation/tests/support/PowerLoss.h) is opened as the next program
// would, recovery included.  It must show every transaction that returned
// whole and none that did not, keep its indexes, blocks and files sound,
// and take a new transaction.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/tests/support/PowerLoss.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"

namespace {

constexpr int32_t kFirstRecords = 6;

TTestRow CrashRow(int32_t Id) {
  const std::string n = std::to_string(Id);
  return {Id, "N" + n, Id % 7 * 10, "Notiz " + n, std::string(size_t(Id % 5) * 400, char('a' + Id % 26)),
          u"Grüße " + AnsiToWide(n)};
}

// Transaction T of the workload: two appends, a record changed with new
// memo and blob contents, from the second on a record deleted in the
// middle; every other one writes its pages once before the commit.  The
// fifth only appends, so that its journal is a small one.
TKdbResult Change(TKdbTable& Table, int32_t T) {
  TKdbResult r = AppendRow(Table, CrashRow(100 + 2 * T));
  if (r > 0) r = AppendRow(Table, CrashRow(101 + 2 * T));
  if (r > 0 && T % 2) r = Table.FlushBuffers();
  if (T == 5) return r < 0 ? r : 0;
  if (r >= 0) r = ModifyRow(Table, T, {T, "Neu " + std::to_string(T), -T, "anders", std::string(size_t(T) * 700, 'm')});
  if (r >= 0 && T > 1) r = Table.DeleteRecord({}, T + 1);
  return r < 0 ? r : 0;
}

// What a state must show after a crash past a point of the log.
struct TExpected {
  // One of these table states.
  std::vector<std::string> States;
  // Indexes that must be there.
  std::vector<std::string> Indexes;
};

class FolderCrashTest : public ::testing::TestWithParam<int16_t> {
protected:
  void SetUp() override {
    SetTimeSource(&FClock);
    std::filesystem::create_directory(FWork);
    std::filesystem::create_directory(FCrash);
    // What the checks write need not wait for the disk.
    FCrashEnv.FileSystem.SkipSyncs = true;
  }
  void TearDown() override {
    SetTimeSource(nullptr);
    ResetPageManager();
    ResetRelationList();
  }
  int16_t Level() const { return GetParam(); }
  std::string Message(TTableEnvironment& Env) { return AnsiToUtf8(Env.Services.GetErrorMessage()); }

  // T.dat in the work folder with its first records and the user indexes
  // named, closed.
  void MakeTable(const std::vector<std::string>& Indexes) {
    ASSERT_EQ(FWorkEnv.Create("T.dat", Level()), 0);
    auto table = FWorkEnv.Open("T.dat");
    ASSERT_TRUE(table);
    for (const std::string& name : Indexes)
      ASSERT_EQ(table->AddIndex(name, name == "Namen" ? u"Name" : u"Amount", nullptr, 0, false), 0);
    for (int32_t id = 1; id <= kFirstRecords; ++id) ASSERT_EQ(AppendRow(*table, CrashRow(id)), id);
    FStates = {TableState(*table)};
  }
  // The files of the work folder as the log starts from them, and the log
  // from now on.
  void StartLog() {
    ResetPageManager();
    ResetRelationList();
    FBase = ReadDiskImage(FWork);
    FWorkEnv.FileSystem.Log = &FLog;
  }
  size_t Mark() { return FLog.Size(); }

  // The log without the operations on files no disk image holds (a lock
  // file is made past the file system and never outlives its programs),
  // and Marks moved with it.
  std::vector<TDiskOp> ImageOps(std::vector<size_t>& Marks) {
    const std::vector<TDiskOp> all = FLog.Ops();
    std::set<std::string> known;
    for (const auto& [name, bytes] : FBase) known.insert(name);
    std::vector<TDiskOp> ops;
    std::vector<size_t> kept(all.size() + 1, 0);
    for (size_t i = 0; i < all.size(); ++i) {
      const TDiskOp& op = all[i];
      if (op.Kind == TDiskOp::Create) known.insert(op.Name);
      if (op.Kind == TDiskOp::Rename && known.count(op.Name)) known.insert(op.NewName);
      if (op.Kind == TDiskOp::DirSync || known.count(op.Name)) ops.push_back(op);
      kept[i + 1] = ops.size();
    }
    for (size_t& mark : Marks) mark = kept[mark];
    return ops;
  }

  // Empty when the state opens as Expected says, keeps its indexes, blocks
  // and file invariants and takes a transaction, also in the program after;
  // else what is wrong.
  std::string Check(const TCrashState& State, const TExpected& Expected) {
    WriteDiskImage(FCrash, State.Image);
    ResetPageManager();
    ResetRelationList();
    TKdbResult result = 0;
    auto table = FCrashEnv.Open("T.dat", KdbOpenEverything, &result);
    if (!table) return "OpenTable " + std::to_string(result) + ": " + Message(FCrashEnv);
    const std::string state = TableState(*table);
    if (std::find(Expected.States.begin(), Expected.States.end(), state) == Expected.States.end())
      return "found\n" + state + "wanted\n" + Expected.States.back();
    for (const std::string& name : Expected.Indexes)
      if (table->GetIndexNo(name) < 0) return "index " + name + " lost";
    if (std::string found = IndexProblems(*table) + BlockProblems(*table); !found.empty()) return found;
    if (table->BeginRead() != 0) return "no read lock: " + Message(FCrashEnv);
    const std::string invariants = InvariantProblems(*table);
    table->EndRead();
    if (!invariants.empty()) return invariants;
    FCrashEnv.Services.SetTransactionState(2);
    const bool appended = AppendRow(*table, CrashRow(999)) > 0;
    FCrashEnv.Services.SetTransactionState(0);
    if (!appended || table->Commit() != 0) return "no transaction after the crash: " + Message(FCrashEnv);
    table->EndWrite();
    const std::string after = TableState(*table);
    table.reset();
    ResetPageManager();
    ResetRelationList();
    table = FCrashEnv.Open("T.dat", KdbOpenEverything, &result);
    if (!table) return "OpenTable after the transaction " + std::to_string(result) + ": " + Message(FCrashEnv);
    if (TableState(*table) != after) return "the transaction after the crash is lost";
    return IndexProblems(*table);
  }

  // Runs the crash states of the log; prints and returns the failing ones.
  int64_t FailingStates(const char* Workload, std::vector<size_t>& Marks,
                        const std::function<TExpected(size_t Point)>& Expected, int32_t States, size_t Stride) {
    FWorkEnv.FileSystem.Log = nullptr;
    const TCrashBudget budget = CrashBudget(States, Stride, 20240537 + uint64_t(Level()));
    TPowerLossModel model(MovedImage(FBase, FWork, FCrash), MovedOps(ImageOps(Marks), FWork, FCrash), budget.Seed);
    int64_t failing = 0;
    const int64_t tried = model.ForEachState(budget, Marks, [&](const TCrashState& State) {
      const std::string problem = Check(State, Expected(State.Point));
      if (!problem.empty() && ++failing <= 3) ADD_FAILURE() << State.Description << "\n  " << problem;
      return true;
    });
    std::cout << "folder table level " << Level() << ", " << Workload << ": " << model.OpCount() << " operations, "
              << tried << " crash states, " << failing << " failing\n";
    EXPECT_GT(tried, 90);
    return failing;
  }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
  std::string FWork = FDir.Path() + "/work", FCrash = FDir.Path() + "/crash";
  TTableEnvironment FWorkEnv{FLanguage.Core(), FWork, 1};
  TTableEnvironment FCrashEnv{FLanguage.Core(), FCrash, 1};
  TDiskLog FLog;
  TDiskImage FBase;
  std::vector<std::string> FStates;
};

INSTANTIATE_TEST_SUITE_P(Levels, FolderCrashTest, ::testing::Values(int16_t(4), int16_t(5)));

// Transactions that insert, change and delete records of a table with two
// user indexes: a crash shows the last one that returned, or the one whose
// commit was running, whole.
TEST_P(FolderCrashTest, EveryCrashStateShowsTheCommittedTransactionsWhole) {
  constexpr int32_t kTransactions = 5;
  MakeTable({"Betrag", "Namen"});
  StartLog();
  std::vector<size_t> marks;  // per transaction: its commit called, returned
  {
    auto table = FWorkEnv.Open("T.dat");
    ASSERT_TRUE(table);
    for (int32_t t = 1; t <= kTransactions; ++t) {
      FWorkEnv.Services.SetTransactionState(2);
      ASSERT_EQ(Change(*table, t), 0) << Message(FWorkEnv);
      FWorkEnv.Services.SetTransactionState(0);
      marks.push_back(Mark());
      ASSERT_EQ(table->Commit(), 0) << Message(FWorkEnv);
      marks.push_back(Mark());
      table->EndWrite();
      FStates.push_back(TableState(*table));
    }
  }
  const int64_t failing = FailingStates(
      "transactions", marks,
      [&](size_t Point) {
        size_t done = 0;
        while (done < kTransactions && marks[2 * done + 1] <= Point) ++done;
        TExpected expected{{FStates[done]}, {"Betrag", "Namen"}};
        if (done < kTransactions && marks[2 * done] < Point) expected.States.push_back(FStates[done + 1]);
        return expected;
      },
      4, 1);
  EXPECT_EQ(failing, 0);
}

// A writer killed in its transaction leaves its journal; the recovering
// open rolls it back and builds the indexes again.  A crash anywhere in
// that open leaves the table as it was before the transaction.
TEST_P(FolderCrashTest, ACrashInTheRecoveringOpenLeavesTheTableAsBeforeTheTransaction) {
  MakeTable({"Betrag", "Namen"});
  ResetPageManager();
  ResetRelationList();
  {
    TChildProcess writer([&](TChildProcess& Self) {
      return RunDyingWriter(Self, FLanguage.Core(), FWork, [](TKdbTable& Table) {
        TKdbResult r = Change(Table, 1);
        if (r >= 0) r = Change(Table, 2);
        return r < 0 ? r : Table.FlushBuffers();
      });
    });
    ASSERT_EQ(writer.Receive(), "changed");
    writer.Kill();
    writer.Wait();
  }
  ASSERT_TRUE(std::filesystem::exists(FWork + "/T.tra"));
  StartLog();
  {
    auto table = FWorkEnv.Open("T.dat");
    ASSERT_TRUE(table) << Message(FWorkEnv);
    ASSERT_EQ(TableState(*table), FStates[0]);
  }
  std::vector<size_t> marks;
  const int64_t failing = FailingStates(
      "recovery", marks, [&](size_t) { return TExpected{{FStates[0]}, {"Betrag", "Namen"}}; }, 6, 1);
  EXPECT_EQ(failing, 0);
}

// New indexes, one through AddIndex and one from its text: once the call
// returned, the index is there and holds every record.
TEST_P(FolderCrashTest, AnIndexIsThereWholeOnceItsCreationReturned) {
  MakeTable({});
  StartLog();
  std::vector<size_t> marks;
  {
    auto table = FWorkEnv.Open("T.dat");
    ASSERT_TRUE(table);
    ASSERT_EQ(table->AddIndex("Namen", u"Name", nullptr, 0, false), 0) << Message(FWorkEnv);
    marks.push_back(Mark());
    ASSERT_GE(table->CreateIndexFromText("Betrag", u"Amount", nullptr, 0, false), 0) << Message(FWorkEnv);
    marks.push_back(Mark());
  }
  const int64_t failing = FailingStates(
      "index creation", marks,
      [&](size_t Point) {
        TExpected expected{{FStates[0]}, {}};
        if (marks[0] <= Point) expected.Indexes.push_back("Namen");
        if (marks[1] <= Point) expected.Indexes.push_back("Betrag");
        return expected;
      },
      12, 1);
  EXPECT_EQ(failing, 0);
}

}  // namespace
