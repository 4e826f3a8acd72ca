// Subquery predicates and their rewrite into EXISTS, outer references,
// correlation and the full-text predicate, over the tables of a session.
#include "sql/KdbSqlSubqueries.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlDefinitions.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "storage/KdbFulltextResult.h"

namespace {

// Each test works on parsed trees, resolved on their own without running a statement, and compares
// the outcome as text or fields. Pointers taken from a condition point into its tree, so the
// condition must outlive them.
class SqlSubqueryTest : public SqlTreeTest {
protected:
  // The first predicate of Text.
  template <class T>
  T* First(TKdbSearchCondition& Condition) {
    // Looks only at the leftmost factor of the condition; a factor of another class gives null.
    return dynamic_cast<T*>(Condition.Term->Factor.get());
  }

  // The subquery's block text after resolving the predicate Text with a
  // result relation, with the predicate's own text in front; or the error.
  std::string Rewritten(const std::u16string& Text, bool WithResult = true) {
    auto condition = ParseCondition(Text);
    auto* predicate = First<TKdbSqlSubQueryComparison>(*condition);
    if (!predicate) return "not a subquery predicate";
    // Has to come before Resolve, which refuses a predicate without a result relation. The open
    // table Kunde merely stands in for the subquery's result.
    if (WithResult) predicate->SetResultRelation(FSession, "Kunde");
    const std::string failure = Failure([&] {
      predicate->Resolve(TKdbSqlResolve{&FSession->Context(), 0, nullptr, nullptr});
    });
    if (!failure.empty()) return failure;
    // Operator is read after Resolve, so it shows EXISTS (16) whatever was written, and Negated
    // already includes the turn that ALL brings.
    return std::string(predicate->Negated ? "NOT " : "") + std::to_string(predicate->Operator) + " " +
           WideToAnsi(predicate->Query->TableExpression->GetSqlText());
  }
};

TEST_F(SqlSubqueryTest, PredicatesParse) {
  struct Case {
    std::u16string Text;
    uint8_t Operator;
    uint8_t All;
    bool Negated;
  } cases[] = {
      {u"a = ANY (SELECT b FROM t)", sqlOpEqual, 0, false},
      {u"a > all (SELECT b FROM t)", sqlOpGreater, 1, false},
      {u"a < SOME (SELECT b FROM t)", sqlOpLess, 0, false},
      {u"a IN (SELECT b FROM t)", sqlOpIn, 0, false},
      {u"a NOT IN (TABLE t)", sqlOpIn, 0, true},
      {u"NOT EXISTS (SELECT b FROM t)", sqlOpExists, 0, true},
  };
  // Nothing is resolved here, so Operator is still the one written. NOT IN has no operator of its
  // own: it is sqlOpIn with Negated set. SOME leaves All at 0, just as ANY does.
  for (const Case& c : cases) {
    auto condition = ParseCondition(c.Text);
    auto* predicate = First<TKdbSqlSubQueryComparison>(*condition);
    ASSERT_TRUE(predicate) << WideToAnsi(c.Text);
    EXPECT_EQ(predicate->Operator, c.Operator) << WideToAnsi(c.Text);
    EXPECT_EQ(predicate->All, c.All) << WideToAnsi(c.Text);
    EXPECT_EQ(predicate->Negated, c.Negated) << WideToAnsi(c.Text);
    EXPECT_TRUE(predicate->Query);
  }
  auto in = ParseCondition(u"a IN (SELECT b FROM t) AND EXISTS (TABLE t)");
  // Two spaces stand before AND because the text of a subquery predicate ends with a space of its
  // own; the same space closes the whole text.
  EXPECT_EQ(WideToAnsi(in->GetSqlText()), "a IN (SELECT b FROM t)  AND Exists(TABLE t) ");
  // Error 56 names what the parser expected: a string in place of the column a, the dot after a
  // table name, the closing parenthesis. A parameter such as :p also passes as search text.
  EXPECT_EQ(ConditionParseError(u"CONTAINS(a IN *)"), "56 <string>");
  EXPECT_EQ(ConditionParseError(u"CONTAINS('a' IN t)"), "56 .");
  EXPECT_EQ(ConditionParseError(u"a IN (SELECT b FROM t"), "56 )");
  auto contains = ParseCondition(u"CONTAINS('Haus' IN Kunde.*) OR NOT CONTAINS(:p IN *)");
  auto* first = First<TKdbSqlFulltextPredicate>(*contains);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->TableName, "Kunde");
  EXPECT_EQ(WideToAnsi(first->GetSqlText()), "CONTAINS('Haus' IN Kunde)");
  // Next leads to the following OR term, whose first factor is the second CONTAINS.
  auto* second = dynamic_cast<TKdbSqlFulltextPredicate*>(contains->Next->Term->Factor.get());
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->Negated);
  // IN * is kept as an empty name, which Resolve later takes as the context's current table.
  EXPECT_EQ(second->TableName, "");
}

