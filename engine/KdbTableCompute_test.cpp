/*
 * Checks calculated columns, the defaults of new records and the RecordId counter on table files
 * made in a temporary folder. The fixture stands in for the compiled calculations: each one calls
 * back into a lambda, which reads the record being computed through the open table and counts the
 * calls. A test therefore has to open its table before it computes. Fixed answers, a refused lock
 * or a prepare error can be set beforehand to drive the failure paths, and the test environment's
 * session and services show which locks, variable scopes and errors resulted.
 */
#include <gtest/gtest.h>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"
#include "storage/tests/support/CalculationDoubles.h"

namespace {

// Column numbers of the schema below.
constexpr int32_t ColA = 2, ColD = 3, ColC = 4, ColN = 5, ColDay = 6, ColStamp = 7, ColOpt = 8;

// D = C + 1 comes before C = 2 A, so it settles one round after C; N may
// be NULL.  Day and Stamp may not be NULL, Opt may.
std::vector<TTestNewColumn> CalculatedColumns() {
  // The calculator sees these texts without the "@", so its branches and the keys of Answers are
  // D, C and N.
  return {{"Id", ctRecordId, 1, 0, ""},
          {"A", ctLongInt, 0, 0, ""},
          {"D", ctLongInt, 0, KdbColCalculated, "", u"@D"},
          {"C", ctLongInt, 0, KdbColCalculated, "", u"@C"},
          {"N", ctLongInt, 0, KdbColCalculated | KdbColNullable, "", u"@N"},
          {"Day", ctDate, 0, 0, ""},
          {"Stamp", ctTimeStamp, 0, 0, ""},
          {"Opt", ctDate, 0, KdbColNullable, ""}};
}

class TableComputeTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetTimeSource(&FClock);
    // The lambda looks FTable up at each call, so a test may close and reopen the table without
    // installing it again.
    FFactories.Calculator = [this](const TTestCalculationDouble& Calculation, const uint8_t* Record,
                                   TKdbVariant& Value) {
      ++Calculations;
      // Reads the buffer under computation, so a column sees what earlier columns of the same
      // round have already stored.
      const auto column = [&](int32_t Column) {
        int32_t value = 0;
        FTable->GetLongInt({Record, size_t(FTable->GetRecordSize())}, Column, value);
        return value;
      };
      const std::u16string& text = Calculation.Text();
      // Fixed answers win over the formulas. Asking with count() keeps the lookup from inserting
      // an empty answer for every text.
      if (Answers.count(text))
        KdbVarCopy(Value, Answers[text]);
      else if (text == u"D")
        KdbVarSetInt(Value, false, column(ColC) + 1);
      else if (text == u"C")
        KdbVarSetInt(Value, false, column(ColA) * 2);
      else if (text == u"X")
        KdbVarSetInt(Value, false, column(2) + 1);
      else
        KdbVarSetNull(Value);
    };
  }
  void TearDown() override {
    // The map does not release what a variant holds, so each one is cleared by hand.
    for (auto& answer : Answers) KdbVarClear(answer.second);
    // The table goes first, while the page manager and the relation list it was opened with still
    // stand.
    FTable.reset();
    SetTimeSource(nullptr);
    ResetPageManager();
    ResetRelationList();
  }
  // ASSERT needs a void function, so the opened table is left in FTable instead of being returned.
  void Open(const std::vector<TTestNewColumn>& Columns, uint16_t Flags = KdbOpenEverything) {
    ASSERT_EQ(FEnv.Create("T.dat", 5, Columns), 0);
    FTable = FEnv.Open("T.dat", Flags);
    ASSERT_TRUE(FTable);
  }
  // All bytes but those of A are zero, so C and D start a computation as 0.
  std::vector<uint8_t> Record(int32_t A) {
    std::vector<uint8_t> record(size_t(FTable->GetRecordSize()), 0);
    FTable->SetLongInt(record, ColA, A, false);
    return record;
  }
  // Gives -1 for a column without a value; no test stores a real -1.
  int32_t Value(const std::vector<uint8_t>& Record, int32_t Column) {
    int32_t value = -1;
    return FTable->GetLongInt(Record, Column, value) ? value : -1;
  }
  // 0 means that every PushVariables had its PopVariables, also after a failure.
  int32_t ScopeDepth() { return static_cast<TTestVariables&>(FEnv.Services.Variables()).ScopeDepth; }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTestCalculationFactoriesScope FFactories;
  TTempDir FDir;
  // Built from FLanguage and FDir, so both must be declared above it. FTable stands below and is
  // destroyed first.
  TTableEnvironment FEnv{FLanguage.Core(), FDir.Path(), 1};
  std::unique_ptr<TKdbTable> FTable;
  int32_t Calculations = 0;
  // Fixed values of calculations by text.
  std::map<std::u16string, TKdbVariant> Answers;
};

