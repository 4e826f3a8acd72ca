// UPDATE and DELETE with a WHERE of one key equality read their rows
// through the index themselves.  Each statement here runs in that keyed
// form on one table and in the general form on a twin table of the same
// rows, whose index on Nr holds a second column: both must give the same
// result, the same message and the same records in record order.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/KdbStatement.h"
#include "sql/KdbWriteCommands.h"

namespace {

// What a statement gave, with the table's records afterwards.
struct TOutcome {
  TKdbResult Prepare = 0;
  TKdbResult Execute = 0;
  int32_t Message = 0;
  std::string Argument;
  bool Keyed = false;
  std::vector<std::string> Records;
};

class KeyedWriteTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    RegisterKdbSql();
    MakeTables(u"Nr INTEGER NOT NULL, Name VARCHAR(20), Menge FLOAT, CONSTRAINT ck$ CHECK (Menge > 0)");
  }
  // Both tables made of Columns (each $ the table's name) and opened, each
  // with its index on Nr.
  void MakeTables(const std::u16string& Columns) {
    for (const char* table : {"Schluessel", "Zwilling"}) {
      const std::u16string name = AnsiToWide(table);
      ASSERT_GE(Run(u"CREATE TABLE " + name + u" LEVEL 5 (" + Fill(Columns, name) + u")").Execute, 0) << Message();
      ASSERT_GT(FSession->OpenTable(table, u"", KdbOpenEverything, true, false, false), 0) << Message();
      // The twin's index leads with Nr too, but holds Name as well.
      const std::u16string fields = name == u"Schluessel" ? u" (Nr)" : u" (Nr, Name)";
      ASSERT_GE(Run(u"CREATE INDEX ixNr ON " + name + fields).Execute, 0) << Message();
    }
  }
  void TearDown() override {
    ResetKdbSql();
    LanguageSessionTest::TearDown();
  }

  // Both tables hold the same rows in the same records again; key 2 three
  // times, in records that are not neighbours, and key 0 last.
  void Refill() {
    for (const char* table : {"Schluessel", "Zwilling"}) {
      const std::u16string name = AnsiToWide(table);
      ASSERT_GE(Run(u"DELETE FROM " + name).Execute, 0) << Message();
      for (const char16_t* values : {u"1, 'a', 1.0", u"2, 'b', 2.0", u"7, 'c', 3.0", u"2, 'd', 4.0", u"3, 'e', 5.0",
                                     u"2, 'f', 6.0", u"5, 'g', 7.0",
                                     u"0, 'h', 8.0"})
        ASSERT_EQ(Run(u"INSERT INTO " + name + u" VALUES (" + values + u")").Execute, 1) << Message();
    }
  }

  // Both tables hold five rows of distinct keys again, as a unique index
  // takes them.
  void RefillUnique() {
    for (const char* table : {"Schluessel", "Zwilling"}) {
      const std::u16string name = AnsiToWide(table);
      ASSERT_GE(Run(u"DELETE FROM " + name).Execute, 0) << Message();
      for (const char16_t* values : {u"1, 'a', 1.0", u"2, 'b', 2.0", u"7, 'c', 3.0", u"3, 'e', 5.0", u"5, 'g', 7.0"})
        ASSERT_EQ(Run(u"INSERT INTO " + name + u" VALUES (" + values + u")").Execute, 1) << Message();
    }
  }

  TOutcome Run(const std::u16string& Text) {
    FSession->Services().ClearError();
    TKdbStatement statement(FSession);
    TOutcome outcome;
    outcome.Prepare = statement.SetSqlText(Text);
    if (outcome.Prepare >= 0) outcome.Prepare = statement.Prepare();
    if (outcome.Prepare >= 0) {
      for (int32_t i = 0; i < statement.GetCommands().GetCount(); ++i)
        if (auto* writer = dynamic_cast<TKdbWriteCommand*>(statement.GetCommands().GetItem(i)))
          outcome.Keyed = outcome.Keyed || writer->IsKeyed();
      outcome.Execute = statement.Execute();
    }
    statement.Unprepare();
    outcome.Message = -FSession->Services().ErrorCode();
    outcome.Argument = FSession->Services().ErrorArg();
    return outcome;
  }

  // The records of Table in record order.
  std::vector<std::string> Records(const std::string& Table) {
    std::vector<std::string> records;
    const int32_t handle = FSession->FindRelationNo(Table);
    TKdbAccessor accessor(uint16_t(FSession->GetSessionNo()), "Test_Reader", int16_t(handle));
    accessor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    const int32_t columns = FSession->GetRelation(handle)->GetColumnCount();
    for (TKdbResult moved = accessor.First(); moved >= 0; moved = accessor.Next()) {
      std::string record = std::to_string(accessor.RecNo()) + ":";
      for (int32_t column = 1; column <= columns; ++column) {
        TKdbVariant value;
        EXPECT_GE(accessor.GetFieldAsVariant(column, value), 0) << Message();
        record += " " + FormatValue(value);
      }
      records.push_back(record);
    }
    return records;
  }

  // Text with each $ made Table.
  static std::u16string Fill(std::u16string Text, const std::u16string& Table) {
    for (size_t at = Text.find(u'$'); at != std::u16string::npos; at = Text.find(u'$')) Text.replace(at, 1, Table);
    return Text;
  }

  // A session's table keeps its lock after a write until the unlock thread
  // finds it idle; the step after it, in the other session, would find the
  // table locked or not by chance.  Both sessions give up their locks first.
  void ReleaseIdleLocks(TKdbLocalSession& Other) {
    for (TKdbLocalSession* session : {FSession, &Other}) {
      session->Lock();
      for (int32_t handle = 1; handle <= 254; ++handle)
        if (auto* table = dynamic_cast<TKdbTable*>(session->GetRelation(handle)))
          table->ReleaseIdleLock(std::numeric_limits<int64_t>::max() / 2);
      session->Unlock();
    }
  }

  TOutcome RunOn(const std::u16string& Text, const std::string& Table) {
    TOutcome outcome = Run(Fill(Text, AnsiToWide(Table)));
    outcome.Records = Records(Table);
    return outcome;
  }
  // Text run on both tables, filled afresh, gives the same on each; the
  // table's own takes the keyed form when Keyed.
  void ExpectKeyedAsGeneral(const char16_t* Text, bool Keyed) {
    SCOPED_TRACE(WideToUtf8(Text));
    Refill();
    const TOutcome keyed = RunOn(Text, "Schluessel");
    const TOutcome general = RunOn(Text, "Zwilling");
    EXPECT_EQ(keyed.Keyed, Keyed);
    EXPECT_EQ(keyed.Prepare, general.Prepare);
    ExpectSameOutcome(keyed, general);
  }
  // The run on the keyed table gave what the general one gave: the count,
  // the message (the table's name aside) and the records.
  void ExpectSameOutcome(const TOutcome& Keyed, const TOutcome& General) {
    EXPECT_FALSE(General.Keyed);
    EXPECT_EQ(Keyed.Execute, General.Execute) << Message();
    EXPECT_EQ(Keyed.Message, General.Message);
    std::string argument = Keyed.Argument;
    if (const size_t at = argument.find("Schluessel"); at != std::string::npos) argument.replace(at, 10, "Zwilling");
    EXPECT_EQ(argument, General.Argument);
    EXPECT_EQ(Keyed.Records, General.Records);
  }
  // Statement holds Text, prepared, and has run once on tables filled
  // afresh, giving Rows.
  void PrepareAndRunOnce(TKdbStatement& Statement, const std::u16string& Text, TKdbResult Rows) {
    Refill();
    ASSERT_EQ(Statement.SetSqlText(Text), 0);
    ASSERT_EQ(Statement.Prepare(), 0) << Message();
    EXPECT_EQ(Statement.Execute(), Rows) << Message();
  }
};