// The column moves to the left, so the operator is mirrored: x > ANY becomes Nr < x. ALL looks for
// a counterexample instead: x > ALL becomes NOT EXISTS with Nr >= x. With x = 5 and the values 3
// and 7, the row 7 satisfies 7 >= 5, so ALL is false. A NOT written before ALL cancels the one
// from the rewrite.
TEST_F(SqlSubqueryTest, RewriteIntoExists) {
  MakeKunde();
  // The block's old condition follows the moved comparison in parentheses. Without them an OR
  // inside it would bind more loosely than the new AND and let rows through that fail the
  // comparison.
  struct Case {
    std::u16string Text;
    std::string Result;
  } cases[] = {
      {u"x IN (SELECT Nr FROM Kunde WHERE Bonus > 1)", "16 SELECT Nr FROM Kunde WHERE Nr = x AND (Bonus > 1)"},
      {u"x > ANY (SELECT Nr FROM Kunde)", "16 SELECT Nr FROM Kunde WHERE Nr < x"},
      {u"x > ALL (SELECT Nr FROM Kunde)", "NOT 16 SELECT Nr FROM Kunde WHERE Nr >= x"},
      {u"x = ALL (SELECT Nr FROM Kunde)", "NOT 16 SELECT Nr FROM Kunde WHERE Nr <> x"},
      {u"NOT x > ALL (SELECT Nr FROM Kunde)", "16 SELECT Nr FROM Kunde WHERE Nr >= x"},
      {u"NOT EXISTS (SELECT Nr FROM Kunde)", "NOT 16 SELECT Nr FROM Kunde"},
      // Grouped blocks test the groups: the old HAVING stays as a second term.
      {u"x IN (SELECT Ort FROM Kunde GROUP BY Ort HAVING Ort > 'A')",
       "16 SELECT Ort FROM Kunde GROUP BY Ort HAVING Ort = x AND (Ort > 'A')"},
      {u"x IN (SELECT Ort FROM Kunde HAVING Ort > 'A')", "16 SELECT Ort FROM Kunde HAVING Ort = x AND (Ort > 'A')"},
      // A DISTINCT block that is not grouped never tests a HAVING.
      {u"x IN (SELECT DISTINCT Nr FROM Kunde WHERE Nr > 1)",
       "16 SELECT DISTINCT Nr FROM Kunde WHERE Nr = x AND (Nr > 1)"},
      // EXISTS over any query stays allowed.
      {u"EXISTS (TABLE Kunde UNION TABLE Kunde)", "16 TABLE Kunde UNION TABLE Kunde"},
      // The comparison has no one select block to move into, or a TOP would
      // cut the rows before it.
      {u"x IN (TABLE Kunde)", "E187 "},
      {u"x IN (SELECT Nr FROM Kunde UNION SELECT Nr FROM Kunde)", "E187 "},
      {u"x IN (SELECT TOP 3 Nr FROM Kunde ORDER BY Nr)", "E187 "},
      {u"x IN (SELECT * FROM Kunde)", "E187 "},
      // One value compares with one column; EXISTS asks only for rows.
      {u"x IN (SELECT Nr, Name FROM Kunde)",
       "E135 Die Unterabfrage von IN, ANY, SOME, ALL oder eines Vergleichs muss genau eine Spalte liefern, aber "
       "\"SELECT Nr, Name FROM Kunde\" liefert 2"},
      {u"x > ALL (SELECT Nr, Ort, Name FROM Kunde WHERE Nr > 1)",
       "E135 Die Unterabfrage von IN, ANY, SOME, ALL oder eines Vergleichs muss genau eine Spalte liefern, aber "
       "\"SELECT Nr, Ort, Name FROM Kunde WHERE Nr > 1\" liefert 3"},
      {u"EXISTS (SELECT Nr, Name FROM Kunde)", "16 SELECT Nr, Name FROM Kunde"},
  };
  // Resolve changes the tree in place, so each case parses its text afresh.
  for (const Case& c : cases) EXPECT_EQ(Rewritten(c.Text), c.Result) << WideToAnsi(c.Text);
  // A subquery that no statement runs has no rows to ask.
  EXPECT_EQ(Rewritten(u"EXISTS (SELECT Nr FROM Kunde)", false), "E187 ");
  EXPECT_EQ(Rewritten(u"x IN (SELECT Nr FROM Kunde)", false), "E187 ");
}