// Round 1 stores D = 0 + 1 = 1 and C = 5 * 2 = 10, round 2 makes D = 10 + 1 = 11, and round 3
// finds nothing changed.
TEST_F(TableComputeTest, CalculatedColumnsSettleInRoundsUnderReadLocksAndWithSavedVariables) {
  Open(CalculatedColumns());
  std::vector<uint8_t> record = Record(5);
  // Rounds: D from C = 0, then D from C = 10, then nothing changes.
  ASSERT_EQ(FTable->ComputeColumns(record, 4), 0);
  EXPECT_EQ(Value(record, ColC), 10);
  EXPECT_EQ(Value(record, ColD), 11);
  EXPECT_EQ(Value(record, ColN), -1);
  // Three calculated columns in three rounds. The limit would be eight, one per column of the
  // table, so the settled values ended it.
  EXPECT_EQ(Calculations, 3 * 3);
  EXPECT_EQ(ScopeDepth(), 0);
  // One lock spans all rounds; a lock per round would show three entries here.
  ASSERT_EQ(FEnv.Session.Locked.size(), 1u);
  EXPECT_EQ(FEnv.Session.Locked[0], ByteSetOf(1));
  EXPECT_EQ(FEnv.Session.Unlocks, 1);
  // The calculations are KestrelPL ("@"), made by slot 0.
  ASSERT_GE(FFactories.Calculations.size(), 3u);
  // Counted from the end: the last three calculations made are those of D, C and N in column
  // order.
  const TTestFactoryCall& first = FFactories.Calculations[FFactories.Calculations.size() - 3];
  EXPECT_EQ(first.Slot, KdbKplFactorySlot);
  EXPECT_EQ(first.Text, u"D");
  // No column of kind 2: nothing is computed or locked.
  Calculations = 0;
  EXPECT_EQ(FTable->ComputeColumns(record, 2), 0);
  EXPECT_EQ(Calculations, 0);
  EXPECT_EQ(FEnv.Session.Locked.size(), 1u);

  // A modify computes the columns of kind 4 of the new record.
  std::vector<uint8_t> appended = Record(1);
  ASSERT_EQ(FTable->AppendRecord(appended, TKdbBlobDataList()), 1);
  std::vector<uint8_t> old(record.size()), stored(record.size());
  ASSERT_EQ(FTable->ReadRecord(1, old), 0);
  std::vector<uint8_t> changed = Record(7);
  ASSERT_EQ(FTable->ModifyRecord(changed, old, 1, TKdbBlobDataList()), 0);
  ASSERT_EQ(FTable->ReadRecord(1, stored), 0);
  // From A = 7: C = 7 * 2 = 14, and D = 14 + 1 = 15 after the second round.
  EXPECT_EQ(Value(stored, ColC), 14);
  EXPECT_EQ(Value(stored, ColD), 15);
}

