// Join order and index choice on parsed and resolved SELECT blocks over small
// tables: the restrictions each table gets, the order in which the tables are
// read, and the index and bound expressions each table is read through.
#include "sql/KdbQueryAccessPaths.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlFunctions.h"
#include "sql/KdbSqlParser.h"
#include "sql/tests/support/SqlQueryFixture.h"
#include "storage/KdbRelation.h"

namespace {

// The helpers render restrictions, loop order and index choice as short texts, so a case compares
// one string. They read FPaths, so they describe the statement last given to Paths; a test that
// needs two choices must check the first before it calls Paths again.
class QueryAccessPathsTest : public SqlQueryTest {
protected:
  // T: X, Y LongInt, Name String, W WideString, N nullable LongInt.
  int32_t MakeT(const std::vector<TTestKey>& Keys = {}) {
    // Tests address columns by their position in this list, counted from 1: X is 1, Y 2, Name 3, W
    // 4 and N 5. Inserting a column in front shifts the numbers used in KeyScores, MakeTexts and
    // Names.
    return AddTable("T", 5,
                    {{"X", ctLongInt, 0, 0, ""},
                     {"Y", ctLongInt, 0, 0, ""},
                     {"Name", ctString, 20, 0, ""},
                     {"W", ctWideString, 20, 0, ""},
                     {"N", ctLongInt, 0, KdbColNullable, ""}},
                    Keys);
  }
  // A table Name with the LongInt columns K, V and F.
  int32_t MakeKVF(const std::string& Name, const std::vector<TTestKey>& Keys = {}) {
    // K is column 1, V 2 and F 3; the hand-made index definitions and the rows of AddRows rely on
    // these positions.
    return AddTable(Name, 5, {{"K", ctLongInt, 0, 0, ""}, {"V", ctLongInt, 0, 0, ""}, {"F", ctLongInt, 0, 0, ""}},
                    Keys);
  }

  // The restrictions collected for Text, per table, before any is dropped.
  std::string Collected(const std::u16string& Text, TKdbSqlResolveFlags Flags = 0) {
    // Stops before OrderJoins and ChooseIndexes, so a comparison of two columns still shows on
    // both tables, as in X = Y. Restrictions of one column are already combined at this stage: X >
    // 3 AND X < 9 shows as one entry of strength 3.
    TKdbQueryAccessPaths& paths = Paths(Text, Flags);
    paths.CreateTableEntries(Context());
    paths.CollectRestrictions();
    return AllRestrictions();
  }
  // "T: X 4 5..5; Y 2 3.." for every table with restrictions.
  std::string AllRestrictions() const {
    // A missing bound prints as nothing, so "X 2 3.." has a lower bound only and "Y 1 ..9" an
    // upper bound only. Tables without restrictions are left out, and an empty result means that
    // no table has one.
    std::string text;
    for (const TKdbAccessTableEntry& t : FPaths->Tables()) {
      if (t.Restrictions.empty()) continue;
      if (!text.empty()) text += " | ";
      text += Name(t.Handle) + ":";
      for (const TKdbAccessRestriction& r : t.Restrictions) {
        // The first restriction is recognised by its address, which works because r is a reference
        // into the vector; a copy would put a semicolon before the first one too.
        if (&r != &t.Restrictions.front()) text += ";";
        text += " " + Relation(t.Handle).GetColumnName(r.Column) + " " + std::to_string(r.Strength) + " " +
                Text(r.Lower.get()) + ".." + Text(r.Upper.get());
      }
    }
    return text;
  }
  // The tables in loop order, joined by ",".
  std::string Loop() const {
    std::string text;
    for (int16_t h : FPaths->LoopOrder()) text += (text.empty() ? "" : ",") + Name(h);
    return text;
  }
  // "(index text) score: lower..upper, ..." or "default".
  std::string Choice(int32_t Handle) const {
    // An unknown handle and a table left on default access give the same text, so "default" alone
    // doesn't prove that the table is in the context.
    const TKdbAccessTableEntry* t = FPaths->FindTable(Handle);
    if (!t || t->Index < 0) return "default";
    std::string text = "(" + Relation(Handle).IndexDefToText(t->Key, true, 0, false) + ") " + std::to_string(t->Score) + ":";
    // KeyBounds holds two entries per index field, lower then upper, hence the step of 2. A field
    // without restriction still takes its pair and prints as "..": the index (K, V) restricted on
    // K alone ends in "A.K..A.K ..".
    for (size_t i = 0; i + 1 < t->KeyBounds.size(); i += 2)
      text += " " + Text(t->KeyBounds[i].get()) + ".." + Text(t->KeyBounds[i + 1].get());
    return text;
  }