TEST_F(SqlSubqueryTest, HavingMakesABlockGrouped) {
  TSqlParser parser;
  parser.Text = u"SELECT a FROM t HAVING a > 1";
  auto command = parser.ParseFirstStatement(nullptr);
  auto* query = dynamic_cast<TKdbSqlQuery*>(command.get());
  ASSERT_TRUE(query);
  // HAVING alone, without GROUP BY, already makes the block grouped. The rewrite depends on this
  // to choose between HAVING and WHERE for the moved comparison.
  EXPECT_TRUE(query->TableExpression->SingleSelect()->IsGrouped());
}

// The query of Text; Outer, when given, encloses it.
std::unique_ptr<TKdbSqlQuery> QueryOf(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  std::unique_ptr<TKdbSqlCommand> command = parser.ParseFirstStatement(nullptr);
  auto* query = dynamic_cast<TKdbSqlQuery*>(command.release());
  return std::unique_ptr<TKdbSqlQuery>(query);
}

TEST_F(SqlSubqueryTest, Correlation) {
  // The subquery reads o of its enclosing query.
  auto direct = QueryOf(u"SELECT a FROM s WHERE o = 1");
  // No query is resolved in this test, so the operand o is marked as an outer reference by hand.
  direct->TableExpression->SingleSelect()->Where->Term->Factor->Left->MakeOuterReferences();
  EXPECT_TRUE(direct->IsCorrelated());
  // Only a nested subquery of its own reads it.
  auto nested = QueryOf(u"SELECT a FROM s WHERE EXISTS (SELECT b FROM u WHERE o = 1)");
  auto* exists =
      dynamic_cast<TKdbSqlSubQueryComparison*>(nested->TableExpression->SingleSelect()->Where->Term->Factor.get());
  ASSERT_TRUE(exists);
  exists->Query->TableExpression->SingleSelect()->Where->Term->Factor->Left->MakeOuterReferences();
  EXPECT_TRUE(exists->Query->IsCorrelated());
  // The check stops at nested subqueries: the mark inside EXISTS makes only that inner query
  // correlated. The middle query does not itself depend on an outer row.
  EXPECT_FALSE(nested->IsCorrelated());
  // A derived table is entered.
  auto derived = QueryOf(u"SELECT a FROM s WHERE o = 1 UNION (SELECT b FROM u WHERE p = 2 UNION TABLE v)");
  // Checked before the mark is set, so that the true answer at the end can only come from the
  // operand inside the derived table.
  EXPECT_FALSE(derived->IsCorrelated());
  // The parenthesized right side of the UNION is a table primitive holding its own table
  // expression in Subquery; the block to mark is the first operand in there.
  auto* table = dynamic_cast<TKdbSqlTableSimplePrimitive*>(derived->TableExpression->Next->Term->Primitive.get());
  ASSERT_TRUE(table && table->Subquery);
  auto* inner = dynamic_cast<TKdbSqlSelectExpression*>(table->Subquery->Term->Primitive.get());
  ASSERT_TRUE(inner);
  inner->Where->Term->Factor->Left->MakeOuterReferences();
  EXPECT_TRUE(derived->IsCorrelated());
}

