// Calls of built-in routines from SQL over real tables: values, nulls,
// the fitting of arguments to parameters, CurrentRecordId and Str, texts
// that parse back, and the grammar of calls.
#include "sql/KdbSqlCoreFunction.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"

namespace {

class SqlCoreFunctionTest : public SqlTreeTest {
protected:
  // The resolved expression's SQL text, or the error.
  std::string SqlText(const std::u16string& Text) {
    std::string text;
    const std::string error = Failure([&] {
      auto expression = Parse(Text);
      expression->Resolve(&FSession->Context(), 0);
      text = WideToAnsi(expression->GetSqlText());
    });
    return error.empty() ? text : error;
  }
};

TEST_F(SqlCoreFunctionTest, CallsGiveTheRoutinesValues) {
  MakeWerte();
  struct Case {
    std::u16string Text;
    std::string Value;
  } cases[] = {
      {u"EXCHANGE(S, 'a', 'A')", "S Abc"},
      {u"LEFTSTR(W, 2)", "S wi"},
      {u"RIGHTSTR(W, 3)", "S ide"},
      {u"LENGTH(W)", "I 4"},
      {u"YEAR(D)", "I 2009"},
      {u"MONTH(TS)", "I 4"},
      {u"HOUR(TS)", "I 10"},
      {u"POS('c', S)", "I 3"},
      {u"ABS(-2)", "R 2"},
      {u"ASCII('A')", "I 65"},
      {u"CHR(66)", "S B"},
      {u"LTRIM('  a ')", "S a "},
      {u"RTRIM('  a ')", "S   a"},
      {u"NTIMES('ab', 2)", "S abab"},
      {u"EXCHANGE('abc', 'b', 'x')", "S axc"},
      {u"HEXSTR(255, 4)", "S 00FF"},
      {u"LENGTH(NULL)", "null"},
      {u"LEFTSTR(S, NULL)", "null"},
      {u"LEFTSTR(NS, 2)", "null"},
      // A text literal for an integer parameter converts at Resolve.
      {u"LEFTSTR(S, '2')", "S ab"},
      // An integer for a real parameter converts at evaluation.
      {u"ROUND(I, 0)", "R 7"},
      {u"STR(I)", "S 7"},
      {u"STR(E)", "S Erledigt"},
      {u"STR(I + 0)", "S 7"},
      {u"DAY(MAKEDATE(2009, 3, 5))", "I 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.Text), c.Value) << WideToAnsi(c.Text);
}

TEST_F(SqlCoreFunctionTest, RefusalsOfResolveAndEvaluation) {
  MakeWerte();
  struct Case {
    std::u16string Text;
    std::string Failure;
  } cases[] = {
      {u"LEFTSTR(S, 'x')", "E46 x"},
      {u"LENGTH(B)", "E44 Integer->String"},
      {u"CURRENTRECORDID(Nichts)", "E50 Nichts"},
      {u"INTERVALBOUND(TS, 1000, 0, TS)", "E50 IntervalBound"},
      {u"MAKEDATE(2009, 13, 1)", "E137 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Value(c.Text).substr(0, c.Failure.size()), c.Failure) << WideToAnsi(c.Text);
}

TEST_F(SqlCoreFunctionTest, CurrentRecordIdNamesItsTable) {
  MakeKunde();
  auto expression = Parse(u"CURRENTRECORDID(Kunde)");
  expression->Resolve(&FSession->Context(), 0);
  EXPECT_EQ(WideToAnsi(expression->GetSqlText()), "CurrentRecordId(Kunde)");
  TKdbVariant v;
  expression->EvaluateValue(v);
  const int32_t next = FSession->GetRelation(1)->GetNextRecordId();
  EXPECT_EQ(v.VInteger, next >= 2 ? next - 1 : 0);
  // Resolving again, and a copy, look the table up afresh.
  expression->Resolve(&FSession->Context(), 0);
  auto copy = expression->Clone();
  copy->Resolve(&FSession->Context(), 0);
  EXPECT_EQ(WideToAnsi(copy->GetSqlText()), "CurrentRecordId(Kunde)");
  EXPECT_EQ(Value(u"CURRENTRECORDID('Kunde')"), "I " + std::to_string(v.VInteger));
  EXPECT_EQ(Value(u"CURRENTRECORDID(\"Kunde\")"), "I " + std::to_string(v.VInteger));
}

TEST_F(SqlCoreFunctionTest, TextsParseBackAndStrTakesItsDefaults) {
  MakeWerte();
  EXPECT_EQ(SqlText(u"ASCII(S)"), "ASCII(S)");
  EXPECT_EQ(SqlText(u"LENGTH(LEFTSTR(S, 2))"), "L\xE4nge(LeftStr(S, 2))");  // the first name of the routine
  const std::string str = SqlText(u"STR(I)");
  EXPECT_EQ(str, "Str(I, 0, 0, '', '', '')");
  for (const std::u16string text : {u"ASCII(S)", u"STR(I)", u"LENGTH(LEFTSTR(S, 2))", u"TODAY", u"NEWGUID", u"DATESTR(D)", u"NOTE"}) {
    const std::string once = SqlText(text);
    EXPECT_EQ(SqlText(AnsiToWide(once)), once) << WideToAnsi(text);
  }
  auto call = Parse(u"LEFTSTR(S, 1)");
  EXPECT_EQ(WideToAnsi(call->GetKplText()), "LeftStr(${S}, 1)");
}

TEST_F(SqlCoreFunctionTest, CallsOfOtherRoutinesAreNotTheSame) {
  auto a = Parse(u"LTRIM(S)"), b = Parse(u"RTRIM(S)"), c = Parse(u"LTRIM(S)");
  EXPECT_FALSE(a->IsSame(*b));
  EXPECT_TRUE(a->IsSame(*c));
  // Random and NewGuid are never constant; Today's value is.
  EXPECT_FALSE(Parse(u"RANDOM(10)")->IsConstant());
  EXPECT_FALSE(Parse(u"NEWGUID")->IsConstant());
  EXPECT_TRUE(Parse(u"LTRIM('a')")->IsConstant());
}

TEST_F(SqlCoreFunctionTest, GrammarOfCalls) {
  struct Case {
    std::u16string Text;
    std::string Error;
  } cases[] = {
      {u"LEFTSTR(S)", "56 ,"},
      {u"LEFTSTR(S, 1, 2)", "56 )"},
      // Without its argument list the name is a column's.
      {u"LTRIM S", "56 <end of statement>"},
      {u"CURRENTRECORDID(5)", "56 <identifier>"},
      {u"TODAY()", "56 <end of statement>"},
      {u"STR(1, 2, 3, '.', ' ', ',')", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.Text), c.Error) << WideToAnsi(c.Text);
  // Nested calls count as brackets do.
  std::u16string deep;
  for (int i = 0; i < 300; ++i) deep += u"ABS(";
  deep += u"1";
  for (int i = 0; i < 300; ++i) deep += u")";
  EXPECT_EQ(ParseError(deep).substr(0, 2), "60");
}

}  // namespace
