// SQL calculations and conditions as the factories' slot 1: checks and
// calculated columns of level-5 tables made by the session, the "@" rule,
// the whole text required, case in comparisons, and objects never compiled.
#include "sql/KdbSqlCalculation.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/KdbKplCalculation.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/KdbSqlCheckDef.h"
#include "sql/KdbSqlDefinitionCommands.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbDataFileFormat.h"

namespace {

// Runs SQL calculations and conditions through a real session, both directly and as checks,
// calculated columns and defaults of tables. The fixture registers the factories of both
// languages, so a test can compare a level 4 table with a level 5 one. Most tests build a small
// Artikel table with CreateArtikel, open it and post records with Insert, while others prepare
// conditions on the table that MakeKunde supplies. Errors raised as exceptions are compared as
// text, the code followed by its argument, and session failures as negated error codes.
class SqlCalculationTest : public SqlTreeTest {
protected:
  void SetUp() override {
    SqlTreeTest::SetUp();
    RegisterKplFactories();
    RegisterKdbSql();
  }
  void TearDown() override {
    // Taken back in the reverse order of SetUp, before the base fixture ends.
    ResetKdbSql();
    UnregisterKplFactories();
    SqlTreeTest::TearDown();
  }

  // Artikel at Level: Nr LongInt, Price nullable Float, Doppelt computed
  // by Calculation; with the check Check when it is not empty.  0 or the
  // failure of CreateTable.
  TKdbResult CreateArtikel(int32_t Level, const std::u16string& Check, const std::string& Calculation = "Nr * 2") {
    TKdbNamedDefs checks;
    // The level passed to CreateCondition picks the language of the check, so the same text may be
    // read differently at level 4 and level 5.
    if (!Check.empty())
      checks.Add(std::make_unique<TKdbCheckDef>("Positiv", TKdbCondition::CreateCondition(&FSession->Services(), Check, int16_t(Level))));
    return CreateArtikelWith(Level, checks, Calculation);
  }

  TKdbResult CreateArtikelWith(int32_t Level, const TKdbNamedDefs& checks, const std::string& Calculation = "Nr * 2",
                               const std::string& Name = "Artikel") {
    // The order of this list gives the field numbers used below: Nr is 1, Price is 2 and Doppelt
    // is 3.
    const TKdbFieldSpecList columns = {MakeFieldSpec(0, "Nr", ctLongInt, 0),
                                       MakeFieldSpec(0, "Price", ctFloat, 0, KdbColNullable),
                                       MakeFieldSpec(0, "Doppelt", ctLongInt, 0, KdbColCalculated, "", Calculation)};
    return FSession->CreateTable(Name, "", nullptr, true, nullptr, &checks, nullptr, columns, 0, Level, u"",
                                 temNone);
  }

  int32_t OpenArtikel(const std::string& Name = "Artikel") {
    const int32_t handle = FSession->OpenTable(Name, u"", KdbOpenEverything, true, false, false);
    // A failed open shows up here with the session's message, yet the handle is still returned, so
    // the caller goes on with it.
    EXPECT_GT(handle, 0) << FSession->Services().GetErrorMessage();
    return handle;
  }

