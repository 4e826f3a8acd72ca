// SQL functions and CASE over real tables: the aggregates over a few rows,
// the scalar functions, CAST, CASE, the grammar of the functions with their
// own syntax, and texts that parse back.
#include "sql/KdbSqlFunctions.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlAggregates.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "language/values/EasyClasses.h"
#include "language/values/tests/support/TestClasses.h"
#include "storage/KdbDataFileFormat.h"

namespace {

// Adds to SqlTreeTest the table Zahlen and a way to drive aggregates by hand. MakeZahlen fills the
// table and leaves its accessor in FZahlen; Aggregate walks that same accessor and feeds the
// expression row by row, so MakeZahlen has to run first.
class SqlFunctionTest : public SqlTreeTest {
protected:
  // Zahlen (level 5): X nullable LongInt, S String, holding Rows (null as
  // INT64_MIN); the current table.
  void MakeZahlen(const std::vector<int64_t>& Rows) {
    const int32_t handle =
        AddTable("Zahlen", 5, {{"X", ctLongInt, 0, KdbColNullable, ""}, {"S", ctString, 10, KdbColNullable, ""}});
    ASSERT_GT(handle, 0);
    FSession->Context().SetCurrentTable(handle);
    FZahlen = FSession->GetAccessor(handle);
    for (int64_t row : Rows) {
      ASSERT_EQ(FZahlen->NewRecord(), 0);
      TKdbVariant v;
      // INT64_MIN is the marker for null here, so that number itself cannot be stored as a value.
      if (row == INT64_MIN)
        KdbVarSetNull(v);
      else
        KdbVarSetInt(v, false, row);
      ASSERT_EQ(FZahlen->SetFieldAsVariant(1, v), 0);
      ASSERT_EQ(FZahlen->Post(), 0);
    }
  }

  // A user aggregate class Name whose Calculate takes a real X, required.
  static void RegisterAggregate(const char* Name) {
    // The registration is not tied to the fixture: the caller has to end it with
    // UnregisterEasyClass, or later tests would still find the name.
    TMemberAttributes calculate = TestMember("Calculate", "", false, KdbVtReal);
    calculate.Signature.push_back({"X", KdbVtReal, 0, 0});
    calculate.RequiredCount = 1;
    RegisterEasyClass(std::make_unique<TTestEasyClass>(Name, "", TMemberAttributesList{TestMember("Reset"), calculate}));
  }

  // The aggregate of Text over every row of Zahlen, as FormatValue gives it.
  std::string Aggregate(const std::u16string& Text) {
    std::string value;
    // Errors come back as text in place of the value, so a failing expression shows up in the
    // comparison as its message and not as an exception.
    const std::string error = Failure([&] {
      auto expression = Parse(Text);
      // Columns have to be bound before rows are read, and the accumulators reset before the first
      // row arrives.
      expression->Resolve(&FSession->Context(), 0);
      expression->ResetAggregates();
      // The walk ends at the first nonzero result. On an empty table First already gives one, so
      // UpdateAggregates does not run and the value below is that of freshly reset accumulators.
      for (TKdbResult r = FZahlen->First(); r == 0; r = FZahlen->Next()) expression->UpdateAggregates();
      TKdbVariant v;
      expression->EvaluateValue(v);
      // The column type is appended so that one string checks both: "I 3 HugeInt" is the number 3
      // in a column of type HugeInt.
      value = FormatValue(v) + " " + SqlColumnTypeName(expression->ColumnType);
    });
    return error.empty() ? value : error;
  }

  std::string SqlText(const std::u16string& Text) { return WideToAnsi(Parse(Text)->GetSqlText()); }
  std::string KplText(const std::u16string& Text) { return WideToAnsi(Parse(Text)->GetKplText()); }

