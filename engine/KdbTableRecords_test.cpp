#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "engine/KdbTable.h"
#include "engine/tests/support/TableFixture.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/PageManager.h"
#include "storage/RelationList.h"
#include "storage/tests/support/CalculationDoubles.h"
#include "storage/tests/support/TestRelation.h"

namespace {

TTestRow Row(int32_t Id) {
  const std::string n = std::to_string(Id);
  return {Id, "N" + n, Id * 10, "Notiz " + n, std::string(size_t(Id) * 300, char('a' + Id % 26)), u"Text " + AnsiToWide(n)};
}

class TableRecordsTest : public ::testing::Test {
protected:
  void SetUp() override { SetTimeSource(&FClock); }
  void TearDown() override {
    SetTimeSource(nullptr);
    ResetPageManager();
    ResetRelationList();
  }
  // T.dat of the standard schema (primary key Id, unique Name when asked)
  // with the rows Row(1) to Row(Count), open.
  std::unique_ptr<TKdbTable> OpenWithRows(int32_t Count, bool UniqueName = false) {
    std::vector<TTestKey> keys = {{true, "", "Id"}};
    if (UniqueName) keys.push_back({false, "", "Name"});
    EXPECT_EQ(FEnv.Create("T.dat", 5, StandardColumns(), keys, "Name"), 0);
    auto table = FEnv.Open("T.dat");
    for (int32_t id = 1; table && id <= Count; ++id) EXPECT_EQ(AppendRow(*table, Row(id)), id);
    return table;
  }
  // The state of a table holding Rows in this order.
  std::string StateOf(const std::vector<TTestRow>& Rows) {
    EXPECT_EQ(FEnv.Create("E.dat", 5, StandardColumns(), {{true, "", "Id"}}, "Name", {}, 9), 0);
    auto table = FEnv.Open("E.dat", KdbOpenEverything, nullptr, 9);
    for (const TTestRow& row : Rows) AppendRow(*table, row);
    return TableState(*table);
  }
  static void ExpectWhole(TKdbTable& Table) {
    EXPECT_EQ(IndexProblems(Table), "");
    EXPECT_EQ(BlockProblems(Table), "");
  }
  std::vector<uint8_t> FileBytes(const std::string& Name) {
    std::ifstream file(FEnv.Path(Name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  TTableClock FClock;
  TTestLanguageCoreScope FLanguage;
  TTempDir FDir;
  TTableEnvironment FEnv{FLanguage.Core(), FDir.Path(), 1};
};

TEST_F(TableRecordsTest, AppendsModifiesAndDeletesKeepEveryIndexAndChainRight) {
  auto table = OpenWithRows(5);
  ASSERT_TRUE(table);
  const TTestRow changed{30, "Drei", 33, "neu", std::string(700, 'x'), u"neu"};
  ASSERT_EQ(ModifyRow(*table, 3, changed), 0);
  ASSERT_EQ(table->DeleteRecord({}, 2), 0);
  ASSERT_EQ(table->DeleteRecord({}, table->GetRecordCount()), 0);
  ASSERT_EQ(AppendRow(*table, Row(6)), 4);
  const std::string expected = StateOf({Row(1), Row(5), changed, Row(6)});
  EXPECT_EQ(TableState(*table), expected);
  ExpectWhole(*table);
  table.reset();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(TableState(*table), expected);
  ExpectWhole(*table);
}

TEST_F(TableRecordsTest, AModifyThatChangesNoKeyFieldLeavesEveryIndexUntouched) {
  auto table = OpenWithRows(3);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->FlushBuffers(), 0);
  FEnv.FileSystem.Tracing = true;
  TTestRow row = Row(2);
  row.Amount = 999;
  row.Note = "anders";
  ASSERT_EQ(ModifyRow(*table, 2, row), 0);
  ASSERT_EQ(table->FlushBuffers(), 0);
  const std::vector<std::string>& trace = FEnv.FileSystem.Trace;
  EXPECT_NE(std::find(trace.begin(), trace.end(), "write T.dat"), trace.end());
  for (const std::string& entry : trace) EXPECT_EQ(entry.find(".ind"), std::string::npos) << entry;
  ExpectWhole(*table);
}

TEST_F(TableRecordsTest, AModifyInsideAModifyOfTheSameTableLeavesTheOuterOldRecordAlone) {
  auto table = OpenWithRows(3);
  ASSERT_TRUE(table);
  std::vector<uint8_t> before(size_t(table->GetRecordSize()));
  ASSERT_EQ(table->ReadRecord(1, before), 0);
  const TTestRow outer{10, "Eins", 11, "neu", "", u""};
  const TTestRow inner{20, "Zwei", 22, "auch neu", "", u""};
  // After the change of record 1 the cascade changes record 2; the record
  // the outer modify replaced must still be what the cascade is shown.
  int32_t nested = 0;
  std::vector<uint8_t> shownAfter;
  table->OnCascadeUpdate = [&](TKdbRelation&, TKdbConstBytes, int32_t Flag, TKdbConstBytes Old) -> TKdbResult {
    if (Flag != 0 || nested++ > 0) return 0;
    const TKdbResult result = ModifyRow(*table, 2, inner);
    shownAfter.assign(Old.begin(), Old.begin() + ptrdiff_t(before.size()));
    return result;
  };
  TKdbBlobDataList items;
  std::vector<uint8_t> record = RowRecord(*table, outer, items);
  for (int32_t column : {4, 5, 6}) table->SetBlobNo(record, column, table->GetBlobNo(before, column));
  // No old record from the caller: the one read from the table is shown.
  ASSERT_EQ(table->ModifyRecord(record, TKdbConstBytes(), 1, items), 0);
  table->OnCascadeUpdate = nullptr;
  EXPECT_EQ(nested, 2);
  EXPECT_EQ(shownAfter, before);
  EXPECT_EQ(TableState(*table), StateOf({outer, inner, Row(3)}));
  ExpectWhole(*table);
}

TEST_F(TableRecordsTest, ADeleteMovesTheLastRecordIntoTheGapAndSaysSo) {
  auto table = OpenWithRows(5);
  ASSERT_TRUE(table);
  TTestListener listener;
  table->AddListener(&listener);
  // Alone with the table, the session logs its moves for nobody (the lock
  // file's tests show the log other sessions read).
  ASSERT_EQ(table->DeleteRecord({}, 2), 0);
  EXPECT_EQ(listener.Events, std::vector<std::string>{"moved 2 5"});
  EXPECT_EQ(FileBytes("T.mov"), std::vector<uint8_t>());
  EXPECT_EQ(TableState(*table), StateOf({Row(1), Row(5), Row(3), Row(4)}));
  ExpectWhole(*table);
  listener.Events.clear();
  ASSERT_EQ(table->DeleteRecord({}, 4), 0);
  EXPECT_EQ(listener.Events, std::vector<std::string>{"moved 4 4"});
  EXPECT_EQ(table->DeleteRecord({}, 4), -19);
  // No record has number 0 or less: nothing to lock either.
  EXPECT_EQ(table->DeleteRecord({}, 0), -19);
  EXPECT_EQ(table->DeleteRecord({}, -1), -19);
  EXPECT_EQ(table->GetRecordCount(), 3);
  ExpectWhole(*table);
  EXPECT_EQ(FileBytes("T.mov"), std::vector<uint8_t>());
  table->RemoveListener(&listener);
}

// A delete changes each index twice: the deleted record's key goes, and the
// last record's key takes the deleted record's number.  The two keys lie on
// one leaf, on neighbouring leaves or far apart, leaves merge as the table
// shrinks, equal names give name keys that differ in the record number
// only, and a cursor on the primary index may have stepped on from the key
// it found before the delete.  After each delete every index holds the keys
// of the records and keeps its invariants.
TEST_F(TableRecordsTest, DeletesBesideTheMovedRecordKeepEveryIndexSound) {
  constexpr uint32_t kSeed = 20261216;
  for (const bool uniqueName : {false, true}) {
    SCOPED_TRACE(std::string(uniqueName ? "unique names" : "equal names") + ", seed " + std::to_string(kSeed));
    std::mt19937 random(kSeed);
    std::vector<TTestKey> keys = {{true, "", "Id"}};
    if (uniqueName) keys.push_back({false, "", "Name"});
    const std::string file = uniqueName ? "U.dat" : "T.dat";
    ASSERT_EQ(FEnv.Create(file, 5, StandardColumns(), keys, "Name"), 0);
    auto table = FEnv.Open(file);
    ASSERT_TRUE(table);
    // The id of each record number; names repeat every five ids unless
    // they must be unique.
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= 400; ++id) {
      const std::string name = "N" + std::to_string(uniqueName ? id : id % 5);
      ASSERT_EQ(AppendRow(*table, TTestRow(id, name, id)), id);
      ids.push_back(id);
    }
    TKdbIndexFile& primary = *table->GetIndexFile(table->MapIndexNo(-3));
    TKdbIndexKey key(size_t(primary.GetKeyLength()), 0);
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    for (int32_t step = 0; ids.size() > 120; ++step) {
      const int32_t count = int32_t(ids.size());
      // The record whose id lies next to the last record's (on its leaf or
      // the next one), the one before the last, or any.
      int32_t recNo = 1 + int32_t(random() % uint32_t(count));
      const int32_t near = ids.back() + (step % 2 ? 1 : -1);
      if (step % 3 == 0)
        for (int32_t n = 1; n <= count; ++n)
          if (ids[size_t(n - 1)] == near) recNo = n;
      if (step % 3 == 1) recNo = std::max(1, count - 1);
      SCOPED_TRACE("step " + std::to_string(step) + ", record " + std::to_string(recNo) + " of " +
                   std::to_string(count));
      if (step % 4 != 3) {
        // The record's key found in the primary index, and a step from it.
        ASSERT_EQ(table->ReadRecord(recNo, record), 0);
        table->BuildKey(record, *table->UsableIndexDef(table->MapIndexNo(-3)), key, recNo);
        SetKeyRecNo(key, 0);
        ASSERT_EQ(primary.FindKey(key), 0);
        ASSERT_EQ(KeyRecNo(key), recNo);
        if (step % 4 == 1) primary.NextKey(key);
        if (step % 4 == 2) primary.PriorKey(key);
      }
      ASSERT_EQ(table->DeleteRecord({}, recNo), 0);
      ids[size_t(recNo - 1)] = ids.back();
      ids.pop_back();
      ASSERT_EQ(IndexProblems(*table), "");
      for (int32_t slot = 0; slot <= table->HighestIndexSlot(); ++slot) {
        TKdbIndexFile* index = table->GetIndexFile(slot);
        ASSERT_TRUE(index && index->Tree().IsOpen());
        ASSERT_EQ(index->Tree().CheckInvariants(), TKdbInvariantReport()) << index->GetIndexName();
      }
    }
    for (int32_t n = 1; n <= int32_t(ids.size()); ++n) {
      ASSERT_EQ(table->ReadRecord(n, record), 0);
      int32_t id = 0;
      table->GetLongInt(record, 1, id);
      ASSERT_EQ(id, ids[size_t(n - 1)]);
    }
  }
}

TEST_F(TableRecordsTest, UniqueKeysAndChecksRefuseARecordAndChangeNothing) {
  TTestCalculationFactoriesScope factories;
  ASSERT_EQ(FEnv.Create("T.dat", 5, StandardColumns(), {{true, "", "Id"}, {false, "", "Name"}}, "Name", {}, 1,
                        {{"Klein", u"Amount < 1000"}}),
            0);
  auto table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  factories.Evaluator = [&](const TTestConditionDouble& Condition, const uint8_t* Record) {
    int32_t amount = 0;
    table->GetLongInt({Record, size_t(table->GetRecordSize())}, 3, amount);
    return Condition.Text() == u"Amount < 1000" && amount < 1000;
  };
  for (int32_t id = 1; id <= 3; ++id) ASSERT_EQ(AppendRow(*table, Row(id)), id);
  const std::string before = TableState(*table);
  struct Case {
    const char* Name;
    int32_t RecNo;  // 0 appends
    TTestRow Row;
    TKdbResult Result;
    const char* Arg;
  } cases[] = {
      {"primary key of another record", 0, {2, "Neu", 1}, -30, "2"},
      {"unique name of another record", 0, {7, "N1", 1}, -30, "N1"},
      {"check", 0, {8, "Acht", 1000, "Notiz"}, -167, "Amount < 1000"},
      {"modified into another's key", 3, {1, "N3", 30}, -30, "1"},
      {"own primary key kept, name of another", 3, {3, "N1", 30}, -30, "N1"},
      {"modified against the check", 3, {3, "N3", 5000}, -167, "Amount < 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TKdbResult result = c.RecNo == 0 ? AppendRow(*table, c.Row) : ModifyRow(*table, c.RecNo, c.Row);
    EXPECT_EQ(result, c.Result);
    EXPECT_EQ(FEnv.Services.ErrorCode(), c.Result);
    EXPECT_EQ(FEnv.Services.ErrorArg(), c.Arg);
    EXPECT_EQ(TableState(*table), before);
    ExpectWhole(*table);
  }
  // A record keeps its own keys, or one of them while the other changes
  // to a free value.
  EXPECT_EQ(ModifyRow(*table, 2, {2, "N2", 21}), 0);
  EXPECT_EQ(ModifyRow(*table, 3, {3, "Frei", 31}), 0);
  EXPECT_EQ(ModifyRow(*table, 3, {9, "Frei", 32}), 0);
  ExpectWhole(*table);
  // Without a condition factory a check cannot be decided.
  table.reset();
  TKdbCondition::ResetConditionFactories();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(AppendRow(*table, Row(4)), -187);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "Klein");
}

// An append puts into each index the key its record gives, also the key
// the uniqueness check built before: with and without memo and blob
// values stored into the record, after a refused duplicate of either
// unique key.
TEST_F(TableRecordsTest, AppendedRecordsHaveInEveryIndexTheKeysTheyGive) {
  auto table = OpenWithRows(0, true);
  ASSERT_TRUE(table);
  auto append = [&](const TTestRow& Row, bool WithValues) {
    TKdbBlobDataList items;
    std::vector<uint8_t> record = RowRecord(*table, Row, items);
    return table->AppendRecord(record, WithValues ? items : TKdbBlobDataList());
  };
  int32_t count = 0;
  for (int32_t id = 1; id <= 24; ++id) {
    SCOPED_TRACE(id);
    if (id % 5 == 0) {
      // The same id, then the same name as a record before: refused.
      EXPECT_EQ(append({id - 1, "Frei" + std::to_string(id), 1}, false), -30);
      EXPECT_EQ(append({id + 100, "N" + std::to_string(id - 1), 1}, false), -30);
    }
    ASSERT_EQ(append(Row(id), id % 3 == 0), ++count);
    ExpectWhole(*table);
    int32_t stored = 0;
    std::vector<uint8_t> record(size_t(table->GetRecordSize()));
    ASSERT_EQ(table->ReadRecord(count, record), 0);
    ASSERT_GE(table->GetRecordId(record, stored), 0);
    EXPECT_EQ(stored, id);
  }
}

TEST_F(TableRecordsTest, AnAppendBeyondTheCapacityGives171AndChangesNothing) {
  FEnv.Capacity = 3;
  auto table = OpenWithRows(3);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetMaxRecords(), 3);
  const std::string before = TableState(*table);
  EXPECT_EQ(AppendRow(*table, Row(4)), -171);
  EXPECT_EQ(FEnv.Services.ErrorCode(), -171);
  EXPECT_EQ(TableState(*table), before);
  ExpectWhole(*table);
  ASSERT_EQ(table->DeleteRecord({}, 1), 0);
  EXPECT_EQ(AppendRow(*table, Row(4)), 3);
}

// A delete changes the table and needs the modify right, as a modify does:
// a table opened read-only or without that right keeps its records.
TEST_F(TableRecordsTest, ADeleteWithoutTheModifyRightGives160AndKeepsTheRecord) {
  {
    auto table = OpenWithRows(3);
    ASSERT_TRUE(table);
  }
  const uint16_t flagsWithoutModify[] = {0, KdbOpenEverything & ~KdbOpenModify};
  for (const uint16_t flags : flagsWithoutModify) {
    SCOPED_TRACE(flags);
    auto table = FEnv.Open("T.dat", flags);
    ASSERT_TRUE(table);
    const std::string before = TableState(*table);
    EXPECT_EQ(table->DeleteRecord({}, 2), -KdbErrorNoTableWriteRight);
    EXPECT_EQ(FEnv.Services.ErrorCode(), -KdbErrorNoTableWriteRight);
    EXPECT_EQ(TableState(*table), before);
    table.reset();
    table = FEnv.Open("T.dat");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetRecordCount(), 3);
    EXPECT_EQ(TableState(*table), before);
    ExpectWhole(*table);
  }
}

