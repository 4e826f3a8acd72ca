#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlParser.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/SqlResultFixture.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbIndexDef.h"

namespace {

using GroupingTest = SqlResultTest;

// Nested aggregate calls are fed once per row: the call around an
// aggregate passes the step on, the walk does not feed it a second time.
TEST_F(GroupingTest, VisitorsFeedEveryAggregateOncePerRow) {
  MakeKunde();
  std::unique_ptr<TKdbExpression> expression = Parse(u"CEILING(SUM(Bonus)) + COUNT(*) + 0 * MAX(Nr)");
  expression->Resolve(&FSession->Context(), 0);
  TKdbResetAggregationsVisitor reset;
  TKdbCalcAggregationsVisitor calc;
  TKdbAccessor& accessor = *FSession->GetAccessor(1);
  auto feed = [&](int32_t Rows) {
    expression->Accept(reset);
    int32_t fed = 0;
    for (TKdbResult step = accessor.First(); step == 0 && fed < Rows; step = accessor.Next(), ++fed) {
      ASSERT_EQ(accessor.ReadRecord(), 0);
      expression->Accept(calc);
    }
  };
  auto value = [&] {
    TKdbVariant v;
    expression->EvaluateValue(v);
    return FormatValue(v);
  };
  feed(4);
  EXPECT_EQ(value(), "R 20");  // CEILING(15.5) + 4
  feed(1);
  EXPECT_EQ(value(), "R 11");
  feed(2);
  EXPECT_EQ(value(), "R 12");  // Bonus of the second record is NULL
}

TEST_F(GroupingTest, OrderKeyTakesTheOrderThenEveryOtherColumnInsideTheRecord) {
  const int32_t handle =
      AddTable("T", 5, {Column("a", ctLongInt), Column("m", ctMemo), Column("s", ctString, 10), Column("f", ctFloat)});
  TKdbRelation& relation = *FSession->GetRelation(handle);
  std::unique_ptr<TKdbQuery> query = QueryCommand(u"SELECT DISTINCT * FROM T");
  TKdbColumnMap all{}, some{};
  for (int16_t c = 1; c <= 4; ++c) ColumnMapAdd(all, c, c);
  ColumnMapAdd(some, 4, 1);
  ColumnMapAdd(some, 1, 2);
  struct TItem {
    std::string Column;
    bool Descending;
  };
  struct Case {
    std::vector<TItem> Order;
    const TKdbColumnMap* Map;
    int32_t MapSide;
    std::string Key;  // columns, "-" before a descending one; or "E<code> <argument>"
  };
  const Case cases[] = {
      {{}, &all, 0, "1 3 4"},
      {{{"s", true}}, &all, 0, "-3 1 4"},
      {{{"S", false}, {"a", true}}, &all, 0, "3 -1 4"},
      {{{"3", false}, {"1", false}}, &all, 0, "3 1 4"},
      {{}, &some, 0, "1"},  // target 2 is the memo
      {{}, &some, 1, "4 1"},
      {{{"f", false}}, &some, 1, "4 1"},
      {{{"m", false}, {"a", false}}, &all, 0, "E162 m"},
      {{{"5", false}}, &all, 0, "E50 5"},
      {{{"0", false}}, &all, 0, "E50 0"},
      {{{"zz", true}}, &all, 0, "E50 zz"},
  };
  for (const Case& c : cases) {
    TKdbSqlSortSpecificationList order;
    std::string trace;
    for (const TItem& item : c.Order) {
      auto key = std::make_unique<TKdbSqlSortSpecification>();
      key->Column = item.Column;
      key->Ascending = item.Descending ? 0 : 1;
      trace += item.Column + " ";
      order.Add(std::move(key));
    }
    SCOPED_TRACE(trace);
    TKdbIndexDef key{};
    const TKdbResult built = query->BuildOrderKey(relation, *c.Map, order, c.MapSide, key);
    std::string text;
    if (built < 0) {
      text = "E" + std::to_string(-built) + " " + FSession->Services().ErrorArg();
    } else {
      for (int32_t i = 0; i < IndexDefFieldCount(key); ++i) {
        const TKdbIndexField field = IndexDefField(key, i);
        text += (i ? " " : "") + std::string(field.IsDescending() ? "-" : "") + std::to_string(field.Column());
        EXPECT_EQ(field.Size, relation.GetColumnSize(field.Column()));
        EXPECT_EQ(field.Type, relation.GetColumnType(field.Column()));
      }
      EXPECT_TRUE(relation.IsValidIndexDef(key));
    }
    EXPECT_EQ(text, c.Key);
  }
}

class GroupStatementTest : public SqlResultTest {
protected:
  void SetUp() override {
    SqlResultTest::SetUp();
    MakeKunde();
  }
  // G (x LongInt, v LongInt): (1, 10), (2, 20), (2, 5), and (7, 1) when
  // Seven.
  int32_t MakeG(bool Seven = false) {
    const int32_t g = AddTable("G", 5, {Column("x", ctLongInt, 0, KdbColNullable), Column("v", ctLongInt, 0, KdbColNullable)});
    Insert(g, {"1", "10"});
    Insert(g, {"2", "20"});
    Insert(g, {"2", "5"});
    if (Seven) Insert(g, {"7", "1"});
    return g;
  }
  using TRows = std::vector<std::string>;
  // The rows of SELECT Columns Rest, expected to be those of the general
  // walk over every row, where a PICK of Pick (which does not fold) takes
  // the query.
  // Sorted false compares the rows in the order given.
  TRows FoldedAsWalked(const std::u16string& Columns, const std::u16string& Rest, const std::u16string& Pick,
                       bool Sorted = true) {
    const std::u16string folded = u"SELECT " + Columns + u" " + Rest;
    const TRows rows = Select(folded, Sorted);
    TRows walked = Select(u"SELECT " + Columns + u", PICK(" + Pick + u" FROM 1 = 0) " + Rest, Sorted);
    for (std::string& row : walked)
      if (row.compare(0, 7, "execute") != 0 && row.rfind('|') != std::string::npos) row.erase(row.rfind('|'));
    EXPECT_EQ(rows, walked) << WideToUtf8(folded);
    return rows;
  }
};

TEST_F(GroupStatementTest, AggregatesOverNoRows) {
  EXPECT_EQ(Select(u"SELECT COUNT(*), SUM(Bonus) FROM Kunde WHERE Nr > 100"), (TRows{"0|null"}));
  EXPECT_EQ(Select(u"SELECT Ort, COUNT(*) FROM Kunde WHERE Nr > 100 GROUP BY Ort"), TRows{});
}

// Every outermost aggregate call is fed once per row wherever it stands:
// inside a scalar call, an arithmetic, a CASE, or only in HAVING.
TEST_F(GroupStatementTest, NestedAggregatesAndThoseOnlyInHavingAreFedOncePerRow) {
  MakeG();
  struct TCase {
    const char16_t* Text;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      {u"SELECT x, CEILING(AVG(v)), COUNT(*) FROM G GROUP BY x HAVING SUM(v) > 10", {"2|13|2"}},
      {u"SELECT CEILING(AVG(v)), MAX(v) - MIN(v), COUNT(*) * 2 FROM G", {"12|15|6"}},
      {u"SELECT x, CASE WHEN COUNT(*) > 1 THEN SUM(v) ELSE 0 END FROM G GROUP BY x", {"1|0", "2|25"}},
      {u"SELECT x FROM G GROUP BY x HAVING MIN(v) < 10", {"2"}},
      // Deep inside brackets, a CASE's condition and a negated condition.
      {u"SELECT 1 + (CASE WHEN NOT (SUM(v) < 30) THEN 2 ELSE 3 END) FROM G", {"3"}},
      {u"SELECT x FROM G GROUP BY x HAVING NOT (MAX(v) <= 10 OR COUNT(*) > 5)", {"2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    EXPECT_EQ(Select(c.Text), c.Rows);
  }
}

// Sums of integers and of reals, grouped and not: in range they add up,
// out of range they fail as the addition does, whatever the order of the
// types met.
TEST_F(GroupStatementTest, SumsAddUpAndFailOutOfRange) {
  const int32_t n = AddTable("N", 5,
                             {Column("g", ctLongInt, 0, KdbColNullable), Column("h", ctHugeInt, 0, KdbColNullable),
                              Column("f", ctFloat, 0, KdbColNullable)});
  Insert(n, {"1", "9223372036854775806", "1.5e308"});
  Insert(n, {"1", "1", "1.5e308"});
  Insert(n, {"2", "-9223372036854775807", "-2.5"});
  Insert(n, {"2", "-1", "NULL"});
  Insert(n, {"3", "NULL", "1"});
  Insert(n, {"4", "9223372036854775807", "NULL"});
  Insert(n, {"4", "1", "NULL"});
  struct TCase {
    const char16_t* Text;
    TRows Rows;
  };
  const std::string outOfRange = "execute -60 Der Wert ist außerhalb des erlaubten Bereichs";
  const std::vector<TCase> cases = {
      {u"SELECT g, SUM(h) FROM N WHERE g < 4 GROUP BY g",
       {"1|9223372036854775807", "2|-9223372036854775808", "3|null"}},
      {u"SELECT g, SUM(f) FROM N WHERE g IN (2, 3) GROUP BY g", {"2|-2.5", "3|1"}},
      {u"SELECT SUM(h), SUM(f) FROM N WHERE g > 1 AND g < 4", {"-9223372036854775808|-1.5"}},
      {u"SELECT g, SUM(h) FROM N GROUP BY g", {outOfRange}},
      {u"SELECT SUM(h) FROM N WHERE g <> 2", {outOfRange}},
      {u"SELECT g, SUM(f) FROM N GROUP BY g", {outOfRange}},
      {u"SELECT SUM(f) + 1 FROM N WHERE g = 1", {outOfRange}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    EXPECT_EQ(Select(c.Text), c.Rows);
  }
}

// Groups folded while the plan reads the rows give what the general walk
// gives (a PICK, which does not fold, takes every query there): keys from
// a table an outer join leaves on no record are null, several keys with
// other columns beside them, and no key at all.
TEST_F(GroupStatementTest, FoldedGroupsReadTheirKeysAsTheGeneralWalk) {
  MakeG(true);
  const int32_t h =
      AddTable("H", 5, {Column("x", ctLongInt, 0, KdbColNullable), Column("k", ctLongInt, 0, KdbColNullable)});
  Insert(h, {"1", "100"});
  Insert(h, {"2", "200"});
  Insert(h, {"2", "300"});
  Insert(h, {"7", "NULL"});
  struct TCase {
    const char16_t* Columns;
    const char16_t* Rest;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      {u"h.k, COUNT(*), SUM(g.v)", u"FROM G g LEFT JOIN H h ON g.x = h.x GROUP BY h.k",
       {"100|1|10", "200|2|25", "300|2|25", "null|1|1"}},
      {u"h.k, g.x, COUNT(h.x), MAX(g.v)", u"FROM G g LEFT JOIN H h ON g.x = h.x + 5 GROUP BY h.k, g.x",
       {"200|7|1|1", "300|7|1|1", "null|1|0|10", "null|2|0|20"}},
      {u"g.x, h.k, MIN(g.v), COUNT(*)", u"FROM G g, H h WHERE g.x = h.x GROUP BY g.x, h.k",
       {"1|100|10|1", "2|200|5|2", "2|300|5|2", "7|null|1|1"}},
      {u"COUNT(*), SUM(g.v), MIN(h.k)", u"FROM G g LEFT JOIN H h ON g.x = h.x", {"6|61|100"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(FoldedAsWalked(c.Columns, c.Rest, u"g.v"), c.Rows);
}

// Folded groups come in the order of their keys, as the general walk's
// sorted rows do, which TOP shows: nulls first, negative numbers before
// positive ones, several keys field by field.
TEST_F(GroupStatementTest, FoldedGroupsComeInTheOrderOfTheirKeys) {
  const int32_t n = AddTable("N", 5,
                             {Column("k", ctLongInt, 0, KdbColNullable), Column("h", ctHugeInt, 0, KdbColNullable),
                              Column("v", ctLongInt, 0, KdbColNullable)});
  for (const auto& [k, h, v] : std::vector<std::array<const char*, 3>>{{"5", "-1", "1"},
                                                                       {"-3", "300", "2"},
                                                                       {"NULL", "NULL", "3"},
                                                                       {"0", "-70000", "4"},
                                                                       {"-3", "2", "5"},
                                                                       {"2", "NULL", "6"},
                                                                       {"-300", "1", "7"}})
    Insert(n, {k, h, v});
  struct TCase {
    const char16_t* Columns;
    const char16_t* Rest;
    TRows Rows;
  };
  const std::vector<TCase> cases = {
      {u"TOP 3 n.k, COUNT(*), SUM(n.v)", u"FROM N n GROUP BY n.k", {"-300|1|7", "-3|2|7", "null|1|3"}},
      {u"TOP 4 n.h, MIN(n.v)", u"FROM N n GROUP BY n.h", {"-1|1", "-70000|4", "1|7", "null|3"}},
      {u"TOP 3 n.k, n.h, COUNT(*)", u"FROM N n GROUP BY n.k, n.h", {"-300|1|1", "-3|2|1", "null|null|1"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(FoldedAsWalked(c.Columns, c.Rest, u"n.v"), c.Rows) << WideToUtf8(c.Columns);
}

// COUNT, SUM and AVG of a lone number column read the field from the
// record, and COUNT of a literal counts rows, giving what the general walk
// gives: every number type, with and without null indicator, nulls, the
// null rows of an outer join, sums out of range, a NULL literal, and
// arguments that are no lone column.
TEST_F(GroupStatementTest, NumberAggregatesOfALoneColumnGiveWhatTheGeneralWalkGives) {
  MakeG(true);
  const int32_t n = AddTable("N", 5,
                             {Column("g", ctLongInt, 0, 0), Column("s", ctSmallInt, 0, KdbColNullable),
                              Column("b", ctByte, 0, KdbColNullable), Column("h", ctHugeInt, 0, KdbColNullable),
                              Column("f", ctFloat, 0, KdbColNullable), Column("l", ctLongInt, 0, 0)});
  Insert(n, {"1", "-3", "200", "9223372036854775806", "0.1", "-7"});
  Insert(n, {"1", "NULL", "NULL", "1", "0.2", "2147483647"});
  Insert(n, {"2", "32767", "1", "NULL", "NULL", "2147483647"});
  Insert(n, {"2", "32767", "255", "-5", "1e308", "0"});
  Insert(n, {"2", "1", "0", "3", "1e308", "1"});
  Insert(n, {"7", "NULL", "NULL", "9223372036854775807", "-0.5", "5"});
  Insert(n, {"7", "2", "2", "1", "NULL", "6"});
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"n.g, COUNT(n.s), SUM(n.s), AVG(n.s), COUNT(n.b), SUM(n.b), AVG(n.b)", u"FROM N n GROUP BY n.g"},
      {u"n.g, SUM(n.l), AVG(n.l), COUNT(n.l), SUM(n.f), COUNT(n.f)", u"FROM N n WHERE n.g < 7 GROUP BY n.g"},
      {u"COUNT(*), SUM(n.l), AVG(n.f), SUM(n.s), COUNT(n.h)", u"FROM N n WHERE n.g = 1"},
      {u"g.x, COUNT(n.f), SUM(n.l), AVG(n.s), SUM(g.v)", u"FROM G g LEFT JOIN N n ON g.x = n.g GROUP BY g.x"},
      {u"SUM(-n.l), SUM(n.l + 0), AVG(n.s * 2), COUNT(n.s - 1)", u"FROM N n"},
      {u"n.g, SUM(n.h)", u"FROM N n GROUP BY n.g"},
      {u"n.g, SUM(n.f)", u"FROM N n GROUP BY n.g"},
      {u"SUM(n.h), COUNT(*)", u"FROM N n WHERE n.g <> 2"},
      {u"n.g, COUNT(*), COUNT(1), COUNT(NULL), COUNT('x'), COUNT(-2)", u"FROM N n GROUP BY n.g"},
      {u"g.x, COUNT(*), COUNT(n.l), COUNT(NULL)", u"FROM G g LEFT JOIN N n ON g.x = n.g GROUP BY g.x"},
  };
  for (const auto& [columns, rest] : cases) EXPECT_FALSE(FoldedAsWalked(columns, rest, u"n.g").empty());
  // The same failure as the walk's, in the middle of a group and at once.
  EXPECT_EQ(Select(u"SELECT n.g, SUM(n.f) FROM N n GROUP BY n.g")[0].substr(0, 11), "execute -60");
  EXPECT_EQ(Select(u"SELECT SUM(n.h) FROM N n WHERE n.g <> 2")[0].substr(0, 11), "execute -60");
}

// Aggregates over the whole table, which fold without a key: every call
// on a lone column in its quick round, a call that declines a row (a sum
// out of range, first or later among the calls) going to the general
// state, a calculated column that fails, nulls, an empty table, and the
// same statements after a rolled-back change and after a failing text.
TEST_F(GroupStatementTest, AggregatesOverTheWholeTableGiveWhatTheGeneralWalkGives) {
  const int32_t n = AddTable("N", 5,
                             {Column("g", ctLongInt, 0, 0), Column("h", ctHugeInt, 0, KdbColNullable),
                              Column("f", ctFloat, 0, KdbColNullable), Column("s", ctSmallInt, 0, KdbColNullable)});
  AddTable("E", 5, {Column("h", ctHugeInt, 0, KdbColNullable), Column("f", ctFloat, 0, KdbColNullable)});
  Insert(n, {"1", "9223372036854775806", "0.5", "NULL"});
  Insert(n, {"2", "NULL", "NULL", "3"});
  Insert(n, {"3", "1", "2.25", "0"});
  Insert(n, {"4", "-4", "1e308", "-2"});
  Insert(n, {"5", "1", "1e308", "1"});
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"COUNT(*), SUM(h), AVG(s), COUNT(f)", u"FROM N n WHERE g < 4"},
      {u"COUNT(s), SUM(s), AVG(h), COUNT(h), SUM(f)", u"FROM N n WHERE g IN (2, 4)"},
      {u"COUNT(*), SUM(h), SUM(s)", u"FROM N n WHERE g < 4"},
      {u"SUM(s), SUM(h), COUNT(*)", u"FROM N n WHERE g <> 4"},
      {u"COUNT(*), SUM(f)", u"FROM N n"},
      {u"SUM(h), COUNT(*)", u"FROM N n WHERE g = 5 OR g = 1 OR g = 3"},
      {u"COUNT(*), SUM(100 / s)", u"FROM N n WHERE g <> 3"},
      {u"COUNT(*), SUM(100 / s)", u"FROM N n"},
      {u"COUNT(*), SUM(h), AVG(f), COUNT(h)", u"FROM E n"},
      {u"COUNT(*), SUM(n.h), COUNT(e.f)", u"FROM N n LEFT JOIN E e ON n.h = e.h"},
  };
  auto all = [&] {
    TRows rows;
    for (const auto& [columns, rest] : cases) {
      const TRows some = FoldedAsWalked(columns, rest, u"n.h");
      rows.insert(rows.end(), some.begin(), some.end());
    }
    return rows;
  };
  const TRows before = all();
  // Out of range at once, on a later row, and from a failing calculation.
  for (const size_t failing : {3, 4, 5, 7}) EXPECT_EQ(before[failing].substr(0, 11), "execute -60") << failing;
  EXPECT_EQ(before[2], "3|9223372036854775807|3");
  EXPECT_EQ(before[8], "0|null|null|0");
  ASSERT_EQ(FSession->StartTransaction(), 0);
  Insert(n, {"6", "7", "1", "1"});
  EXPECT_NE(all(), before);
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_EQ(Select(u"SELECT COUNT(*), SUM(g) FROM N"), (TRows{"5|15"}));
  EXPECT_EQ(Select(u"SELECT COUNT(*), SUM(g) FROM N WHERE"), (TRows{"text -59 \"<identifier>\" erwartet"}));
  EXPECT_EQ(all(), before);
}

// The walk over folded groups reads each group's row as the fill
// assembled it; a value that cannot be computed on some row gives the
// walk's answer and message whether that row is a group's last or not, and
// a statement executed again after a change shows the new rows.
TEST_F(GroupStatementTest, FoldedGroupRowsReadAsAssembled) {
  const int32_t g = MakeG(true);
  Insert(g, {"2", "0"});
  Insert(g, {"1", "0"});
  Insert(g, {"1", "4"});
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"x, COUNT(*), SUM(v), MIN(v)", u"FROM G GROUP BY x"},
      {u"x, SUM(100 / v), COUNT(v)", u"FROM G GROUP BY x"},
      {u"x, SUM(100 / v)", u"FROM G WHERE x <> 1 GROUP BY x"},
      {u"x, MAX(v) + x, COUNT(*) * 2", u"FROM G GROUP BY x HAVING SUM(v) > 4"},
  };
  for (const auto& [columns, rest] : cases) EXPECT_FALSE(FoldedAsWalked(columns, rest, u"v").empty()) << WideToUtf8(columns);
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"SELECT x, COUNT(*), SUM(v) FROM G GROUP BY x"), 0);
  ASSERT_GE(statement.Prepare(), 0);
  ASSERT_GE(statement.Execute(), 0);
  EXPECT_EQ(Rows(statement.GetResultSet()), (TRows{"1|3|14", "2|3|25", "7|1|1"}));
  Insert(g, {"7", "8"});
  ASSERT_GE(statement.Execute(), 0);
  EXPECT_EQ(Rows(statement.GetResultSet()), (TRows{"1|3|14", "2|3|25", "7|2|9"}));
}

// The walk over folded groups puts the tables on each group's last row,
// from which the group row reads its columns: the null row of an outer
// join as a group's last row, groups that HAVING refuses between written
// ones, and a group whose value cannot be computed.
TEST_F(GroupStatementTest, FoldedGroupRowsStandOnTheLastRowOfTheirGroup) {
  const int32_t g = MakeG(true);
  Insert(g, {"1", "0"});
  Insert(g, {"9", "3"});
  const int32_t h =
      AddTable("H", 5, {Column("x", ctLongInt, 0, KdbColNullable), Column("k", ctLongInt, 0, KdbColNullable)});
  Insert(h, {"2", "200"});
  Insert(h, {"1", "100"});
  Insert(h, {"2", "300"});
  Insert(h, {"7", "700"});
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"g.x, h.k, COUNT(*)", u"FROM G g LEFT JOIN H h ON g.x = h.x GROUP BY g.x, h.k"},
      {u"h.x, g.v, SUM(g.v)", u"FROM H h LEFT JOIN G g ON h.x = g.x GROUP BY h.x, g.v HAVING COUNT(g.v) <> 1"},
      {u"g.x, h.k + g.x, COUNT(h.k)", u"FROM G g LEFT JOIN H h ON g.x = h.x GROUP BY g.x, h.k HAVING SUM(g.v) > 1"},
      {u"g.v, 100 / g.v, COUNT(*)", u"FROM G g GROUP BY g.v"},
      {u"g.v, 100 / g.v, COUNT(*)", u"FROM G g WHERE g.x <> 1 GROUP BY g.v"},
  };
  for (const auto& [columns, rest] : cases)
    EXPECT_FALSE(FoldedAsWalked(columns, rest, u"g.v").empty()) << WideToUtf8(columns);
  EXPECT_EQ(Select(u"SELECT g.x, h.k, COUNT(*), SUM(g.v) FROM G g LEFT JOIN H h ON g.x = h.x GROUP BY g.x, h.k"),
            (TRows{"1|100|2|10", "2|200|2|25", "2|300|2|25", "7|700|1|1", "9|null|1|3"}));
}

