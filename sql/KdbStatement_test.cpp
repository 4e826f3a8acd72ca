// The statement frame: parsing into commands, preparing, running under
// table locks, the result handle, and the failure codes of each stage.
#include <gtest/gtest.h>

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

TEST_F(StatementTest, UnpreparedQueriesLeaveNoRelationBehind) {
  for (const char16_t* text : {u"SELECT k.Name, a.ANr FROM Kunde k, Auftrag a WHERE k.Nr = a.KNr",
                               u"TABLE Kunde", u"TABLE Kunde ORDER BY Name",
                               u"SELECT Name FROM Kunde WHERE NOT EXISTS (SELECT ANr FROM Auftrag WHERE KNr = Kunde.Nr)"}) {
    EXPECT_EQ(Query(text), "ok 0") << WideToUtf8(text) << ": " << Message();
    EXPECT_EQ(RelationCount(), 2) << WideToUtf8(text);
  }
}

// Another program write-locks Kunde: the query cannot read-lock it, gets
// -47 and keeps no lock; once the other lets go, the same statement runs.
TEST_F(StatementTest, ATableAnotherProgramWriteLocksGives47AndLeavesNoLock) {
  TTableClock clock;
  SetTimeSource(&clock);
  auto& kunde = dynamic_cast<TKdbTable&>(*FSession->GetRelation(1));
  kunde.ReleaseIdleLock(TimeSource().TickCount() + KdbIdleLockTime);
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
    child.Send("lock");
    ASSERT_EQ(child.Receive(), "0");
    TKdbStatement statement(FSession);
    ASSERT_EQ(statement.SetSqlText(u"SELECT Name FROM Kunde WHERE Nr = 1"), 0);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    EXPECT_EQ(statement.Execute(), KdbStatementLocked);
    EXPECT_EQ(kunde.GetReadLockCount(), 0);
    EXPECT_EQ(kunde.GetWriteLockCount(), 0);
    child.Send("unlock");
    ASSERT_EQ(child.Receive(), "0");
    EXPECT_EQ(statement.Execute(), 0) << Message();
    EXPECT_EQ(Rows(statement.GetResultSet()), std::vector<std::string>{"Meier"});
    EXPECT_EQ(kunde.GetReadLockCount(), 0);
    child.Send("exit");
    child.Wait();
  }
  SetTimeSource(nullptr);
}

}  // namespace