// The data file, or one index, cannot be read from some moment on: the
// write that meets it fails and leaves the table as it was, without keys
// of records that are not there and without lost chains.
TEST_F(TableRecordsTest, AWriteThatFailsPartWayLeavesTheTableAsItWas) {
  auto table = OpenWithRows(0);
  ASSERT_TRUE(table);
  // Enough records that the next one lies in a page not read yet.
  for (int32_t id = 1; id <= 200; ++id) ASSERT_EQ(AppendRow(*table, {id, "N" + std::to_string(id), id}), id);
  ASSERT_EQ(ModifyRow(*table, 2, Row(2)), 0);
  const std::string before = TableState(*table);
  struct Case {
    const char* Name;
    const char* Unreadable;
    std::function<TKdbResult()> Write;
    TKdbResult Result;
  } cases[] = {
      {"append, data file", "T.dat", [&] { return AppendRow(*table, Row(201)); }, -3},
      {"append, second index", "T!sys_Id.ind", [&] { return AppendRow(*table, Row(201)); }, -4},
      {"modify, second index", "T!sys_Id.ind", [&] { return ModifyRow(*table, 2, {202, "Neu", 5, "neu", "neu"}); }, -5},
      {"delete, second index", "T!sys_Id.ind", [&] { return table->DeleteRecord({}, 2); }, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(table->FlushBuffers(), 0);
    ASSERT_EQ(table->RefreshBuffers(), 0);
    FEnv.FileSystem.FailReadsOf = c.Unreadable;
    EXPECT_EQ(c.Write(), c.Result);
    FEnv.FileSystem.FailReadsOf.clear();
    EXPECT_EQ(TableState(*table), before);
    ExpectWhole(*table);
  }
  // Readable again, each of them goes through.
  EXPECT_EQ(AppendRow(*table, Row(201)), 201);
  EXPECT_EQ(table->DeleteRecord({}, 2), 0);
  ExpectWhole(*table);
}

TEST_F(TableRecordsTest, TheSessionsIntegrityRulesAreAskedAroundEachWrite) {
  auto [parent, child] = FEnv.OpenFamily({{true, "", "Id"}});
  ASSERT_TRUE(parent && child) << FEnv.Services.GetErrorMessage();
  std::vector<uint8_t> record(size_t(child->GetRecordSize()), 0);
  child->SetString(record, 1, "N1", false);
  std::vector<std::string>& calls = FEnv.Session.Calls;
  // Each call with the record count at its time.
  struct Case {
    const char* Name;
    std::function<TKdbResult()> Write;
    std::vector<std::string> Calls;
    const char* Refused;  // the rule that refuses in the second round
  } cases[] = {
      {"append", [&] { return child->AppendRecord(record, TKdbBlobDataList()); }, {"parent FK1 1"}, "parent FK1"},
      {"modify",
       [&] {
         std::vector<uint8_t> changed = record;
         child->SetLongInt(changed, 2, 7, false);
         return child->ModifyRecord(changed, record, 1, TKdbBlobDataList());
       },
       {"parent FK1 2", "cascade 1 2", "cascade 0 2"},
       "cascade 1"},
      {"delete", [&] { return child->DeleteRecord(record, 1); }, {"children 1 2", "children 0 1"}, "children 1"},
  };
  ASSERT_EQ(child->AppendRecord(record, TKdbBlobDataList()), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    calls.clear();
    EXPECT_GE(c.Write(), 0);
    EXPECT_EQ(calls, c.Calls);
    // Refused before the change: nothing happens.
    while (child->GetRecordCount() < 2) ASSERT_GT(child->AppendRecord(record, TKdbBlobDataList()), 0);
    std::vector<uint8_t> first(record.size());
    ASSERT_EQ(child->ReadRecord(1, first), 0);
    FEnv.Session.Answers[c.Refused] = -180;
    EXPECT_EQ(c.Write(), -180);
    FEnv.Session.Answers.clear();
    std::vector<uint8_t> after(record.size());
    ASSERT_EQ(child->ReadRecord(1, after), 0);
    EXPECT_EQ(after, first);
    EXPECT_EQ(child->GetRecordCount(), 2);
    EXPECT_EQ(IndexProblems(*child), "");
  }
  // A failed cascade after the change is told; the change stands.
  calls.clear();
  FEnv.Session.Answers["cascade 0"] = -180;
  std::vector<uint8_t> changed = record;
  child->SetLongInt(changed, 2, 8, false);
  EXPECT_EQ(child->ModifyRecord(changed, record, 2, TKdbBlobDataList()), -180);
  std::vector<uint8_t> stored(record.size());
  ASSERT_EQ(child->ReadRecord(2, stored), 0);
  EXPECT_EQ(stored, changed);
  // Nobody to ask about the parent: refused.
  child->OnCheckParent = nullptr;
  EXPECT_EQ(child->AppendRecord(record, TKdbBlobDataList()), -187);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "FK1");
  GetRelationList().ClearHandle(parent->GetHandle());
  GetRelationList().ClearHandle(child->GetHandle());
}