// Group rows whose every value is a grouped column, a COUNT or a SUM are
// written from the fold's own states and the record assembled for the
// group's last row, and give what the general walk gives, in its order:
// keys of every number type and dates, a column that is no key (the last
// row's), the null rows of an outer join, a group whose sum leaves the
// range beside others, values cast by the statement, TOP, ORDER BY, HAVING
// (which may refuse a group or fail), and the same after a rolled-back
// insert.
TEST_F(GroupStatementTest, GroupRowsWrittenFromTheFoldGiveWhatTheGeneralWalkGives) {
  const int32_t n = AddTable("N", 5,
                             {Column("g", ctLongInt, 0, 0), Column("s", ctSmallInt, 0, KdbColNullable),
                              Column("b", ctByte, 0, KdbColNullable), Column("h", ctHugeInt, 0, KdbColNullable),
                              Column("f", ctFloat, 0, KdbColNullable), Column("d", ctDate, 0, KdbColNullable),
                              Column("t", ctString, 10, KdbColNullable)});
  const int32_t m = AddTable("M", 5, {Column("g", ctLongInt, 0, KdbColNullable), Column("k", ctSmallInt, 0, 0)});
  Insert(n, {"1", "-3", "200", "9223372036854775806", "0.1", "01.04.2009", "eins"});
  Insert(n, {"1", "NULL", "NULL", "1", "0.2", "NULL", "Eins"});
  Insert(n, {"2", "32767", "1", "NULL", "NULL", "31.12.1999", "zwei"});
  Insert(n, {"2", "32767", "255", "-5", "1e308", "01.04.2009", "ZWEI"});
  Insert(n, {"3", "1", "0", "3", "-2.5", "29.02.2000", "NULL"});
  Insert(n, {"7", "NULL", "NULL", "9223372036854775807", "-0.5", "31.12.1999", "sieben"});
  Insert(n, {"7", "2", "2", "1", "NULL", "NULL", "sieben"});
  Insert(m, {"2", "20"});
  Insert(m, {"7", "70"});
  Insert(m, {"7", "71"});
  Insert(m, {"NULL", "5"});
  const std::vector<std::pair<const char16_t*, const char16_t*>> cases = {
      {u"n.g, COUNT(*), SUM(n.s), SUM(n.b), COUNT(n.h)", u"FROM N n GROUP BY n.g"},
      {u"COUNT(*), n.s, SUM(n.f), n.b", u"FROM N n GROUP BY n.s, n.b"},
      {u"n.d, COUNT(n.d), SUM(n.g), n.g", u"FROM N n GROUP BY n.d"},
      {u"n.h, SUM(n.s), n.f", u"FROM N n GROUP BY n.h"},
      {u"n.g, SUM(n.h), COUNT(*)", u"FROM N n GROUP BY n.g"},
      {u"n.b, SUM(n.h)", u"FROM N n WHERE n.g <> 7 GROUP BY n.b"},
      {u"n.f, COUNT(*), SUM(n.f)", u"FROM N n GROUP BY n.f"},
      {u"m.g, n.d, m.k, COUNT(n.s), SUM(n.g), SUM(m.k)", u"FROM M m LEFT JOIN N n ON m.g = n.g GROUP BY m.g, n.d"},
      {u"n.g, m.k, COUNT(*), SUM(m.k)", u"FROM N n LEFT JOIN M m ON n.g = m.g GROUP BY n.g, m.k"},
      {u"TOP 2 n.g, COUNT(*), SUM(n.s)", u"FROM N n GROUP BY n.g"},
      {u"n.g, COUNT(*), SUM(n.b)", u"FROM N n GROUP BY n.g ORDER BY 2 DESC, 3"},
      {u"n.t, COUNT(*), SUM(n.s)", u"FROM N n GROUP BY n.t"},
      {u"n.g, CAST(COUNT(*) AS DOUBLE PRECISION), +SUM(n.s)", u"FROM N n GROUP BY n.g"},
      {u"n.g, -SUM(n.s), COUNT(*) + 0", u"FROM N n GROUP BY n.g"},
      {u"n.g, COUNT(*), SUM(n.s)", u"FROM N n GROUP BY n.g HAVING SUM(n.s) > 1"},
      {u"TOP 2 n.d, SUM(n.g)", u"FROM N n GROUP BY n.d HAVING COUNT(n.h) > 0 AND MIN(n.g) < 7"},
      {u"n.b, COUNT(*)", u"FROM N n GROUP BY n.b HAVING 100 / SUM(n.b) > 0"},
      {u"n.g, SUM(n.h)", u"FROM N n WHERE n.g <> 7 GROUP BY n.g HAVING COUNT(*) > 1 OR n.g = 3"},
  };
  auto all = [&] {
    TRows rows;
    for (const auto& [columns, rest] : cases) {
      const TRows some = FoldedAsWalked(columns, rest, u"n.g", false);
      rows.insert(rows.end(), some.begin(), some.end());
      rows.push_back("--");
    }
    return rows;
  };
  const TRows before = all();
  EXPECT_EQ(Select(u"SELECT n.g, COUNT(*), SUM(n.s), SUM(n.b), COUNT(n.h) FROM N n GROUP BY n.g", false),
            (TRows{"1|2|-3|200|2", "2|2|65534|256|1", "3|1|1|0|1", "7|2|2|2|2"}));
  EXPECT_EQ(Select(u"SELECT n.g, SUM(n.h), COUNT(*) FROM N n GROUP BY n.g", false)[0].substr(0, 11), "execute -60");
  ASSERT_EQ(FSession->StartTransaction(), 0);
  Insert(n, {"2", "1", "1", "1", "1", "01.01.2001", "zwei"});
  Insert(n, {"9", "1", "1", "1", "1", "01.01.2001", "neun"});
  EXPECT_NE(all(), before);
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_EQ(all(), before);
}

