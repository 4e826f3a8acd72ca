// The statement frame: parsing into commands, preparing, running under
// table locks, the result handle, and the failure codes of each stage.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "platform/os/Clock.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbRelation.h"

namespace {

class StatementTest : public SqlStatementTest {
protected:
  void SetUp() override {
    SqlStatementTest::SetUp();
    MakeKunde();
    MakeAuftrag();
  }
  int32_t RelationCount() const {
    int32_t count = 0;
    for (int32_t handle = 1; handle <= 254; ++handle)
      if (FSession->GetRelation(handle)) ++count;
    return count;
  }
};

TEST_F(StatementTest, AnEmptyTextGivesNothingEverywhere) {
  for (const char16_t* text : {u"", u"   ", u" -- nichts\n"}) {
    TKdbStatement statement(FSession);
    EXPECT_EQ(statement.SetSqlText(text), 0) << Message();
    EXPECT_EQ(statement.GetCommands().GetCount(), 0);
    EXPECT_EQ(statement.Prepare(), 0);
    EXPECT_TRUE(statement.IsPrepared());
    EXPECT_EQ(statement.Execute(), 0);
    EXPECT_EQ(statement.GetResultSet(), 0);
    statement.Unprepare();
    EXPECT_FALSE(statement.IsPrepared());
  }
}

TEST_F(StatementTest, ExecuteBeforeOrAfterAFailedPrepareGives46) {
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"SELECT Name FROM Kunde"), 0);
  EXPECT_EQ(statement.Execute(), KdbStatementNotPrepared);
  ASSERT_EQ(statement.SetSqlText(u"SELECT Ort, COUNT(*) FROM Kunde"), 0);
  EXPECT_EQ(statement.Prepare(), -KdbErrorGroupBy);
  EXPECT_EQ(FSession->Services().ErrorArg(), "Ort");
  EXPECT_FALSE(statement.IsPrepared());
  EXPECT_EQ(statement.Execute(), KdbStatementNotPrepared);
}

TEST_F(StatementTest, ASyntaxErrorKeepsTheCommandsBeforeItAndItsPlace) {
  TKdbStatement statement(FSession);
  EXPECT_EQ(statement.SetSqlText(u"SELECT Name FROM Kunde;\nSELECT FROM Kunde"), KdbStatementSyntaxError);
  EXPECT_EQ(statement.GetCommands().GetCount(), 1);
  EXPECT_EQ(statement.ErrorRow, 2);
  EXPECT_EQ(statement.ErrorColumn, 8);
  EXPECT_LT(FSession->Services().ErrorCode(), 0);

  EXPECT_EQ(statement.SetSqlText(u"SELECT * FROM Kunde SELECT Name FROM Kunde"), KdbStatementSyntaxError);
  EXPECT_EQ(statement.GetCommands().GetCount(), 0);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorExpected);
  EXPECT_EQ(FSession->Services().ErrorArg(), "<end of statement>");
  EXPECT_EQ(statement.ErrorRow, 1);
  EXPECT_EQ(statement.ErrorColumn, 21);
}

TEST_F(StatementTest, TheResultHandleIsTheLastQuerysAndOutlivesUnprepareWhileRead) {
  TKdbStatement statement(FSession);
  ASSERT_EQ(Run(statement, u"SELECT Nr FROM Kunde WHERE Nr = 2; SELECT Name FROM Kunde WHERE Nr = 3"), "ok 0")
      << Message();
  const int32_t handle = statement.GetResultSet();
  ASSERT_GT(handle, 0);
  EXPECT_EQ(Rows(handle), std::vector<std::string>{"Adler"});
  {
    TKdbAccessor keeper(uint16_t(FSession->GetSessionNo()), "Keeper", int16_t(handle));
    statement.Unprepare();
    EXPECT_EQ(statement.GetResultSet(), 0);
    EXPECT_EQ(Rows(handle), std::vector<std::string>{"Adler"});
  }
  // Without a reader the result and the aliases go at the next cleanup.
  FSession->CloseUnusedRelations(true, false);
  FSession->CloseUnusedRelations(true, false);
  EXPECT_EQ(RelationCount(), 2);
}

