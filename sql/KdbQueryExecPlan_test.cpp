// The query execution plan over small tables of a real session: rows as
// record numbers per table (0 for a table on no record), the outer joins,
// the level hint, key ranges on descending fields, the link model's plans
// and a randomized comparison with a naive nested-loop join.
#include "sql/KdbQueryExecPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSql.h"
#include "sql/KdbSqlParser.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/NaiveJoin.h"
#include "sql/tests/support/SqlResultFixture.h"
#include "sql/tests/support/SqlTreeFixture.h"
#include "storage/KdbRelation.h"

namespace {

constexpr int64_t Null = std::numeric_limits<int64_t>::min();
using TPlanRow = std::vector<int32_t>;
using TPlanRows = std::vector<TPlanRow>;

class QueryPlanTest : public SqlTreeTest {
protected:
  // A table Name with the nullable LongInt columns Columns, the records
  // Values (Null for a null value) and the indexes Keys; its handle.
  int32_t MakeTable(const std::string& Name, const std::vector<std::string>& Columns,
                    const std::vector<std::vector<int64_t>>& Values, const std::vector<TTestKey>& Keys = {}) {
    std::vector<TTestNewColumn> columns;
    for (const std::string& c : Columns) columns.push_back({c, ctLongInt, 0, KdbColNullable, ""});
    const int32_t handle = AddTable(Name, 5, columns, Keys);
    TKdbAccessor& a = *FSession->GetAccessor(handle);
    for (const std::vector<int64_t>& record : Values) {
      EXPECT_EQ(a.NewRecord(), 0);
      for (size_t i = 0; i < record.size(); ++i) {
        TKdbVariant v;
        KdbVarSetInt(v, record[i] == Null, record[i] == Null ? 0 : record[i]);
        EXPECT_EQ(a.SetFieldAsVariant(int32_t(i + 1), v), 0);
      }
      EXPECT_EQ(a.Post(), 0) << Message();
    }
    return handle;
  }

  int16_t Slot(int32_t Handle, const std::string& IndexName) {
    return int16_t(FSession->GetRelation(Handle)->GetIndexNo(IndexName));
  }

  TKdbDbContext& Context() { return FSession->Context(); }

  // A condition resolved against the session's context; kept alive by the
  // test.
  TKdbSearchCondition* Condition(const std::u16string& Text) {
    if (Text.empty()) return nullptr;
    FConditions.push_back(ParseCondition(Text));
    FConditions.back()->Resolve(&Context(), 0);
    return FConditions.back().get();
  }

  std::unique_ptr<TKdbExpression> Literal(int64_t Value) {
    auto e = Parse(AnsiToWide(std::to_string(Value)));
    e->Resolve(&Context(), 0);
    return e;
  }

  // The rows of the plan: record numbers of Tables, 0 for no record.
  static TPlanRows Rows(TKdbQueryExecutionPlan& Plan, const std::vector<int16_t>& Tables) {
    TPlanRows rows;
    Plan.Rewind();
    while (Plan.Next()) {
      TPlanRow row;
      for (int16_t t : Tables) {
        TKdbAccessor* a = Plan.GetAccessor(t);
        row.push_back(a && a->RecNo() > 0 && !a->IsNullRow() ? a->RecNo() : 0);
        // A table on no record carries the null-row mark.
        EXPECT_EQ(a->IsNullRow(), a->RecNo() < 1);
      }
      rows.push_back(row);
    }
    return rows;
  }

