// Statement trees: parsing of scripts and queries, simplification, texts and
// name texts.
#include "sql/KdbSqlCommand.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlParser.h"

namespace {

// The commands of Text, each as its SQL text, then "|E<code>:<argument>"
// when parsing fails.
std::string ParseScript(const std::u16string& Text) {
  TSqlParser parser;
  parser.Text = Text;
  std::string out;
  try {
    // Text is added only for commands the parser has already returned, so a statement that fails
    // leaves no bracket of its own. The row "SELECT * FROM t SELECT a FROM u" gives just
    // "|E56:<end of statement>", without a "[SELECT * FROM t]" in front.
    for (auto command = parser.ParseFirstStatement(nullptr); command; command = parser.ParseNextStatement(nullptr))
      out += "[" + WideToAnsi(command->GetSqlText()) + "]";
  } catch (const ESqlParser& e) {
    out += "|E" + std::to_string(e.ErrorCode) + ":" + e.Argument;
  }
  return out;
}

// Parses only the first statement of Text and hands the tree to the caller. With Simplify the tree
// is already rewritten when it is returned.
std::unique_ptr<TKdbSqlQuery> Query(const std::u16string& Text, bool Simplify = false) {
  TSqlParser parser;
  parser.Text = Text;
  std::unique_ptr<TKdbSqlCommand> command = parser.ParseFirstStatement(nullptr);
  auto* query = dynamic_cast<TKdbSqlQuery*>(command.get());
  // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
  // that has a result.
  EXPECT_NE(query, nullptr);
  // Ownership passes from the command pointer to the query pointer. Both name the same object, so
  // without the release it would be deleted twice.
  command.release();
  std::unique_ptr<TKdbSqlQuery> result(query);
  if (Simplify) result->Simplify();
  return result;
}

// The block still belongs to the tree, so the query must outlive the pointer.
TKdbSqlSelectExpression* Block(const TKdbSqlQuery& Query) { return Query.TableExpression->SingleSelect(); }

// Accepted rows show the normalized text: AS and ASC vanish, JOIN becomes INNER JOIN and the ON
// condition gets brackets. TOP, RASTER and ALL CORRESPONDING BY are parsed but do not come back in
// the text.
TEST(SqlStatementGrammar, ScriptsAndErrors) {
  struct Case {
    std::u16string Text;
    // Compared character by character, including the "\n\r" before ON and the space after a
    // bracketed query, which makes two spaces in "(TABLE t)  ORDER BY 1".
    std::string Result;
  } cases[] = {
      {u"SELECT * FROM t; SELECT a FROM u;", "[SELECT * FROM t][SELECT a FROM u]"},
      {u"SELECT * FROM t SELECT a FROM u", "|E56:<end of statement>"},
      {u"", "|E56:SELECT"},
      {u"  /* only a comment */ ", "|E56:SELECT"},
      {u"SELECT TOP 10 DISTINCT a FROM t", "[SELECT DISTINCT a FROM t]"},
      {u"SELECT DISTINCT TOP 10 a FROM t", "|E56:<identifier>"},
      {u"SELECT TOP 99999999999 a FROM t", "|E25:\x02"},
      {u"SELECT t.* , u.a x FROM t, u", "[SELECT t.*, u.a x FROM t, u]"},
      {u"SELECT u.a \"x\" FROM u", "|E56:FROM"},
      {u"SELECT a AS b.c FROM t", "[SELECT a b.c FROM t]"},
      {u"SELECT a AS b.1 FROM t", "|E50:1"},
      {u"SELECT * FROM a JOIN b ON a.k = b.k UNION SELECT * FROM c",
       "[SELECT * FROM a INNER JOIN b\n\rON (a.k = b.k) UNION SELECT * FROM c]"},
      {u"SELECT * FROM 5", "|E58:"},
      {u"SELECT * FROM (a JOIN b ON x = y", "|E56:)"},
      {u"SELECT * FROM a JOIN b", "|E56:ON"},
      {u"SELECT * FROM a LEFT b ON x = y", "|E56:JOIN"},
      {u"SELECT * FROM a INNER OUTER JOIN b ON x = y", "|E56:JOIN"},
      {u"SELECT a, b FROM t WHERE a = 1 GROUP BY a, b HAVING b > 2 ORDER BY t.a DESC, b ASC",
       "[SELECT a, b FROM t WHERE a = 1 GROUP BY a, b HAVING b > 2 ORDER BY t.a DESC, b]"},
      {u"SELECT a FROM t GROUP BY a RASTER FROM 1 TO 10 STEP 2", "[SELECT a FROM t GROUP BY a]"},
      {u"TABLE t INTERSECT ALL CORRESPONDING BY (a, t.b) TABLE u EXCEPT TABLE v",
       "[TABLE t INTERSECT TABLE u EXCEPT TABLE v]"},
      {u"(TABLE t) ORDER BY 1", "[(TABLE t)  ORDER BY 1]"},
      {u"DELETE FROM t; TABLE u", "[DELETE FROM t][TABLE u]"},
  };
  // The source text is streamed so that a failing row can be told from the others; the loop goes
  // on after a failure.
  for (const Case& c : cases) EXPECT_EQ(ParseScript(c.Text), c.Result) << WideToAnsi(c.Text);
}

TEST(SqlStatementGrammar, SelectBlockParts) {
  auto query = Query(u"SELECT TOP 10 DISTINCT t.*, u.a x, b AS \"y\" FROM t, u ORDER BY 2");
  TKdbSqlSelectExpression* block = Block(*query);
  ASSERT_NE(block, nullptr);
  // The only way to see TOP, because the SQL text leaves it out.
  EXPECT_EQ(block->Top, 10);
  EXPECT_EQ(block->Distinct, 1);
  ASSERT_EQ(block->GetElementCount(), 3);
  EXPECT_EQ(block->GetElement(0)->Qualifier, "t");
  // "t.*" is an element with a qualifier and no expression.
  EXPECT_FALSE(block->GetElement(0)->HasExpression());
  EXPECT_EQ(WideToAnsi(block->GetElement(1)->GetSqlText()), "u.a");
  // Runs parallel to the elements, with an empty name where none was given. A plain name may
  // follow without AS, while a quoted one needs it: the script table has u.a "x" failing with a
  // missing FROM.
  EXPECT_EQ(block->ColumnNames, (std::vector<std::string>{"", "x", "y"}));
  EXPECT_EQ(block->From.GetTableNames(), "\"t\",\"u\"");
  // The sort keys hang on the query, not on the select block.
  EXPECT_EQ(query->SortSpecifications.GetCount(), 1);
}

TEST(SqlStatementGrammar, JoinsNestRightOrChainLeft) {
  // a JOIN b JOIN c ON x ON y: b and c join first.
  auto nested = Query(u"SELECT * FROM a JOIN b JOIN c ON x = 1 ON y = 2");
  // A whole join tree is one FROM item, whatever the number of its tables.
  const TKdbSqlTableReference* top = Block(*nested)->From.GetItem(0);
  ASSERT_TRUE(top->IsJoin);
  EXPECT_FALSE(top->Left->IsJoin);
  EXPECT_TRUE(top->Right->IsJoin);
  // The ON conditions close the joins from the inside out: the first, x = 1, belongs to b JOIN c
  // and the last, y = 2, to the join with a.
  EXPECT_EQ(WideToAnsi(top->On->GetSqlText()), "y = 2");
  EXPECT_EQ(WideToAnsi(top->Right->On->GetSqlText()), "x = 1");
  // a JOIN b ON x JOIN c ON y: a and b join first.
  auto chained = Query(u"SELECT * FROM a JOIN b ON x = 1 LEFT OUTER JOIN c ON y = 2");
  top = Block(*chained)->From.GetItem(0);
  // 2 is LEFT, 3 is RIGHT; the SwapSides check below turns one into the other.
  EXPECT_EQ(top->JoinKind, 2);
  EXPECT_TRUE(top->Left->IsJoin);
  EXPECT_FALSE(top->Right->IsJoin);
  EXPECT_EQ(top->GetTableNames(), "\"a\",\"b\",\"c\"");
  // UNION after an ON ends the FROM item.
  auto unioned = Query(u"SELECT * FROM a JOIN b ON a.k = b.k UNION SELECT * FROM c");
  // The UNION belongs to the table expression and not to the join: its second operand is the Next
  // of the first.
  EXPECT_FALSE(unioned->TableExpression->IsSingleSelect());
  ASSERT_TRUE(unioned->TableExpression->Next);
  EXPECT_EQ(unioned->TableExpression->Union, 1);
  EXPECT_NE(dynamic_cast<TKdbSqlSelectExpression*>(unioned->TableExpression->Next->Term->Primitive.get()), nullptr);
}

// Five ways to build very deep input, all ending in error 60 with an empty argument. The bracket,
// FROM and subquery texts are never closed, so the limit has to be reported before the missing end
// is noticed.
TEST(SqlStatementGrammar, DepthIsBounded) {
  std::u16string unions = u"TABLE t";
  for (int i = 0; i < 100000; ++i) unions += u" UNION TABLE t";
  std::u16string brackets(100000, u'(');
  brackets += u"TABLE t";
  std::u16string joins = u"SELECT * FROM a";
  for (int i = 0; i < 100000; ++i) joins += u" JOIN b ON x = y";
  std::u16string froms = u"SELECT * FROM ";
  for (int i = 0; i < 100000; ++i) froms += u"(";
  std::u16string subqueries;
  for (int i = 0; i < 20000; ++i) subqueries += u"SELECT a FROM t WHERE EXISTS (";
  for (const std::u16string* text : {&unions, &brackets, &joins, &froms, &subqueries})
    EXPECT_EQ(ParseScript(*text), "|E60:");
  // Within the bound the chain parses.
  std::u16string some = u"TABLE t";
  // 50 rounds give 100 set operators. Only the first character is checked, as a failure would
  // start with "|".
  for (int i = 0; i < 50; ++i) some += u" UNION TABLE t INTERSECT TABLE u";
  EXPECT_EQ(ParseScript(some).substr(0, 1), "[");
}

TEST(SqlStatementTree, Simplification) {
  // A plain SELECT * over one table turns into TABLE t; DISTINCT, TOP, WHERE, a column list, a
  // second table or a join prevents that. Brackets around a single select go away, those around a
  // UNION or its left operand stay.
  struct Case {
    std::u16string Text;
    std::string Result;
  } cases[] = {
      {u"SELECT * FROM t", "TABLE t"},
      {u"SELECT * FROM t x", "TABLE t"},
      {u"SELECT DISTINCT * FROM t", "SELECT DISTINCT * FROM t"},
      {u"SELECT TOP 5 * FROM t", "SELECT * FROM t"},
      {u"SELECT * FROM t WHERE a = 1", "SELECT * FROM t WHERE a = 1"},
      {u"SELECT a FROM t", "SELECT a FROM t"},
      {u"SELECT * FROM t, u", "SELECT * FROM t, u"},
      {u"SELECT * FROM t JOIN u ON a = b", "SELECT * FROM t INNER JOIN u\n\rON (a = b)"},
      {u"(SELECT a FROM t)", "SELECT a FROM t"},
      {u"((SELECT a FROM t))", "SELECT a FROM t"},
      {u"(SELECT a FROM t UNION SELECT b FROM u)", "(SELECT a FROM t UNION SELECT b FROM u) "},
      {u"(SELECT * FROM t) UNION (SELECT * FROM u)", "(TABLE t)  UNION TABLE u"},
  };
  for (const Case& c : cases) {
    auto query = Query(c.Text, true);
    EXPECT_EQ(WideToAnsi(query->GetSqlText()), c.Result) << WideToAnsi(c.Text);
  }
  // The text "TABLE t" does not show the alias, so the fields are checked to prove that it
  // survives the rewrite.
  auto aliased = Query(u"SELECT * FROM t x", true);
  auto* table = dynamic_cast<TKdbSqlTableSimplePrimitive*>(aliased->TableExpression->Term->Primitive.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->TableName, "t");
  EXPECT_EQ(table->Alias, "x");
  EXPECT_TRUE(aliased->TableExpression->IsSingleTable());
  EXPECT_EQ(aliased->GetCorrelationNames(), "\"x\"");
}

TEST(SqlStatementTree, TextsAndNames) {
  auto query = Query(u"SELECT a AS b FROM t x LEFT OUTER JOIN u ON x.k = u.k ORDER BY x.a DESC, c");
  EXPECT_EQ(WideToAnsi(query->GetSqlText()),
            "SELECT a b FROM t x LEFT OUTER JOIN u\n\rON (x.k = u.k) ORDER BY x.a DESC, c");
  // The form used for an index: columns as ${name}, with a minus sign before a descending key.
  EXPECT_EQ(WideToAnsi(query->SortSpecifications.GetIndexText()), "-${x.a}, ${c}");
  EXPECT_EQ(query->GetTableNames(), "\"t\",\"u\"");
  EXPECT_EQ(query->GetCorrelationNames(), "\"x\",\"u\"");
  TKdbSqlSelectExpression* block = Block(*query);
  // A bound name replaces the alias in GetBoundNames; u has none and keeps its table name.
  block->From.GetItem(0)->Left->BoundName = "t_7";
  EXPECT_EQ(query->GetBoundNames(), "\"t_7\",\"u\"");
  // Binding renames the qualifiers to the opened relations' names.
  auto star = Query(u"SELECT * FROM t x LEFT OUTER JOIN u ON x.k = u.k ORDER BY x.a DESC, c");
  // Only x is bound, so x.k and x.a change while u.k, the bare c and the FROM text stay.
  // ResolveValues changes the tree in place, hence a query of its own.
  Block(*star)->From.GetItem(0)->Left->BoundName = "t_7";
  star->ResolveValues(nullptr, 0);
  EXPECT_EQ(WideToAnsi(star->GetSqlText()),
            "SELECT * FROM t x LEFT OUTER JOIN u\n\rON (t_7.k = u.k) ORDER BY t_7.a DESC, c");
  // A table is found regardless of case, by its alias, and by a path with directory and extension.
  EXPECT_TRUE(query->RefersToTable("T"));
  EXPECT_TRUE(query->RefersToTable("x"));
  EXPECT_TRUE(query->RefersToTable("/data/u.DAT"));
  EXPECT_FALSE(query->RefersToTable("v"));
  // Swapping a RIGHT join gives a LEFT join.
  TKdbSqlTableReference* join = block->From.GetItem(0);
  // The kind is set by hand, since the query was parsed with a LEFT join.
  join->JoinKind = 3;
  join->SwapSides();
  EXPECT_EQ(join->JoinKind, 2);
  EXPECT_EQ(join->Left->TableName, "u");
}

TEST(SqlStatementTree, CopiesAreDeep) {
  auto query = Query(u"SELECT TOP 3 DISTINCT a x FROM t JOIN u ON a = b WHERE c = 1 GROUP BY a HAVING a > 1");
  auto copy = TKdbSqlSelectExpression::CreateCopy(*Block(*query));
  // TOP 3 is not carried into the copy. The texts still agree, because the text does not show it.
  EXPECT_EQ(copy->Top, 0);
  EXPECT_EQ(copy->GetSqlText(), Block(*query)->GetSqlText());
  // Changes the source after copying; a shared node would make the change visible in the copy's
  // text.
  Block(*query)->RenameCorrelation("t", "z");
  Block(*query)->SetWhere(nullptr);
  EXPECT_EQ(WideToAnsi(copy->GetSqlText()),
            "SELECT DISTINCT a x FROM t INNER JOIN u\n\rON (a = b) WHERE c = 1 GROUP BY a HAVING a > 1");
  auto chain = Query(u"TABLE a UNION TABLE b INTERSECT TABLE c");
  EXPECT_EQ(chain->TableExpression->Clone()->GetSqlText(), chain->TableExpression->GetSqlText());
}

TEST(SqlStatementTree, SortKeysAndNames) {
  TKdbSqlSortSpecification sort;
  sort.Column = "x.a";
  // The qualifier must match in case, so "X" leaves x.a alone.
  sort.RenameQualifier("X", "t");
  EXPECT_EQ(sort.Column, "x.a");
  sort.RenameQualifier("x", "t");
  EXPECT_EQ(sort.Column, "t.a");
  // Without a dot, "x" is only the first letter of the column name and not a qualifier.
  sort.Column = "xa";
  sort.RenameQualifier("x", "t");
  EXPECT_EQ(sort.Column, "xa");
  // Here case, directory and extension do not count, but the remaining name must match in full.
  EXPECT_TRUE(SameRelationName("Orders", "/db/orders.dat"));
  EXPECT_FALSE(SameRelationName("orders", "order"));
}

}  // namespace