TEST_F(StatementTest, PreparingAgainParsesTheTextAgain) {
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"SELECT Name FROM Kunde WHERE Nr IN (SELECT KNr FROM Auftrag) ORDER BY Name"), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(statement.Prepare(), 0) << round << " " << Message();
    ASSERT_EQ(statement.Execute(), 0) << round << " " << Message();
    EXPECT_EQ(Rows(statement.GetResultSet()), (std::vector<std::string>{"Adler", "Meier"})) << round;
    if (round == 1) statement.Unprepare();
  }
  statement.Unprepare();
  EXPECT_EQ(RelationCount(), 2);
}

// A correlated subquery runs through its enclosing query, however often
// the statement runs or is prepared again.
TEST_F(StatementTest, ACorrelatedSubqueryRunsThroughItsQueryEachTime) {
  std::vector<std::string> expected;
  const char16_t* text = u"SELECT Name FROM Kunde WHERE NOT EXISTS (SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr)";
  ASSERT_EQ(Query(text, &expected), "ok 0") << Message();
  ASSERT_FALSE(expected.empty());
  std::sort(expected.begin(), expected.end());
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(text), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(statement.Prepare(), 0) << round << " " << Message();
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(statement.Execute(), 0) << round << " " << Message();
      std::vector<std::string> rows = Rows(statement.GetResultSet());
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, expected) << round << " " << run;
    }
    if (round == 1) statement.Unprepare();
  }
  statement.Unprepare();
}

TEST_F(StatementTest, UnpreparedQueriesLeaveNoRelationBehind) {
  for (const char16_t* text :
       {u"SELECT k.Name, a.ANr FROM Kunde k, Auftrag a WHERE k.Nr = a.KNr", u"TABLE Kunde",
        u"TABLE Kunde ORDER BY Name", u"SELECT Ort, COUNT(*) FROM Kunde GROUP BY Ort ORDER BY 2",
        u"SELECT k.*, a.* FROM Kunde k, Auftrag a WHERE k.Nr = a.KNr AND k.Nr = 1",
        u"SELECT Name FROM Kunde WHERE NOT EXISTS (SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr)"}) {
    EXPECT_EQ(Query(text), "ok 0") << WideToUtf8(text) << ": " << Message();
    EXPECT_EQ(RelationCount(), 2) << WideToUtf8(text);
  }
}

// A query and an update in one text: the query's result handle and the
// updated rows' count.  The text prepares both before it runs either.
TEST_F(StatementTest, AQueryAndAnUpdateGiveTheQuerysHandleAndTheCount) {
  TKdbStatement statement(FSession);
  ASSERT_EQ(Run(statement, u"SELECT Name FROM Kunde WHERE Nr < 3; UPDATE Auftrag SET Betrag = 1 WHERE KNr = 1"),
            "ok 2")
      << Message();
  std::vector<std::string> rows = Rows(statement.GetResultSet());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"Meier", "Schulz"}));
  statement.Unprepare();
  std::vector<std::string> orders;
  ASSERT_EQ(Query(u"SELECT ANr, Betrag FROM Auftrag WHERE KNr = 1", &orders), "ok 0") << Message();
  std::sort(orders.begin(), orders.end());
  EXPECT_EQ(orders, (std::vector<std::string>{"10|1", "11|1"}));
}

// Each table is in a lock list once; the table of a data-definition
// command is in neither (the command takes it itself).
TEST_F(StatementTest, LockListsHoldEachTableOnceAndNoneADefinitionTakes) {
  const int16_t stamm = int16_t(AddTable("Stamm", 5, {{"Nr", ctLongInt, 0, 0, ""}, {"Name", ctString, 20, 0, ""}}));
  ASSERT_GT(stamm, 0);
  const auto entries = [](const TKdbNumberList& List) {
    std::vector<int16_t> handles;
    for (const int16_t entry : List) {
      if (entry < 0) break;
      handles.push_back(entry);
    }
    return handles;
  };
  {
    TKdbStatement statement(FSession);
    ASSERT_EQ(statement.SetSqlText(u"INSERT INTO Stamm VALUES (1, 'A'); INSERT INTO Stamm VALUES (2, 'B');"
                                   u"SELECT k1.Nr FROM Kunde k1, Kunde k2 WHERE k1.Nr = k2.Nr"),
              0);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    TKdbNumberList read{}, write{};
    statement.GetLockLists(read, write);
    EXPECT_EQ(entries(write), std::vector<int16_t>{stamm});
    const std::vector<int16_t> aliases = entries(read);
    ASSERT_EQ(aliases.size(), 2u);
    EXPECT_NE(aliases[0], aliases[1]);
    for (const int16_t alias : aliases)
      EXPECT_EQ(FSession->GetRelation(alias)->Name().rfind("AliasForKunde", 0), 0u);
    EXPECT_EQ(statement.Execute(), 2) << Message();
  }
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"INSERT INTO Stamm VALUES (3, 'C'); DROP TABLE Stamm"), 0);
  ASSERT_EQ(statement.Prepare(), 0) << Message();
  TKdbNumberList read{}, write{};
  statement.GetLockLists(read, write);
  EXPECT_EQ(entries(read), std::vector<int16_t>{});
  EXPECT_EQ(entries(write), std::vector<int16_t>{0});
}