  static TPlanRows Sorted(TPlanRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  static std::string Text(const TPlanRows& Rows) {
    std::ostringstream out;
    for (const TPlanRow& row : Rows) {
      out << "(";
      for (size_t i = 0; i < row.size(); ++i) out << (i ? " " : "") << row[i];
      out << ")";
    }
    return out.str();
  }

  std::vector<std::unique_ptr<TKdbSearchCondition>> FConditions;
};

// ---------------------------------------------------------------------------
// One table

TEST_F(QueryPlanTest, OneTableInItsOrderAndRangeOrOnItsFixedRecord) {
  const int32_t t = MakeTable("T", {"x"}, {{5}, {3}, {9}, {1}}, {{false, "ByX", "x"}});
  struct Case {
    const char* Name;
    int16_t Index;
    int64_t Lower, Upper;  // Null: no key expressions
    int32_t Fixed;
    std::string Rows;
  } cases[] = {
      {"physical order", KdbPlanPhysicalOrder, Null, Null, 0, "(1)(2)(3)(4)"},
      {"index order", Slot(t, "ByX"), Null, Null, 0, "(4)(2)(1)(3)"},
      {"key range 3 to 5", Slot(t, "ByX"), 3, 5, 0, "(2)(1)"},
      {"fixed record", KdbPlanPhysicalOrder, Null, Null, 3, "(3)"},
      {"fixed record out of range", KdbPlanPhysicalOrder, Null, Null, 9, ""},
  };
  for (const Case& c : cases) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.BuildSingle(&Context(), int16_t(t));
    if (c.Lower != Null) {
      TKdbPlanKeyExpressions keys;
      keys.push_back(Literal(c.Lower));
      keys.push_back(Literal(c.Upper));
      EXPECT_TRUE(plan.SetIndexKeys(int16_t(t), c.Index, std::move(keys)));
    } else {
      EXPECT_TRUE(plan.SetIndex(int16_t(t), c.Index));
    }
    if (c.Fixed) plan.SetFixedRecord(int16_t(t), c.Fixed);
    EXPECT_EQ(Text(Rows(plan, {int16_t(t)})), c.Rows) << c.Name;
    // A second run gives the same rows.
    EXPECT_EQ(Text(Rows(plan, {int16_t(t)})), c.Rows) << c.Name << ", again";
  }
}

// ---------------------------------------------------------------------------
// Joins

class QueryJoinTest : public QueryPlanTest {
protected:
  void SetUp() override {
    QueryPlanTest::SetUp();
    // A.k: 1 2 3; B.k: 2 2 4 null; C.k: 2 4.
    FA = int16_t(MakeTable("A", {"k"}, {{1}, {2}, {3}}));
    FB = int16_t(MakeTable("B", {"k"}, {{2}, {2}, {4}, {Null}}));
    FC = int16_t(MakeTable("C", {"k"}, {{2}, {4}}));
    FE = int16_t(MakeTable("E", {"k"}, {}));
  }
  int16_t FA = 0, FB = 0, FC = 0, FE = 0;
};

TEST_F(QueryJoinTest, EachJoinKindGivesItsRowsOnEveryRun) {
  struct Case {
    uint8_t Kind;
    std::string Rows;
  } cases[] = {
      {KdbJoinCross, "(1 1)(1 2)(1 3)(1 4)(2 1)(2 2)(2 3)(2 4)(3 1)(3 2)(3 3)(3 4)"},
      {KdbJoinInner, "(2 1)(2 2)"},
      // The outer row without partner comes once, with B on no record.
      {KdbJoinLeft, "(1 0)(2 1)(2 2)(3 0)"},
      // B's 4, tested and refused for A's 1 and 3, still counts as unmatched.
      {KdbJoinFull, "(1 0)(2 1)(2 2)(3 0)(0 3)(0 4)"},
      {KdbJoinRight, "(2 1)(2 2)(0 3)(0 4)"},
  };
  for (const Case& c : cases) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.SetContext(&Context());
    plan.AddRelation(FA);
    plan.AddRelation(FB);
    plan.JoinWithCondition(c.Kind, c.Kind == KdbJoinCross ? nullptr : Condition(u"A.k = B.k"));
    EXPECT_EQ(plan.Finish(), 1);
    EXPECT_EQ(Text(Rows(plan, {FA, FB})), c.Rows) << int(c.Kind);
    EXPECT_EQ(Text(Rows(plan, {FA, FB})), c.Rows) << int(c.Kind) << ", rewound";
  }
}

TEST_F(QueryJoinTest, ACrossProductWithAnEmptyTableHasNoRows) {
  for (bool emptyInner : {true, false}) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.SetContext(&Context());
    plan.AddRelation(emptyInner ? FA : FE);
    plan.AddRelation(emptyInner ? FE : FA);
    plan.JoinWithCondition(KdbJoinCross, nullptr);
    plan.Finish();
    EXPECT_EQ(Text(Rows(plan, {FA, FE})), "") << emptyInner;
  }
}

TEST_F(QueryJoinTest, AFullJoinWhoseRightSideIsAJoinYieldsItsUnmatchedRowsOnce) {
  // A FULL JOIN (B JOIN C ON B.k = C.k) ON A.k = B.k: B-C gives (1 1) and
  // (2 1) with k 2 and (3 2) with k 4; A's 2 meets the first two.
  for (uint8_t inner : {KdbJoinInner, KdbJoinLeft}) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.SetContext(&Context());
    plan.AddRelation(FA);
    plan.AddRelation(FB);
    plan.AddRelation(FC);
    plan.JoinWithCondition(inner, Condition(u"B.k = C.k"));
    plan.JoinWithCondition(KdbJoinFull, Condition(u"A.k = B.k"));
    plan.Finish();
    const std::string expected = inner == KdbJoinInner ? "(0 3 2)(1 0 0)(2 1 1)(2 2 1)(3 0 0)"
                                                       : "(0 3 2)(0 4 0)(1 0 0)(2 1 1)(2 2 1)(3 0 0)";
    EXPECT_EQ(Text(Sorted(Rows(plan, {FA, FB, FC}))), expected) << int(inner);
    EXPECT_EQ(Text(Sorted(Rows(plan, {FA, FB, FC}))), expected) << int(inner) << ", rewound";
  }
}

TEST_F(QueryJoinTest, PlanTextNamesTablesIndexesAndJoins) {
  const int16_t d = int16_t(MakeTable("D", {"k", "v"}, {{1, 1}}, {{false, "ByKV", "k,-v"}}));
  TKdbQueryExecutionPlan plan(FSession);
  plan.SetContext(&Context());
  plan.AddRelation(FA);
  plan.AddRelation(d);
  plan.JoinWithCondition(KdbJoinLeft, Condition(u"A.k = D.k"));
  plan.AddRelation(FB);
  plan.JoinWithCondition(KdbJoinFull, nullptr);
  plan.AddRelation(FC);
  plan.JoinWithCondition(KdbJoinRight, nullptr);
  plan.AddRelation(FE);
  plan.JoinWithCondition(KdbJoinInner, nullptr);
  plan.Finish();
  ASSERT_TRUE(plan.SetIndex(d, Slot(d, "ByKV")));
  EXPECT_EQ(plan.GetPlanText(), "A\r\nLJ D(k, -v)\r\nFJ B\r\nRJ C\r\nIJ E");
  plan.Rewind();
  EXPECT_EQ(plan.GetPlanText(), "A\r\nLJ D(k, -v)\r\nFJ B\r\nRJ C\r\nIJ E");
  EXPECT_EQ(plan.LevelOf(FC), 3);
  EXPECT_EQ(plan.LevelOf(int16_t(99)), -1);
  EXPECT_EQ(plan.TableOrder(), (std::vector<int16_t>{FA, d, FB, FC, FE}));
}