TEST_F(SqlSubqueryTest, OuterReferencesAndRefresh) {
  MakeKunde();
  TKdbDbContext& context = FSession->Context();
  auto outer = QueryOf(u"SELECT Nr FROM Kunde");
  auto sub = QueryOf(u"SELECT Nr FROM Kunde WHERE Ort = 'x'");
  TKdbSqlVariableList variables;
  outer->SetVariables(&variables);
  sub->SetEnclosingCommand(outer.get());
  // Only the enclosing query is resolved, as the names are looked up in its tables. The subquery
  // needs just its link to that query.
  outer->Resolve(&context, 0);
  // A factor of the subquery asks its enclosing query through the subquery.
  TKdbSimpleFactor factor;
  TKdbSqlVariable* variable = nullptr;
  EXPECT_FALSE(outer->LookupVariable(sub.get(), factor, "Unbekannt", variable));
  // The subquery passes the question on in its own name, so the reference recorded in outer
  // carries sub as its Query, and not the factor. This tells a refresh which subquery a changed
  // value makes dirty.
  EXPECT_TRUE(sub->LookupVariable(&factor, factor, "Kunde.Ort", variable));
  ASSERT_TRUE(variable);
  EXPECT_EQ(variables.Find("Kunde.Ort"), variable);
  ASSERT_EQ(outer->OuterReferences.size(), 1u);
  EXPECT_EQ(outer->OuterReferences[0]->Query, sub.get());
  EXPECT_EQ(outer->OuterReferences[0]->Table, 1);
  EXPECT_EQ(outer->OuterReferences[0]->Column, 3);
  // The asker is again a factor, as in the call on sub, but outer has no enclosing query to turn
  // to. So the name is not found, although Kunde has a column Ort.
  EXPECT_FALSE(outer->LookupVariable(&factor, factor, "Ort", variable));
  int reruns = 0;
  sub->RerunCallback = [&] { ++reruns; };
  TKdbAccessor& accessor = *FSession->GetAccessor(1);
  // Bonn, Köln, Bonn, Aachen: each record changes the value but the first
  // visit of the same record again does not.
  const bool dirtyAfter[] = {true, true, true, true};
  ASSERT_EQ(accessor.First(), 0);
  for (bool expected : dirtyAfter) {
    // Refreshing copies the current record's Ort into the variable and marks sub dirty if the
    // value differs. The first Bonn counts as a change because the variable held no value from a
    // record before.
    outer->RefreshOuterReferences();
    EXPECT_EQ(sub->IsDirty(), expected);
    sub->Rerun();
    // Rerun has cleared the mark, and a second refresh on the same record finds the same value, so
    // sub stays clean. This is what spares a rerun when the outer value repeats.
    outer->RefreshOuterReferences();
    EXPECT_FALSE(sub->IsDirty());
    accessor.Next();
  }
  EXPECT_EQ(reruns, 4);
  // The last Next is not followed by a refresh, so the variable still holds the value of the
  // fourth record.
  EXPECT_EQ(KdbVarToStr(variable->Value), "Aachen");
}

TEST_F(SqlSubqueryTest, FulltextTable) {
  MakeKunde();
  TKdbDbContext& context = FSession->Context();
  auto current = ParseCondition(u"CONTAINS('Haus' IN *)");
  auto* predicate = First<TKdbSqlFulltextPredicate>(*current);
  predicate->Resolve(TKdbSqlResolve{&context, 0, nullptr, nullptr});
  EXPECT_EQ(predicate->Accessor, context.GetAccessor(1));
  // Resolve installs an empty result, so there is one to ask even before a search has run.
  ASSERT_TRUE(predicate->GetResult());
  EXPECT_EQ(WideToAnsi(predicate->GetSearchText()), "Haus");
  TKdbSqlPositions positions;
  // A record missing from the result is false and not unknown, so NOT CONTAINS would select it.
  EXPECT_EQ(predicate->Evaluate(positions), sqlFalse);
  auto named = ParseCondition(u"CONTAINS('Haus' IN Kunde.*)");
  // Resolving the whole condition reaches the predicate through the tree; the named table is found
  // in the context.
  EXPECT_EQ(Failure([&] { named->Resolve(TKdbSqlResolve{&context, 0, nullptr, nullptr}); }), "");
  auto unknown = ParseCondition(u"CONTAINS('Haus' IN Fehlt.*)");
  // Only the error number is compared; the text after it is left open.
  EXPECT_EQ(Failure([&] { unknown->Resolve(TKdbSqlResolve{&context, 0, nullptr, nullptr}); }).substr(0, 4), "E50 ");
}

}  // namespace