// A correlated subquery that fails ends the evaluation of its enclosing
// query: Execute -60, the subquery's message recorded.
TEST_F(StatementTest, AFailingCorrelatedSubqueryFailsTheStatementWithItsMessage) {
  TKdbStatement statement(FSession);
  EXPECT_EQ(Run(statement, u"SELECT Name FROM Kunde WHERE EXISTS "
                           u"(SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr AND ANr / (Kunde.Nr - 1) > 0)"),
            "execute -60");
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorDivisionByZero) << Message();
}

// Another program write-locks Kunde: the query cannot read-lock it, gets
// -47 and keeps no lock; once the other lets go, the same statement runs.
TEST_F(StatementTest, ATableAnotherProgramWriteLocksGives47AndLeavesNoLock) {
  auto& kunde = dynamic_cast<TKdbTable&>(*FSession->GetRelation(1));
  ReleaseKeptLock(*FSession, kunde);
  {
    TChildProcess child([&](TChildProcess& Self) {
      return RunTableChild(Self, FTableCore, FSession->Location(), "Kunde.dat",
                           [](TTableEnvironment&, std::unique_ptr<TKdbTable>& Table, const std::string& Command,
                              std::istringstream&) -> std::string {
                             if (Command == "lock") return std::to_string(Table->BeginWrite());
                             if (Command != "unlock") return "unknown " + Command;
                             Table->EndWrite();
                             Table->ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
                             return "0";
                           });
    });
    ASSERT_EQ(child.Receive(), "open");
    // A look-up by key, and a scan in record order that reads ahead.
    for (const char16_t* text : {u"SELECT Name FROM Kunde WHERE Nr = 1", u"SELECT Name FROM Kunde WHERE Name = 'Meier'"}) {
      SCOPED_TRACE(WideToAnsi(text));
      child.Send("lock");
      ASSERT_EQ(child.Receive(), "0");
      TKdbStatement statement(FSession);
      ASSERT_EQ(statement.SetSqlText(text), 0);
      ASSERT_EQ(statement.Prepare(), 0) << Message();
      EXPECT_EQ(statement.Execute(), KdbStatementLocked);
      EXPECT_EQ(kunde.GetReadLockCount(), 0);
      EXPECT_EQ(kunde.GetWriteLockCount(), 0);
      child.Send("unlock");
      ASSERT_EQ(child.Receive(), "0");
      EXPECT_EQ(statement.Execute(), 0) << Message();
      EXPECT_EQ(Rows(statement.GetResultSet()), std::vector<std::string>{"Meier"});
      EXPECT_EQ(kunde.GetReadLockCount(), 0);
      statement.Unprepare();
      ReleaseKeptLock(*FSession, kunde);
    }
    child.Send("exit");
    child.Wait();
  }
}

// A text that does not parse is not run in part: Prepare gives its syntax
// error again, and nothing of the commands before the error is executed.
TEST_F(StatementTest, PrepareAfterASyntaxErrorGivesThatError) {
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"DELETE FROM Auftrag; DELETE FROM Kunde WHERE"), KdbStatementSyntaxError);
  EXPECT_EQ(statement.GetCommands().GetCount(), 1);
  FSession->Services().ClearError();
  EXPECT_EQ(statement.Prepare(), KdbStatementSyntaxError);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorExpected);
  EXPECT_FALSE(statement.IsPrepared());
  EXPECT_EQ(statement.Execute(), KdbStatementNotPrepared);
  std::vector<std::string> rows;
  EXPECT_EQ(Query(u"SELECT ANr FROM Auftrag", &rows), "ok 0");
  EXPECT_EQ(rows.size(), 4u);
}

}  // namespace