// A text of the keyed form, or not.
struct TKeyedCase {
  const char16_t* Text;
  bool Keyed;  // the keyed form is taken
};

TEST_F(KeyedWriteTest, KeyedUpdatesAndDeletesGiveWhatTheGeneralPathGives) {
  const TKeyedCase cases[] = {
      {u"UPDATE $ SET Menge = Menge + 1 WHERE Nr = 2", true},
      {u"UPDATE $ SET Name = 'z' WHERE 2 = Nr", true},
      {u"UPDATE $ SET Name = 'z' WHERE $.Nr = 5", true},
      // The key column itself: each row once, though its key moves on.
      {u"UPDATE $ SET Nr = Nr + 10, Menge = Nr WHERE Nr = 2", true},
      {u"UPDATE $ SET Nr = 3 WHERE Nr = 7", true},
      {u"UPDATE $ SET Name = 'z' WHERE Nr = 99", true},
      {u"UPDATE $ SET Name = 'z' WHERE Nr = 2147483647", true},
      {u"UPDATE $ SET Name = 'z' WHERE Nr = 0", true},
      // Refusals: the check (on the second row of key 2) and NOT NULL.
      {u"UPDATE $ SET Menge = Menge - 3.5 WHERE Nr = 2", true},
      {u"UPDATE $ SET Nr = NULL WHERE Nr = 3", true},
      {u"UPDATE $ SET Nosuch = 1 WHERE Nr = 3", false},  // refused before it runs
      {u"DELETE FROM $ WHERE Nr = 2", true},
      {u"DELETE FROM $ WHERE Nr = 5", true},
      {u"DELETE FROM $ WHERE Nr = 1", true},
      {u"DELETE FROM $ WHERE 7 = Nr", true},
      // The column in another case, as resolving the condition finds it.
      {u"DELETE FROM $ WHERE nR = 3", true},
      {u"UPDATE $ SET Name = 'z' WHERE NR = 2", true},
      {u"DELETE FROM $ WHERE Nr = 99", true},
      {u"DELETE FROM $ WHERE Nr = 0", true},
      // Not the keyed form: the general path alone.
      {u"DELETE FROM $ WHERE Nr = -2", false},
      {u"DELETE FROM $ WHERE Nr = 2.0", false},
      {u"DELETE FROM $ WHERE Nr = '2'", false},
      {u"DELETE FROM $ WHERE Nr = 2 OR Nr = 3", false},
      {u"DELETE FROM $ WHERE NOT Nr = 2", false},
      {u"UPDATE $ SET Name = 'z' WHERE Nr IN (2, 3)", false},
      {u"UPDATE $ SET Name = 'z' WHERE Menge = 2", false},
      // A column the target lacks, plain or under the target's name.
      {u"DELETE FROM $ WHERE Nosuch = 2", false},
      {u"UPDATE $ SET Name = 'z' WHERE $.Nosuch = 2", false},
  };
  for (const TKeyedCase& c : cases) ExpectKeyedAsGeneral(c.Text, c.Keyed);
}

