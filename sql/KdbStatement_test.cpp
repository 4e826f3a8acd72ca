// The statement frame: parsing into commands, preparing, running under
// table locks, the result handle, and the failure codes of each stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/tests/support/TableChild.h"
#include "platform/os/Clock.h"
#include "platform/os/tests/support/TestFiles.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbStatement.h"
#include "sql/KdbWriteCommands.h"
#include "sql/tests/support/SqlResultFixture.h"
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

// A command is a query or a write command exactly as its class is: the
// views the list sets as it adds a command of every kind.
TEST_F(StatementTest, EveryCommandIsAQueryOrAWriteCommandAsItsClassIs) {
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"SELECT Nr FROM Kunde; INSERT INTO Kunde (Nr) VALUES (1);"
                                 u"UPDATE Kunde SET Nr = 2 WHERE Nr = 1; DELETE FROM Kunde WHERE Nr = 2;"
                                 u"CREATE TABLE Neu (a INTEGER); CREATE INDEX ix ON Kunde (Nr);"
                                 u"CREATE FULLTEXTINDEX ftName ON Kunde (Name, Ort) DICTIONARY Woerter;"
                                 u"ALTER TABLE Kunde ADD x INTEGER; UPDATE INDEX Kunde.*; DROP TABLE Neu"),
            0)
      << Message();
  const TKdbCommandList& commands = statement.GetCommands();
  ASSERT_EQ(commands.GetCount(), 10);
  for (int32_t i = 0; i < commands.GetCount(); ++i) {
    SCOPED_TRACE(i);
    TKdbCommand* command = commands.GetItem(i);
    EXPECT_EQ(command->AsQuery(), dynamic_cast<TKdbQuery*>(command));
    EXPECT_EQ(command->AsWriteCommand(), dynamic_cast<TKdbWriteCommand*>(command));
    EXPECT_EQ(command->AsQuery() != nullptr, i == 0);
    EXPECT_EQ(command->AsWriteCommand() != nullptr, i >= 1 && i <= 3);
  }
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

// A range walked on an index reads its keys ahead while the statement
// holds its locks (in more keys at a time the longer the walk goes on):
// the rows are those of the same condition evaluated on every row (behind
// an OR that no row meets), in the index's order, for ranges of one row,
// at the first and last key and past them, reversed, empty, over repeated
// and null values, and on a text column; the same statement run again
// after the same session changed rows of the range, inside a transaction
// rolled back afterwards, and after a failing text.
class StatementRangeTest : public SqlResultTest {};

TEST_F(StatementRangeTest, RangesReadAheadGiveTheRowsOfTheEvaluatedCondition) {
  const int32_t r =
      AddTable("R", 5, {Column("x", ctLongInt), Column("n", ctLongInt, 0, KdbColNullable), Column("s", ctString, 12)},
               {{true, "px", "x"}});
  // x from 1 to 400 in an order of its own, n repeated and NULL where x
  // is a multiple of 17, s "k" and a number repeated.
  for (int32_t i = 0; i < 400; ++i) {
    const int32_t x = 1 + (i * 151) % 400;
    char s[16];
    std::snprintf(s, sizeof s, "k%03d", (x * 7) % 90);
    Insert(r, {std::to_string(x), x % 17 == 0 ? "NULL" : std::to_string(x % 23), s});
  }
  ASSERT_EQ(Query(u"CREATE INDEX ixN ON R (n)").substr(0, 2), "ok");
  ASSERT_EQ(Query(u"CREATE INDEX ixS ON R (s)").substr(0, 2), "ok");
  const char16_t* const wheres[] = {u"x BETWEEN 1 AND 400",   u"x BETWEEN 1 AND 1",     u"x BETWEEN 400 AND 400",
                                    u"x BETWEEN 380 AND 900", u"x BETWEEN -5 AND 3",    u"x BETWEEN 300 AND 100",
                                    u"x BETWEEN 401 AND 900", u"x > 150",               u"x >= 10 AND x < 140",
                                    u"x BETWEEN 20 AND 220",  u"n BETWEEN 3 AND 5",     u"n = 7",
                                    u"n >= 20",               u"s BETWEEN 'k010' AND 'k020'",
                                    u"s >= 'k08'",            u"s = 'k044'",            u"x BETWEEN 50 AND 250 AND n = 3"};
  auto check = [&](const std::string& Stage) {
    SCOPED_TRACE(Stage);
    for (const char16_t* where : wheres) {
      SCOPED_TRACE(WideToUtf8(where));
      const std::u16string text = u"SELECT x, n, s FROM R WHERE " + std::u16string(where);
      const std::vector<std::string> evaluated = Select(text + u" OR x < -100");
      std::vector<std::string> ranged = Select(text, false);
      // A range on one number field gives its rows in that field's order
      // (texts are not walked by range).
      const int32_t field = where[0] == u'x' ? 0 : 1;
      auto fieldOf = [&](const std::string& Row) {
        const std::string rest = field == 0 ? Row : Row.substr(Row.find('|') + 1);
        return std::stol(rest.substr(0, rest.find('|')));
      };
      if (where[0] != u's') {
        EXPECT_TRUE(std::is_sorted(ranged.begin(), ranged.end(),
                                   [&](const std::string& A, const std::string& B) { return fieldOf(A) < fieldOf(B); }));
      }
      std::sort(ranged.begin(), ranged.end());
      EXPECT_EQ(ranged, evaluated);
    }
  };
  check("as made");
  // One statement run again after the same session changed rows of the
  // range: added, moved through it, deleted.
  TKdbStatement statement(FSession);
  const std::u16string range = u"SELECT x, n, s FROM R WHERE x BETWEEN 100 AND 300";
  ASSERT_EQ(Run(statement, range).substr(0, 2), "ok");
  EXPECT_EQ(Rows(statement.GetResultSet()).size(), 201u);
  ASSERT_EQ(Query(u"DELETE FROM R WHERE x BETWEEN 120 AND 124"), "ok 5");
  ASSERT_EQ(Query(u"INSERT INTO R (x, n, s) VALUES (122, 1, 'k150')"), "ok 1");
  ASSERT_EQ(Query(u"UPDATE R SET x = x + 1000 WHERE x BETWEEN 200 AND 209"), "ok 10");
  ASSERT_GE(statement.Execute(), 0);
  std::vector<std::string> again = Rows(statement.GetResultSet());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, Select(range + u" OR x < -100"));
  EXPECT_EQ(again.size(), 201u - 5 + 1 - 10);
  statement.Unprepare();
  check("changed");
  // Inside a transaction rolled back.
  ASSERT_EQ(FSession->StartTransaction(), 0);
  ASSERT_EQ(Query(u"UPDATE R SET n = NULL, x = 0 - x WHERE x BETWEEN 30 AND 90"), "ok 61");
  check("in the transaction");
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  check("rolled back");
  // A failing text, then the same text mended and run again.
  EXPECT_NE(Query(u"SELECT x FROM R WHERE x BETWEEN 1 AND 50 AND nope = 1").substr(0, 2), "ok");
  EXPECT_NE(Query(u"SELECT x FROM R WHERE x BETWEEN 1 AND 50 AND nope = 1").substr(0, 2), "ok");
  check("after an error");
}

}  // namespace