  // Posts a record Nr, Price (null when PriceNull); 0 or the failure.
  TKdbResult Insert(TKdbAccessor& Accessor, int64_t Nr, double Price, bool PriceNull = false) {
    // Fills only fields 1 and 2; Doppelt is left to its calculation.
    EXPECT_EQ(Accessor.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, Nr);
    EXPECT_EQ(Accessor.SetFieldAsVariant(1, v), 0);
    KdbVarSetReal(v, PriceNull, Price);
    EXPECT_EQ(Accessor.SetFieldAsVariant(2, v), 0);
    const TKdbResult posted = Accessor.Post();
    // A refused record is given up, so that the next Insert can begin a new one.
    if (posted < 0) Accessor.Cancel();
    return posted;
  }
};

TEST_F(SqlCalculationTest, CheckAndCalculatedColumnOfALevel5Table) {
  ASSERT_EQ(CreateArtikel(5, u"Price > 0"), 0) << FSession->Services().GetErrorMessage();
  const int32_t handle = OpenArtikel();
  auto& table = dynamic_cast<TKdbTable&>(*FSession->GetRelation(handle));
  ASSERT_EQ(table.GetCheckCount(), 1);
  // Level 5 text without a mark has to arrive as an SQL condition in the opened table too, not
  // only in the definition passed to CreateTable.
  EXPECT_TRUE(table.GetCheck(0)->Condition()->IsSql());
  TKdbAccessor& accessor = *FSession->GetAccessor(handle);
  EXPECT_EQ(Insert(accessor, 3, 2.5), 0) << FSession->Services().GetErrorMessage();
  TKdbVariant v;
  ASSERT_EQ(accessor.GetFieldAsVariant(3, v), 0);
  // Doppelt is Nr * 2, so Nr 3 gives the integer 6.
  EXPECT_EQ(FormatValue(v), "I 6");
  // Unknown is not true: a null price is refused, as is a negative one.
  EXPECT_EQ(Insert(accessor, 4, 0, true), -KdbErrorValidation);
  EXPECT_EQ(Insert(accessor, 5, -1), -KdbErrorValidation);
  // A valid record is still accepted after two refusals.
  EXPECT_EQ(Insert(accessor, 6, 1), 0);
}

// At level 5 plain text is SQL and a leading "@" selects KestrelPL; the mark is not part of the
// stored text. At level 4 the text is KestrelPL without a mark.
TEST_F(SqlCalculationTest, TheMarkChoosesTheLanguage) {
  auto sql = TKdbCondition::CreateCondition(&FSession->Services(), u"Price > 0", 5);
  auto kpl = TKdbCondition::CreateCondition(&FSession->Services(), u"@Price > 0", 5);
  ASSERT_NE(sql, nullptr);
  ASSERT_NE(kpl, nullptr);
  EXPECT_TRUE(sql->IsSql());
  EXPECT_FALSE(kpl->IsSql());
  EXPECT_EQ(WideToAnsi(kpl->Text()), "Price > 0");
  EXPECT_FALSE(TKdbCondition::CreateCondition(&FSession->Services(), u"${Price} > 0", 4)->IsSql());
  EXPECT_TRUE(TKdbCalculation::CreateCalculation(&FSession->Services(), u"Nr * 2", 5)->IsSql());
}

TEST_F(SqlCalculationTest, TheWholeTextMustCompile) {
  MakeKunde();
  // An empty Failure means that the text compiles. The first and third texts start with a complete
  // expression or condition and fail only at what follows it, while "Nr = " breaks off where an
  // operand is needed.
  struct Case {
    std::u16string Text;
    bool Condition;
    std::string Failure;
  } cases[] = {
      {u"Nr * 2 x", false, "E56 <end of statement>"},
      {u"Nr * 2", false, ""},
      {u"Bonus > 0 Nr > 0", true, "E56 <end of statement>"},
      {u"Bonus > 0 AND Nr > 0", true, ""},
      {u"Wohnort > 0", true, "E50 Wohnort"},
      {u"Nr = ", true, "E56 <identifier>"},
  };
  for (const Case& c : cases) {
    // Each case prepares a fresh object, so no earlier tree can hide a failure.
    const std::string failure = Failure([&] {
      if (c.Condition)
        TKdbSqlCondition(&FSession->Services(), c.Text).Prepare(1);
      else
        TKdbSqlCalculation(&FSession->Services(), c.Text).Prepare(1);
    });
    EXPECT_EQ(failure, c.Failure) << WideToAnsi(c.Text);
  }
  // A table whose check does not compile is refused.
  EXPECT_EQ(CreateArtikel(5, u"Price > 0 Nr > 0"), -KdbErrorExpected);
  // A calculated column that does not compile stops CreateTable just as a bad check does.
  EXPECT_EQ(CreateArtikel(5, u"", "Nr * 2 x"), -KdbErrorExpected);
}

TEST_F(SqlCalculationTest, EvaluationInTheCurrentContext) {
  MakeKunde();  // Meier is the current record
  // Conditions read the current record, so the accessor is moved to the first one before anything
  // is evaluated.
  ASSERT_EQ(FSession->GetAccessor(1)->First(), 0);
  struct Case {
    std::u16string Text;
    bool Holds;
  } cases[] = {{u"Name = 'Meier'", true}, {u"Name = 'meier'", false}, {u"Name = 'Mei*'", false},
               {u"Bonus > 5", true}};
  for (const Case& c : cases) {
    TKdbSqlCondition condition(&FSession->Services(), c.Text);
    condition.Prepare(1);
    EXPECT_EQ(condition.Evaluate(), c.Holds) << WideToAnsi(c.Text);
    // A copy keeps the compiled tree.
    EXPECT_EQ(condition.Clone()->Evaluate(), c.Holds) << WideToAnsi(c.Text);
  }
  TKdbSqlCalculation calculation(&FSession->Services(), u"Nr * 10 + LENGTH(Name)");
  calculation.Prepare(1);
  TKdbVariant v;
  calculation.EvaluateInContext(FSession->Context(), v);
  // Nr is 1 and Meier has five letters: 1 * 10 + 5 = 15.
  EXPECT_EQ(FormatValue(v), "I 15");
}

TEST_F(SqlCalculationTest, NeverCompiled) {
  MakeKunde();
  TKdbSqlCondition condition(&FSession->Services(), u"Nr > 0");
  // The two classes differ in their code for the same state: a condition raises 7 and a
  // calculation 161, each with its text.
  EXPECT_EQ(Failure([&] { condition.Evaluate(); }), "E7 Nr > 0");
  TKdbSqlCalculation calculation(&FSession->Services(), u"Nr * 2");
  TKdbVariant v;
  EXPECT_EQ(Failure([&] { calculation.EvaluateInContext(FSession->Context(), v); }), "E161 Nr * 2");
  // A failed compile leaves nothing compiled.
  TKdbSqlCondition broken(&FSession->Services(), u"Nr > 'x'");
  EXPECT_NE(Failure([&] { broken.Prepare(1); }), "");
  // The tree is stored only after it resolves, so the failed Prepare leaves a null condition.
  EXPECT_EQ(broken.Condition(), nullptr);
}

TEST_F(SqlCalculationTest, CheckDefinitionsInTheTablesLanguage) {
  TKdbSqlCheckConstraint constraint("Positiv");
  // One parsed constraint serves all the cases below, which works because MakeCheckDef only reads
  // it.
  constraint.SetCondition(ParseCondition(u"Price > 0"));
  struct Case {
    int32_t Level;
    bool Sql;
    // Levels 1 and 4 expect the braced KestrelPL form, levels 0 and 5 the SQL form; level 0 counts
    // as SQL although it is the lowest number.
    std::string Text;
  } cases[] = {{4, false, "${Price} > 0"}, {5, true, "Price > 0"}, {1, false, "${Price} > 0"}, {0, true, "Price > 0"}};
  for (const Case& c : cases) {
    auto check = MakeCheckDef(constraint, c.Level, &FSession->Services());
    ASSERT_NE(check->Condition(), nullptr) << c.Level;
    EXPECT_EQ(check->Name(), "Positiv");
    EXPECT_EQ(check->Condition()->IsSql(), c.Sql) << c.Level;
    EXPECT_EQ(WideToAnsi(check->Condition()->Text()), c.Text) << c.Level;
  }
  // Both forms check the same records; the second table's check reads its
  // own Price, not that of the first table, which is open before it.
  for (const int32_t level : {4, 5}) {
    SCOPED_TRACE(level);
    TKdbNamedDefs checks;
    checks.Add(MakeCheckDef(constraint, level, &FSession->Services()));
    const std::string name = "Artikel" + std::to_string(level);
    // The calculation has to be written in the table's own language as well, hence the two
    // spellings of Nr * 2.
    ASSERT_EQ(CreateArtikelWith(level, checks, level == 4 ? "${Nr} * 2" : "Nr * 2", name), 0)
        << FSession->Services().GetErrorMessage();
    const int32_t handle = OpenArtikel(name);
    TKdbAccessor& accessor = *FSession->GetAccessor(handle);
    EXPECT_EQ(Insert(accessor, 1, 2), 0) << FSession->Services().GetErrorMessage();
    // Only the constraint can refuse this record: -2 is not greater than 0.
    EXPECT_EQ(Insert(accessor, 2, -2), -KdbErrorValidation);
  }
  // Without the SQL factory a level-5 check has no condition.
  UnregisterSqlFactories();
  // With slot 1 empty the definition is still made, but its condition is null.
  EXPECT_EQ(MakeCheckDef(constraint, 5, &FSession->Services())->Condition(), nullptr);
}


// The statement is parsed without a session. Ownership passes to the result only when the cast
// succeeds; for another kind of statement command still frees it and the result is null.
std::unique_ptr<TKdbSqlCreateTableCommand> ParseCreate(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  std::unique_ptr<TKdbSqlCommand> command = parser.ParseFirstStatement(nullptr);
  auto* create = dynamic_cast<TKdbSqlCreateTableCommand*>(command.get());
  if (create) command.release();
  return std::unique_ptr<TKdbSqlCreateTableCommand>(create);
}

// A table made from the column definitions of a CREATE TABLE: the
// statement's level, its columns and its checks as the statement layer
// passes them to the session.
TKdbResult CreateFromStatement(TKdbLocalSession& Session, const TKdbSqlCreateTableCommand& Create) {
  TKdbFieldSpecList columns(size_t(Create.GetColumnCount()));
  // GetColumnSpec counts columns from 1 and the list from 0, hence the c - 1.
  for (int32_t c = 1; c <= Create.GetColumnCount(); ++c) Create.GetColumnSpec(c, columns[size_t(c - 1)]);
  TKdbNamedDefs checks;
  // The checks are made for the statement's level, the same one the table is created with, so both
  // agree on the language.
  for (const auto& check : Create.Checks) checks.Add(MakeCheckDef(*check, Create.Level, &Session.Services()));
  return Session.CreateTable(Create.TableName, "", nullptr, true, nullptr, &checks, nullptr, columns, 0, Create.Level,
                             u"", temNone);
}

TEST_F(SqlCalculationTest, DefaultsOfColumnDefinitionsFillNewRecords) {
  RegisterRoutineGlue();  // Ceil
  // The same defaults must give the same values whether the table takes them at level 4 or at
  // level 5.
  for (const char16_t* level : {u"4", u"5"}) {
    SCOPED_TRACE(WideToAnsi(level));
    const std::u16string name = u"Vorgaben" + std::u16string(level);
    auto create = ParseCreate(u"CREATE TABLE " + name + u" LEVEL " + level +
                              u" (Nr INTEGER, Text VARCHAR(5) DEFAULT CAST(1 AS VARCHAR(5)),"
                              u" Rund FLOAT DEFAULT CEILING(2.5), Zitat VARCHAR(20) DEFAULT 'it''s \"x\"',"
                              u" Null0 INTEGER DEFAULT 0)");
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(CreateFromStatement(*FSession, *create), 0) << FSession->Services().GetErrorMessage();
    const int32_t handle = OpenArtikel(WideToAnsi(name));
    TKdbAccessor& accessor = *FSession->GetAccessor(handle);
    ASSERT_EQ(accessor.NewRecord(), 0) << FSession->Services().GetErrorMessage();
    // Indexed by column - 1. The loop starts at column 2, so the entry for Nr, which has no
    // default, is not compared. CEILING(2.5) gives 3, the cast turns 1 into the string "1", and
    // the doubled quote in 'it''s' stands for one.
    const char* expected[] = {"I 0", "S 1", "R 3", "S it's \"x\"", "I 0"};
    for (int32_t column = 2; column <= 5; ++column) {
      TKdbVariant v;
      ASSERT_EQ(accessor.GetFieldAsVariant(column, v), 0);
      EXPECT_EQ(FormatValue(v), expected[column - 1]) << column;
      // The variant may hold a string, so it is cleared before the next column.
      KdbVarClear(v);
    }
    // The defaults are already there after NewRecord, so the record is looked at and dropped
    // without being posted.
    accessor.Cancel();
  }
}

TEST_F(SqlCalculationTest, ChecksOfCreateTableInTheStatementsLevel) {
  // The level now comes from the statement's own text instead of a call argument, and it alone
  // decides between "${Preis} > 0" and "Preis > 0".
  struct Case {
    const char16_t* Level;
    bool Sql;
    std::string Text;
  } cases[] = {{u"4", false, "${Preis} > 0"}, {u"5", true, "Preis > 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Level));
    const std::u16string name = u"Geprueft" + std::u16string(c.Level);
    auto create = ParseCreate(u"CREATE TABLE " + name + u" LEVEL " + c.Level +
                              u" (Nr INTEGER, Preis FLOAT, CONSTRAINT Positiv CHECK (Preis > 0))");
    ASSERT_NE(create, nullptr);
    ASSERT_EQ(create->GetCheckCount(), 1);
    auto check = MakeCheckDef(*create->Checks[0], create->Level, &FSession->Services());
    ASSERT_NE(check->Condition(), nullptr);
    EXPECT_EQ(check->Name(), "Positiv");
    EXPECT_EQ(check->Condition()->IsSql(), c.Sql);
    EXPECT_EQ(WideToAnsi(check->Condition()->Text()), c.Text);
    // The table made from the statement checks its records.
    ASSERT_EQ(CreateFromStatement(*FSession, *create), 0) << FSession->Services().GetErrorMessage();
    const int32_t handle = OpenArtikel(WideToAnsi(name));
    auto& table = dynamic_cast<TKdbTable&>(*FSession->GetRelation(handle));
    ASSERT_EQ(table.GetCheckCount(), 1);
    // Looks at the condition of the opened table, to show that the language survives the way
    // through CreateTable.
    EXPECT_EQ(table.GetCheck(0)->Condition()->IsSql(), c.Sql);
    TKdbAccessor& accessor = *FSession->GetAccessor(handle);
    EXPECT_EQ(Insert(accessor, 1, 2), 0) << FSession->Services().GetErrorMessage();
    EXPECT_EQ(Insert(accessor, 2, -2), -KdbErrorValidation);
  }
}

}  // namespace