  // Null until MakeZahlen has run.
  TKdbAccessor* FZahlen = nullptr;
};

constexpr int64_t NullNumber = INT64_MIN;

TEST_F(SqlFunctionTest, AggregatesOverRows) {
  MakeZahlen({1, NullNumber, 2});
  // COUNT(X) passes over the null and gives 2, while COUNT(*) below counts rows and gives 3.
  EXPECT_EQ(Aggregate(u"COUNT(X)"), "I 2 LongInt");
  EXPECT_EQ(Aggregate(u"COUNT(*)"), "I 3 LongInt");
  EXPECT_EQ(Aggregate(u"SUM(X)"), "I 3 HugeInt");
  // (1 + 2) / 2 = 1.5: the null row is missing from the divisor too, otherwise the result would be
  // 1.
  EXPECT_EQ(Aggregate(u"AVG(X)"), "R 1.5 Float");
  EXPECT_EQ(Aggregate(u"MAX(X)"), "I 2 LongInt");
  EXPECT_EQ(Aggregate(u"MIN(X)"), "I 1 LongInt");
  EXPECT_EQ(Aggregate(u"2 * SUM(X)"), "I 6 HugeInt");
}

TEST_F(SqlFunctionTest, AggregatesAnywhereInAnExpression) {
  MakeZahlen({1, NullNumber, 2});
  // Value is left empty where the text has a column outside an aggregate call, since the result
  // would then depend on the row the accessor stands on.
  struct Case {
    std::u16string Text;
    bool Aggregate;
    std::string Outside;  // the column references outside aggregate calls
    std::string Value;
  } cases[] = {
      {u"2 * SUM(X)", true, "", "I 6 HugeInt"},
      {u"(1 + (MAX(X)))", true, "", "I 3 HugeInt"},
      {u"CASE WHEN COUNT(*) > 2 THEN 'viele' ELSE 'wenige' END", true, "", "S viele WideString"},
      {u"CASE WHEN X > 0 THEN SUM(X) END", true, "X", ""},
      {u"X + SUM(X) + S", true, "X S", ""},
      {u"ABS(MIN(X))", true, "", "R 1 Float"},
      {u"CEILING(AVG(X))", true, "", "R 2 Float"},
      {u"ABS(X)", false, "X", ""},
      {u"X + 1", false, "X", ""},
  };
  for (const Case& c : cases) {
    auto expression = Parse(c.Text);
    EXPECT_EQ(expression->IsAggregate(), c.Aggregate) << WideToAnsi(c.Text);
    std::string outside;
    // The names are joined in the order returned: X + SUM(X) + S gives "X S", without the X inside
    // SUM.
    for (TKdbSimpleFactor* f : SqlColumnsOutsideAggregates(*expression))
      outside += (outside.empty() ? "" : " ") + WideToAnsi(f->Name());
    EXPECT_EQ(outside, c.Outside) << WideToAnsi(c.Text);
    if (!c.Value.empty()) {
      EXPECT_EQ(Aggregate(c.Text), c.Value) << WideToAnsi(c.Text);
    }
  }
}

TEST_F(SqlFunctionTest, FirstLastExtremesAndPick) {
  MakeZahlen({5, NullNumber, 9, 1, 7, 3});
  EXPECT_EQ(Aggregate(u"FIRST(X)"), "I 5 LongInt");
  EXPECT_EQ(Aggregate(u"LAST(X)"), "I 3 LongInt");
  // The third greatest and the third least; the second argument is read
  // and not used.
  EXPECT_EQ(Aggregate(u"MAXN(X, 3)"), "I 5 LongInt");
  // Without the null the values are 1, 3, 5, 7, 9, so the third from either end is 5. Were the
  // null counted as the least, MINN would give 3.
  EXPECT_EQ(Aggregate(u"MINN(X, NULL)"), "I 5 LongInt");
  // 9 and 7 pass the condition, in that row order, and the later one is the result.
  EXPECT_EQ(Aggregate(u"PICK(X FROM X > 6)"), "I 7 LongInt");
  EXPECT_EQ(Aggregate(u"PICK(X FROM X > 100)"), "null LongInt");
}

TEST_F(SqlFunctionTest, ExtremesOfTooFewRows) {
  MakeZahlen({4, 2});
  EXPECT_EQ(Aggregate(u"MAXN(X, 3)"), "null LongInt");
  EXPECT_EQ(Aggregate(u"FIRST(X) + LAST(X)"), "I 6 HugeInt");
}

TEST_F(SqlFunctionTest, AggregatesOfNoRows) {
  MakeZahlen({});
  EXPECT_EQ(Aggregate(u"AVG(X)"), "null Float");
  EXPECT_EQ(Aggregate(u"SUM(X)"), "null HugeInt");
  EXPECT_EQ(Aggregate(u"COUNT(*)"), "I 0 LongInt");
}

TEST_F(SqlFunctionTest, AverageOfOnlyNulls) {
  MakeZahlen({NullNumber, NullNumber});
  // Unlike with an empty table, UpdateAggregates does run here, twice, but the nulls add nothing
  // to divide.
  EXPECT_EQ(Aggregate(u"AVG(X)"), "null Float");
  EXPECT_EQ(Aggregate(u"COUNT(X)"), "I 0 LongInt");
}

TEST_F(SqlFunctionTest, MinTakesAnIncomparableValueAsLess) {
  // The rows are fed by hand instead of through Aggregate, because the accumulator has to be
  // changed between two updates.
  MakeZahlen({1, 2});
  // A text against a number compares as neither less nor greater.
  auto expression = Parse(u"MIN(X)");
  expression->Resolve(&FSession->Context(), 0);
  expression->ResetAggregates();
  ASSERT_EQ(FZahlen->First(), 0);
  expression->UpdateAggregates();
  auto* min = dynamic_cast<TSqlStdFunction*>(
      static_cast<TKdbSimpleFactor*>(expression->LoneFactor())->Function());
  ASSERT_NE(min, nullptr);
  KdbVarSetString(min->Accumulator, u"text", false);
  // The accessor has not moved, so X is 1 again. It replaces the text; a MIN that gave way to a
  // clear "less" alone would keep "text".
  expression->UpdateAggregates();
  TKdbVariant v;
  expression->EvaluateValue(v);
  EXPECT_EQ(FormatValue(v), "I 1");
}

TEST_F(SqlFunctionTest, ScalarFunctionsGiveTheirValues) {
  MakeWerte();
  // LOG(-1), LOG(0) and EXP(100000) have no finite value and give null instead of an error. A
  // substring start below 1 counts as 1 before the length applies, so even the lowest start here
  // with length 2 gives "ab". 5 March 2009 was a Thursday, so weekday 4 means that Monday is 1.
  struct Case {
    std::u16string Text;
    std::string Value;
  } cases[] = {
      {u"SUBSTRING('abcdef' FROM 3 FOR 2)", "S cd"},
      {u"SUBSTRING('abcdef' FROM 3)", "S cdef"},
      {u"SUBSTRING('abc' FROM -9223372036854775807 FOR 2)", "S ab"},
      {u"SUBSTRING('abc' FROM 9223372036854775807)", "S "},
      {u"SUBSTRING('abc' FROM 0)", "S abc"},
      {u"TRIM(BOTH 'x' FROM 'xxaxx')", "S a"},
      {u"TRIM('  a  ')", "S a"},
      {u"TRIM(LEADING 'x' FROM 'xxa')", "S a"},
      {u"TRIM(TRAILING FROM 'a  ')", "S a"},
      {u"CAST(3.7 AS BOOLEAN)", "I 1"},
      {u"CAST(0 AS BOOLEAN)", "I 0"},
      {u"CAST('abcdef' AS VARCHAR(3))", "S abc"},
      {u"EXTRACT(YEAR FROM DATE '5.3.2009')", "I 2009"},
      {u"EXTRACT(MONTH FROM DATE '5.3.2009')", "I 3"},
      {u"EXTRACT(DAY FROM DATE '5.3.2009')", "I 5"},
      {u"EXTRACT(WEEKDAY FROM DATE '5.3.2009')", "I 4"},
      {u"extract(hour from TS)", "I 10"},
      {u"UPPER(S)", "S ABC"},
      {u"LOWER('AbC')", "S abc"},
      {u"UPPER(NULL)", "null"},
      {u"CHAR_LENGTH(W) + LEN(S)", "I 7"},
      {u"CEILING(2.1)", "R 3"},
      {u"FLOOR(2.9)", "R 2"},
      {u"LOG(-1)", "null"},
      {u"LOG(0)", "null"},
      {u"EXP(100000)", "null"},
      {u"INT(2.7)", "I 2"},
      {u"FRAC(2.5)", "R 0.5"},
      {u"SQRT(4)", "R 2"},
      {u"EXTRACT(DAY FROM MAKEDATEX(2009, 3, 5))", "I 5"},
      {u"CASE WHEN I > 10 THEN 'big' END", "null"},
      {u"CASE WHEN I > 10 THEN 'big' ELSE 'small' END", "S small"},
      {u"CASE I WHEN 1 THEN 'a' WHEN 7 THEN 'b' END", "S b"},
      {u"-CASE WHEN I = 7 THEN 2 END", "I -2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.Text), c.Value) << WideToAnsi(c.Text);
}

TEST_F(SqlFunctionTest, LikePrefix) {
  // The prefix ends at the first wildcard that is not escaped, and escape characters are dropped:
  // with the escape \, the pattern ab\%c% gives a, b, a literal %, c and stops at the last %.
  struct Case {
    std::u16string Pattern;
    char16_t Escape;
    std::u16string Prefix;
  } cases[] = {{u"ab\\%c%", u'\\', u"ab%c"}, {u"abc", 0, u"abc"}, {u"a_c", 0, u"a"}, {u"%", 0, u""},
               {u"a\\_b_", u'\\', u"a_b"}};
  for (const Case& c : cases) EXPECT_EQ(SqlLikePrefix(c.Pattern, c.Escape), c.Prefix) << WideToAnsi(c.Pattern);
  MakeWerte();
  // The same rule through the function node, put together by hand: argument 0 is the pattern,
  // argument 1 the escape. The doubled backslash is the C++ spelling of one.
  auto call = std::make_unique<TSqlStdFunction>(sqlFnLikePrefix);
  call->AddArgument(Parse(u"'ab\\%c%'"));
  call->AddArgument(Parse(u"'\\'"));
  auto factor = std::make_unique<TKdbSimpleFactor>();
  factor->SetFunction(std::move(call));
  auto expression = std::make_unique<TKdbExpression>();
  expression->Term = std::make_unique<TKdbTerm>();
  expression->Term->Factor = std::move(factor);
  expression->Resolve(&FSession->Context(), 0);
  TKdbVariant v;
  expression->EvaluateValue(v);
  EXPECT_EQ(FormatValue(v), "S ab%c");
}

TEST_F(SqlFunctionTest, RefusalsAtResolve) {
  MakeWerte();
  struct Case {
    std::u16string Text;
    std::string Failure;
  } cases[] = {
      {u"CAST(S AS LONGVARCHAR)", "E44 string->"},
      {u"CAST(S AS AUTOINC)", "E44 string->"},
      {u"CASE WHEN B = 1 THEN 1 ELSE 'x' END", "E44 "},
  };
  for (const Case& c : cases) EXPECT_EQ(TypeOf(c.Text).substr(0, c.Failure.size()), c.Failure) << WideToAnsi(c.Text);
}

TEST_F(SqlFunctionTest, GrammarOfTheOwnSyntax) {
  // Error is the code and the token expected or refused; an empty one means that the text parses.
  // TRIM without LEADING, TRAILING or BOTH takes a single argument, hence ")" is expected where
  // FROM stands.
  struct Case {
    std::u16string Text;
    std::string Error;
  } cases[] = {
      {u"TRIM('x' FROM name)", "56 )"},
      {u"EXTRACT(QUARTER FROM d)", "50 QUARTER"},
      {u"EXTRACT(5 FROM d)", "56 <identifier>"},
      {u"SUBSTRING(a FROM 1 TO 2)", "56 FOR"},
      {u"CURRENT_DATE()", "56 <end of statement>"},
      {u"COUNT(a, b)", "56 )"},
      {u"MAXN(a)", "56 ,"},
      {u"CASE END", "56 <identifier>"},
      {u"CASE a END", "56 WHEN"},
      {u"CASE WHEN a = 1 THEN 2", "56 END"},
      {u"CAST(a AS NOTHING)", "56 <data type>"},
      {u"PICK(a FROM b > 1)", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.Text), c.Error) << WideToAnsi(c.Text);
  auto trim = Parse(u"TRIM(LEADING 'x' FROM name)");
  auto* call = dynamic_cast<TSqlStdFunction*>(static_cast<TKdbSimpleFactor*>(trim->LoneFactor())->Function());
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->Code, sqlFnTrimLeading);
  EXPECT_EQ(WideToAnsi(call->GetArgument(0)->GetSqlText()), "'x'");
  EXPECT_EQ(WideToAnsi(call->GetArgument(1)->GetSqlText()), "name");
  auto plain = Parse(u"TRIM(name)");
  call = dynamic_cast<TSqlStdFunction*>(static_cast<TKdbSimpleFactor*>(plain->LoneFactor())->Function());
  // The short form is filled up with BOTH and a blank, so both forms give a call with the same
  // arguments.
  EXPECT_EQ(call->Code, sqlFnTrimBoth);
  EXPECT_EQ(WideToAnsi(call->GetArgument(0)->GetSqlText()), "' '");
  auto count = Parse(u"COUNT(*)");
  call = dynamic_cast<TSqlStdFunction*>(static_cast<TKdbSimpleFactor*>(count->LoneFactor())->Function());
  ASSERT_EQ(call->GetArgumentCount(), 1);
  // The asterisk becomes a LongInt literal, which does not depend on a column, so a null in X
  // cannot keep a row from being counted.
  EXPECT_TRUE(call->GetArgument(0)->IsLoneLiteral());
  EXPECT_EQ(call->GetArgument(0)->LoneFactor()->ColumnType, ctLongInt);
  // Nested CASE counts as brackets do.
  std::u16string deep;
  for (int i = 0; i < 300; ++i) deep += u"CASE WHEN a = 1 THEN ";
  // The 300 CASE are not closed. Code 60 shows that the depth limit stops the parser before it
  // misses an END, which would give 56.
  EXPECT_EQ(ParseError(deep).substr(0, 2), "60");
}

TEST_F(SqlFunctionTest, Texts) {
  // An empty Sql or Kpl leaves that text unchecked. CASE x WHEN 1 is written back as CASE WHEN x =
  // 1, and the KPL text nests one Choice per WHEN with the ELSE value innermost.
  struct Case {
    std::u16string Text;
    std::string Sql;
    std::string Kpl;
  } cases[] = {
      {u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "CASE WHEN x = 1 THEN 'a' WHEN x = 2 THEN 'b' END", ""},
      {u"CASE WHEN c1 = 1 THEN r1 WHEN c2 = 2 THEN r2 ELSE e END", "",
       "Choice(Sel(${c1} = 1), ${r1}, Choice(Sel(${c2} = 2), ${r2}, ${e}))"},
      {u"EXTRACT(YEAR FROM d)", "EXTRACT(YEAR FROM d)", "Year(${d})"},
      {u"SUBSTRING(a FROM b FOR c)", "SUBSTRING(a FROM b FOR c)",
       "LeftStr(RightStr(${a}, Length(${a}) - ${b} + 1),${c})"},
      {u"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP", "CombineDateTime(Today, Now)"},
      {u"CAST(x AS VARCHAR(3))", "CAST(x AS VARCHAR(3))", ""},
      {u"MAKEDATEX(Nr, 1, 1)", "MAKEDATEX(Nr, 1, 1)", "MakeDate(${Nr},1,1)"},
      {u"LOG(Price)", "LOG(Price)", "Log(${Price})"},
      {u"FRAC(Price) + INT(Price)", "FRAC(Price) + INT(Price)", "Frac(${Price}) + Int(${Price})"},
      {u"PICK(a FROM b > 1)", "PICK(a FROM b > 1)", ""},
      {u"COUNT(*)", "COUNT(*)", ""},
      {u"TRIM(x)", "TRIM(BOTH ' ' FROM x)", ""},
  };
  for (const Case& c : cases) {
    if (!c.Sql.empty()) {
      EXPECT_EQ(SqlText(c.Text), c.Sql) << WideToAnsi(c.Text);
    }
    if (!c.Kpl.empty()) {
      EXPECT_EQ(KplText(c.Text), c.Kpl) << WideToAnsi(c.Text);
    }
    // Every SQL text parses back to the same text.
    const std::string once = SqlText(c.Text);
    // The first text may differ from the input, as TRIM(x) becomes TRIM(BOTH ' ' FROM x); from
    // then on it must not change again.
    EXPECT_EQ(SqlText(AnsiToWide(once)), once) << once;
  }
}

TEST_F(SqlFunctionTest, CallsOfOtherFunctionsAreNotTheSame) {
  // The arguments are the same, so the comparison has to look at the function as well.
  EXPECT_FALSE(Parse(u"LOG(x)")->IsSame(*Parse(u"EXP(x)")));
  EXPECT_TRUE(Parse(u"LOG(x)")->IsSame(*Parse(u"log(x)")));
  EXPECT_FALSE(Parse(u"CAST(x AS INTEGER)")->IsSame(*Parse(u"UPPER(x)")));
  // a = LOG(x) OR (a IS NULL AND EXP(x) IS NULL) stays as written.
  auto condition = ParseCondition(u"a = LOG(x) OR (a IS NULL AND EXP(x) IS NULL)");
  // Were LOG(x) and EXP(x) taken for the same expression, the condition would read as one equality
  // that also accepts two nulls, which means something else.
  const std::u16string before = condition->GetSqlText();
  condition->Simplify();
  EXPECT_EQ(condition->GetSqlText(), before);
}

TEST_F(SqlFunctionTest, CaseCarriesThePositionsOfEveryConditionTried) {
  MakeIntTable("A", {"K"}, {1});
  MakeIntTable("B", {"L"}, {5});
  FSession->Context().SetCurrentTable(1);
  // B.L is 5 and A.K is 1: the first condition fails, the second holds, and the result is 2.
  auto expression = Parse(u"CASE WHEN B.L = 9 THEN 1 WHEN A.K = 1 THEN 2 END");
  expression->Resolve(&FSession->Context(), 0);
  TKdbSqlPositions positions;
  TKdbVariant v;
  expression->Evaluate(v, positions);
  EXPECT_EQ(FormatValue(v), "I 2");
  // The position in B counts although its branch was not taken, since another row of B could have
  // changed the result.
  EXPECT_EQ(positions.count(), 2u);
}

TEST_F(SqlFunctionTest, UserAggregatesAreParsedAndRefusedAtResolve) {
  MakeWerte();
  TMemberAttributes calculate = TestMember("Calculate", "", false, KdbVtReal);
  calculate.Signature.push_back({"X", KdbVtReal, 0, 0});
  calculate.Signature.push_back({"Y", KdbVtReal, 0, 0});
  // Two parameters with one required: one or two arguments parse, and a third is met with ")"
  // expected.
  calculate.RequiredCount = 1;
  RegisterEasyClass(std::make_unique<TTestEasyClass>("Mittel", "", TMemberAttributesList{TestMember("Reset"), calculate}));
  EXPECT_EQ(ParseError(u"Mittel(F)"), "");
  EXPECT_EQ(ParseError(u"Mittel(F, I)"), "");
  EXPECT_EQ(ParseError(u"Mittel(F, I, 1)"), "56 )");
  // Without its argument list the name is a column's.
  EXPECT_EQ(ParseError(u"Mittel"), "");
  EXPECT_EQ(TypeOf(u"Mittel"), "E50 Mittel");
  auto call = Parse(u"2*Mittel(F, I)");
  EXPECT_EQ(WideToAnsi(call->GetSqlText()), "2*Mittel(F, I)");
  EXPECT_EQ(WideToAnsi(call->GetKplText()), "2 * Mittel(${F}, ${I})");
  EXPECT_EQ(TypeOf(u"Mittel(F)"), "E187 Mittel(F)");
  // The tests below start by expecting Mittel to be unknown.
  UnregisterEasyClass("Mittel");
}

// The parser keeps what the fixed function tables say of a spelling; a user
// aggregate counts from its registration to its removal all the same.
TEST_F(SqlFunctionTest, FunctionNamesAskedAgainGiveTheSameCallsAndAggregatesFollowTheirRegistration) {
  MakeWerte();
  struct Case {
    std::u16string Text;
    std::string Value;
  };
  const std::vector<Case> cases = {
      {u"UPPER('ab')", "S AB"}, {u"upper('ab')", "S AB"}, {u"Upper('ab')", "S AB"},
      {u"ABS(-2)", "R 2"},      {u"abs(-2)", "R 2"},      {u"ASCII('A')", "I 65"},
  };
  // The second round asks for spellings that the parser has already met.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) EXPECT_EQ(Value(c.Text), c.Value) << WideToAnsi(c.Text) << " round " << round;
  const std::string unknown = ParseError(u"Mittel(F)");
  EXPECT_NE(unknown, "");
  RegisterAggregate("Mittel");
  EXPECT_EQ(ParseError(u"Mittel(F)"), "");
  EXPECT_EQ(TypeOf(u"Mittel(F)"), "E187 Mittel(F)");
  UnregisterEasyClass("Mittel");
  EXPECT_EQ(ParseError(u"Mittel(F)"), unknown);
}

// A spelling found to name no class is asked again whenever a class has
// been registered or removed since, whatever the class's spelling.
TEST_F(SqlFunctionTest, ANameThatNamedNoClassIsAskedAgainOnceTheClassesChange) {
  MakeWerte();
  const std::string unknown = ParseError(u"Mittel(F)");
  EXPECT_NE(unknown, "");
  EXPECT_EQ(ParseError(u"Mittel(F)"), unknown);
  EXPECT_EQ(TypeOf(u"Mittel"), "E50 Mittel");
  // Registered in capitals and asked for as Mittel and mittel: the lookup ignores case.
  RegisterAggregate("MITTEL");
  EXPECT_EQ(ParseError(u"Mittel(F)"), "");
  EXPECT_EQ(ParseError(u"mittel(F)"), "");
  // The message shows the registered spelling, not the one in the text.
  EXPECT_EQ(TypeOf(u"Mittel(F)"), "E187 MITTEL(F)");
  UnregisterEasyClass("MITTEL");
  EXPECT_EQ(ParseError(u"Mittel(F)"), unknown);
  EXPECT_EQ(ParseError(u"Mittel(F)"), unknown);
  // A class of another name changes no answer.
  RegisterAggregate("Anders");
  EXPECT_EQ(ParseError(u"Mittel(F)"), unknown);
  EXPECT_EQ(ParseError(u"Anders(F)"), "");
  UnregisterEasyClass("Anders");
  EXPECT_NE(ParseError(u"Anders(F)"), "");
}

}  // namespace
