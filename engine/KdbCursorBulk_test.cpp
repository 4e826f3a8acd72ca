/*
 * Exercises a cursor's bulk operations: replacing values, deleting marked records and copying
 * records into a table. Each test fills FTable, runs the operation through a cursor and then reads
 * the table itself, past the cursor, with Rows or Ids. Besides the values, the tests look at what
 * an operation leaves behind, such as lock counts, the current context, the cancel flag and the
 * access path. Progress callbacks either collect the pairs they are given or stop the run at a
 * chosen call.
 */
#include <gtest/gtest.h>

#include "engine/KdbCursor.h"
#include "engine/tests/support/CursorFixture.h"
#include "engine/KdbDbContext.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"

namespace {

// Rows A to H with Amount 1 to 8.
const std::vector<std::string> RowLetters = {"A", "B", "C", "D", "E", "F", "G", "H"};

class CursorBulkTest : public CursorTest {
protected:
  // Name and Amount of every record of Table in record order.
  static std::vector<std::pair<std::string, int32_t>> Rows(TKdbTable& Table) {
    std::vector<std::pair<std::string, int32_t>> rows;
    // The helper reads into its own buffer, so it moves no cursor and disturbs no record being
    // edited.
    std::vector<uint8_t> buffer(size_t(Table.GetRecordSize()));
    for (int32_t recNo = 1; recNo <= Table.GetRecordCount(); ++recNo) {
      // ASSERT_EQ returns without a value and cannot stand in a function that returns one, so a
      // failed read is only noted and the loop goes on.
      EXPECT_EQ(Table.ReadRecord(recNo, buffer), 0);
      std::string name;
      int32_t amount = 0;
      Table.GetString(buffer, Table.ColumnNoOf("Name"), name);
      Table.GetLongInt(buffer, Table.ColumnNoOf("Amount"), amount);
      rows.emplace_back(name, amount);
    }
    return rows;
  }
  // Ids come separately from Rows, so a test can compare names and amounts without fixing the ids
  // a table has drawn.
  static std::vector<int32_t> Ids(TKdbTable& Table) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(size_t(Table.GetRecordSize()));
    for (int32_t recNo = 1; recNo <= Table.GetRecordCount(); ++recNo) {
      EXPECT_EQ(Table.ReadRecord(recNo, buffer), 0);
      int32_t id = 0;
      Table.GetLongInt(buffer, Table.ColumnNoOf("Id"), id);
      ids.push_back(id);
    }
    return ids;
  }
  std::string Message() { return FSession->Services().GetErrorMessage(); }
};

TEST_F(CursorBulkTest, ReplaceAllChangesEveryMatchingRecordAndRestoresThePosition) {
  AddRows(RowLetters);
  auto cursor = NewCursor();
  ASSERT_EQ(cursor->GotoRecNo(2), 2);
  TKdbDbContext* before = FLanguage.Core().CurrentContext;
  // Amounts 6, 7 and 8 lie above 5, hence 3 changed records.
  EXPECT_EQ(cursor->ReplaceAll(u"Amount > 5", u"Amount := 0", {}), 3);
  const auto rows = Rows(*FTable);
  // The amount equals the record number at the start, so records 1 to 5 must still show their own
  // number.
  for (int32_t recNo = 1; recNo <= 8; ++recNo) EXPECT_EQ(rows[size_t(recNo - 1)].second, recNo > 5 ? 0 : recNo);
  EXPECT_EQ(cursor->GetRecNo(), 2);
  EXPECT_TRUE(cursor->ViewOutOfDate());
  EXPECT_EQ(FLanguage.Core().CurrentContext, before);
  EXPECT_EQ(FTable->GetWriteLockCount(), 0);

  // Under the mark list only the marked records are visited.
  cursor->Accessor().Marks().Add(1);
  cursor->Accessor().Marks().Add(7);
  ASSERT_EQ(cursor->Accessor().SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex), 0);
  // By now records 2, 3, 4, 6 and 8 also hold amounts below 5. A result of 2 therefore shows that
  // only marked records 1 (amount 1) and 7 (amount 0) were visited.
  EXPECT_EQ(cursor->ReplaceAll(u"Amount < 5", u"Amount := 9", {}), 2);
  EXPECT_EQ(Rows(*FTable)[0].second, 9);
  EXPECT_EQ(Rows(*FTable)[1].second, 2);
  EXPECT_EQ(cursor->Accessor().AccessMode(), KdbAccessMarkList);
}