// Many groups, met in an order unlike their keys' and again later, are
// told apart and come in key order as the general walk's.
TEST_F(GroupStatementTest, ManyFoldedGroupsComeAsTheGeneralWalkGives) {
  const int32_t n = AddTable("N", 5,
                             {Column("k", ctLongInt, 0, KdbColNullable), Column("j", ctSmallInt, 0, KdbColNullable),
                              Column("v", ctLongInt, 0, KdbColNullable)});
  for (int32_t i = 0; i < 700; ++i)
    Insert(n, {i % 97 == 5 ? "NULL" : std::to_string((i * 7919) % 311 - 150), std::to_string(i % 3),
               std::to_string(i)});
  for (const auto& [columns, rest] : std::vector<std::pair<const char16_t*, const char16_t*>>{
           {u"k, COUNT(*), SUM(v)", u"FROM N GROUP BY k"},
           {u"j, k, SUM(v), COUNT(v)", u"FROM N GROUP BY k, j"},
       }) {
    const TRows rows = FoldedAsWalked(columns, rest, u"v", false);
    EXPECT_GT(rows.size(), size_t(300)) << WideToUtf8(columns);
  }
}

// A join whose groups cannot show the order of its rows reads the outer
// table through its index on the join column, so that the inner table is
// visited in key order.  Every case gives what the general walk gives;
// ByKey tells whether that order is taken (a LongInt column through the
// records sorted by it, W without an index too; S's SmallInt through its
// index): not for a column read from the group's last row, a sum of reals
// or of 64-bit integers, FIRST, an evaluated argument, a WHERE beyond the
// join, a right join, texts as keys.
TEST_F(GroupStatementTest, JoinsReadInKeyOrderGiveWhatTheGeneralWalkGives) {
  const int32_t t = AddTable("T", 5,
                             {Column("id", ctLongInt, 0, 0), Column("born", ctDate, 0, KdbColNullable),
                              Column("k", ctSmallInt, 0, KdbColNullable), Column("name", ctString, 10, KdbColNullable)});
  const int32_t u = AddTable("U", 5,
                             {Column("uid", ctLongInt, 0, 0), Column("tid", ctLongInt, 0, KdbColNullable),
                              Column("qty", ctLongInt, 0, KdbColNullable), Column("h", ctHugeInt, 0, KdbColNullable),
                              Column("r", ctFloat, 0, KdbColNullable)});
  const int32_t e = AddTable("E", 5, {Column("tid", ctLongInt, 0, KdbColNullable), Column("qty", ctLongInt)});
  const int32_t w = AddTable("W", 5, {Column("tid", ctLongInt, 0, KdbColNullable), Column("qty", ctLongInt)});
  const int32_t k = AddTable("S", 5, {Column("k", ctSmallInt, 0, KdbColNullable), Column("qty", ctLongInt)});
  const char* const dates[] = {"01.04.2009", "NULL", "31.12.1999", "29.02.2000"};
  for (int32_t id = 1; id <= 12; ++id)
    Insert(t, {std::to_string(id), dates[id % 4], id % 5 == 0 ? "NULL" : std::to_string(id % 3 - 1),
               id % 4 == 1 ? "eins" : "Zwei"});
  // Tids repeated, null, without partner (0, 40), in no order.
  const char* const tids[] = {"7", "3", "NULL", "12", "40", "3", "1", "7", "0", "9", "NULL", "5", "3", "11", "2"};
  for (int32_t n = 0; n < int32_t(std::size(tids)); ++n)
    Insert(u, {std::to_string(n + 1), tids[n], n % 6 == 2 ? "NULL" : std::to_string(2147483600 - n * 1000),
               n == 3 || n == 7 ? "9223372036854775000" : std::to_string(n), n % 5 == 0 ? "NULL" : "0.5"});
  for (const auto& [table, index, unique] : std::vector<std::tuple<int32_t, const char16_t*, bool>>{
           {t, u"${id}", true}, {t, u"${k}", false}, {u, u"${tid}", false}, {e, u"${tid}", false}, {k, u"${k}", false}})
    ASSERT_GE(FSession->GetRelation(table)->CreateIndexFromText(WideToAnsi(index).substr(2, 3) + "x", index, {}, 0,
                                                                unique),
              0);
  Insert(w, {"3", "1"});
  Insert(w, {"NULL", "2"});
  Insert(w, {"1", "3"});
  for (const char* key : {"1", "NULL", "-1", "0", "1", "7"}) Insert(k, {key, "5"});
  struct TCase {
    const char16_t* Columns;
    const char16_t* Rest;
    bool ByKey;
  };
  const std::vector<TCase> cases = {
      {u"t.born, COUNT(*), SUM(u.qty)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", true},
      {u"t.born, COUNT(*), SUM(u.qty)", u"FROM U u LEFT JOIN T t ON u.tid = t.id GROUP BY t.born", true},
      {u"t.k, COUNT(u.qty), MIN(u.uid), MAX(t.born)", u"FROM U u LEFT JOIN T t ON u.tid = t.id GROUP BY t.k", true},
      {u"u.tid, COUNT(*), SUM(u.qty), MAX(t.id)", u"FROM U u LEFT JOIN T t ON u.tid = t.id GROUP BY u.tid", true},
      {u"t.k, t.born, COUNT(*)", u"FROM U u JOIN T t ON t.id = u.tid GROUP BY t.born, t.k", true},
      {u"t.born, COUNT(*)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born HAVING SUM(u.qty) > 2147483600",
       true},
      {u"t.k, COUNT(*)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.k HAVING t.k >= 0", true},
      {u"TOP 2 t.born, COUNT(*), SUM(u.qty)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", true},
      {u"t.born, COUNT(*), SUM(u.qty)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born ORDER BY 2 DESC, 1",
       true},
      {u"t.born, COUNT(*), SUM(u.qty)", u"FROM U u, T t WHERE u.tid = t.id GROUP BY t.born", true},
      {u"t.born, COUNT(*), SUM(e.qty)", u"FROM E e JOIN T t ON e.tid = t.id GROUP BY t.born", true},
      {u"t.born, COUNT(*), u.uid", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", false},
      {u"t.born, COUNT(*), SUM(u.r)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", false},
      {u"t.born, COUNT(*), SUM(u.h)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", false},
      {u"t.born, FIRST(u.uid)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", false},
      {u"t.born, SUM(u.qty + 1)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.born", false},
      {u"t.born, COUNT(*)", u"FROM U u JOIN T t ON u.tid = t.id WHERE u.qty > 0 GROUP BY t.born", false},
      {u"t.born, COUNT(*)", u"FROM U u RIGHT JOIN T t ON u.tid = t.id GROUP BY t.born", false},
      {u"t.name, COUNT(*), SUM(u.qty)", u"FROM U u JOIN T t ON u.tid = t.id GROUP BY t.name", false},
      {u"t.born, COUNT(*), SUM(w.qty)", u"FROM W w JOIN T t ON w.tid = t.id GROUP BY t.born", true},
      {u"t.born, COUNT(*), SUM(s.qty)", u"FROM S s JOIN T t ON s.k = t.k GROUP BY t.born", true},
  };
  auto all = [&] {
    TRows rows;
    for (const TCase& c : cases) {
      SCOPED_TRACE(WideToUtf8(c.Rest));
      const int64_t before = TKdbQueryExecutionPlan::OuterReadsByKey();
      const TRows some = FoldedAsWalked(c.Columns, c.Rest, u"t.id", false);
      // The walk with PICK never takes it.
      EXPECT_EQ(TKdbQueryExecutionPlan::OuterReadsByKey() - before, c.ByKey ? 1 : 0) << WideToUtf8(c.Columns);
      rows.insert(rows.end(), some.begin(), some.end());
      rows.push_back("--");
    }
    return rows;
  };
  const TRows before = all();
  EXPECT_EQ(Select(u"SELECT t.k, COUNT(*), SUM(u.qty) FROM U u JOIN T t ON u.tid = t.id GROUP BY t.k", false),
            (TRows{"null|1|2147472600", "-1|5|10737388000", "0|3|6442437800", "1|2|2147470600"}));
  ASSERT_EQ(FSession->StartTransaction(), 0);
  Insert(u, {"16", "4", "5", "1", "1"});
  Insert(t, {"40", "01.01.2001", "1", "neu"});
  EXPECT_NE(all(), before);
  ASSERT_EQ(FSession->EndTransaction(false), 0);
  EXPECT_EQ(all(), before);
}

TEST_F(GroupStatementTest, TopCountsWholeGroupsThatPassHaving) {
  EXPECT_EQ(Select(u"SELECT TOP 2 Ort, COUNT(*), SUM(Bonus) FROM Kunde GROUP BY Ort"),
            (TRows{"Aachen|1|0", "Bonn|2|15.5"}));
  EXPECT_EQ(Select(u"SELECT TOP 2 Ort, COUNT(*) FROM Kunde GROUP BY Ort HAVING COUNT(*) < 2"),
            (TRows{"Aachen|1", "Köln|1"}));
  EXPECT_EQ(Select(u"SELECT TOP 1 Ort FROM Kunde GROUP BY Ort HAVING COUNT(*) > 5"), TRows{});
}

TEST_F(GroupStatementTest, GroupsCompareTextsWithoutCase) {
  Insert(1, {"5", "Kurz", "bonn", "1"});
  const TRows rows = Select(u"SELECT Ort, COUNT(*), SUM(Bonus) FROM Kunde GROUP BY Ort HAVING COUNT(*) > 1");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(rows[0].find('|')), "|3|16.5") << rows[0];  // Bonn and bonn, one group
}