// Over a unique index the keyed form reads no further than the one row
// the key can have, and takes it from the index.  Both tables hold a unique
// index on Nr here; the twin runs each text with the key written "Nr + 0",
// which the keyed form does not take.
TEST_F(KeyedWriteTest, KeyedWritesOverAUniqueIndexGiveWhatTheGeneralPathGives) {
  ASSERT_GE(Run(u"DROP INDEX Schluessel.ixNr").Execute, 0) << Message();
  ASSERT_GE(Run(u"CREATE UNIQUE INDEX ixNr ON Schluessel (Nr)").Execute, 0) << Message();
  ASSERT_GE(Run(u"CREATE UNIQUE INDEX ixNrU ON Zwilling (Nr)").Execute, 0) << Message();
  struct TCase {
    const char16_t* Keyed;
    const char16_t* General;
  };
  const TCase cases[] = {
      {u"UPDATE $ SET Menge = Menge + 1 WHERE Nr = 2", u"UPDATE $ SET Menge = Menge + 1 WHERE Nr + 0 = 2"},
      {u"UPDATE $ SET Nr = 9 WHERE Nr = 7", u"UPDATE $ SET Nr = 9 WHERE Nr + 0 = 7"},
      // Against the check, the unique key, and a key of no row.
      {u"UPDATE $ SET Menge = 0 WHERE Nr = 3", u"UPDATE $ SET Menge = 0 WHERE Nr + 0 = 3"},
      {u"UPDATE $ SET Nr = 1 WHERE Nr = 7", u"UPDATE $ SET Nr = 1 WHERE Nr + 0 = 7"},
      {u"UPDATE $ SET Nr = Nr + 1, Menge = Nr WHERE Nr = 2", u"UPDATE $ SET Nr = Nr + 1, Menge = Nr WHERE Nr + 0 = 2"},
      {u"UPDATE $ SET Name = 'z' WHERE Nr = 99", u"UPDATE $ SET Name = 'z' WHERE Nr + 0 = 99"},
      {u"UPDATE $ SET Name = NULL WHERE $.Nr = 5", u"UPDATE $ SET Name = NULL WHERE $.Nr + 0 = 5"},
      // The last record, the first, no record.
      {u"DELETE FROM $ WHERE Nr = 5", u"DELETE FROM $ WHERE Nr + 0 = 5"},
      {u"DELETE FROM $ WHERE 1 = Nr", u"DELETE FROM $ WHERE 1 = Nr + 0"},
      {u"DELETE FROM $ WHERE Nr = 99", u"DELETE FROM $ WHERE Nr + 0 = 99"},
      {u"DELETE FROM $ WHERE Nr = 2147483647", u"DELETE FROM $ WHERE Nr + 0 = 2147483647"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Keyed));
    RefillUnique();
    const TOutcome keyed = RunOn(c.Keyed, "Schluessel");
    const TOutcome general = RunOn(c.General, "Zwilling");
    EXPECT_TRUE(keyed.Keyed);
    ExpectSameOutcome(keyed, general);
  }
}