TEST_F(CursorBulkTest, ReplaceAllRefusesFaultyTextsAndAssignmentsToAnotherTable) {
  AddRows(RowLetters);
  ASSERT_TRUE(AddTable(*FSession, "Other", 2));
  auto cursor = NewCursor();
  const auto before = Rows(*FTable);
  struct Case {
    const char* Name;
    std::u16string Condition, Assignments;
    TKdbResult Result;
    std::string Message;
  };
  // Table 2 exists at this point, so the third case cannot be refused for a missing table.
  const Case cases[] = {
      {"condition", u"Amount ?? 5", u"Amount := 0", KdbCursorBadCondition, ""},
      {"assignments", u"Amount > 5", u"Amount ?? 0", KdbCursorBadAssignments, ""},
      {"another table", u"Amount > 5", u"2.Amount := 1", KdbCursorBadAssignments,
       "Syntax-Fehler im Ausdruck \"Amount > 5->2.Amount := 1\""},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a message left by an earlier one cannot satisfy the comparison.
    FSession->Services().ClearError();
    EXPECT_EQ(cursor->ReplaceAll(c.Condition, c.Assignments, {}), c.Result) << c.Name;
    // An empty Message means that the case does not look at the message, not that none is
    // expected.
    if (!c.Message.empty()) {
      EXPECT_EQ(Message(), c.Message) << c.Name;
    }
    EXPECT_EQ(Rows(*FTable), before) << c.Name;
  }
  // A check of the assignments that fails refuses them too.
  FLanguage.Core().Assigner = [](int16_t, int16_t, const TKdbVariant&, bool CheckOnly) { return CheckOnly ? 25 : 0; };
  // The assigner answers 25 to a check and would answer 0 to a real assignment, so this refusal
  // can only come from the check.
  EXPECT_EQ(cursor->ReplaceAll(u"Amount > 5", u"Amount := 0", {}), KdbCursorBadAssignments);
  EXPECT_EQ(Rows(*FTable), before);
}

TEST_F(CursorBulkTest, AFailureOrACancelWhileReplacingGives60) {
  std::vector<std::string> names(200, "x");
  AddRows(names);
  auto cursor = NewCursor();
  TTestLanguageCore& core = FLanguage.Core();
  // Kept for two uses: the replacement below passes its calls on to it, and the second half of the
  // test needs it back.
  auto assign = core.Assigner;
  int32_t calls = 0;
  core.Assigner = [&](int16_t Table, int16_t Column, const TKdbVariant& Value, bool CheckOnly) {
    // Checks are not counted, so the third real assignment fails, which is the one for record 3.
    if (!CheckOnly && ++calls == 3) return 41;
    return assign(Table, Column, Value, CheckOnly);
  };
  TKdbDbContext* before = core.CurrentContext;
  EXPECT_EQ(cursor->ReplaceAll(u"Amount > 0", u"Amount := 0", {}), KdbCursorBulkFailed);
  EXPECT_EQ(FSession->Services().ErrorCode(), -41);
  // Nothing is rolled back: record 2 keeps its new 0, while record 3, where the failure came,
  // still has its 3.
  EXPECT_EQ(Rows(*FTable)[1].second, 0);
  EXPECT_EQ(Rows(*FTable)[2].second, 3);
  // The record that failed must not stay under edit.
  EXPECT_EQ(cursor->Accessor().State(), KdbStateBrowse);
  core.Assigner = assign;

  // The callback cancels at its second call (record 3): two records changed.
  int32_t progress = 0;
  // The condition includes 0 because the first run set records 1 and 2 to 0, and they have to
  // match again.
  EXPECT_EQ(cursor->ReplaceAll(u"Amount >= 0", u"Amount := 7", [&](int32_t, int32_t) { return ++progress == 2; }),
            KdbCursorBulkFailed);
  EXPECT_EQ(Message(), "Operation abgebrochen");
  EXPECT_EQ(Rows(*FTable)[1].second, 7);
  EXPECT_EQ(Rows(*FTable)[2].second, 3);
  EXPECT_FALSE(FSession->CancelFlag());
  EXPECT_EQ(core.CurrentContext, before);
  EXPECT_EQ(FTable->GetWriteLockCount(), 0);
}

