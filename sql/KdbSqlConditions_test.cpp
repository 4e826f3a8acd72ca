// Search conditions over real tables: Kleene logic, predicates, Simplify,
// texts that parse back, the positions that decided an outcome, long
// chains, and the cursor's SQL filter through the engine's seam.
#include "sql/KdbSqlConditions.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbCursor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"

namespace {

// Condition texts go through parse, optional Simplify, Resolve against the session's tables and
// then evaluation, and the outcomes are compared as plain strings: "true", "false" or "unknown",
// an error code with its argument, or the regenerated text. The tables made at the start of a test
// supply the one current record that the conditions read, so they must exist before Resolve. Later
// tests add the limits of chain length and nesting, and the last fixture runs the same conditions
// as filters of a cursor.
class SqlConditionTest : public SqlTreeTest {};

// Kleene negation for the expected values: whatever is neither "true" nor "false" stays "unknown".
std::string Not(const std::string& Truth) {
  return Truth == "true" ? "false" : Truth == "false" ? "true" : "unknown";
}

TEST_F(SqlConditionTest, KleeneLogicInEveryOrder) {
  MakeWerte();
  // True, false and unknown (N holds null).
  const std::pair<std::u16string, std::string> operands[] = {
      {u"I = 7", "true"}, {u"I = 8", "false"}, {u"N = 1", "unknown"}};
  // The expected AND, worked out apart from the evaluator. False is tested first, so false with
  // unknown gives false and not unknown.
  auto andOf = [](const std::string& a, const std::string& b) {
    if (a == "false" || b == "false") return std::string("false");
    return a == "unknown" || b == "unknown" ? std::string("unknown") : std::string("true");
  };
  // The mirror of andOf: true is tested first, so true with unknown gives true.
  auto orOf = [](const std::string& a, const std::string& b) {
    if (a == "true" || b == "true") return std::string("true");
    return a == "unknown" || b == "unknown" ? std::string("unknown") : std::string("false");
  };
  for (const auto& [a, ta] : operands) {
    EXPECT_EQ(Truth(a), ta);
    // NOT directly before a predicate and NOT before a parenthesis build different trees, a
    // negated predicate and a negated nested condition, so both forms are checked.
    EXPECT_EQ(Truth(u"NOT " + a), Not(ta)) << WideToAnsi(a);
    EXPECT_EQ(Truth(u"NOT (" + a + u")"), Not(ta)) << WideToAnsi(a);
    // All nine ordered pairs are run because a deciding operand ends the evaluation. In "N = 1 AND
    // I = 8" the unknown comes first and must not end it: the later false makes the AND false and
    // its NOT true.
    for (const auto& [b, tb] : operands) {
      const std::u16string conj = a + u" AND " + b, disj = a + u" OR " + b;
      EXPECT_EQ(Truth(conj), andOf(ta, tb)) << WideToAnsi(conj);
      EXPECT_EQ(Truth(disj), orOf(ta, tb)) << WideToAnsi(disj);
      EXPECT_EQ(Truth(u"NOT (" + conj + u")"), Not(andOf(ta, tb))) << WideToAnsi(conj);
      EXPECT_EQ(Truth(u"NOT (" + disj + u")"), Not(orOf(ta, tb))) << WideToAnsi(disj);
    }
  }
  struct Case {
    std::u16string Text;
    std::string Truth;
  } cases[] = {
      {u"I IN (1, NULL)", "unknown"},   {u"I IN (NULL, 1)", "unknown"},  {u"I IN (NULL, 7)", "true"},
      {u"I IN (1, 2)", "false"},        {u"NOT I IN (1, NULL)", "unknown"}, {u"I NOT IN (1, 2)", "true"},
      {u"0 BETWEEN 1 AND NULL", "false"}, {u"NOT 0 BETWEEN 1 AND NULL", "true"},
      {u"5 BETWEEN 1 AND NULL", "unknown"}, {u"9 BETWEEN NULL AND 5", "false"},
      {u"N IS NULL", "true"},           {u"N IS NOT NULL", "false"},    {u"NOT N IS NULL", "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(Truth(c.Text), c.Truth) << WideToAnsi(c.Text);
  auto unknown = ParseCondition(u"N = 1");
  unknown->Resolve(&FSession->Context(), 0);
  // IsTrue folds unknown into false, so neither "N = 1" nor its NOT holds. A row with a null is
  // therefore selected by neither of them.
  EXPECT_FALSE(unknown->IsTrue());
  auto negated = ParseCondition(u"NOT N = 1");
  negated->Resolve(&FSession->Context(), 0);
  EXPECT_FALSE(negated->IsTrue());
}

TEST_F(SqlConditionTest, Predicates) {
  MakeWerte();
  // Flags are the resolve flags given to Truth. The same text appears with and without a flag to
  // show that the flag alone changes the answer: with sqlStarWildcard the percent sign is an
  // ordinary character and "S LIKE 'a%'" turns false. NS is matched as empty text by LIKE and HAS,
  // which gives true or false and not unknown.
  struct Case {
    std::u16string Text;
    uint8_t Flags;
    std::string Truth;
  } cases[] = {
      {u"1 BETWEEN 1 AND 5", 0, "true"},     {u"5 BETWEEN 1 AND 5", 0, "true"},
      {u"6 BETWEEN 1 AND 5", 0, "false"},    {u"I NOT BETWEEN 1 AND 5", 0, "true"},
      {u"S LIKE 'a%'", 0, "true"},           {u"S LIKE 'a_c'", 0, "true"},
      {u"S LIKE 'a_'", 0, "false"},          {u"S LIKE 'A%'", 0, "false"},
      {u"S LIKE 'A%'", sqlIgnoreCase, "true"}, {u"S LIKE 'a*'", 0, "false"},
      {u"S LIKE 'a*'", sqlStarWildcard, "true"}, {u"S LIKE 'a%'", sqlStarWildcard, "false"},
      {u"S LIKE 'a#c' ESCAPE '#'", sqlStarWildcard, "true"},
      {u"'a%' LIKE 'a!%' ESCAPE '!'", 0, "true"}, {u"'ab' LIKE 'a!%' ESCAPE '!'", 0, "false"},
      {u"NS LIKE '%'", 0, "true"},           {u"NOT NS LIKE 'x%'", 0, "true"},
      {u"S LIKE ''", 0, "false"},            {u"NS LIKE ''", 0, "true"},
      {u"S LIKE 'abc%%'", 0, "true"},        {u"S LIKE 'a**'", sqlStarWildcard, "true"},
      {u"NS HAS ''", 0, "true"},            {u"NOT NS HAS 'x'", 0, "true"},
      {u"S HAS 'bc'", 0, "true"},            {u"S HAS 'BC'", 0, "false"},
      {u"'Bonn' = 'bonn'", 0, "false"},      {u"'Bonn' = 'bonn'", sqlIgnoreCase, "true"},
      {u"'abc' = 'ab*'", 0, "false"},        {u"'abc' = 'ab*'", sqlPrefixMatch, "true"},
      {u"E = 'Erledigt'", 0, "true"},        {u"B = 'Ja'", 0, "true"},
      {u"I <> 7", 0, "false"},               {u"I < 8", 0, "true"},
      {u"I <= 7", 0, "true"},                {u"I > 7", 0, "false"},
      {u"I >= 8", 0, "false"},               {u"I != 8", 0, "true"},
  };
  // The flags are cast to int for the message, since a uint8_t would be streamed as a character.
  for (const Case& c : cases) EXPECT_EQ(Truth(c.Text, c.Flags), c.Truth) << WideToAnsi(c.Text) << " " << int(c.Flags);
  // Operand types the solver refuses together: the right type first.
  EXPECT_EQ(Failure([&] { Truth(u"D = T"); }), "E44 Time->Date");
  EXPECT_EQ(Failure([&] { Truth(u"S = I + 1"); }), "E44 HugeInt->string");
  EXPECT_EQ(Failure([&] { Truth(u"I BETWEEN S AND 5"); }), "E44 string->LongInt");
  // A literal is read through the column it is compared with.
  EXPECT_EQ(Failure([&] { Truth(u"D = TIME '10:30'"); }), "E137 10:30");
}

TEST_F(SqlConditionTest, GrammarOfConditions) {
  // The parenthesised OR counts as one factor of the AND list, next to the negated LIKE, which
  // gives two factors. The doubled backslash is C++ spelling for a single escape character.
  auto c = ParseCondition(u"(a = 1 OR b = 2) AND NOT c LIKE 'x%' ESCAPE '\\'");
  EXPECT_EQ(c->Term->Count(), 2);
  EXPECT_EQ(c->Term->Next->Factor->Escape, u'\\');
  EXPECT_TRUE(c->Term->Next->Factor->Negated);
  // A parenthesis at the start of a predicate opens a nested condition, not an expression. Inside
  // it "a" stands alone, so the parser asks for a comparison.
  EXPECT_EQ(ConditionParseError(u"(a) = 1"), "56 =");
  auto between = ParseCondition(u"x NOT BETWEEN 1 AND 5");
  // NOT BETWEEN keeps the operator and sets Negated, whereas IS NOT NULL below has an operator of
  // its own and leaves Negated false. Code that looks for negation by the flag alone will not see
  // the second form.
  EXPECT_EQ(between->Term->Factor->Operator, sqlOpBetween);
  EXPECT_TRUE(between->Term->Factor->Negated);
  auto notNull = ParseCondition(u"x IS NOT NULL");
  EXPECT_EQ(notNull->Term->Factor->Operator, sqlOpIsNotNull);
  EXPECT_FALSE(notNull->Term->Factor->Negated);
  auto in = ParseCondition(u"a IN (1, 2, 3)");
  EXPECT_EQ(in->Term->Factor->ValueSet->GetCount(), 3);
  // Error holds the code and argument of the parser's exception; an empty one means that the text
  // parses.
  struct Case {
    std::u16string Text;
    std::string Error;
  } cases[] = {
      {u"c LIKE 'x' ESCAPE 'ab'", "25 \x02"}, {u"a = 1 b", ""},  // what follows is the caller's
      {u"a", "56 ="},                        {u"a IS 1", "56 NULL"},
      {u"a BETWEEN 1 OR 2", "56 AND"},       {u"a IN 1", "56 ("},
      {u"EXISTS (SELECT * FROM t)", ""},     {u"a IN (SELECT b FROM t", "56 )"},
      {u"a = ANY (b)", "56 SELECT"},         {u"CONTAINS('x' IN t)", "56 ."},
  };
  for (const Case& k : cases) {
    // Stays empty unless ESqlParser is thrown. An exception of another type is not caught here and
    // fails the test.
    std::string error;
    try {
      TSqlParser parser;
      parser.Text = k.Text;
      parser.ParseSearchConditionTree(nullptr);
    } catch (const ESqlParser& e) {
      error = std::to_string(e.ErrorCode) + " " + e.Argument;
    }
    EXPECT_EQ(error, k.Error) << WideToAnsi(k.Text);
  }
}

TEST_F(SqlConditionTest, SimplifyMakesNullSafeEqualityOnlyOfTheSameOperands) {
  // X 1, Y, Z and W null.
  ASSERT_EQ(MakeIntTable("P", {"X", "Y", "Z", "W"}, {1}), 1);
  // The conditions below name their columns without a table, so P is made the current table before
  // they are resolved.
  FSession->Context().SetCurrentTable(1);
  // Each case gives the SQL text after Simplify and the truth of the simplified condition. With X
  // 1 and Y null, "X = Y" is unknown but the merged form is false, which is harmless where unknown
  // counts as false. Under NOT it would matter: NOT unknown rejects the row, NOT false would
  // accept it, so the OR must survive there. The merged form prints its operands in the order of
  // the equality, whatever the order of the IS NULL tests.
  struct Case {
    std::u16string Text;
    std::string Simplified;
    std::string Truth;
  } cases[] = {
      {u"Y = Z OR (Y IS NULL AND Z IS NULL)", "(Y = Z OR (Y IS NULL AND Z IS NULL))", "true"},
      {u"Y = Z OR (Z IS NULL AND Y IS NULL)", "(Y = Z OR (Y IS NULL AND Z IS NULL))", "true"},
      {u"NOT Y <> Z OR (Y IS NULL AND Z IS NULL)", "(Y = Z OR (Y IS NULL AND Z IS NULL))", "true"},
      {u"X = Y OR (X IS NULL AND Y IS NULL)", "(X = Y OR (X IS NULL AND Y IS NULL))", "false"},
      // Not the same operands: the text's own meaning stays.
      {u"Y = X + Z OR (Y IS NULL AND X IS NULL)", "Y = X + Z OR (Y IS NULL AND X IS NULL)", "unknown"},
      {u"Y = X OR (Y IS NULL AND X + Z IS NULL)", "Y = X OR (Y IS NULL AND X + Z IS NULL)", "true"},
      // Under NOT a null makes the text unknown, and its NOT too: the OR
      // stays.
      {u"NOT (X = Y OR (X IS NULL AND Y IS NULL))", "NOT (X = Y OR (X IS NULL AND Y IS NULL))", "unknown"},
      {u"NOT (NOT (X = Y OR (X IS NULL AND Y IS NULL)))", "NOT (NOT (X = Y OR (X IS NULL AND Y IS NULL)))",
       "unknown"},
      {u"NOT (Y = Z OR (Y IS NULL AND Z IS NULL))", "NOT (Y = Z OR (Y IS NULL AND Z IS NULL))", "false"},
      {u"NOT (X = 1)", "NOT (X = 1)", "false"},
      {u"(X = 1)", "X = 1", "true"},
      {u"(X = 1) AND ((X + 1 = 2))", "X = 1 AND X + 1 = 2", "true"},
      {u"(X = 1 OR W = 2)", "X = 1 OR W = 2", "true"},
  };
  for (const Case& c : cases) {
    auto condition = ParseCondition(c.Text);
    condition->Simplify();
    // The text is taken before Resolve, so it shows the work of Simplify alone.
    EXPECT_EQ(WideToAnsi(condition->GetSqlText()), c.Simplified) << WideToAnsi(c.Text);
    condition->Resolve(&FSession->Context(), 0);
    // Evaluate needs somewhere to put the deciding positions; this test looks only at the truth.
    TKdbSqlPositions positions;
    const TKdbSqlTruth truth = condition->Evaluate(positions);
    EXPECT_EQ(truth == sqlTrue ? "true" : truth == sqlFalse ? "false" : "unknown", c.Truth) << WideToAnsi(c.Text);
  }
  auto merged = ParseCondition(u"Y = Z OR (Z IS NULL AND Y IS NULL)");
  merged->Simplify();
  // Both OR branches have become one branch with a single predicate. Its KestrelPL text below
  // spells the null test out again with IsUndef.
  EXPECT_EQ(merged->Count(), 1);
  EXPECT_EQ(merged->Term->Factor->Operator, sqlOpEqualOrBothNull);
  EXPECT_EQ(WideToAnsi(merged->GetKplText()), "(${Y} = ${Z} OR (IsUndef(${Y}) AND IsUndef(${Z})))");
}

TEST_F(SqlConditionTest, KestrelTexts) {
  // The texts come from the parsed tree without a Resolve, so the names need no table. Wildcards
  // are translated, 'a%_' to 'a*?'. A negated IN becomes a chain of <> joined by AND, and a
  // negated BETWEEN becomes two comparisons outside the bounds joined by OR. Against :p, = and <>
  // have a text, but an ordering such as < ends in error 44.
  struct Case {
    std::u16string Text;
    std::string Kpl;
  } cases[] = {
      {u"x BETWEEN 1 AND 5", "${x} VON 1 BIS 5"},
      {u"x IN (1, 2)", "${x} in [1, 2]"},
      {u"x = :p", "NOT ${x}"},
      {u"x <> :p", "${x}"},
      {u"x < :p", "E44 NULL < ${x}"},
      {u":p = x", "NOT ${x}"},
      {u"x LIKE 'a%_'", "${x} LIKE 'a*?'"},
      {u"x IS NULL OR NOT x IS NOT NULL", "IsUndef(${x}) OR NOT NOT IsUndef (${x})"},
      // KestrelPL has no unknown: a NOT goes down to the comparisons, so
      // that a null makes them false as it makes the SQL text unknown.
      {u"x = 'Bonn' AND NOT (y > 1.5 OR z = NULL)", "${x} = 'Bonn' AND (${y} <= 1.5 AND ${z} <> null)"},
      {u"NOT (a = 1 AND b < 2 OR c >= 3)", "((${a} <> 1 OR ${b} >= 2) AND ${c} < 3)"},
      {u"NOT (NOT (a = 1))", "((${a} = 1))"},
      {u"x NOT IN (1, 2)", "(${x} <> 1 AND ${x} <> 2)"},
      {u"NOT x IN (1)", "${x} <> 1"},
      {u"x NOT BETWEEN 1 AND 5", "(${x} < 1 OR ${x} > 5)"},
      {u"NOT x = :p", "${x}"},
      {u"NOT (x LIKE 'a%' OR x IS NULL OR Y IS NOT NULL)",
       "(NOT ${x} LIKE 'a*' AND NOT IsUndef(${x}) AND NOT NOT IsUndef (${Y}))"},
  };
  for (const Case& c : cases) {
    std::string kpl;
    // Kpl holds either the expected text or the expected error: a failure leaves kpl empty, and
    // then the error string is compared in its place.
    const std::string error = Failure([&] { kpl = WideToAnsi(ParseCondition(c.Text)->GetKplText()); });
    EXPECT_EQ(error.empty() ? kpl : error, c.Kpl) << WideToAnsi(c.Text);
  }
}

TEST_F(SqlConditionTest, EveryTextParsesBackToTheSameText) {
  MakeWerte();
  const std::u16string texts[] = {
      u"x BETWEEN 1 AND 5",
      u"x IN (1, 2)",
      u"x NOT BETWEEN -1 AND +5",
      u"(a = 1 OR b = 2) AND NOT c LIKE 'x%' ESCAPE '\\'",
      u"c LIKE 'it''s' ESCAPE ''''",
      u"[Net Price] * 2 > [Date] AND \"Select\" = 1 AND [Meine Tabelle].x = \"a\"\"b\"",
      u"\"C:\\daten\\Kunde.dat\".Ort = 'Bonn'",
      u"[Upper] = [Year] AND [From] <> [1a]",
      u"D = DATE '1.4.2009' AND T = TIME '10:30' AND TS = TIMESTAMP '1.4.2009_10:30'",
      u"B = 'Ja' AND G = '{0f8fad5b-d9cb-469f-a165-70867728950e}' AND B = TRUE AND E = 'Erledigt'",
      u"a - (b - c) = 7 DIV 2 MOD 3 AND x = 12.5.2009_10:30 AND y = 1E5",
      u"Y = Z OR (Z IS NULL AND Y IS NULL)",
      u"x = :Menge AND N IS NOT NULL AND NULL IS NULL",
      u"-S = -1 AND I <= 7 AND I != 8",
  };
  for (const std::u16string& text : texts) {
    auto condition = ParseCondition(text);
    // The first generated text is the reference, not the input, because the generator may spell a
    // condition differently from its author. Parsing it again must give the same text and an equal
    // tree.
    const std::u16string first = condition->GetSqlText();
    auto again = ParseCondition(first);
    EXPECT_EQ(WideToAnsi(again->GetSqlText()), WideToAnsi(first)) << WideToAnsi(text);
    EXPECT_TRUE(again->IsSame(*condition)) << WideToAnsi(text);
    // Simplified and then resolved where the tables allow it, the text still
    // reads back the same.
    condition->Simplify();
    // Many of these texts name columns or tables that do not exist, so Resolve may throw; Failure
    // catches that and its answer is ignored. The text must be readable even from a tree whose
    // resolving stopped halfway.
    Failure([&] { condition->Resolve(&FSession->Context(), 0); });
    const std::u16string simplified = condition->GetSqlText();
    // Only the texts are compared here, not the trees. A merged null-safe equality prints as an OR
    // of two branches, and parsing that gives two branches again, so IsSame would be false.
    auto reparsed = ParseCondition(simplified);
    EXPECT_EQ(WideToAnsi(reparsed->GetSqlText()), WideToAnsi(simplified)) << WideToAnsi(text);
    EXPECT_TRUE(condition->Clone()->IsSame(*condition)) << WideToAnsi(text);
  }
  // A literal bound to a Boolean or Guid column keeps its quotes.
  auto bound = ParseCondition(u"B = 'Ja' AND G = '{0f8fad5b-d9cb-469f-a165-70867728950e}'");
  bound->Resolve(&FSession->Context(), 0);
  EXPECT_EQ(WideToAnsi(bound->GetSqlText()), "B = 'Ja' AND G = '{0f8fad5b-d9cb-469f-a165-70867728950e}'");
  // The rebound literals must also still match the values of the current record.
  EXPECT_TRUE(bound->IsTrue());
}

TEST_F(SqlConditionTest, FailLevelIsTheDeepestPositionThatTookPart) {
  // A (position 0), B (1), C (2).
  ASSERT_EQ(MakeIntTable("A", {"x"}, {5}), 1);
  ASSERT_EQ(MakeIntTable("B", {"k", "y"}, {1, 3}), 2);
  ASSERT_EQ(MakeIntTable("C", {"k", "y"}, {2, 4}), 3);
  TKdbDbContext& context = FSession->Context();
  // Table numbers count from 1 and context positions from 0, so table 3 is at position 2. The
  // expected levels below rest on this.
  ASSERT_EQ(IndexOfContextTable(context, 1), 0);
  ASSERT_EQ(IndexOfContextTable(context, 3), 2);
  // A.x is 5 and B.y is 3. In "A.x = 1 AND B.y = 2" the first operand is false and decides alone,
  // so the level is 0; with the operands swapped B decides and the level is 1. An OR fails only
  // through all its operands, so "A.x = 1 OR C.y = 2" reaches 2. A true operand of a failing AND
  // does not decide, -1 means that the condition holds, and 32767 that no table took part.
  struct Case {
    std::u16string Text;
    int16_t Level;
  } cases[] = {
      {u"B.k = C.k", 2},
      {u"B.y + C.y > 10", 2},
      {u"A.x = 1 OR C.y = 2", 2},
      {u"A.x = 1 AND B.y = 2", 0},
      {u"B.y = 2 AND A.x = 1", 1},
      {u"B.y = 5", 1},
      {u"A.x = 5 AND C.y = 1", 2},
      {u"A.x = 5 OR C.y = 1", -1},
      {u"1 = 2", 32767},
      {u"NOT (A.x = 5)", 0},
  };
  for (const Case& c : cases) {
    auto condition = ParseCondition(c.Text);
    condition->Resolve(&context, 0);
    EXPECT_EQ(condition->GetFailLevel(), c.Level) << WideToAnsi(c.Text);
  }
  auto join = ParseCondition(u"A.x = 1 OR C.y = 2");
  join->Resolve(&context, 0);
  const TKdbSqlPositions positions = join->GetFailPositions();
  // A and C took part but B, which lies between them, did not. The level 2 alone cannot tell this,
  // so a plan with another loop order needs the set.
  EXPECT_TRUE(positions.test(0));
  EXPECT_FALSE(positions.test(1));
  EXPECT_TRUE(positions.test(2));
}

TEST_F(SqlConditionTest, LongConditionChainsAndNesting) {
  MakeWerte();
  // Only the last of the 100002 branches is true, so evaluation has to walk the whole list. At
  // this length one stack frame per branch could exhaust the stack, in evaluation as in copying,
  // comparing, printing or freeing.
  std::u16string any = u"I = 0";
  for (int i = 0; i < 100000; ++i) any += u" OR I = 1";
  any += u" OR I = 7";
  auto condition = ParseCondition(any);
  condition->Simplify();
  condition->Resolve(&FSession->Context(), 0);
  EXPECT_TRUE(condition->IsTrue());
  EXPECT_EQ(condition->GetSqlText().size(), any.size());
  EXPECT_EQ(condition->GetKplText().size(), any.size() + 3 * 100002);
  EXPECT_TRUE(condition->Clone()->IsSame(*condition));
  std::u16string all = u"I = 7";
  // No operand of this AND list is false, so none of its 100001 factors can be skipped.
  for (int i = 0; i < 100000; ++i) all += u" AND I = 7";
  EXPECT_EQ(Truth(all), "true");

  std::u16string deep;
  for (int i = 0; i < 100000; ++i) deep += u"NOT (";
  // The text also lacks its closing parentheses, but error 60 for the nesting depth must come
  // first, before the parser has gone down 100000 levels.
  EXPECT_EQ(ConditionParseError(deep + u"I = 7"), "60 ");
  std::u16string allowed;
  // Exactly SqlMaxNesting levels are still accepted. The expected "true" also rests on that limit
  // being even, since an odd number of NOTs would turn it into false.
  for (int i = 0; i < SqlMaxNesting; ++i) allowed += u"NOT (";
  allowed += u"I = 7" + std::u16string(size_t(SqlMaxNesting), u')');
  EXPECT_EQ(Truth(allowed), "true");
}

class SqlFilterTest : public SqlTreeTest {
protected:
  void SetUp() override {
    // The base fixture is set up before the SQL services are registered, and TearDown undoes both
    // in reverse order.
    SqlTreeTest::SetUp();
    RegisterKdbSql();
  }
  void TearDown() override {
    ResetKdbSql();
    SqlTreeTest::TearDown();
  }
  static std::vector<int32_t> Entries(const TKdbBookmarkList& List) {
    std::vector<int32_t> entries(size_t(List.Count()));
    // CopyTo is skipped for an empty list, because data() of an empty vector may be null.
    if (!entries.empty()) List.CopyTo(entries.data());
    return entries;
  }
};

TEST_F(SqlFilterTest, CursorFilterRunsOnTheParser) {
  MakeKunde();
  TKdbCursor cursor(1, "Cursor", 1, *FSession);
  ASSERT_GE(cursor.InitAccess(), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(cursor.SetFilter(u"Ort = 'Bonn' AND Bonus > 1", 1), 0) << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Entries(cursor.Marks()), (std::vector<int32_t>{1, 3}));
  // The second filter replaces the marks of the first: entry 1 is gone and 4 is new. The comma in
  // 5,5 is a decimal comma, while the one inside IN separates values.
  EXPECT_EQ(cursor.SetFilter(u"Bonus = 5,5 OR Name IN ('Zander', 'Niemand')", 1), 0)
      << FSession->Services().GetErrorMessage();
  EXPECT_EQ(Entries(cursor.Marks()), (std::vector<int32_t>{3, 4}));

  // The error state is cleared so that the values checked below can only come from the next call.
  FSession->Services().ClearError();
  EXPECT_EQ(cursor.SetFilter(u"Name = 'x' AND\n  Ort = ", 1), -KdbErrorExpected);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorExpected);
  // The source is just the line with the error, not the whole filter. It has 8 characters and the
  // missing operand would follow them, so the position, counted from 1, is 9.
  EXPECT_EQ(FSession->Services().ErrorSource(), "  Ort = ");
  EXPECT_EQ(FSession->Services().ErrorPos(), 9);
  // The engine message with its own argument: German, not the parser's
  // English text.
  EXPECT_EQ(FSession->Services().ErrorArg(), "<identifier>");
  EXPECT_EQ(FSession->Services().GetErrorMessage(), "\"<identifier>\" erwartet");
  // This text parses, so the failure comes from looking up the column and has another code than
  // the syntax error above.
  EXPECT_EQ(cursor.SetFilter(u"Wohnort = 'Bonn'", 1), -KdbErrorUnknownName);
  // The services give the real plan.
  EXPECT_TRUE(RequireSqlServices().CreateQueryExecutionPlan(FSession));
}

}  // namespace