// Over a unique index the row's key is taken from the index and checked on
// the record the write reads: one statement run again and again, a failure
// and the same text once more, the table's last row, a rolled-back
// transaction.
TEST_F(KeyedWriteTest, KeyedWritesOverAUniqueIndexRunAgainGiveWhatTheGeneralPathGives) {
  ASSERT_GE(Run(u"DROP INDEX Schluessel.ixNr").Execute, 0) << Message();
  ASSERT_GE(Run(u"CREATE UNIQUE INDEX ixNr ON Schluessel (Nr)").Execute, 0) << Message();
  // Each text on one statement per table, executed twice.
  const char16_t* const texts[] = {
      u"UPDATE $ SET Menge = Menge + 1 WHERE Nr = 2", u"UPDATE $ SET Menge = 0 WHERE Nr = 3",
      u"UPDATE $ SET Nr = 8 WHERE Nr = 7",           u"DELETE FROM $ WHERE Nr = 8",
      u"DELETE FROM $ WHERE Nr = 3",                 u"DELETE FROM $ WHERE Nr = 1",
      u"DELETE FROM $ WHERE Nr = 2",                 u"DELETE FROM $ WHERE Nr = 5",
  };
  RefillUnique();
  const std::vector<std::string> before = Records("Schluessel");
  ASSERT_EQ(FSession->StartTransaction(), 0);
  for (const char16_t* text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    std::vector<TKdbResult> results[2];
    std::vector<int32_t> messages[2];
    for (int32_t side = 0; side < 2; ++side) {
      const std::string table = side == 0 ? "Schluessel" : "Zwilling";
      TKdbStatement statement(FSession);
      ASSERT_EQ(statement.SetSqlText(Fill(text, AnsiToWide(table))), 0);
      for (int32_t run = 0; run < 2; ++run) {
        FSession->Services().ClearError();
        const TKdbResult prepared = statement.Prepare();
        results[side].push_back(prepared < 0 ? prepared : statement.Execute());
        messages[side].push_back(-FSession->Services().ErrorCode());
        statement.Unprepare();
      }
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_EQ(Records("Schluessel"), Records("Zwilling"));
  }
  EXPECT_TRUE(Records("Schluessel").empty());
  ASSERT_EQ(FSession->EndTransaction(false), 0) << Message();
  EXPECT_EQ(Records("Schluessel"), before);
  EXPECT_EQ(Records("Zwilling"), before);
}

TEST_F(KeyedWriteTest, KeyedWritesInsideATransactionRollBack) {
  Refill();
  const std::vector<std::string> before = Records("Schluessel");
  ASSERT_EQ(FSession->StartTransaction(), 0);
  const TOutcome updated = Run(u"UPDATE Schluessel SET Name = 'neu' WHERE Nr = 2");
  EXPECT_TRUE(updated.Keyed);
  EXPECT_EQ(updated.Execute, 3) << Message();
  EXPECT_EQ(Run(u"DELETE FROM Schluessel WHERE Nr = 2").Execute, 3) << Message();
  EXPECT_EQ(Records("Schluessel").size(), before.size() - 3);
  ASSERT_EQ(FSession->EndTransaction(false), 0) << Message();
  EXPECT_EQ(Records("Schluessel"), before);
}

// One statement running text after text, as a program sends them, gives
// what a fresh statement gives for each: a lone keyed command takes the
// handle its lock found, several commands and the general path look their
// tables up, a failing text leaves nothing behind for the next one, a key
// of many rows (more than the statement keeps between texts) is written
// whole, and a syntax error names the same text and place.
TEST_F(KeyedWriteTest, OneStatementRunningTextAfterTextGivesWhatFreshStatementsGive) {
  Refill();
  for (const char* table : {"Schluessel", "Zwilling"})
    for (int32_t row = 0; row < 1100; ++row)
      ASSERT_EQ(Run(u"INSERT INTO " + AnsiToWide(table) + u" VALUES (4, 'v', " + AnsiToWide(std::to_string(row + 1)) +
                    u")")
                    .Execute,
                1)
          << Message();
  const char16_t* const texts[] = {
      u"UPDATE $ SET Menge = Menge + 1 WHERE Nr = 2",
      u"DELETE FROM $ WHERE Nr = 7",
      u"DELETE FROM $ WHERE Nr = 2; UPDATE $ SET Name = 'y' WHERE Nr = 3",
      u"UPDATE $ SET Menge = 0 WHERE Nr = 3",
      u"DELETE FROM $ WHERE Nr = 99",
      u"DELETE FROM $ WHERE Nr =",
      u"UPDATE $ SET Menge = Menge * 2 WHERE Nr = 4",
      u"DELETE FROM $ WHERE Nr = 5 OR Nr = 0",
      u"DELETE FROM Nirgends WHERE Nr = 1",
      u"INSERT INTO $ VALUES (6, 'w', 1.5)",
      u"UPDATE $ SET Name = 'x' WHERE Nr = 6",
      u"DELETE FROM $ WHERE Nr = 4",
      u"DELETE FROM $ WHERE Nr = 6",
      u"DELETE FROM $ WHERE Nr = 3",
      // A parameter where the key stands: the general path, with the
      // statement's parameters.
      u"DELETE FROM $ WHERE Nr = :p",
      u"UPDATE $ SET Name = :n WHERE Nr = 1",
  };
  TKdbStatement kept(FSession);
  for (const char16_t* text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    struct TGiven {
      TKdbResult Parsed = 0, Prepared = 0, Executed = 0;
      int32_t Message = 0;
      std::string Argument, Source;
      int32_t Position = 0;
    } given[2];
    for (int32_t side = 0; side < 2; ++side) {
      const std::string table = side == 0 ? "Schluessel" : "Zwilling";
      TKdbStatement fresh(FSession);
      TKdbStatement& statement = side == 0 ? kept : fresh;
      TGiven& g = given[side];
      FSession->Services().ClearError();
      g.Parsed = statement.SetSqlText(Fill(text, AnsiToWide(table)));
      g.Prepared = statement.Prepare();
      if (g.Prepared >= 0) g.Executed = statement.Execute();
      statement.Unprepare();
      g.Message = -FSession->Services().ErrorCode();
      g.Argument = FSession->Services().ErrorArg();
      if (const size_t at = g.Argument.find(table); at != std::string::npos) g.Argument.replace(at, table.size(), "$");
      g.Source = FSession->Services().ErrorSource();
      for (size_t at = g.Source.find(table); at != std::string::npos; at = g.Source.find(table))
        g.Source.replace(at, table.size(), "$");
      // The table names differ in length: the place counted from the end.
      g.Position = FSession->Services().ErrorPos() - int32_t(FSession->Services().ErrorSource().size());
    }
    EXPECT_EQ(given[0].Parsed, given[1].Parsed);
    EXPECT_EQ(given[0].Prepared, given[1].Prepared);
    EXPECT_EQ(given[0].Executed, given[1].Executed) << Message();
    EXPECT_EQ(given[0].Message, given[1].Message);
    EXPECT_EQ(given[0].Argument, given[1].Argument);
    EXPECT_EQ(given[0].Source, given[1].Source);
    EXPECT_EQ(given[0].Position, given[1].Position);
    EXPECT_EQ(Records("Schluessel"), Records("Zwilling"));
  }
}

// A statement keeps its write command's context and accessor from text to
// text.  It gives what fresh statements give when another session wrote its
// table between two texts, when the table was closed and opened again, and
// when it was dropped and made anew with other columns; and it never holds
// its table open.
TEST_F(KeyedWriteTest, AKeptStatementFollowsItsTableAsFreshStatementsDo) {
  Refill();
  TKdbLocalSession& other = NewSession();
  other.SetLocation(FSession->Location());
  ASSERT_EQ(other.OpenDatabase(), 0);
  TKdbStatement kept(FSession), keptOther(&other);
  auto runOn = [](TKdbStatement& Statement, const std::u16string& Text) {
    TKdbResult result = Statement.SetSqlText(Text);
    if (result >= 0) result = Statement.Prepare();
    if (result >= 0) result = Statement.Execute();
    Statement.Unprepare();
    return result;
  };
  auto releaseLocks = [&] { ReleaseIdleLocks(other); };
  // Text on Schluessel through Statement, on Zwilling through a fresh
  // statement of the same session.
  auto both = [&](TKdbStatement& Statement, const char16_t* Text, TKdbResult Expected) {
    SCOPED_TRACE(WideToUtf8(Text));
    releaseLocks();
    EXPECT_EQ(runOn(Statement, Fill(Text, u"Schluessel")), Expected) << Message();
    TKdbStatement fresh(Statement.GetSession());
    EXPECT_EQ(runOn(fresh, Fill(Text, u"Zwilling")), Expected) << Message();
    releaseLocks();
    EXPECT_EQ(Records("Schluessel"), Records("Zwilling"));
  };
  auto closeBoth = [&](TKdbLocalSession& Session) {
    for (const char* table : {"Schluessel", "Zwilling"}) {
      const int32_t handle = Session.FindRelationNo(table);
      ASSERT_GT(handle, 0) << table;
      EXPECT_EQ(Session.CanCloseRelation(handle), 0) << table;
      ASSERT_GE(Session.CloseRelation(handle, false, true), 0) << table;
    }
  };
  struct TStep {
    bool Other;
    const char16_t* Text;
    TKdbResult Expected;
  };
  auto run = [&](std::initializer_list<TStep> Steps) {
    for (const TStep& step : Steps) both(step.Other ? keptOther : kept, step.Text, step.Expected);
  };
  run({{false, u"DELETE FROM $ WHERE Nr = 7", 1},
       {true, u"UPDATE $ SET Name = 'o' WHERE Nr = 1", 1},
       {false, u"UPDATE $ SET Menge = Menge + 1 WHERE Nr = 1", 1},
       {true, u"DELETE FROM $ WHERE Nr = 5", 1},
       {false, u"DELETE FROM $ WHERE Nr = 0", 1},
       {false, u"UPDATE $ SET Name = 'p' WHERE Nr = 2", 3}});
  closeBoth(*FSession);
  closeBoth(other);
  run({{false, u"INSERT INTO $ VALUES (8, 'n', 9.0)", 1}, {false, u"UPDATE $ SET Menge = 10 WHERE Nr = 8", 1}});
  closeBoth(*FSession);
  // Made anew with another record: the kept accessor's relation is gone.
  for (const char16_t* name : {u"Schluessel", u"Zwilling"})
    ASSERT_GE(Run(std::u16string(u"DROP TABLE ") + name).Execute, 0) << Message();
  MakeTables(u"Vorn VARCHAR(30), Nr INTEGER NOT NULL, Name VARCHAR(20), Menge FLOAT");
  run({{false, u"INSERT INTO $ VALUES ('v', 4, 'a', 1.0)", 1},
       {false, u"INSERT INTO $ VALUES ('w', 6, 'b', 2.0)", 1},
       {false, u"UPDATE $ SET Name = 'q' WHERE Nr = 4", 1},
       {false, u"DELETE FROM $ WHERE Nr = 4", 1},
       {false, u"DELETE FROM $ WHERE Nr = 6", 1}});
  closeBoth(*FSession);
}

// A statement executed again after its index went, and another came, still
// finds every row of its key.
TEST_F(KeyedWriteTest, AStatementExecutedAgainAfterItsIndexChangedFindsEveryRow) {
  TKdbStatement statement(FSession);
  PrepareAndRunOnce(statement, u"UPDATE Schluessel SET Menge = Menge + 1 WHERE Nr = 2", 3);
  ASSERT_GE(Run(u"DROP INDEX Schluessel.ixNr").Execute, 0) << Message();
  ASSERT_GE(Run(u"CREATE INDEX ixName ON Schluessel (Name)").Execute, 0) << Message();
  EXPECT_EQ(statement.Execute(), 3) << Message();
  statement.Unprepare();
  const std::vector<std::string> records = Records("Schluessel");
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[1], "2: I 2 S b R 4");
  EXPECT_EQ(records[5], "6: I 2 S f R 8");
}