TEST_F(CursorBulkTest, DeleteMarkedDeletesEachMarkedRecordOnceThoughRecordsAreRenumbered) {
  AddRows(RowLetters);
  auto cursor = NewCursor();
  // Record 8 is the last: deleting 3 moves it into 3.
  for (int32_t mark : {3, 8, 5}) cursor->OwnMarks().Add(mark);
  std::vector<std::pair<int32_t, int32_t>> calls;
  EXPECT_EQ(cursor->DeleteMarked([&](int32_t Position, int32_t Total) {
    calls.emplace_back(Position, Total);
    return 0;
  }), 0);
  std::vector<std::string> names;
  for (const auto& row : Rows(*FTable)) names.push_back(row.first);
  // Traced: deleting 3 moves H into 3, giving A B H D E F G. Mark 8 now means record 3, and
  // deleting it moves G there: A B G D E F. Deleting 5 moves F into 5. Using the old number 8
  // would have missed H.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "D", "F"}));
  // The first call comes before any deletion and reports 0 of 3 marks.
  EXPECT_EQ(calls.front(), (std::pair<int32_t, int32_t>{0, 3}));
  EXPECT_EQ(FTable->GetWriteLockCount(), 0);

  // The answer 1 ends the loop.
  cursor->OwnMarks().Clear();
  cursor->OwnMarks().Add(1);
  cursor->OwnMarks().Add(2);
  int32_t progress = 0;
  // Five records were left, so a count of 4 means one deletion took place before the third call
  // ended the loop. Unlike a cancelled ReplaceAll, the stopped run still gives 0.
  EXPECT_EQ(cursor->DeleteMarked([&](int32_t, int32_t) { return ++progress == 3 ? 1 : 0; }), 0);
  EXPECT_EQ(FTable->GetRecordCount(), 4);
}