TEST_F(QueryJoinTest, LinksMustJoinTablesOnOppositeSidesAndTheirIndexMustExist) {
  TKdbQueryExecutionPlan plan(FSession);
  plan.SetContext(&Context());
  plan.AddRelation(FA);
  plan.AddRelation(FB);
  TKdbQueryKeyDef key{};
  key[0] = 1;  // column 1, LongInt of 4 bytes
  key[2] = 4;
  key[4] = uint8_t(ctLongInt);
  try {
    plan.JoinByLink(KdbJoinInner, FC, FA, key, key);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(WideToAnsi(e.Message()), "Invalid link");
  }
  TKdbQueryKeyDef wrong = key;
  wrong[0] = 9;  // B has no column 9
  plan.JoinByLink(KdbJoinInner, FB, FA, wrong, key);
  plan.Finish();
  try {
    plan.Rewind();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(WideToAnsi(e.Message()), "Could not create index.");
  }
}

// ---------------------------------------------------------------------------
// The level hint

TEST_F(QueryPlanTest, AFailingWhereAbandonsOnlyTheLoopsDeeperThanItsTables) {
  const int16_t a = int16_t(MakeTable("A", {"x"}, {{1}, {2}}));
  const int16_t b = int16_t(MakeTable("B", {"y"}, {{1}, {2}}));
  const int16_t c = int16_t(MakeTable("C", {"z"}, {{1}, {2}, {3}}));
  struct Case {
    std::vector<int16_t> Order;
    std::u16string Where;
    std::string Rows;
    int32_t Examined;
  } cases[] = {
      // B's first record fails under A's first: C's other records are not
      // visited.  Under A's second, A alone fails: every inner loop gives
      // up and A moves on, so a restriction of the outermost table is
      // applied at its own loop.
      {{a, b, c}, u"A.x = 1 AND B.y = 2", "(1 2 1)(1 2 2)(1 2 3)", 5},
      {{a, b, c}, u"A.x = 9", "", 2},
      // The plan reads C first: C's own restriction cuts both inner loops;
      // when B's value decides, B's level is the deepest and nothing is cut.
      {{c, a, b}, u"C.z = 2 AND B.y + 0 > 1", "(1 2 2)(2 2 2)", 6},
      // The context lists A before B, the plan reads A last: a row that A
      // and B reject leaves A's other records to be read.
      {{b, c, a}, u"A.x = 2 OR B.y > 1", "(1 2 1)(1 2 2)(1 2 3)(2 1 1)(2 1 2)(2 1 3)(2 2 1)(2 2 2)(2 2 3)", 12},
  };
  for (const Case& k : cases) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.SetContext(&Context());
    plan.AddRelation(k.Order[0]);
    plan.AddRelation(k.Order[1]);
    plan.JoinWithCondition(KdbJoinCross, nullptr);
    plan.AddRelation(k.Order[2]);
    plan.JoinWithCondition(KdbJoinCross, nullptr);
    plan.Finish();
    plan.SetWhereCondition(Condition(k.Where));
    EXPECT_EQ(Text(Sorted(Rows(plan, {a, b, c}))), k.Rows) << WideToAnsi(k.Where);
    EXPECT_EQ(plan.RowsExamined(), k.Examined) << WideToAnsi(k.Where);
  }
}

TEST_F(QueryPlanTest, TheHintSteersOnlyTheFirstStepAfterARefusedRow) {
  // (((A x B) x C) join D ON D.w = C.z), WHERE B.y = 2: B's first record
  // cuts C's loop once; when D has no partner for C's first record, C's
  // second must still be read.
  const int16_t a = int16_t(MakeTable("A", {"x"}, {{1}, {2}}));
  const int16_t b = int16_t(MakeTable("B", {"y"}, {{1}, {2}}));
  const int16_t c = int16_t(MakeTable("C", {"z"}, {{1}, {2}}));
  const int16_t d = int16_t(MakeTable("D", {"w"}, {{2}}));
  TKdbQueryExecutionPlan plan(FSession);
  plan.SetContext(&Context());
  plan.AddRelation(a);
  plan.AddRelation(b);
  plan.JoinWithCondition(KdbJoinCross, nullptr);
  plan.AddRelation(c);
  plan.JoinWithCondition(KdbJoinCross, nullptr);
  plan.AddRelation(d);
  plan.JoinWithCondition(KdbJoinInner, Condition(u"D.w = C.z"));
  plan.Finish();
  plan.SetWhereCondition(Condition(u"B.y = 2"));
  EXPECT_EQ(Text(Rows(plan, {a, b, c, d})), "(1 2 2 1)(2 2 2 1)");
}

// ---------------------------------------------------------------------------
// Key ranges on descending fields