// ComputesColumns says whether ComputeColumns would compute anything:
// every column set and kind against the computation itself (calculations
// made, locks taken, a result other than 0).
TEST_F(TableComputeTest, ATableSaysWhetherItComputesAsTheComputationFindsIt) {
  struct Case {
    const char* Name;
    std::vector<TTestNewColumn> Columns;
  };
  const Case cases[] = {
      {"calculated columns of kind 4", CalculatedColumns()},
      {"a column of kind 2",
       {{"A", ctLongInt, 0, 0, ""}, {"X", ctLongInt, 0, KdbColCalculated | KdbColCalculation2, "", u"@X"}}},
      {"no calculated column", {{"A", ctLongInt, 0, 0, ""}, {"Day", ctDate, 0, 0, ""}}},
  };
  // Gives each case a file of its own, C1.dat to C3.dat.
  int32_t tableNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = "C" + std::to_string(++tableNo) + ".dat";
    ASSERT_EQ(FEnv.Create(name, 5, c.Columns), 0);
    FTable = FEnv.Open(name, KdbOpenEverything);
    ASSERT_TRUE(FTable);
    // Kinds are bits: 6 asks for 2 and 4 together, 7 for all three, and 1 matches no column of
    // these tables.
    for (const uint8_t kinds : {uint8_t(1), uint8_t(2), uint8_t(4), uint8_t(6), uint8_t(7)}) {
      SCOPED_TRACE(int(kinds));
      std::vector<uint8_t> record(size_t(FTable->GetRecordSize()), 0);
      Calculations = 0;
      const size_t locks = FEnv.Session.Locked.size();
      const TKdbResult computed = FTable->ComputeColumns(record, kinds);
      // Any trace counts as computing, also a failure before the first calculation. The locks are
      // compared with the earlier count because the list grows over all cases.
      const bool didCompute = computed != 0 || Calculations > 0 || FEnv.Session.Locked.size() != locks;
      EXPECT_EQ(FTable->ComputesColumns(kinds), didCompute);
    }
    FTable.reset();
  }
}

TEST_F(TableComputeTest, ATableRunsAtMostOneRoundPerColumn) {
  // X never settles: it grows by one each round, three times.
  Open({{"A", ctLongInt, 0, 0, ""}, {"X", ctLongInt, 0, KdbColCalculated, "", u"@X"}, {"B", ctLongInt, 0, 0, ""}});
  // Not made by Record(), which would write to column 2, and that is X here.
  std::vector<uint8_t> record(size_t(FTable->GetRecordSize()), 0);
  // Running out of rounds is no error: the result is 0 and X keeps its last value, after 1 and 2
  // the 3.
  ASSERT_EQ(FTable->ComputeColumns(record, 4), 0);
  EXPECT_EQ(Calculations, 3);
  EXPECT_EQ(Value(record, 2), 3);
}

// The first two cases fail while C is stored, the other two before any calculation has run.
TEST_F(TableComputeTest, AValueAColumnCannotTakeStopsTheComputation) {
  Open(CalculatedColumns());
  struct Case {
    const char* Name;
    std::function<void()> Arrange;
    TKdbResult Result;
    std::string Arg;
  } cases[] = {
      {"NULL into a column that cannot hold it", [&] { KdbVarSetNull(Answers[u"C"]); }, -47, "C"},
      {"a text into a number", [&] { KdbVarSetString(Answers[u"C"], u"zehn", false); }, -44, "String->LongInt"},
      {"a table that cannot be locked", [&] { FEnv.Session.RefusedTable = 1; }, -104, ""},
      {"a text that does not compile", [&] { FFactories.PrepareError = 56; }, -56, "D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Everything a case can arrange is undone first, so no case inherits the failure of the one
    // before.
    for (auto& answer : Answers) KdbVarClear(answer.second);
    Answers.clear();
    FEnv.Session.RefusedTable = 0;
    FFactories.PrepareError = 0;
    FEnv.Services.ClearError();
    c.Arrange();
    std::vector<uint8_t> record = Record(5);
    EXPECT_EQ(FTable->ComputeColumns(record, 4), c.Result);
    if (!c.Arg.empty()) {
      EXPECT_EQ(FEnv.Services.ErrorArg(), c.Arg);
    }
    EXPECT_EQ(ScopeDepth(), 0);
    // Columns computed before the failure keep their values.
    if (c.Result == -47) {
      // D stands before C, so 0 + 1 = 1 was already in the buffer when C failed.
      EXPECT_EQ(Value(record, ColD), 1);
    }
  }
  // Without a calculation factory the columns cannot be computed.
  FTable.reset();
  // The calculations come into being with the opened table, so it is closed before the factories
  // go and opened again after.
  TKdbCalculation::ResetCalculationFactories();
  FTable = FEnv.Open("T.dat");
  ASSERT_TRUE(FTable);
  std::vector<uint8_t> record = Record(5);
  // The column flags alone still make D a calculated column, so the missing calculation is an
  // error and not "nothing to compute".
  EXPECT_EQ(FTable->ComputeColumns(record, 4), -187);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "D");
}