// The keyed form leaves its condition unresolved until the index fails
// it.  A statement executed again after its index went reads every record
// and evaluates the condition, resolved then, on each.
TEST_F(KeyedWriteTest, AKeyedDeleteExecutedAgainWithoutItsIndexEvaluatesItsCondition) {
  TKdbStatement statement(FSession);
  PrepareAndRunOnce(statement, u"DELETE FROM Schluessel WHERE Nr = 2", 3);
  Refill();
  ASSERT_GE(Run(u"DROP INDEX Schluessel.ixNr").Execute, 0) << Message();
  EXPECT_EQ(statement.Execute(), 3) << Message();
  EXPECT_EQ(statement.Execute(), 0) << Message();
  statement.Unprepare();
  const std::vector<std::string> records = Records("Schluessel");
  ASSERT_EQ(records.size(), 5u);
  for (const std::string& record : records) EXPECT_EQ(record.find(": I 2 "), std::string::npos) << record;
}

// With names compared exactly, a condition naming the key column in another
// case names no column: the keyed form is not taken, and the statement
// fails as the general path does.
TEST_F(KeyedWriteTest, WithExactNamesOnlyTheColumnsOwnSpellingIsKeyed) {
  FSession->Services().SetCaseSensitiveNames(true);
  const TKeyedCase cases[] = {
      {u"DELETE FROM $ WHERE Nr = 2", true},
      {u"DELETE FROM $ WHERE NR = 2", false},
      {u"UPDATE $ SET Name = 'z' WHERE Nr = 7", true},
      {u"UPDATE $ SET Name = 'z' WHERE nr = 7", false},
  };
  for (const TKeyedCase& c : cases) ExpectKeyedAsGeneral(c.Text, c.Keyed);
  FSession->Services().SetCaseSensitiveNames(false);
}