TEST_F(QueryPlanTest, KeyRangesHoldOnDescendingIndexFields) {
  // x, y, z; y null in record 5.
  const int16_t t = int16_t(MakeTable(
      "T", {"x", "y", "z"}, {{1, 1, 3}, {1, 2, 7}, {2, 1, 9}, {1, 3, 5}, {1, Null, 8}, {0, 2, 6}},
      {{false, "XYdesc", "x,-y"}, {false, "XYZdesc", "x,y,-z"}}));
  struct Case {
    const char* Index;
    std::vector<int64_t> Bounds;  // lower, upper per field; Null: none
    std::u16string Where;
    std::string Rows;
  } cases[] = {
      // x = 1: y descending, null last.
      {"XYdesc", {1, 1}, u"", "(4)(2)(1)(5)"},
      // x = 1 AND z >= 5: the range holds every such record, the WHERE
      // takes the rest.
      {"XYZdesc", {1, 1, Null, Null, 5, Null}, u"x = 1 AND z >= 5", "(5)(2)(4)"},
  };
  for (const Case& c : cases) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.BuildSingle(&Context(), t);
    TKdbPlanKeyExpressions keys;
    for (int64_t bound : c.Bounds) keys.push_back(bound == Null ? nullptr : Literal(bound));
    ASSERT_TRUE(plan.SetIndexKeys(t, Slot(t, c.Index), std::move(keys)));
    plan.SetWhereCondition(Condition(c.Where));
    EXPECT_EQ(Text(Rows(plan, {t})), c.Rows) << c.Index;
  }
}

// ---------------------------------------------------------------------------
// Columns of a table missing from the row

TEST_F(QueryPlanTest, ColumnsOfATableMissingFromTheRowReadAsNull) {
  MakeKunde();
  const int16_t auftrag = int16_t(AddTable("Auftrag", 5, {{"ANr", ctLongInt, 0, 0, ""}, {"KNr", ctLongInt, 0, 0, ""}}));
  TKdbAccessor& orders = *Context().GetAccessor(auftrag);
  for (auto [anr, knr] : std::vector<std::pair<int64_t, int64_t>>{{10, 1}, {11, 1}, {12, 3}}) {
    ASSERT_EQ(orders.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, anr);
    ASSERT_EQ(orders.SetFieldAsVariant(1, v), 0);
    KdbVarSetInt(v, false, knr);
    ASSERT_EQ(orders.SetFieldAsVariant(2, v), 0);
    ASSERT_EQ(orders.Post(), 0);
  }
  TKdbQueryExecutionPlan plan(FSession);
  plan.SetContext(&Context());
  plan.AddRelation(1);
  plan.AddRelation(auftrag);
  plan.JoinWithCondition(KdbJoinLeft, Condition(u"Kunde.Nr = Auftrag.KNr"));
  plan.Finish();
  plan.SetWhereCondition(Condition(u"Auftrag.ANr IS NULL"));
  std::vector<std::string> names;
  auto doubled = Parse(u"Auftrag.ANr * 2");
  doubled->Resolve(&Context(), 0);
  plan.Rewind();
  while (plan.Next()) {
    std::string name;
    plan.GetAccessor(1)->GetFieldAsString(2, name);
    names.push_back(name);
    TKdbVariant value;
    doubled->EvaluateValue(value);
    EXPECT_TRUE(KdbVarIsNull(value)) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Schulz", "Zander"}));
  // Once the accessor moves on, the mark is gone.
  ASSERT_EQ(orders.GotoRecord(1), 0);
  EXPECT_FALSE(orders.IsNullRow());
}

}  // namespace

// ---------------------------------------------------------------------------
// A randomized comparison with a naive nested-loop join