TEST_F(GroupStatementTest, GroupRowsComeInTheOrderAsked) {
  EXPECT_EQ(Select(u"SELECT Ort, COUNT(*) FROM Kunde GROUP BY Ort ORDER BY Ort DESC", false),
            (TRows{"Köln|1", "Bonn|2", "Aachen|1"}));
  EXPECT_EQ(Select(u"SELECT Ort, SUM(Bonus) FROM Kunde GROUP BY Ort ORDER BY 2 DESC", false),
            (TRows{"Bonn|15.5", "Aachen|0", "Köln|null"}));
}

TEST_F(GroupStatementTest, RasterAddsRowsAfterTheLastGroup) {
  MakeG();
  EXPECT_EQ(Select(u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO 5 STEP 1", false),
            (TRows{"1|10", "2|25", "3|null", "4|null", "5|null"}));
  // The raster value goes into the grouped element's own column.
  EXPECT_EQ(Select(u"SELECT SUM(v), x FROM G GROUP BY x RASTER FROM 1 TO 5 STEP 2", false),
            (TRows{"10|1", "25|2", "null|5"}));
  EXPECT_EQ(Select(u"SELECT TOP 3 x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO 5 STEP 1", false),
            (TRows{"1|10", "2|25", "3|null"}));
  EXPECT_EQ(Select(u"SELECT x, SUM(v) FROM G WHERE x > 9 GROUP BY x RASTER FROM 1 TO 5 STEP 1"), TRows{});
}

TEST_F(GroupStatementTest, RasterRefusesWhatWouldNeverEnd) {
  MakeG();
  struct Case {
    const char16_t* Text;
    TRows Rows;
  };
  const std::string step = "execute -60 Parameter \"STEP\" hat einen ungültigen Wert";
  const Case cases[] = {
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO 5 STEP 0", {step}},
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO 5 STEP -1", {step}},
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO 5 STEP NULL", {step}},
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO 5 STEP 'a'", {step}},
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM NULL TO 5 STEP 1", {"1|10", "2|25"}},
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 'a' TO 5 STEP 1", {"1|10", "2|25"}},
      {u"SELECT x, SUM(v) FROM G GROUP BY x RASTER FROM 1 TO NULL STEP 1", {"1|10", "2|25"}},
      {u"SELECT x, v, COUNT(*) FROM G GROUP BY x, v RASTER FROM 1 TO 5 STEP 1",
       {"execute -60 \"${x}, ${v}\" ist kein Datenfeld"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.Text), c.Rows) << WideToAnsi(c.Text);
}

TEST_F(GroupStatementTest, RasterCommandFailsWithItsOwnCode) {
  MakeG();
  TKdbStatement statement(FSession);
  ASSERT_EQ(statement.SetSqlText(u"SELECT x, v, COUNT(*) FROM G GROUP BY x, v RASTER FROM 1 TO 5 STEP 1"), 0);
  ASSERT_EQ(statement.Prepare(), 0) << Message();
  EXPECT_EQ(statement.GetCommands().GetItem(0)->Execute(), -7);
  EXPECT_EQ(FSession->Services().ErrorCode(), -KdbErrorNotAColumn);
}

TEST_F(GroupStatementTest, DistinctKeepsTheFirstRowOfEachKey) {
  Insert(1, {"5", "Kurz", "bonn", "1"});
  EXPECT_EQ(Select(u"SELECT DISTINCT Ort FROM Kunde"), (TRows{"Aachen", "Bonn", "Köln"}));
  EXPECT_EQ(Select(u"SELECT DISTINCT Ort, Nr FROM Kunde ORDER BY 2 DESC", false),
            (TRows{"bonn|5", "Aachen|4", "Bonn|3", "Köln|2", "Bonn|1"}));
  EXPECT_EQ(Select(u"SELECT TOP 2 DISTINCT Ort FROM Kunde ORDER BY Ort DESC", false), (TRows{"Köln", "Bonn"}));
  EXPECT_EQ(Select(u"SELECT TOP 2 DISTINCT Ort FROM Kunde"), (TRows{"Bonn", "Köln"}));
  EXPECT_EQ(Select(u"SELECT DISTINCT Ort FROM Kunde ORDER BY zz"),
            (TRows{"prepare -50 Unbekannter Bezeichner \"zz\""}));
}

TEST_F(GroupStatementTest, DistinctIgnoresMemoValues) {
  const int32_t m = AddTable("M", 5, {Column("x", ctLongInt), Column("m", ctMemo)});
  Insert(m, {"1", "erster"});
  Insert(m, {"1", "zweiter"});
  Insert(m, {"2", "dritter"});
  EXPECT_EQ(Select(u"SELECT DISTINCT x, m FROM M"), (TRows{"1|erster", "2|dritter"}));
}

// A result executed again shows the rows of the moment, none of before.
TEST_F(GroupStatementTest, ExecutedAgainShowsTheRowsOfTheMoment) {
  struct Case {
    const char16_t* Text;
    TRows Before, After;
  };
  const Case cases[] = {
      {u"SELECT DISTINCT Ort FROM Kunde", {"Aachen", "Bonn", "Köln"}, {"Bonn", "Köln"}},
      {u"SELECT TOP 2 DISTINCT Ort FROM Kunde ORDER BY Ort", {"Aachen", "Bonn"}, {"Bonn", "Köln"}},
      {u"SELECT Ort, COUNT(*) FROM Kunde GROUP BY Ort", {"Aachen|1", "Bonn|2", "Köln|1"}, {"Bonn|2", "Köln|1"}},
  };
  TKdbAccessor& kunde = *FSession->GetAccessor(1);
  auto sorted = [](TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    TKdbStatement statement(FSession);
    ASSERT_EQ(Run(statement, c.Text), "ok 0") << Message();
    EXPECT_EQ(sorted(Rows(statement.GetResultSet())), c.Before);
    TKdbResult step = kunde.First();
    for (std::string ort; step == 0; step = kunde.Next())
      if (kunde.GetFieldAsString(3, ort) >= 0 && ort == "Aachen") break;
    ASSERT_EQ(step, 0);
    ASSERT_EQ(kunde.DeleteRecord(), 0) << Message();
    ASSERT_EQ(statement.Execute(), 0) << Message();
    EXPECT_EQ(sorted(Rows(statement.GetResultSet())), c.After);
    Insert(1, {"4", "Zander", "Aachen", "0"});
  }
}

}  // namespace