TEST_F(TableRecordsTest, EmptyTableRemovesEveryRecordValueAndKeyOutsideATransaction) {
  ASSERT_EQ(FEnv.Create("T.dat"), 0);
  // Without index rights the keys go all the same.
  auto table = FEnv.Open("T.dat", KdbOpenEverything & ~KdbOpenIndexRights);
  ASSERT_TRUE(table);
  for (int32_t id = 1; id <= 4; ++id) ASSERT_EQ(AppendRow(*table, Row(id)), id);
  TTestListener listener;
  table->AddListener(&listener);
  FEnv.Services.SetTransactionState(2);
  EXPECT_EQ(table->EmptyTable(), -183);
  FEnv.Services.SetTransactionState(0);
  EXPECT_EQ(table->GetRecordCount(), 4);
  EXPECT_EQ(table->EmptyTable(), 0);
  EXPECT_EQ(listener.Events, std::vector<std::string>{"emptied"});
  EXPECT_EQ(table->GetRecordCount(), 0);
  EXPECT_EQ(table->GetNextRecordId(), 1);
  EXPECT_EQ(table->MemoFile()->GetBlockCount(), 0);
  EXPECT_EQ(table->BlobFile()->GetBlockCount(), 0);
  ExpectWhole(*table);
  std::vector<uint8_t> record(size_t(table->GetRecordSize()), 0);
  table->InitRecord(record);
  int32_t id = 0;
  table->GetRecordId(record, id);
  EXPECT_EQ(id, 1);
  table->RemoveListener(&listener);
  table.reset();
  table = FEnv.Open("T.dat");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetRecordCount(), 0);
  ExpectWhole(*table);
}