namespace {

class QueryPlanModelTest : public QueryPlanTest {
protected:
  // Puts every table of Tables on the row's record, or on no record with
  // the null-row mark for 0.
  void Position(const std::vector<int16_t>& Tables, const TPlanRow& Row) {
    for (size_t i = 0; i < Tables.size(); ++i) {
      TKdbAccessor& a = *Context().GetAccessor(Tables[i]);
      if (Row[i] > 0) {
        ASSERT_EQ(a.GotoRecord(Row[i]), 0);
      } else {
        a.ResetPosition();
        a.SetNullRow(true);
      }
    }
  }
  bool Holds(TKdbSearchCondition* Condition, const std::vector<int16_t>& Tables, const TPlanRow& Row) {
    if (!Condition) return true;
    Position(Tables, Row);
    return Condition->IsTrue();
  }
  // The rows of Tree by nested loops over every record, in the order of its
  // leaves.
  TPlanRows ModelRows(const TJoinTree& Tree, std::map<const TJoinTree*, TKdbSearchCondition*>& On) {
    return NaiveJoinRows(
        Tree, [&](int16_t Table) { return FSession->GetRelation(Table)->GetRecordCount(); },
        [&](const TJoinTree& Join, const std::vector<int16_t>& Tables, const TPlanRow& Row) {
          return Holds(On[&Join], Tables, Row);
        });
  }
  // Pushes Tree onto the plan's stack.
  void Push(TKdbQueryExecutionPlan& Plan, const TJoinTree& Tree,
            std::map<const TJoinTree*, TKdbSearchCondition*>& On) {
    if (Tree.Table) {
      Plan.AddRelation(Tree.Table);
      return;
    }
    Push(Plan, *Tree.Left, On);
    Push(Plan, *Tree.Right, On);
    Plan.JoinWithCondition(Tree.Kind, On[&Tree]);
  }
};

TEST_F(QueryPlanModelTest, JoinsAgreeWithANaiveNestedLoopJoin) {
  const uint32_t seed = 20261213;
  std::mt19937 random(seed);
  auto pick = [&](int32_t N) { return int32_t(random() % uint32_t(N)); };
  // Four tables k, v with nulls and duplicates, and a text s of mixed case.
  const std::vector<std::string> names = {"", "A", "B", "C", "D"};
  const char16_t* const texts[] = {u"abc", u"ABD", u"Abc", u"b", u"M", u"adler"};
  for (int16_t t = 1; t <= 4; ++t) {
    ASSERT_EQ(AddTable(names[size_t(t)], 5,
                       {{"k", ctLongInt, 0, KdbColNullable, ""},
                        {"v", ctLongInt, 0, KdbColNullable, ""},
                        {"s", ctString, 10, KdbColNullable, ""}}),
              t);
    // Indexes that allow equal keys.
    TKdbRelation& relation = *FSession->GetRelation(t);
    const char16_t* index = t == 1 ? u"k,-v" : t == 3 ? u"-k,v" : nullptr;
    if (index) {
      ASSERT_GE(relation.CreateIndexFromText(t == 1 ? "ByKV" : "ByK", index, {}, 0, false), 0) << Message();
    }
    TKdbAccessor& a = *Context().GetAccessor(t);
    const int32_t count = 2 + pick(3);
    for (int32_t r = 0; r < count; ++r) {
      ASSERT_EQ(a.NewRecord(), 0);
      TKdbVariant v;
      for (int32_t column = 1; column <= 2; ++column) {
        const int32_t value = pick(5);
        KdbVarSetInt(v, value == 4, value);
        ASSERT_EQ(a.SetFieldAsVariant(column, v), 0);
      }
      const int32_t text = pick(7);
      KdbVarSetString(v, text == 6 ? u"" : texts[text], text == 6);
      ASSERT_EQ(a.SetFieldAsVariant(3, v), 0);
      ASSERT_EQ(a.Post(), 0);
    }
  }
  // WHERE conditions mixing tables, ORs, terms no index serves, text
  // ranges and IS NULL on a side that may be missing; some with a range
  // the plan may use (table, index, bounds).
  struct TWhere {
    std::u16string Text;
    int16_t Table;
    const char* Index;
    std::vector<int64_t> Bounds;
  };
  const TWhere wheres[] = {
      {u"", 0, "", {}},
      {u"A.v > 1 OR C.k IS NULL", 0, "", {}},
      {u"B.s >= 'b' AND D.v + 0 < 3", 0, "", {}},
      {u"A.k = C.k OR B.k IS NULL", 0, "", {}},
      {u"D.k IS NULL OR D.s < 'M'", 0, "", {}},
      {u"A.k = 2 AND (B.v > 1 OR C.v IS NULL)", 1, "ByKV", {2, 2}},
      {u"C.k >= 1 AND C.k <= 2 AND A.s <> 'b'", 3, "ByK", {1, 2}},
      {u"A.k = 1 AND A.v >= 1", 1, "ByKV", {1, 1, 1, Null}},
  };
  const std::u16string ons[] = {u"{0}.k = {1}.k", u"{0}.v = {1}.k AND {1}.v <> 3", u"{0}.s = {1}.s OR {1}.v IS NULL",
                                u"{0}.k + 0 > {1}.v"};
  for (int32_t round = 0; round < 500; ++round) {
    const int32_t tableCount = 3 + pick(2);
    std::vector<int16_t> order = {1, 2, 3, 4};
    std::shuffle(order.begin(), order.end(), random);
    order.resize(size_t(tableCount));
    // A random bushy tree over the order.
    std::function<std::unique_ptr<TJoinTree>(size_t, size_t)> build = [&](size_t From, size_t To) {
      auto tree = std::make_unique<TJoinTree>();
      if (To - From == 1) {
        tree->Table = order[From];
        return tree;
      }
      const size_t split = From + 1 + size_t(pick(int32_t(To - From - 1)));
      tree->Left = build(From, split);
      tree->Right = build(split, To);
      tree->Kind = uint8_t(pick(5));
      if (tree->Kind != KdbJoinCross) {
        std::vector<int16_t> left, right;
        tree->Left->Leaves(left);
        tree->Right->Leaves(right);
        std::u16string on = ons[pick(4)];
        const std::u16string l = AnsiToWide(names[size_t(left[size_t(pick(int32_t(left.size())))])]);
        const std::u16string r = AnsiToWide(names[size_t(right[size_t(pick(int32_t(right.size())))])]);
        for (size_t at; (at = on.find(u"{0}")) != std::u16string::npos;) on.replace(at, 3, l);
        for (size_t at; (at = on.find(u"{1}")) != std::u16string::npos;) on.replace(at, 3, r);
        tree->On = on;
      }
      return tree;
    };
    std::unique_ptr<TJoinTree> tree = build(0, order.size());
    const TWhere& where = wheres[pick(int32_t(std::size(wheres)))];
    const bool usable = std::find(order.begin(), order.end(), where.Table) != order.end();
    const std::u16string whereText = where.Text.empty() || usable || where.Table == 0 ? where.Text : u"";
    // Conditions naming a table outside the tree are left out.
    std::vector<int16_t> leaves;
    tree->Leaves(leaves);
    auto inTree = [&](const std::u16string& Text) {
      for (int16_t t = 1; t <= 4; ++t)
        if (Text.find(AnsiToWide(names[size_t(t)]) + u".") != std::u16string::npos &&
            std::find(leaves.begin(), leaves.end(), t) == leaves.end())
          return false;
      return true;
    };
    TKdbSearchCondition* whereCondition = inTree(whereText) ? Condition(whereText) : nullptr;
    std::map<const TJoinTree*, TKdbSearchCondition*> on;
    std::function<void(const TJoinTree&)> resolve = [&](const TJoinTree& T) {
      if (T.Table) return;
      on[&T] = Condition(T.On);
      resolve(*T.Left);
      resolve(*T.Right);
    };
    resolve(*tree);
    const std::string description = "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " +
                                    tree->Text(names) + " WHERE " + (whereCondition ? WideToAnsi(whereText) : "");

    TPlanRows expected;
    for (const TPlanRow& row : ModelRows(*tree, on))
      if (Holds(whereCondition, leaves, row)) expected.push_back(row);

    // A table whose index the plan does not choose keeps its accessor's
    // path: record order, no range left from an earlier round.
    for (int16_t t = 1; t <= 4; ++t) Context().GetAccessor(t)->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    TKdbQueryExecutionPlan plan(FSession);
    plan.SetContext(&Context());
    Push(plan, *tree, on);
    plan.Finish();
    plan.SetWhereCondition(whereCondition);
    if (whereCondition && where.Table != 0) {
      TKdbPlanKeyExpressions keys;
      for (int64_t bound : where.Bounds) keys.push_back(bound == Null ? nullptr : Literal(bound));
      ASSERT_TRUE(plan.SetIndexKeys(where.Table, Slot(where.Table, where.Index), std::move(keys))) << description;
    }
    const TPlanRows first = Sorted(Rows(plan, leaves));
    ASSERT_EQ(Text(first), Text(Sorted(expected))) << description;
    ASSERT_EQ(Text(Sorted(Rows(plan, leaves))), Text(first)) << description << ", rewound";
    FConditions.clear();
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the seam: the language's table-set functions and a cursor that
// follows its master run on the real plan.

namespace {

class QueryPlanSeamTest : public QueryPlanTest {
protected:
  void SetUp() override {
    QueryPlanTest::SetUp();
    RegisterKdbSql();
    MakeKunde();
    // Orders of customers 1, 1, 3, 1; read through an index whose trailing
    // field is descending.
    ASSERT_EQ(AddTable("Auftrag", 5, {{"KNr", ctLongInt, 0, 0, ""}, {"Betrag", ctFloat, 0, 0, ""}},
                       {{false, "ByKNr", "KNr,-Betrag"}}),
              2);
    TKdbAccessor& orders = *Context().GetAccessor(2);
    for (const auto& [customer, amount] :
         std::vector<std::pair<int64_t, double>>{{1, 50}, {1, 150}, {3, 200}, {1, 20}}) {
      ASSERT_EQ(orders.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetInt(v, false, customer);
      ASSERT_EQ(orders.SetFieldAsVariant(1, v), 0);
      KdbVarSetReal(v, false, amount);
      ASSERT_EQ(orders.SetFieldAsVariant(2, v), 0);
      ASSERT_EQ(orders.Post(), 0);
    }
    ASSERT_EQ(FSession->LinkModel().AddLinkItem(u"$Kunde[Nr]=$Auftrag[KNr]", false), 0) << Message();
  }
  void TearDown() override {
    ResetKdbSql();
    QueryPlanTest::TearDown();
  }
};

TEST_F(QueryPlanSeamTest, TableSetFunctionsCountAndSumTheLinkedRecords) {
  struct Case {
    const char* Text;
    int32_t Customer;
    const char* Expected;
  } cases[] = {
      {"CountRecs(Betrag > 100)", 1, "I 1"}, {"CountRecs(Betrag > 10)", 1, "I 3"},
      {"SumRecs(Betrag)", 1, "R 220"},       {"SumRecs(Betrag)", 3, "R 200"},
      {"SumRecs(Betrag)", 2, "R 0"},         {"CountRecs(Betrag > 0)", 4, "I 0"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Context().GetAccessor(1)->GotoRecord(c.Customer), 0);
    EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text << " for customer " << c.Customer;
    // The context's positions come back.
    EXPECT_EQ(Context().GetAccessor(1)->RecNo(), c.Customer);
  }
}

TEST_F(QueryPlanSeamTest, ACursorFollowingItsMasterShowsTheMastersDetails) {
  const int32_t master = OpenCursor(*FSession, 1, "Master");
  const int32_t detail = OpenCursor(*FSession, 2, "Detail");
  ASSERT_GT(master, 0);
  ASSERT_GT(detail, 0);
  struct Case {
    int32_t Customer;
    std::u16string Order;
    std::vector<int32_t> Records;
  } cases[] = {
      {1, u"", {1, 2, 4}},
      {1, u"Betrag", {4, 1, 2}},
      {1, u"-Betrag", {2, 1, 4}},
      {3, u"", {3}},
      {2, u"", {}},
  };
  for (const Case& c : cases) {
    TKdbCursor& cursor = *GetCursor(detail);
    ASSERT_EQ(GetCursor(master)->GotoRecNo(c.Customer), c.Customer);
    EXPECT_EQ(cursor.LinkFilter(master, c.Customer, c.Order, u""), 0) << Message();
    std::vector<int32_t> records;
    TKdbAccessor& a = cursor.Accessor();
    for (TKdbResult r = a.First(); r == 0; r = a.Next()) records.push_back(a.RecNo());
    if (c.Order.empty()) std::sort(records.begin(), records.end());
    EXPECT_EQ(records, c.Records) << c.Customer << " " << WideToAnsi(c.Order);
  }
  CloseCursor(detail);
  CloseCursor(master);
}

TEST_F(QueryPlanSeamTest, ALinkModelPlanJoinsDetailsToThePrimaryTableAndTheRestAcross) {
  // Notiz: a second detail of Kunde; Lager: linked to nothing.
  ASSERT_EQ(AddTable("Lager", 5, {{"Ort", ctString, 10, 0, ""}}), 3);
  ASSERT_EQ(AddTable("Notiz", 5, {{"KNr", ctLongInt, 0, 0, ""}}), 4);
  for (int16_t t : {3, 4}) {
    TKdbAccessor& a = *Context().GetAccessor(t);
    for (int32_t i = 0; i < (t == 3 ? 1 : 2); ++i) {
      ASSERT_EQ(a.NewRecord(), 0);
      TKdbVariant v;
      KdbVarSetInt(v, false, 1);
      if (t == 4) {
        ASSERT_EQ(a.SetFieldAsVariant(1, v), 0);
      }
      ASSERT_EQ(a.Post(), 0);
    }
  }
  TKdbAdlModel& model = FSession->LinkModel();
  ASSERT_EQ(model.AddLinkItem(u"$Kunde[Nr]=$Notiz[KNr]", false), 0) << Message();
  model.SetPrimaryTable(1);
  // Notiz active: a customer without notes keeps its rows.
  model.SetActiveTables(ByteSetOf(4));
  TKdbByteSet tables{};
  for (int16_t t : {2, 3, 4}) ByteSetInclude(tables, t);
  struct Case {
    int32_t Customer;
    std::u16string Filter;
    std::string Rows;
  } cases[] = {
      {1, u"", "(1 1 1 1)(1 1 2 1)(1 2 1 1)(1 2 2 1)(1 4 1 1)(1 4 2 1)"},
      {1, u"Auftrag.Betrag > 30", "(1 1 1 1)(1 1 2 1)(1 2 1 1)(1 2 2 1)"},
      {3, u"", "(3 3 0 1)"},
      {2, u"", ""},
  };
  for (const Case& c : cases) {
    TKdbQueryExecutionPlan plan(FSession);
    plan.Build(&model, &Context(), tables, c.Filter);
    // (((Kunde IJ Auftrag) LJ Notiz) across Lager); the context visits the
    // plan's tables first.
    EXPECT_EQ(plan.GetPlanText().substr(0, 5), "Kunde");
    EXPECT_NE(plan.GetPlanText().find("\r\nLJ Notiz"), std::string::npos);
    EXPECT_EQ(plan.TableOrder(), (std::vector<int16_t>{1, 2, 4, 3}));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Context().TableOrder()[i], plan.TableOrder()[i]);
    auto* root = dynamic_cast<TKdbQueryOperatorNode*>(plan.Root());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Kind(), KdbJoinCross);
    plan.SetFixedRecord(1, c.Customer);
    EXPECT_EQ(Text(Sorted(Rows(plan, {1, 2, 4, 3}))), c.Rows) << c.Customer << " " << WideToAnsi(c.Filter);
  }
}

}  // namespace

// A BETWEEN that the key range decides on its own skips its evaluation;
// every other condition is still evaluated per row.  The rows must be the
// same either way, at the ends of the range and beyond.
class QueryRangeWhereTest : public SqlResultTest {};

TEST_F(QueryRangeWhereTest, RowsAreTheSameWhetherTheRangeOrTheWhereDecides) {
  // x LongInt without null indicator, n nullable: x from -2 to 10, n = x
  // but NULL where x is 4.
  const int32_t r = AddTable("R", 5, {Column("x", ctLongInt), Column("n", ctLongInt, 0, KdbColNullable)});
  for (int32_t x = -2; x <= 10; ++x) Insert(r, {std::to_string(x), x == 4 ? "NULL" : std::to_string(x)});
  struct TCase {
    const char16_t* Where;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {u"x BETWEEN 3 AND 5", {"3", "4", "5"}},
      {u"x BETWEEN -1 AND 1", {"-1", "0", "1"}},
      {u"x BETWEEN 5 AND 3", {}},
      {u"x BETWEEN 10 AND 2147483647", {"10"}},
      {u"x BETWEEN 3 AND 4 + 1", {"3", "4", "5"}},
      {u"n BETWEEN 3 AND 5", {"3", "5"}},
      {u"x NOT BETWEEN 0 AND 8", {"-1", "-2", "10", "9"}},
      {u"x BETWEEN 3 AND 5 AND n > 3", {"5"}},
      {u"x BETWEEN 3 AND 5 OR x = 9", {"3", "4", "5", "9"}},
      {u"-x BETWEEN 3 AND 5", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Where));
    EXPECT_EQ(Select(u"SELECT x FROM R WHERE " + std::u16string(c.Where)), c.Rows);
  }
}

// An equality on such a column that the key range decides skips its
// evaluation while the range's bounds were integers the key holds as they
// are; the rows are those of the same condition evaluated on every row
// (behind an OR that no row meets, which no range decides).
TEST_F(QueryRangeWhereTest, AnEqualityTheRangeDecidesGivesTheRowsOfItsEvaluation) {
  const int32_t r = AddTable("R", 5, {Column("x", ctLongInt), Column("n", ctLongInt, 0, KdbColNullable)});
  for (int32_t x = -2; x <= 10; ++x) Insert(r, {std::to_string(x), x == 4 ? "NULL" : std::to_string(x)});
  enum TPath { pRange, pEvaluated, pEither };
  struct TCase {
    const char16_t* Where;
    TPath Path;
  };
  const TCase cases[] = {
      {u"x = 3", pRange},
      {u"3 = x", pRange},
      {u"x = -2", pRange},
      {u"x = 11", pRange},
      {u"x = 2147483647", pRange},
      {u"x = 4 - 1", pEither},
      // Texts take the column's type as they are resolved.
      {u"x = '3'", pEither},
      {u"x = '03'", pEither},
      {u"x = '3.5'", pEither},
      {u"x = 'abc'", pEither},
      // Bounds the key cannot hold as they are, and conditions no range
      // decides.
      {u"x = 2147483648", pEvaluated},
      {u"x = -2147483648", pEvaluated},
      {u"x = -2147483649", pEvaluated},
      {u"x = 3.5", pEvaluated},
      {u"x = 3.0", pEvaluated},
      {u"x = NULL", pEvaluated},
      {u"n = 3", pEvaluated},
      {u"n = 4", pEvaluated},
      {u"-x = 3", pEvaluated},
      {u"x = 3 AND n = 3", pEvaluated},
      {u"x = 3 AND n = 4", pEvaluated},
      {u"NOT x = 3", pEvaluated},
      {u"x <> 3", pEvaluated},
  };
  for (const TCase& c : cases) {
    const std::u16string where(c.Where);
    SCOPED_TRACE(WideToUtf8(where));
    const std::vector<std::string> evaluated = Select(u"SELECT x FROM R WHERE " + where + u" OR x < -100");
    EXPECT_EQ(Select(u"SELECT x FROM R WHERE " + where), evaluated);
    TKdbStatement statement(FSession);
    if (Run(statement, u"SELECT x FROM R WHERE " + where).substr(0, 2) != "ok") continue;
    auto* result = dynamic_cast<TKdbResultSet*>(FSession->GetRelation(statement.GetResultSet()));
    ASSERT_TRUE(result && result->GetPlan());
    if (c.Path != pEither) { EXPECT_EQ(result->GetPlan()->WhereByRange() != nullptr, c.Path == pRange); }
    // Executed again, the statement decides alike.
    ASSERT_GE(statement.Execute(), 0);
    std::vector<std::string> rows = Rows(statement.GetResultSet());
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, evaluated);
    statement.Unprepare();
  }
}