TEST_F(CursorBulkTest, InsertIntoLetsTheTargetDrawItsIdsAndACancelGivesZero) {
  AddRows({"A", "B", "C"});
  TKdbTable* other = AddTable(*FSession, "Other", 2);
  ASSERT_TRUE(other);
  ASSERT_EQ(AppendRow(*other, {1, "x", 0}), 1);
  ASSERT_EQ(AppendRow(*other, {2, "y", 0}), 2);
  // Ids 1 and 2 were handed in with the rows. Recalculating the counter lets the copies go on with
  // 3, 4 and 5.
  ASSERT_EQ(other->RecalcAutoInc(), 0);
  auto cursor = NewCursor();
  TKdbAccessor target(uint16_t(FSession->GetSessionNo()), "Target", 2);
  // Target columns Id, Name, Amount from source columns Id, Name, Amount.
  const std::vector<int16_t> columns = {int16_t(Column("Id")), int16_t(Column("Name")), int16_t(Column("Amount"))};
  std::vector<std::pair<int32_t, int32_t>> calls;
  EXPECT_EQ(cursor->InsertInto(target, columns, 1, [&](int32_t Position, int32_t Total) {
    calls.emplace_back(Position, Total);
    return 0;
  }), 3);
  EXPECT_EQ(Rows(*other), (std::vector<std::pair<std::string, int32_t>>{{"x", 0}, {"y", 0}, {"A", 1}, {"B", 2}, {"C", 3}}));
  EXPECT_EQ(Ids(*other), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // For three records the last pair is 100 of 100, so the total here is not the number of records,
  // as it is in DeleteMarked.
  EXPECT_EQ(calls.back(), (std::pair<int32_t, int32_t>{100, 100}));

  // Other modes only walk.
  EXPECT_EQ(cursor->InsertInto(target, columns, 0, {}), 0);
  EXPECT_EQ(other->GetRecordCount(), 5);

  // A cancel after the first record: that record stays, and the result is
  // 0, which the SQL layer relies on.
  int32_t progress = 0;
  FSession->Services().ClearError();
  // The 0 does not say that nothing was copied: the count below rises from 5 to 6. Only the
  // message tells this result from an empty run.
  EXPECT_EQ(cursor->InsertInto(target, columns, 1, [&](int32_t, int32_t) { return ++progress == 3 ? 1 : 0; }), 0);
  EXPECT_EQ(other->GetRecordCount(), 6);
  EXPECT_EQ(Message(), "Operation abgebrochen");
  EXPECT_FALSE(FSession->CancelFlag());
  EXPECT_EQ(other->GetWriteLockCount(), 0);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

TEST_F(CursorBulkTest, InsertIntoItsOwnTableCopiesEachRecordOnce) {
  AddRows({"A", "B", "C"});
  ASSERT_EQ(FTable->RecalcAutoInc(), 0);
  auto cursor = NewCursor();
  // Source and target are the same table, so each appended copy lands behind the records still to
  // be walked.
  TKdbAccessor target(uint16_t(FSession->GetSessionNo()), "Target", 1);
  const std::vector<int16_t> columns = {int16_t(Column("Id")), int16_t(Column("Name")), int16_t(Column("Amount"))};
  // The callback stops a walk that would copy the copies without end.
  int32_t calls = 0;
  // A stop by the callback would give 0, as in the test above, so the 3 also proves that the walk
  // ended by itself.
  EXPECT_EQ(cursor->InsertInto(target, columns, 1, [&](int32_t, int32_t) { return ++calls > 20 ? 1 : 0; }), 3);
  EXPECT_EQ(Rows(*FTable), (std::vector<std::pair<std::string, int32_t>>{
                               {"A", 1}, {"B", 2}, {"C", 3}, {"A", 1}, {"B", 2}, {"C", 3}}));
  EXPECT_EQ(FTable->GetWriteLockCount(), 0);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

TEST_F(CursorBulkTest, InsertIntoRefusesASourceColumnTheTableLacksAndReleasesItsLocks) {
  AddRows({"A", "B"});
  TKdbTable* other = AddTable(*FSession, "Other", 2);
  ASSERT_TRUE(other);
  auto cursor = NewCursor();
  TKdbAccessor target(uint16_t(FSession->GetSessionNo()), "Target", 2);
  // The last entry is one past the table's last column, the lowest positive number that names no
  // column.
  const std::vector<int16_t> columns = {0, int16_t(Column("Name")), int16_t(FTable->GetColumnCount() + 1)};
  EXPECT_EQ(cursor->InsertInto(target, columns, 1, {}), -KdbErrorColumnNotFound);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorColumnNotFound);
  // The refusal must leave no half-filled record behind, and the target must be out of its insert
  // state.
  EXPECT_EQ(other->GetRecordCount(), 0);
  EXPECT_EQ(target.State(), KdbStateBrowse);
  EXPECT_EQ(other->GetWriteLockCount(), 0);
  EXPECT_EQ(FTable->GetReadLockCount(), 0);
}

}  // namespace