TEST_F(TableRecordsTest, IndexesAreAddedDroppedRebuiltAndFoundByName) {
  auto table = OpenWithRows(4);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->AddIndex("sys_Betrag", u"Amount", nullptr, 0, false), -176);
  ASSERT_EQ(table->AddIndex("Betrag", u"-Amount", nullptr, 0, false), 0);
  const int32_t slot = table->GetIndexNo("Betrag");
  ASSERT_GE(slot, 0);
  struct Case {
    const char* Name;
    int32_t Path;
  } paths[] = {{"markierung", -2}, {"NUMMER", -1}, {"betrag", slot}, {"Fehlt", -6}};
  for (const Case& c : paths) EXPECT_EQ(table->AccessPathOfName(c.Name), c.Path) << c.Name;
  ASSERT_GT(AppendRow(*table, Row(5)), 0);
  ExpectWhole(*table);

  // A key lost by hand comes back with the rebuild, which needs the rights.
  TKdbIndexKey key;
  std::vector<uint8_t> record(size_t(table->GetRecordSize()));
  ASSERT_EQ(table->ReadRecord(3, record), 0);
  table->BuildKey(record, *table->UsableIndexDef(slot), key, 3);
  ASSERT_EQ(table->GetIndexFile(slot)->DeleteKey(key), 0);
  ASSERT_NE(IndexProblems(*table), "");
  ASSERT_EQ(table->RebuildIndexes(nullptr), 0);
  EXPECT_EQ(IndexProblems(*table), "");

  TTestListener listener;
  table->AddListener(&listener);
  EXPECT_EQ(table->DeleteIndex(0), -34);
  EXPECT_EQ(FEnv.Services.ErrorArg(), "sys_Primary");
  ASSERT_EQ(table->DeleteIndex(slot), 0);
  EXPECT_EQ(listener.Events, std::vector<std::string>{"index removed " + std::to_string(slot)});
  EXPECT_EQ(table->AccessPathOfName("Betrag"), -6);
  table->RemoveListener(&listener);
  table.reset();
  table = FEnv.Open("T.dat", KdbOpenEverything & ~KdbOpenIndexRights);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetIndexNo("Betrag"), -6);
  EXPECT_EQ(table->RebuildIndexes(nullptr), -149);
}

}  // namespace