// A range on an index gives its rows in key order, a statement executed
// again after rows of the range were added, changed and deleted shows the
// table as it is then, and an update that moves keys through the range it
// walks changes each row once.
TEST_F(QueryRangeWhereTest, RangesOnAnIndexShowTheTableOfTheMoment) {
  const int32_t r = AddTable("R", 5, {Column("x", ctLongInt), Column("n", ctLongInt, 0, KdbColNullable)});
  for (int32_t x = 60; x >= 1; --x) Insert(r, {std::to_string(x), std::to_string(x % 7)});
  const auto numbers = [](int32_t From, int32_t To, int32_t Add = 0) {
    std::vector<std::string> rows;
    for (int32_t x = From; x <= To; ++x) rows.push_back(std::to_string(x + Add));
    return rows;
  };
  EXPECT_EQ(Select(u"SELECT x FROM R WHERE x BETWEEN 5 AND 50", false), numbers(5, 50));
  TKdbStatement statement(FSession);
  ASSERT_EQ(Run(statement, u"SELECT x, n FROM R WHERE x BETWEEN 10 AND 45").substr(0, 2), "ok");
  EXPECT_EQ(Rows(statement.GetResultSet(), 1), numbers(10, 45));
  Insert(r, {"30", "100"});
  ASSERT_EQ(Query(u"DELETE FROM R WHERE x = 20"), "ok 1");
  ASSERT_EQ(Query(u"UPDATE R SET x = 44 WHERE x = 12"), "ok 1");
  ASSERT_GE(statement.Execute(), 0);
  std::vector<std::string> expected = numbers(10, 45);
  expected.erase(std::find(expected.begin(), expected.end(), "20"));
  expected.erase(std::find(expected.begin(), expected.end(), "12"));
  expected.push_back("30");
  expected.push_back("44");
  std::vector<std::string> rows = Rows(statement.GetResultSet(), 1);
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  statement.Unprepare();
  ASSERT_EQ(Query(u"UPDATE R SET x = x + 100 WHERE x BETWEEN 41 AND 60"), "ok 21");
  std::vector<std::string> moved = numbers(141, 160);
  moved.push_back("144");
  std::sort(moved.begin(), moved.end());
  EXPECT_EQ(Select(u"SELECT x FROM R WHERE x > 100"), moved);
}