// Over a unique index a keyed UPDATE checks the row's key on the record its
// edit reads under the row's lock.  A row another session edits fails the
// statement as it fails the general path, with the same message, and leaves
// the rows as they were; once the other edit is gone the row is written.
TEST_F(KeyedWriteTest, AKeyedUpdateOfARowAnotherSessionEditsFailsAsTheGeneralPathDoes) {
  ASSERT_GE(Run(u"DROP INDEX Schluessel.ixNr").Execute, 0) << Message();
  ASSERT_GE(Run(u"CREATE UNIQUE INDEX ixNr ON Schluessel (Nr)").Execute, 0) << Message();
  RefillUnique();
  const std::vector<std::string> before = Records("Schluessel");
  TKdbLocalSession& other = NewSession();
  other.SetLocation(FSession->Location());
  ASSERT_EQ(other.OpenDatabase(), 0);
  struct TCase {
    const char16_t* Keyed;
    const char16_t* General;
    TKdbResult Written;
  };
  // The row of Nr 7 is the third record; Nr 99 has none.
  const TCase cases[] = {
      {u"UPDATE $ SET Menge = 9 WHERE Nr = 7", u"UPDATE $ SET Menge = 9 WHERE Nr + 0 = 7", 1},
      {u"UPDATE $ SET Name = 'x' WHERE Nr = 99", u"UPDATE $ SET Name = 'x' WHERE Nr + 0 = 99", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Keyed));
    TOutcome outcomes[2];
    for (int32_t side = 0; side < 2; ++side) {
      const std::string table = side == 0 ? "Schluessel" : "Zwilling";
      ReleaseIdleLocks(other);
      const int32_t handle = other.FindOrOpenTable(table, u"", KdbOpenEverything, true, true);
      ASSERT_GT(handle, 0) << table;
      TKdbAccessor editor(uint16_t(other.GetSessionNo()), "Test_Editor", int16_t(handle));
      editor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
      ASSERT_GE(editor.GotoRecord(3), 0) << Message();
      ASSERT_GE(editor.ModifyRecord(), 0) << Message();
      ReleaseIdleLocks(other);
      outcomes[side] = RunOn(side == 0 ? c.Keyed : c.General, table);
      EXPECT_EQ(outcomes[side].Keyed, side == 0);
      EXPECT_EQ(outcomes[side].Records, before);
      ReleaseIdleLocks(other);
      EXPECT_GE(editor.Cancel(), 0);
      ReleaseIdleLocks(other);
      // Once the other edit is gone.
      EXPECT_EQ(RunOn(side == 0 ? c.Keyed : c.General, table).Execute, c.Written) << Message();
      ReleaseIdleLocks(other);
    }
    EXPECT_EQ(outcomes[0].Execute, outcomes[1].Execute);
    EXPECT_EQ(outcomes[0].Execute, c.Written == 0 ? 0 : KdbStatementFailed);
    EXPECT_EQ(outcomes[0].Message, outcomes[1].Message);
    EXPECT_EQ(Records("Schluessel"), Records("Zwilling"));
    RefillUnique();
  }
}

}  // namespace