  // Handle must belong to a table of the session, as the result of GetRelation is dereferenced at
  // once.
  TKdbRelation& Relation(int32_t Handle) const { return *FSession->GetRelation(Handle); }
  std::string Name(int32_t Handle) const { return Relation(Handle).GetTableName(); }
  // The SQL text; a LIKE bound as LIKE_LOWER or LIKE_UPPER with its
  // arguments.
  static std::string Text(const TKdbExpression* E) {
    // Called for absent bounds as well, which give the empty text. LIKE bounds are function calls
    // over the pattern and the escape character, so they are printed under fixed names with both
    // arguments; other bounds print their own SQL text.
    if (!E) return "";
    auto* factor = dynamic_cast<TKdbSimpleFactor*>(E->LoneFactor());
    auto* call = factor ? dynamic_cast<TSqlStdFunction*>(factor->Function()) : nullptr;
    if (!call || (call->Code != sqlFnLikePrefix && call->Code != sqlFnLikeHigh)) return WideToAnsi(E->GetSqlText());
    return std::string(call->Code == sqlFnLikePrefix ? "LIKE_LOWER(" : "LIKE_UPPER(") +
           WideToAnsi(call->GetArgument(0)->GetSqlText()) + ", " + WideToAnsi(call->GetArgument(1)->GetSqlText()) + ")";
  }

};

TEST_F(QueryAccessPathsTest, RestrictionsFromWhere) {
  MakeT();
  // Flags are part of a case because the same text comparison can restrict or not: Name >= 'M'
  // gives nothing with case and a bound of strength 2 without, while Name > 'M' gives nothing in
  // both.
  struct Case {
    std::u16string Where;
    TKdbSqlResolveFlags Flags;
    std::string Restrictions;
  } cases[] = {
      {u"X = 5 OR Y = 3", 0, ""},
      {u"X = 5 AND X > 3", 0, "T: X 4 5..5"},
      {u"X > 3 AND X = 5", 0, "T: X 4 5..5"},
      {u"X > 3 AND X < 9", 0, "T: X 3 3..9"},
      {u"X >= 3 AND Y < 9", 0, "T: X 2 3..; Y 1 ..9"},
      {u"5 < X", 0, "T: X 1 5.."},
      {u"NOT (X < 5)", 0, ""},
      {u"NOT X < 5", 0, "T: X 2 5.."},
      {u"X <> 5", 0, ""},
      {u"X BETWEEN 1 AND 5", 0, "T: X 3 1..5"},
      {u"NOT (X BETWEEN 1 AND 5)", 0, ""},
      {u"X BETWEEN Y AND 5", 0, ""},
      {u"(X = 1 AND Y = 2) AND Name = 'a'", 0, "T: X 4 1..1; Y 4 2..2; Name 4 'a'..'a'"},
      {u"NOT (X = 1 AND Y = 2)", 0, ""},
      {u"X IS NULL AND Y IN (1, 2)", 0, "T: Y 3 1..2"},
      {u"-X = 5", 0, ""},
      {u"X + 0 = 5", 0, ""},
      {u"X = Y", 0, "T: X 4 Y..Y; Y 4 X..X"},
      // Texts: the key order has no case, the statement's compare has.
      {u"Name > 'M'", 0, ""},
      {u"Name > 'M'", sqlIgnoreCase, ""},
      {u"Name >= 'M'", 0, ""},
      {u"Name >= 'M'", sqlIgnoreCase, "T: Name 2 'M'.."},
      {u"W <= 'M'", 0, ""},
      {u"W <= 'M'", sqlIgnoreCase, "T: W 2 ..'M'"},
      {u"Name BETWEEN 'A' AND 'M'", 0, ""},
      {u"Name BETWEEN 'A' AND 'M'", sqlIgnoreCase, "T: Name 3 'A'..'M'"},
      {u"Name = 'M' AND W = 'm'", 0, "T: Name 4 'M'..'M'; W 4 'm'..'m'"},
      {u"Name = 'M*'", sqlIgnoreCase | sqlPrefixMatch, ""},
      {u"Name LIKE 'ab%'", 0, "T: Name 3 LIKE_LOWER('ab%', '')..LIKE_UPPER('ab%', '')"},
      {u"Name LIKE 'a!%%' ESCAPE '!'", 0, "T: Name 3 LIKE_LOWER('a!%%', '!')..LIKE_UPPER('a!%%', '!')"},
      {u"Name LIKE 'ab%' AND Name = 'abc'", 0, "T: Name 4 'abc'..'abc'"},
      // A pattern that may match the empty text, as a null reads in LIKE.
      {u"Name LIKE '%b' AND W LIKE '_b%'", 0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Collected(u"SELECT X FROM T WHERE " + c.Where, c.Flags), c.Restrictions)
        << WideToAnsi(c.Where) << " flags " << int(c.Flags);
}

// The first percent sign is escaped and belongs to the fixed start, the second ends it, so the
// pattern 'a!%b%' has the prefix a%b. Both bounds are evaluated here rather than compared as SQL
// text, which shows that the escape character reaches them.
TEST_F(QueryAccessPathsTest, LikeBoundsCoverThePrefix) {
  MakeT();
  TKdbQueryAccessPaths& paths = Paths(u"SELECT X FROM T WHERE Name LIKE 'a!%b%' ESCAPE '!'");
  paths.CreateTableEntries(Context());
  paths.CollectRestrictions();
  // One table and one condition are expected, so the first entry is taken; at() throws when no
  // restriction was collected, which fails the test instead of reading past the end.
  const TKdbAccessRestriction& r = paths.Tables().front().Restrictions.at(0);
  TKdbVariant lower, upper;
  r.Lower->EvaluateValue(lower);
  r.Upper->EvaluateValue(upper);
  EXPECT_EQ(FormatValue(lower), "S a%b");
  // The type is asserted before the text is looked at. Four characters are compared, the prefix
  // and the first character after it; what follows in the upper bound is left open here.
  ASSERT_EQ(upper.VType, KdbVtString);
  EXPECT_EQ(upper.Text.substr(0, 4), u"a%b\x7f");
}

// The restrictions are X with strength 4 and Y with strength 2. Only the key varies from case to
// case, so the scores show how field order and gaps count.
TEST_F(QueryAccessPathsTest, KeyScores) {
  MakeT();
  TKdbQueryAccessPaths& paths = Paths(u"SELECT X FROM T WHERE X = 1 AND Y >= 2");
  paths.CreateTableEntries(Context());
  paths.CollectRestrictions();
  const TKdbAccessTableEntry& t = paths.Tables().front();
  // Each field gets the type LongInt, also column 3, which is the text Name; the expected scores
  // follow from the columns and their order, not from the field types.
  auto key = [](std::vector<uint16_t> Columns) {
    TKdbIndexDef def{};
    for (size_t i = 0; i < Columns.size(); ++i) SetIndexDefField(def, int32_t(i), Columns[i], 4, uint8_t(ctLongInt));
    return def;
  };
  // For the key 1, 2 the sum is 4 * 100 + 2 * 50 = 500, for 2, 1 it is 2 * 100 + 4 * 50 = 400. The
  // key 1, 3, 2 stops at column 3, which has no restriction, and keeps 400; 3, 1 stops at once
  // with 0. A descending first field scores like an ascending one.
  struct Case {
    std::vector<uint16_t> Columns;
    int16_t Score;
  } cases[] = {
      {{1, 2}, 500}, {{2, 1}, 400}, {{1}, 400}, {{1, 3, 2}, 400},
      {{3, 1}, 0},   {{uint16_t(1 | KdbIndexDescending), 2}, 500}, {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(paths.ScoreKey(t, key(c.Columns)), c.Score) << c.Columns.size();
}

// A, B and C (handles 1 to 3) with the LongInt columns K, V and F.
class QueryJoinPathsTest : public QueryAccessPathsTest {
protected:
  // The handles are asserted because the tests pass them as plain numbers. The indexes differ on
  // purpose: A has none, so any index chosen for it is a temporary one; B has V alone, which can't
  // serve a join on K; C has K and V.
  void SetUp() override {
    QueryAccessPathsTest::SetUp();
    ASSERT_EQ(MakeKVF("A"), 1);
    ASSERT_EQ(MakeKVF("B", {{false, "ByV", "V"}}), 2);
    ASSERT_EQ(MakeKVF("C", {{false, "ByKV", "K,V"}}), 3);
  }
  // The loop order, then the join kinds of the FROM items in reading order.
  std::string Arranged(const std::u16string& Text) {
    // Runs the whole choice, as Order and LoopOrder are filled by OrderJoins. The join kinds are
    // read from the block's tree after the sides have been swapped, so they can differ from the
    // kinds in the query text.
    TKdbQueryAccessPaths& paths = Paths(Text);
    paths.ChooseAccessPaths(Context());
    std::string kinds;
    // Kinds are printed for the FROM items themselves, not for joins nested in them: a join of A
    // with a joined B and C shows a single number after the three tables.
    for (const TKdbSqlTableReference* r : paths.Order())
      if (r->IsJoin) kinds += " " + std::to_string(r->JoinKind);
    return Loop() + kinds;
  }
};

// Worked weights: in A RIGHT JOIN B ON A.K = B.K the ON restricts A alone, so A weighs 4 against 0
// and stays first with kind 3. With B.F = 1 AND B.V = 2 added, B weighs 8 and goes first, which
// turns the join into kind 2. With ON A.F = 1 and WHERE B.F = 1 both weigh 4, and the tie also
// puts B first.
TEST_F(QueryJoinPathsTest, JoinOrder) {
  // Ties to earlier tables go before weight: with A.K = C.K, A.F = 1, B.F = 1 and B.V = 2 the
  // weights are A 8, B 8 and C 4. A leads by its place in FROM, then C follows because A.K gives
  // its key, although B is heavier.
  struct Case {
    std::u16string Query;
    std::string Arranged;
  } cases[] = {
      // The heavier side of a join is read first; a LEFT join keeps its
      // sides, a RIGHT join between equal sides becomes a LEFT join.
      {u"SELECT A.K FROM A JOIN B ON A.K = B.K WHERE B.F = 1", "B,A 1"},
      {u"SELECT A.K FROM A LEFT JOIN B ON A.K = B.K WHERE B.F = 1", "A,B 2"},
      {u"SELECT A.K FROM A RIGHT JOIN B ON A.K = B.K", "A,B 3"},
      {u"SELECT A.K FROM A RIGHT JOIN B ON A.K = B.K WHERE B.F = 1 AND B.V = 2", "B,A 2"},
      {u"SELECT A.K FROM A RIGHT JOIN B ON A.F = 1 WHERE B.F = 1", "B,A 2"},
      // FROM items, heaviest first; equal weights keep their order.
      {u"SELECT A.K FROM A, B, C WHERE C.K = 5 AND B.V > 3", "C,B,A"},
      {u"SELECT A.K FROM A, B, C WHERE C.K = 1 AND A.K = 1", "A,C,B"},
      // After the first, a table that a join restriction ties to the
      // tables before it comes before a heavier one tied to none.
      {u"SELECT A.K FROM A, B, C WHERE A.K = C.K AND A.F = 1 AND B.F = 1 AND B.V = 2", "A,C,B"},
      {u"SELECT A.K FROM B, C, A WHERE C.V = B.V AND A.F = 1 AND A.V = 2 AND A.K = 3", "A,B,C"},
      // An ON condition that reads a table outside its join is read after it.
      {u"SELECT B.K FROM B LEFT JOIN C ON C.K = A.K, A", "A,B,C 2"},
      {u"SELECT B.K FROM A, B LEFT JOIN C ON C.K = A.K", "A,B,C 2"},
      {u"SELECT A.K FROM A JOIN B JOIN C ON C.K = A.K ON A.V = B.V", "A,B,C 1"},
      {u"SELECT A.K FROM B JOIN C ON C.K = A.K JOIN A ON A.V = B.V", "A,B,C 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Arranged(c.Query), c.Arranged) << WideToAnsi(c.Query);
}

// A.K can serve as the key of C only if A is read first; were C read earlier, the restriction
// would be dropped and C would fall back to default access. Both spellings of FROM must therefore
// end in the same key range, with V of C's index left unbounded.
TEST_F(QueryJoinPathsTest, OnConditionOutsideItsJoinGivesTheKeyOfTheTableReadBefore) {
  for (const char16_t* query : {u"SELECT B.K FROM B LEFT JOIN C ON C.K = A.K, A", u"SELECT B.K FROM A, B LEFT JOIN C ON C.K = A.K"}) {
    Paths(query).ChooseAccessPaths(Context());
    EXPECT_EQ(AllRestrictions(), "C: K 4 A.K..A.K") << WideToAnsi(query);
    EXPECT_EQ(Choice(3), "(K, V) 400: A.K..A.K ..") << WideToAnsi(query);
  }
}

// A.F = 1 in the ON of a LEFT join decides whether a row of A finds partners, not whether it
// appears, so it must not restrict A. The same comparison in WHERE may, since it rejects the whole
// row.
TEST_F(QueryJoinPathsTest, OuterJoinsRestrictOnlyTheSideThatMayBeMissing) {
  // Example for the null-safe cases: a row of A with K null is joined over V to a row of B with K
  // = 5, and the WHERE rejects the pair. A range on B.K would hide that partner, A would get a
  // null row of B, and both K being null would then pass. In an inner join no null row arises, so
  // both sides are restricted.
  struct Case {
    std::u16string From;
    std::string Restrictions;
  } cases[] = {
      {u"A LEFT JOIN B ON A.K = B.K AND A.F = 1", "B: K 4 A.K..A.K"},
      {u"A RIGHT JOIN B ON A.K = B.K AND B.F = 1", "A: K 4 B.K..B.K"},
      {u"A FULL JOIN B ON A.K = B.K AND A.F = 1", ""},
      {u"A JOIN B ON A.K = B.K AND A.F = 1", "A: K 4 B.K..B.K; F 4 1..1 | B: K 4 A.K..A.K"},
      {u"A LEFT JOIN B ON A.K = B.K WHERE A.F = 1 AND B.F = 2", "A: F 4 1..1 | B: K 4 A.K..A.K; F 4 2..2"},
      {u"A LEFT JOIN B ON A.K = B.K LEFT JOIN C ON C.K = B.K AND A.F = 1", "B: K 4 A.K..A.K | C: K 4 B.K..B.K"},
      // Equal or both null: its range would turn a partnered row of A into
      // a null row of B that passes, or keep a row of the inner side of a
      // right join from its partners.
      {u"A LEFT JOIN B ON A.V = B.V WHERE A.K = B.K OR (A.K IS NULL AND B.K IS NULL)", "B: V 4 A.V..A.V"},
      {u"A RIGHT JOIN B ON A.V = B.V WHERE A.K = B.K OR (A.K IS NULL AND B.K IS NULL)", "A: V 4 B.V..B.V"},
      {u"A LEFT JOIN (B LEFT JOIN C ON B.K = C.K) ON A.V = C.V OR (A.V IS NULL AND C.V IS NULL)",
       "C: K 4 B.K..B.K"},
      {u"A JOIN B ON A.V = B.V WHERE A.K = B.K OR (A.K IS NULL AND B.K IS NULL)",
       "A: V 4 B.V..B.V; K 4 B.K..B.K | B: V 4 A.V..A.V; K 4 A.K..A.K"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Collected(u"SELECT A.K FROM " + c.From), c.Restrictions) << WideToAnsi(c.From);
}

// Collecting puts a comparison of two columns on both tables; after ordering, the table read first
// has to lose its half because the other value isn't known yet. The cases check that loss together
// with the index that the remaining half leads to.
TEST_F(QueryJoinPathsTest, JoinRestrictionStaysWithTheTableReadSecond) {
  ASSERT_EQ(MakeKVF("D", {{false, "ByVK", "V,K"}}), 4);
  // Second is the handle of the table whose choice is checked. For D both restrictions are
  // equalities, giving 4 * 100 + 4 * 50 = 600. In FROM C, A the weights are equal, so C stays
  // first and A needs a temporary index on K.
  struct Case {
    std::u16string Query;
    std::string Restrictions;
    int32_t Second;
    std::string Choice;
  } cases[] = {
      // B's only index lacks K: a temporary one is made.
      {u"SELECT A.K FROM A, B WHERE A.K = B.K", "B: K 4 A.K..A.K", 2, "(K) 400: A.K..A.K"},
      {u"SELECT A.K FROM A, C WHERE A.K = C.K", "C: K 4 A.K..A.K", 3, "(K, V) 400: A.K..A.K .."},
      {u"SELECT A.K FROM A, D WHERE A.K = D.K AND D.V = 2 AND A.F = 1 AND A.V = 1",
       "A: F 4 1..1; V 4 1..1 | D: K 4 A.K..A.K; V 4 2..2", 4, "(K, V) 600: A.K..A.K 2..2"},
      {u"SELECT A.K FROM C, A WHERE A.K = C.K", "A: K 4 C.K..C.K", 1, "(K) 400: C.K..C.K"},
  };
  // AllRestrictions is read after the whole choice here, unlike in Collected, so dropped
  // restrictions no longer show.
  for (const Case& c : cases) {
    Paths(c.Query).ChooseAccessPaths(Context());
    EXPECT_EQ(AllRestrictions(), c.Restrictions) << WideToAnsi(c.Query);
    EXPECT_EQ(Choice(c.Second), c.Choice) << WideToAnsi(c.Query);
  }
  // An index is usable for a join restriction only when it holds the column.
  Paths(u"SELECT A.K FROM A, B WHERE A.K = B.K AND B.V = 3").ChooseAccessPaths(Context());
  // B weighs 8 (K and V) against 4 for A and is read first. Its restriction on K is gone, since A
  // comes later, and the existing index on V can serve it with 3..3.
  const TKdbAccessTableEntry& b = *FPaths->FindTable(2);
  ASSERT_EQ(Loop(), "B,A");
  EXPECT_EQ(Choice(1), "(K) 400: B.K..B.K");
  EXPECT_EQ(Choice(2), "(V) 400: 3..3");
  TKdbIndexDef byVK{};
  // Column 2 goes in as the first field and column 1 as the second, which makes the key V, K
  // without creating such an index.
  SetIndexDefField(byVK, 0, 2, 4, uint8_t(ctLongInt));
  SetIndexDefField(byVK, 1, 1, 4, uint8_t(ctLongInt));
  // V counts 4 * 100; K has no restriction left on B, so the sum stops at 400.
  EXPECT_EQ(FPaths->ScoreKey(b, byVK), 400);
  // Two more equalities raise A to 12 against 8 for B, so A is read first and B keeps its
  // restriction on K.
  Paths(u"SELECT A.K FROM A, B WHERE A.K = B.K AND B.V = 3 AND A.V = 1 AND A.F = 1").ChooseAccessPaths(Context());
  ASSERT_EQ(Loop(), "A,B");
  // Now both fields count: 400 for V and 200 for K.
  EXPECT_EQ(FPaths->ScoreKey(*FPaths->FindTable(2), byVK), 600);
  // The same table scores 0 with its own index on V, although V = 3 would fit: the key lacks K,
  // the column of the join restriction, and so could not use the value from A.
  EXPECT_EQ(FPaths->ScoreKey(*FPaths->FindTable(2), Relation(2).GetIndexFile(0)->GetDefinition()), 0);
}

// A table that nothing restricts must not get a temporary index, as there is no column to build it
// over.
TEST_F(QueryJoinPathsTest, TableWithoutRestrictionKeepsItsDefaultAccess) {
  Paths(u"SELECT A.K FROM A, B WHERE B.V = 3").ChooseAccessPaths(Context());
  EXPECT_EQ(Loop(), "B,A");
  EXPECT_EQ(Choice(1), "default");
  EXPECT_EQ(Choice(2), "(V) 400: 3..3");
}

// The two statements differ in the compared value only. The second must find the index of the
// first, otherwise repeated preparation would keep adding indexes to the relation.
TEST_F(QueryJoinPathsTest, TemporaryIndexIsMadeOncePerPrepare) {
  // Taken before the first choice, so that the slot found afterwards can be recognised as a new
  // one.
  const int32_t before = Relation(1).GetLastIndexNo();
  Paths(u"SELECT A.K FROM A WHERE A.F = 2").ChooseAccessPaths(Context());
  const int32_t made = FPaths->FindTable(1)->Index;
  EXPECT_EQ(Choice(1), "(F) 400: 2..2");
  EXPECT_GT(made, before);
  Paths(u"SELECT A.K FROM A WHERE A.F = 3").ChooseAccessPaths(Context());
  EXPECT_EQ(FPaths->FindTable(1)->Index, made);
  EXPECT_EQ(Relation(1).GetLastIndexNo(), made);
}

TEST_F(QueryJoinPathsTest, TemporaryIndexThatCannotBeMadeEndsTheChoice) {
  // A read-only A makes no temporary index: A and the tables after it in
  // context order keep the default access.
  const uint16_t flags = Relation(1).Flags();
  // Clearing the open access bits makes the relation read-only. The old flags come back right
  // after the choice, because the second half of the test needs a relation on which the index can
  // be made.
  Relation(1).SetFlags(uint16_t(flags & ~KdbOpenAccessMask));
  Paths(u"SELECT A.K FROM A, B WHERE A.F = 2 AND B.V = 3").ChooseAccessPaths(Context());
  Relation(1).SetFlags(flags);
  EXPECT_EQ(Choice(1), "default");
  // B has a fitting index of its own on V and still stays on default access, because A comes
  // before it in context order and ended the choice.
  EXPECT_EQ(Choice(2), "default");
  // The same query with the flags restored gets both indexes, which shows that the read-only state
  // alone caused the fallback.
  Paths(u"SELECT A.K FROM A, B WHERE A.F = 2 AND B.V = 3").ChooseAccessPaths(Context());
  EXPECT_EQ(Choice(1), "(F) 400: 2..2");
  EXPECT_EQ(Choice(2), "(V) 400: 3..3");
}

// Plans built from the choice, enumerated over rows.
class QueryPlanPathsTest : public QueryJoinPathsTest {
protected:
  // Appends records with the values Rows (columns from 1) to Handle.
  void AddRows(int32_t Handle, const std::vector<std::vector<int64_t>>& Rows) {
    // Rows get the record numbers 1, 2, 3 in the order given, and the expected texts such as "A1
    // B1" count on that. A row may be shorter than the table: the remaining columns are not set,
    // as in the null key tests.
    TKdbAccessor& a = *FSession->GetAccessor(Handle);
    for (const std::vector<int64_t>& row : Rows) {
      // An ASSERT in a helper leaves the helper only; the calling test goes on with the rows
      // posted so far and reports its own differences after this one.
      ASSERT_EQ(a.NewRecord(), 0);
      for (size_t i = 0; i < row.size(); ++i) {
        TKdbVariant v;
        KdbVarSetInt(v, false, row[i]);
        ASSERT_EQ(a.SetFieldAsVariant(int32_t(i + 1), v), 0);
      }
      ASSERT_EQ(a.Post(), 0) << FSession->Services().GetErrorMessage();
    }
  }
  // BuildPlan moves the bound expressions out of KeyBounds, so Choice is of no use after this
  // call; tests on plans look at GetPlanText and the rows instead. The check here ties the plan's
  // loop order to the chosen one.
  std::unique_ptr<TKdbQueryExecutionPlan> Plan(const std::u16string& Text, TKdbSqlResolveFlags Flags = 0) {
    auto plan = Paths(Text, Flags).BuildPlan(Context());
    EXPECT_EQ(plan->TableOrder(), FPaths->LoopOrder());
    return plan;
  }
  // The rows as sorted "A1 B- C2" texts (table name, record number, "-" on
  // no record), tables in handle order.
  static std::vector<std::string> Rows(TKdbQueryExecutionPlan& Plan) {
    // The tables are put in handle order, and the rows are sorted, so two plans with different
    // join orders or indexes give equal lists when they find the same rows. Duplicates stay in the
    // list: a row delivered twice is a difference.
    std::vector<std::string> rows;
    std::vector<int16_t> tables = Plan.TableOrder();
    std::sort(tables.begin(), tables.end());
    Plan.Rewind();
    while (Plan.Next()) {
      std::string row;
      for (int16_t t : tables) {
        // An accessor that stands on no record has no positive record number; that is how the null
        // row of an outer join shows up as "-".
        TKdbAccessor& a = *Plan.GetAccessor(t);
        row += (row.empty() ? "" : " ") + a.GetRelation()->GetTableName() +
               (a.RecNo() > 0 ? std::to_string(a.RecNo()) : "-");
      }
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  using TRows = std::vector<std::string>;
};

// The texts show what a choice becomes in the plan: the index columns in parentheses after a
// table, nothing for default access, and LJ for the swapped RIGHT join as well as for the LEFT
// join.
TEST_F(QueryPlanPathsTest, PlanTextShowsTheChosenIndexes) {
  auto text = [&](const std::u16string& Query) {
    auto plan = Plan(Query);
    plan->Rewind();
    return plan->GetPlanText();
  };
  struct Case {
    std::u16string Query;
    std::string Plan;
  } cases[] = {
      {u"SELECT A.K FROM A, B WHERE A.K = B.K AND B.V = 3", "B(V)A(K)"},
      {u"SELECT A.K FROM A LEFT JOIN C ON A.K = C.K WHERE A.V = 1", "A(V)\r\nLJ C(K, V)"},
      {u"SELECT A.K FROM A RIGHT JOIN C ON A.K = C.K WHERE C.F = 1", "C(F)\r\nLJ A(K)"},
      {u"SELECT A.K FROM A, B", "AB"},
      // A temporary index over F, made by the first of these only.
      {u"SELECT A.K FROM A WHERE A.F = 2", "A(F)"},
      {u"SELECT A.K FROM A, B WHERE A.F = 2", "A(F)B"},
  };
  // Counted before the cases run, as A has no index of its own. The cases then need three on it: K
  // for the first and third, V for the second, F for the last two. Changing a case can change the
  // 3 expected below.
  const int32_t indexes = Relation(1).GetLastIndexNo();
  for (const Case& c : cases) EXPECT_EQ(text(c.Query), c.Plan) << WideToAnsi(c.Query);
  EXPECT_EQ(Relation(1).GetLastIndexNo(), indexes + 3);
}

// T (handle 4) with unique indexes on Name and on W, both holding Texts.
class QueryTextPathsTest : public QueryPlanPathsTest {
protected:
  // Both columns hold the same text, so a query on Name and one on W must find the same rows
  // through a String and a WideString key. The texts given must differ in more than case: the
  // indexes are unique and their keys ignore case, so "m" beside "M" would be an equal key.
  void MakeTexts(const std::vector<std::u16string>& Texts) {
    // Handle 4 follows from the three tables made in SetUp; the accessor calls here and in Names
    // and ScannedNames use it as a number.
    ASSERT_EQ(MakeT({{false, "ByName", "Name"}, {false, "ByW", "W"}}), 4);
    TKdbAccessor& a = *FSession->GetAccessor(4);
    for (const std::u16string& text : Texts) {
      ASSERT_EQ(a.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetString(v, text, false);
      ASSERT_EQ(a.SetFieldAsVariant(3, v), 0);
      ASSERT_EQ(a.SetFieldAsVariant(4, v), 0);
      ASSERT_EQ(a.Post(), 0) << FSession->Services().GetErrorMessage();
    }
  }
  // The Names of Plan's rows, sorted, joined by " ".
  static std::string Names(TKdbQueryExecutionPlan& Plan) {
    // Sorting goes by the bytes of the UTF-8 text, so capitals come before small letters and ä or
    // ÿ after the tilde. The expected lists are written in that order.
    std::vector<std::string> found;
    Plan.Rewind();
    while (Plan.Next()) {
      TKdbVariant v;
      EXPECT_EQ(Plan.GetAccessor(4)->GetFieldAsVariant(3, v), 0);
      found.push_back(WideToUtf8(v.Text));
    }
    std::sort(found.begin(), found.end());
    std::string text;
    for (const std::string& f : found) text += (text.empty() ? "" : " ") + f;
    return text;
  }
  // The Names of the rows of a whole scan of T tested on the WHERE of the
  // last query given to Paths.
  std::string ScannedNames() {
    // Builds a second plan by hand over the same context and statement. It must be called after
    // Plan or Paths, since FStatement holds the condition that the scan tests.
    TKdbQueryExecutionPlan scan(FSession);
    scan.SetContext(&Context());
    scan.SetQuery(dynamic_cast<TKdbSqlQuery*>(FStatement.get()));
    scan.AddRelation(4);
    scan.Finish();
    // Physical order reads the records without an index, so no key range can leave a row out and
    // the result can serve as the reference.
    scan.SetIndex(4, KdbPlanPhysicalOrder);
    return Names(scan);
  }
};

// The range has to be wide enough for ab~, abä and abÿ, which sort behind the letters. It also
// holds ABc and Abd, because keys ignore case; the LIKE test on each row removes them unless the
// statement ignores case. With 'ab_' the range still starts at ab, and the row ab itself fails the
// pattern.
TEST_F(QueryTextPathsTest, LikePrefixThroughAnIndex) {
  MakeTexts({u"aa", u"ab", u"abz", u"ab~", u"abä", u"abÿ", u"ac", u"ABc", u"Abd", u"b", u"a"});
  struct Case {
    std::u16string Query;
    TKdbSqlResolveFlags Flags;
    std::string Plan, Found;
  } cases[] = {
      {u"SELECT X FROM T WHERE Name LIKE 'ab%'", 0, "T(Name)", "ab abz ab~ abä abÿ"},
      {u"SELECT X FROM T WHERE W LIKE 'ab%'", 0, "T(W)", "ab abz ab~ abä abÿ"},
      {u"SELECT X FROM T WHERE Name LIKE 'ab%'", sqlIgnoreCase, "T(Name)", "ABc Abd ab abz ab~ abä abÿ"},
      {u"SELECT X FROM T WHERE Name LIKE 'ab_'", 0, "T(Name)", "abz ab~ abä abÿ"},
  };
  for (const Case& c : cases) {
    auto plan = Plan(c.Query, c.Flags);
    plan->Rewind();
    EXPECT_EQ(plan->GetPlanText(), c.Plan) << WideToAnsi(c.Query);
    EXPECT_EQ(Names(*plan), c.Found) << WideToAnsi(c.Query) << " flags " << int(c.Flags);
  }
}

// Whatever the choice, the rows are those of a whole scan: texts of mixed
// case compared with and without case.
TEST_F(QueryTextPathsTest, TextRangesFindWhatAScanFinds) {
  // M is stored and is also used as a bound, so >= and > must differ by that row. The bound 'm'
  // isn't stored and differs from M in case alone, which makes = and < depend on the flag.
  MakeTexts({u"adler", u"Meier", u"meister", u"Zander", u"zeta", u"M", u"mb", u"Ähre", u"bär", u"B"});
  const char16_t* wheres[] = {
      u"Name >= 'M'", u"Name <= 'M'", u"Name > 'M'", u"Name < 'm'", u"Name BETWEEN 'B' AND 'm'",
      u"W >= 'M'", u"W BETWEEN 'b' AND 'N'", u"Name = 'm'", u"Name = 'M' AND W >= 'm'", u"Name LIKE 'M%'",
      u"W LIKE 'b%'", u"'m' <= Name", u"NOT Name < 'M'",
  };
  for (const char16_t* where : wheres)
    for (TKdbSqlResolveFlags flags : {TKdbSqlResolveFlags(0), sqlIgnoreCase}) {
      // The plan is made first, which also sets the statement that ScannedNames reads; both sides
      // of the comparison therefore test the same WHERE with the same flags.
      auto plan = Plan(u"SELECT X FROM T WHERE " + std::u16string(where), flags);
      plan->Rewind();
      EXPECT_EQ(Names(*plan), ScannedNames()) << WideToAnsi(where) << " flags " << int(flags) << " plan "
                                              << plan->GetPlanText();
    }
}

// A2 has F = 0 and A3 no partner in B, so with A.F = 1 in the ON both must appear without B. With
// A.F = 0 it is A2 that finds B2 and B3. In the FULL join B1 loses its partner A1 and appears
// alone. If the ON restricted A, the rows that fail it would vanish instead.
TEST_F(QueryPlanPathsTest, OnConditionOfAnOuterJoinKeepsEveryOuterRow) {
  AddRows(1, {{1, 0, 1}, {2, 0, 0}, {3, 0, 1}});
  AddRows(2, {{1, 1}, {2, 2}, {2, 3}});
  EXPECT_EQ(Rows(*Plan(u"SELECT A.K FROM A LEFT JOIN B ON A.K = B.K AND A.F = 1")), (TRows{"A1 B1", "A2 B-", "A3 B-"}));
  EXPECT_EQ(Rows(*Plan(u"SELECT A.K FROM B RIGHT JOIN A ON A.K = B.K AND A.F = 0")),
            (TRows{"A1 B-", "A2 B2", "A2 B3", "A3 B-"}));
  EXPECT_EQ(Rows(*Plan(u"SELECT A.K FROM A FULL JOIN B ON A.K = B.K AND A.F = 0")),
            (TRows{"A- B1", "A1 B-", "A2 B2", "A2 B3", "A3 B-"}));
}

// V is 0 in all three rows of A, so the WHERE removes none, and the LEFT join gives one row for
// each: A1 with B1, A2 and A3 without partner.
TEST_F(QueryPlanPathsTest, ResultSetTakesThePlan) {
  AddRows(1, {{1, 0, 1}, {2, 0, 0}, {3, 0, 1}});
  AddRows(2, {{1, 1}, {2, 2}, {2, 3}});
  TKdbQueryAccessPaths& paths = Paths(u"SELECT A.K FROM A LEFT JOIN B ON A.K = B.K AND A.F = 1 WHERE A.V = 0");
  TKdbResultSet result(*FSession, "Ergebnis");
  TKdbColumnDefList columns;
  columns.push_back(MakeSourceColumnDef(*FSession, 1, 1));
  TKdbColumnOrigins origins;
  origins.push_back(std::make_unique<TKdbColumnOrigin>());
  result.SetColumns(std::move(columns), std::move(origins));
  // The context moves into the result set before the paths are built, because BuildAccessPaths
  // chooses in the result set's context. The fixture's own FContext must not be used afterwards.
  result.SetContext(std::move(FContext));
  ASSERT_EQ(paths.BuildAccessPaths(result), 0);
  ASSERT_TRUE(result.GetPlan());
  result.GetPlan()->Rewind();
  // B is read through K and not through its index on V, since the join restriction is on K; both
  // indexes named here are temporary ones.
  EXPECT_EQ(result.GetPlan()->GetPlanText(), "A(V)\r\nLJ B(K)");
  ASSERT_EQ(result.Open(KdbOpenAccessMask), 0);
  ASSERT_EQ(result.Execute(), 0) << FSession->Services().GetErrorMessage();
  std::vector<int32_t> outer;
  for (int32_t row = 1; row <= result.GetRowCount(); ++row) outer.push_back(result.GetRowRecordNo(row));
  // Rows of A with equal V may come in any order through the index on V, so the record numbers are
  // sorted before the comparison.
  std::sort(outer.begin(), outer.end());
  EXPECT_EQ(outer, (std::vector<int32_t>{1, 2, 3}));
}

// A unique index made on a column that is no key serves a join on that
// column as a key does: the joined table is read through it per outer row.
TEST_F(QueryPlanPathsTest, AJoinOnAColumnWithAUniqueIndexReadsThroughIt) {
  ASSERT_EQ(MakeKVF("D"), 4);
  // AddIndex is called on the table class, so the relation has to be cast; the assertion stops the
  // test if handle 4 is another kind of relation.
  auto* table = dynamic_cast<TKdbTable*>(&Relation(4));
  ASSERT_TRUE(table);
  // The index is added while D is empty, so it is filled by the rows posted below.
  ASSERT_EQ(table->AddIndex("ByV", u"V", TKdbProgressEvent(), 0, true), 0) << FSession->Services().GetErrorMessage();
  ASSERT_TRUE(Relation(4).GetIndexFile(Relation(4).GetIndexNo("ByV"))->IsUnique());
  AddRows(1, {{1}, {2}, {3}, {4}});
  AddRows(4, {{7, 2}, {8, 4}, {9, 6}});
  // Both tables weigh 4, so A stays first and loses its half of the restriction: A is read without
  // an index, D through V. The values 2 and 4 of A.K meet D1 and D2; 1 and 3 find nothing, and D's
  // 6 has no row of A.
  auto plan = Plan(u"SELECT A.K FROM A, D WHERE A.K = D.V");
  plan->Rewind();
  EXPECT_EQ(plan->GetPlanText(), "AD(V)");
  EXPECT_EQ(Rows(*plan), (TRows{"A2 D1", "A4 D2"}));
}

// The key looked up per outer row comes straight from the outer column
// while the inner table walks its index; an outer row whose key is null
// takes the general way between such rows, and a run again gives the same
// rows.
TEST_F(QueryPlanPathsTest, AKeyReadPerOuterRowFollowsNullsAndMisses) {
  ASSERT_EQ(MakeKVF("D"), 4);
  auto* table = dynamic_cast<TKdbTable*>(&Relation(4));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->AddIndex("ByV", u"V", TKdbProgressEvent(), 0, true), 0) << FSession->Services().GetErrorMessage();
  // A2 and A4 have no V, and A6 looks for 9, which D lacks. A7 asks for 4 after 6 and 9 have been
  // looked up, so the walk through the index must also go back to a smaller key after a miss.
  AddRows(1, {{1, 2}, {2}, {3, 4}, {4}, {5, 6}, {6, 9}, {7, 4}});
  AddRows(4, {{7, 2}, {8, 4}, {9, 6}});
  auto plan = Plan(u"SELECT A.K FROM A, D WHERE A.V = D.V");
  const TRows expected{"A1 D1", "A3 D2", "A5 D3", "A7 D2"};
  // The second run starts from the position and key that the first one left behind; Rewind must
  // clear both for the rows to be equal.
  for (int32_t run = 0; run < 2; ++run) {
    plan->Rewind();
    EXPECT_EQ(plan->GetPlanText(), "AD(V)");
    EXPECT_EQ(Rows(*plan), expected) << run;
  }
  // The LEFT join makes the misses visible: A2, A4 and A6 appear without a partner, where the
  // inner join above leaves them out.
  EXPECT_EQ(Rows(*Plan(u"SELECT A.K FROM A LEFT JOIN D ON A.V = D.V")),
            (TRows{"A1 D1", "A2 D-", "A3 D2", "A4 D-", "A5 D3", "A6 D-", "A7 D2"}));
}

TEST_F(QueryPlanPathsTest, IndexWithADescendingTrailingField) {
  // The minus sign makes V descending within K. Under K = 1 the key order is V 2 (D2), then V 1
  // (D1).
  ASSERT_EQ(MakeKVF("D", {{false, "ByKVd", "K,-V"}}), 4);
  AddRows(4, {{1, 1}, {1, 2}, {2, 1}, {0, 3}});
  // V has no bound, so the range must hold both ends of the descending field. Rows with K = 0 and
  // K = 2 lie on either side and would show a range that is too wide.
  auto plan = Plan(u"SELECT D.K FROM D WHERE D.K = 1");
  plan->Rewind();
  EXPECT_EQ(plan->GetPlanText(), "D(K, -V)");
  EXPECT_EQ(Rows(*plan), (TRows{"D1", "D2"}));
}

// The ON doesn't mention B, so each row of B is paired with each row of A. No C has K = 1, which
// leaves two rows without C for A1; C1 and C3 have K = 2, which gives four rows for A2.
TEST_F(QueryPlanPathsTest, OnConditionReadingALaterFromItem) {
  AddRows(1, {{1}, {2}});
  AddRows(2, {{7, 1}, {8, 2}});
  AddRows(3, {{2, 1}, {3, 2}, {2, 3}});
  const TRows expected{"A1 B1 C-", "A1 B2 C-", "A2 B1 C1", "A2 B1 C3", "A2 B2 C1", "A2 B2 C3"};
  EXPECT_EQ(Rows(*Plan(u"SELECT B.K FROM B LEFT JOIN C ON C.K = A.K, A")), expected);
  EXPECT_EQ(Rows(*Plan(u"SELECT B.K FROM A, B LEFT JOIN C ON C.K = A.K")), expected);
}

// Random tables, indexes and queries: the rows through the chosen indexes
// and key ranges are those of the same joins read without any index.
class QueryRandomPathsTest : public QueryPlanPathsTest {
protected:
  // Calls the SetUp of the base fixture and passes over that of QueryJoinPathsTest, which would
  // already make tables A, B and C. These have nullable columns and a text column, and start
  // without indexes so that Fill can pick them.
  void SetUp() override {
    SqlTreeTest::SetUp();
    for (const char* name : {"A", "B", "C"})
      AddTable(name, 5,
               {{"K", ctLongInt, 0, KdbColNullable, ""},
                {"V", ctLongInt, 0, KdbColNullable, ""},
                {"S", ctString, 10, KdbColNullable, ""}});
  }
  // Makes 3 to 6 rows per table from few different values, so that joins find partners, duplicates
  // and nulls often. The data is filled once and serves all rounds.
  void Fill(std::mt19937& Random) {
    const char16_t* texts[] = {u"a", u"B", u"ab", u"Ab", u"b", u"aB"};
    const char* indexes[] = {"K", "V,K", "S", "K,-V", "S,K"};
    for (int32_t handle = 1; handle <= 3; ++handle) {
      TKdbAccessor& a = *FSession->GetAccessor(handle);
      const int32_t rows = 3 + int32_t(Random() % 4);
      for (int32_t r = 0; r < rows; ++r) {
        ASSERT_EQ(a.NewRecord(), 0);
        for (int32_t column = 1; column <= 3; ++column) {
          TKdbVariant v;
          // A pick of 0 gives a null; for numbers the picks 1 to 5 become 1, 2, 3, 0 and 1.
          const uint32_t pick = Random() % 6;
          if (pick == 0)
            KdbVarSetNull(v);
          else if (column == 3)
            KdbVarSetString(v, texts[pick], false);
          else
            KdbVarSetInt(v, false, int64_t(pick % 4));
          ASSERT_EQ(a.SetFieldAsVariant(column, v), 0);
        }
        ASSERT_EQ(a.Post(), 0);
      }
      for (const char* index : indexes) {
        // Each index is made with a chance of one in three, so tables differ in what they offer
        // and temporary indexes are still needed.
        if (Random() % 3 != 0) continue;
        // K and K,-V start with the same letter, so the random number in the name keeps them
        // apart. A negative result means that the index was not made.
        ASSERT_GE(Relation(handle).CreateIndexFromText(std::string("I") + index[0] + std::to_string(Random()),
                                                       AnsiToWide(index), {}, 0, false),
                  0);
      }
    }
  }
  // Covers the forms that the choice treats differently: values on the left, NOT before a
  // comparison, a minus sign, LIKE with and without a fixed start, and text comparisons. The
  // numbers 6 and 7 fall to the default, a plain comparison with a column or a value.
  static std::u16string Predicate(std::mt19937& Random, const std::vector<std::u16string>& Tables) {
    auto column = [&](bool Text) {
      const std::u16string& t = Tables[Random() % Tables.size()];
      return t + (Text ? u".S" : Random() % 2 ? u".K" : u".V");
    };
    const char16_t* ops[] = {u" = ", u" < ", u" <= ", u" > ", u" >= ", u" <> "};
    const char16_t* texts[] = {u"'a'", u"'B'", u"'ab'", u"'b'"};
    switch (Random() % 11) {
      case 8: return AnsiToWide(std::to_string(Random() % 4)) + ops[Random() % 6] + column(false);
      case 9: return u"NOT " + column(false) + ops[Random() % 6] + AnsiToWide(std::to_string(Random() % 4));
      case 10: return u"-" + column(false) + ops[Random() % 6] + column(false);
      case 0: return column(true) + ops[Random() % 6] + texts[Random() % 4];
      case 1: {
        const char16_t* patterns[] = {u"'a%'", u"'A%'", u"'%'", u"'%b'", u"'a'"};
        return column(true) + u" LIKE " + patterns[Random() % 5];
      }
      case 2: return column(false) + u" BETWEEN " + AnsiToWide(std::to_string(Random() % 3)) + u" AND 2";
      case 3: return column(false) + u" IS NULL";
      case 4: return column(true) + ops[Random() % 6] + column(true);
      // The equality that also holds on two nulls, the form which must not restrict a table that
      // may be missing. x and y are drawn first because each occurs twice in the text.
      case 5: {
        const std::u16string x = column(false), y = column(false);
        return u"(" + x + u" = " + y + u" OR (" + x + u" IS NULL AND " + y + u" IS NULL))";
      }
      default: return column(false) + ops[Random() % 6] + (Random() % 2 ? column(false) : AnsiToWide(std::to_string(Random() % 4)));
    }
  }
  // Tables limits what a condition may name, so the caller decides whether an ON reads a table
  // outside its join. The OR part is added without parentheses; as AND binds tighter, it stands
  // beside the whole AND chain, and the chain then no longer holds for every row.
  static std::u16string Condition(std::mt19937& Random, const std::vector<std::u16string>& Tables) {
    std::u16string c = Predicate(Random, Tables);
    for (uint32_t n = Random() % 3; n > 0; --n) c += u" AND " + Predicate(Random, Tables);
    if (Random() % 8 == 0) c += u" OR " + Predicate(Random, Tables);
    return c;
  }
  // The rows of the joins as arranged, read without index and tested on the
  // WHERE.
  std::vector<std::string> Unindexed() {
    // The joins are taken from FPaths as already arranged, so the comparison checks indexes and
    // key ranges, not the reordering of the joins. It has to run before the next call of Paths.
    TKdbQueryExecutionPlan plan(FSession);
    plan.SetContext(&Context());
    plan.SetQuery(dynamic_cast<TKdbSqlQuery*>(FStatement.get()));
    // Both sides are added before their join, since JoinWithCondition combines the two items added
    // last. The function calls itself for nested joins, which is why it is held in a
    // std::function.
    std::function<void(const TKdbSqlTableReference&)> add = [&](const TKdbSqlTableReference& r) {
      if (!r.IsJoin) return plan.AddRelation(int16_t(FSession->FindRelationNo(r.TableName)));
      add(*r.Left);
      add(*r.Right);
      plan.JoinWithCondition(r.JoinKind, r.On.get());
    };
    for (const TKdbSqlTableReference* r : FPaths->Order()) {
      add(*r);
      // The first item has nothing before it to be joined with; each later one is combined with
      // all the items before it.
      if (r != FPaths->Order().front()) plan.JoinWithCondition(KdbJoinCross, nullptr);
    }
    plan.Finish();
    for (int16_t t : plan.TableOrder()) plan.SetIndex(t, KdbPlanPhysicalOrder);
    return Rows(plan);
  }
};

// The fixed seed keeps the rounds the same from run to run, and the message gives seed, round,
// query and plan of a failure. Temporary indexes made in one round remain for later ones, so a
// failing query may need the rounds before it.
TEST_F(QueryRandomPathsTest, ChosenPathsFindWhatUnindexedJoinsFind) {
  const uint32_t seed = 2;
  std::mt19937 random(seed);
  Fill(random);
  const char16_t* kinds[] = {u" JOIN ", u" LEFT JOIN ", u" RIGHT JOIN ", u" FULL JOIN "};
  for (int32_t round = 0; round < 1200; ++round) {
    std::u16string from;
    // FULL joins occur in the two-table join only. The last form puts A behind a join whose ON may
    // read it, so that join has to wait for A.
    switch (random() % 4) {
      case 0: from = u"A, B"; break;
      case 1: from = u"A" + std::u16string(kinds[random() % 4]) + u"B ON " + Condition(random, {u"A", u"B"}); break;
      case 2:
        from = u"A" + std::u16string(kinds[random() % 3]) + u"B ON " + Condition(random, {u"A", u"B"}) +
               kinds[random() % 3] + u"C ON " + Condition(random, {u"A", u"B", u"C"});
        break;
      default: from = u"B" + std::u16string(kinds[random() % 2]) + u"C ON " + Condition(random, {u"A", u"C"}) + u", A";
    }
    std::u16string query = u"SELECT A.K FROM " + from;
    if (random() % 4 != 0) query += u" WHERE " + Condition(random, {u"A", u"B", u"C"}).substr(0);
    // The WHERE draws from all three tables, even when FROM has no C; such a query could not be
    // resolved and is left out, so fewer than 1200 rounds are compared.
    if (query.find(u"C.") != std::u16string::npos && from.find(u"C") == std::u16string::npos) continue;
    const TKdbSqlResolveFlags flags = random() % 3 == 0 ? sqlIgnoreCase : 0;
    auto plan = Plan(query, flags);
    const std::vector<std::string> chosen = Rows(*plan);
    plan->Rewind();
    const std::string text = plan->GetPlanText();
    // The rows and the text are taken first and the plan is released before Unindexed builds
    // another one over the same context and accessors.
    plan.reset();
    ASSERT_EQ(chosen, Unindexed()) << "seed " << seed << " round " << round << ": " << WideToAnsi(query)
                                   << " flags " << int(flags) << "\nplan " << text;
  }
}

}  // namespace