TEST_F(TableComputeTest, ANewRecordGetsTheFirstDayAndItsRecordId) {
  Open(CalculatedColumns());
  ASSERT_EQ(FTable->SetNextAutoInc(7), 0);
  std::vector<uint8_t> record(size_t(FTable->GetRecordSize()), 0);
  FTable->InitRecord(record);
  const TKdbFieldPlace day = FTable->ColumnPlace(ColDay);
  EXPECT_EQ(TcvMemory::ReadInt32(record.data(), size_t(day.Offset)), 545);
  TKdbTimeStamp stamp;
  ASSERT_TRUE(FTable->GetTimeStamp(record, ColStamp, stamp));
  EXPECT_EQ(stamp, (TKdbTimeStamp{545, 0}));
  // InitRecord passes over nullable columns, so the zero bytes stay.
  EXPECT_EQ(TcvMemory::ReadInt32(record.data(), size_t(FTable->ColumnPlace(ColOpt).Offset)), 0);
  int32_t id = 0;
  FTable->GetRecordId(record, id);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(FTable->GetNextRecordId(), 8);
  // Without the right to assign ids the defaults come all the same.
  FTable.reset();
  FTable = FEnv.Open("T.dat", KdbOpenEverything & ~KdbOpenAssignIds);
  ASSERT_TRUE(FTable);
  // Wipes the id 7 of the first part, so that a 0 below proves that none was assigned.
  std::fill(record.begin(), record.end(), 0);
  FTable->InitRecord(record);
  // InitRecord returns nothing; the refused id shows only in the error the services keep.
  EXPECT_EQ(FEnv.Services.ErrorCode(), -160);
  EXPECT_EQ(TcvMemory::ReadInt32(record.data(), size_t(day.Offset)), 545);
  FTable->GetRecordId(record, id);
  EXPECT_EQ(id, 0);
}

TEST_F(TableComputeTest, RecordIdsComeFromTheCounterAndTheSysInrIndex) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  FTable = FEnv.Open("T.dat");
  ASSERT_TRUE(FTable);
  // With no key in the index the highest id counts as 0, so the counter becomes 1.
  EXPECT_EQ(FTable->RecalcAutoInc(), 0);
  EXPECT_EQ(FTable->GetNextRecordId(), 1);
  // The highest id is not the last one appended, so the recalculation has to find 41 by key order
  // and set 42.
  for (int32_t id : {5, 41, 7}) ASSERT_GT(AppendRow(*FTable, {id, "N" + std::to_string(id), id}), 0);
  ASSERT_EQ(FTable->SetNextAutoInc(100), 0);
  EXPECT_EQ(FTable->GetNextRecordId(), 100);
  ASSERT_EQ(FTable->RecalcAutoInc(), 0);
  EXPECT_EQ(FTable->GetNextRecordId(), 42);

  std::vector<uint8_t> record(size_t(FTable->GetRecordSize()), 0);
  ASSERT_EQ(FTable->AssignRecordId(record), 0);
  int32_t id = 0;
  FTable->GetRecordId(record, id);
  EXPECT_EQ(id, 42);
  // Only the last id given out comes back.
  EXPECT_EQ(FTable->ReleaseRecordId(40), 0);
  EXPECT_EQ(FTable->GetNextRecordId(), 43);
  EXPECT_EQ(FTable->ReleaseRecordId(42), 0);
  EXPECT_EQ(FTable->GetNextRecordId(), 42);
  // An id of 60 from outside the counter moves it from 42 to 61, past the id now in use.
  FTable->SetRecordId(record, 60);
  EXPECT_EQ(FTable->AdjustRecordIdCounter(record), 0);
  EXPECT_EQ(FTable->GetNextRecordId(), 61);

  std::u16string text;
  EXPECT_EQ(FTable->GetRecordIdText(41, text), 0);
  EXPECT_EQ(text, u"N41");
  // The text is emptied before the search, so the "N41" of the last call does not survive the
  // failure.
  EXPECT_EQ(FTable->GetRecordIdText(99, text), -98);
  EXPECT_EQ(text, u"");

  // A table without RecordId column has none to give.
  FTable.reset();
  ASSERT_EQ(FEnv.Create("P.dat", 5, {{"Name", ctString, 10, 0, ""}}, {}, "", {}, 2), 0);
  FTable = FEnv.Open("P.dat", KdbOpenEverything, nullptr, 2);
  ASSERT_TRUE(FTable);
  std::vector<uint8_t> plain(size_t(FTable->GetRecordSize()), 0);
  EXPECT_EQ(FTable->AssignRecordId(plain), -64);
}

}  // namespace
