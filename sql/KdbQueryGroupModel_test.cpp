// Grouped statements against a naive model: random rows, random GROUP BY
// lists over numbers and texts (or none), COUNT, SUM, MIN and MAX (and the
// same with COUNT and SUM alone), WHERE and HAVING, over one table or joined by key to a second, compared as
// multisets of rows with groups made by a std::map.  Some statements stay prepared while another statement changes
// the table (rows inserted, deleted, an index created) and are executed
// again; they must see the table as it is then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbStatement.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbRelation.h"

namespace {

// A row of table G: K INTEGER, C SMALLINT, S VARCHAR(10), V INTEGER; any
// of them may be null.  Texts are upper case, so that a group of texts
// equal without regard to case shows one spelling.
struct TRow {
  std::optional<int64_t> K, C, V;
  std::optional<std::string> S;
};

std::string Text(const std::optional<int64_t>& N) { return N ? std::to_string(*N) : "null"; }
std::string Text(const std::optional<std::string>& S) { return S ? *S : "null"; }
std::string Sql(const std::optional<int64_t>& N) { return N ? std::to_string(*N) : "NULL"; }
std::string Sql(const std::optional<std::string>& S) { return S ? "'" + *S + "'" : "NULL"; }

// What a group row shows of one column of G.
enum TGroupColumn { gK, gC, gS };
const char* const GroupColumnNames[] = {"K", "C", "S"};

std::string GroupValue(const TRow& Row, TGroupColumn Column) {
  switch (Column) {
    case gK: return Text(Row.K);
    case gC: return Text(Row.C);
    default: return Text(Row.S);
  }
}

// The aggregates of one group.
struct TAggregates {
  int64_t Count = 0, CountV = 0;
  std::optional<int64_t> Sum, Min, Max;

  void Add(const TRow& Row) {
    ++Count;
    if (!Row.V) return;
    ++CountV;
    Sum = Sum.value_or(0) + *Row.V;
    Min = Min ? std::min(*Min, *Row.V) : *Row.V;
    Max = Max ? std::max(*Max, *Row.V) : *Row.V;
  }
};

// A HAVING or WHERE condition of the statements, with its model.
struct TCheck {
  std::string Sql;
  // True when it holds; false for false and unknown.
  std::function<bool(const TAggregates&)> Having;
  std::function<bool(const TRow&)> Where;
};

class QueryGroupModelTest : public SqlStatementTest {
protected:
  void SetUp() override {
    SqlStatementTest::SetUp();
    ASSERT_EQ(Query(u"CREATE TABLE G LEVEL 5 (K INTEGER, C SMALLINT, S VARCHAR(10), V INTEGER)"), "ok 0")
        << Message();
  }

  TRow RandomRow() {
    const char* const texts[] = {"A", "B", "AB", "BA", "C"};
    auto number = [&](int64_t Range) -> std::optional<int64_t> {
      if (FRandom() % 6 == 0) return std::nullopt;
      return int64_t(FRandom() % uint32_t(Range)) - 1;
    };
    TRow row;
    row.K = number(4);
    row.C = number(3);
    row.V = number(9);
    if (FRandom() % 6 != 0) row.S = texts[FRandom() % std::size(texts)];
    return row;
  }

  void Insert(const TRow& Row) {
    const std::string text = "INSERT INTO G VALUES (" + Sql(Row.K) + ", " + Sql(Row.C) + ", " + Sql(Row.S) + ", " +
                             Sql(Row.V) + ")";
    ASSERT_EQ(Query(AnsiToWide(text)), "ok 1") << text << ": " << Message();
    FRows.push_back(Row);
  }

  // Deletes the rows whose K is Key.
  void DeleteKey(int64_t Key) {
    const auto gone = std::count_if(FRows.begin(), FRows.end(), [&](const TRow& R) { return R.K == Key; });
    ASSERT_EQ(Query(AnsiToWide("DELETE FROM G WHERE K = " + std::to_string(Key))), "ok " + std::to_string(gone))
        << Message();
    std::erase_if(FRows, [&](const TRow& R) { return R.K == Key; });
  }

  TCheck RandomHaving() {
    const int64_t n = int64_t(FRandom() % 4);
    switch (FRandom() % 6) {
      case 0: return {"COUNT(*) > " + std::to_string(n), [n](const TAggregates& A) { return A.Count > n; }, {}};
      case 1:
        return {"SUM(V) >= " + std::to_string(n), [n](const TAggregates& A) { return A.Sum && *A.Sum >= n; }, {}};
      case 2:
        return {"MIN(V) < " + std::to_string(n) + " OR MAX(V) > " + std::to_string(n + 3),
                [n](const TAggregates& A) { return (A.Min && *A.Min < n) || (A.Max && *A.Max > n + 3); },
                {}};
      case 3: return {"COUNT(V) = 0", [](const TAggregates& A) { return A.CountV == 0; }, {}};
      case 4:
        return {"NOT (COUNT(*) = COUNT(V))", [](const TAggregates& A) { return A.Count != A.CountV; }, {}};
      default: return {"", {}, {}};
    }
  }

  TCheck RandomWhere() {
    const int64_t n = int64_t(FRandom() % 5) - 1;
    switch (FRandom() % 4) {
      case 0: return {"V > " + std::to_string(n), {}, [n](const TRow& R) { return R.V && *R.V > n; }};
      case 1:
        return {"K IN (" + std::to_string(n) + ", 2)", {}, [n](const TRow& R) { return R.K && (*R.K == n || *R.K == 2); }};
      case 2: return {"S <> 'A' OR C = 0", {}, [](const TRow& R) { return (R.S && *R.S != "A") || (R.C && *R.C == 0); }};
      default: return {"", {}, {}};
    }
  }

  // The statement's text and the model's rows of a grouped query.
  struct TGroupQuery {
    std::u16string Text;
    // The same with COUNT and SUM alone, whose group rows are written from
    // the fold's own states.
    std::u16string CountsText;
    std::vector<TGroupColumn> Columns;
    TCheck Where, Having;
    // Joined: G JOIN J ON K = JK, each row of G once per row of J with its
    // key.
    bool Joined = false;
  };

  TGroupQuery RandomQuery(bool Joined = false) {
    TGroupQuery q;
    q.Joined = Joined;
    std::vector<TGroupColumn> all = {gK, gC, gS};
    std::shuffle(all.begin(), all.end(), FRandom);
    all.resize(FRandom() % 4);
    q.Columns = all;
    q.Where = RandomWhere();
    q.Having = RandomHaving();
    std::string select, group;
    for (TGroupColumn c : q.Columns) {
      select += std::string(GroupColumnNames[c]) + ", ";
      group += (group.empty() ? "" : ", ") + std::string(GroupColumnNames[c]);
    }
    std::string rest = " FROM G";
    if (Joined) rest += " JOIN J ON K = JK";
    if (!q.Where.Sql.empty()) rest += " WHERE " + q.Where.Sql;
    if (!group.empty()) rest += " GROUP BY " + group;
    if (!q.Having.Sql.empty()) rest += " HAVING " + q.Having.Sql;
    q.Text = AnsiToWide("SELECT " + select + "COUNT(*), COUNT(V), SUM(V), MIN(V), MAX(V)" + rest);
    q.CountsText = AnsiToWide("SELECT " + select + "COUNT(*), COUNT(V), SUM(V)" + rest);
    return q;
  }

  // CountsOnly: the rows of Q's CountsText.
  std::vector<std::string> ModelRows(const TGroupQuery& Q, bool CountsOnly = false) const {
    std::map<std::vector<std::string>, TAggregates> groups;
    for (const TRow& row : FRows) {
      if (Q.Where.Where && !Q.Where.Where(row)) continue;
      std::vector<std::string> key;
      for (TGroupColumn c : Q.Columns) key.push_back(GroupValue(row, c));
      const auto times = Q.Joined ? std::count(FJoinKeys.begin(), FJoinKeys.end(), row.K.value_or(INT64_MIN)) : 1;
      for (int64_t n = 0; n < times; ++n) groups[key].Add(row);
    }
    // Without GROUP BY the aggregates of no rows still give their row.
    if (Q.Columns.empty() && groups.empty()) groups[{}];
    std::vector<std::string> rows;
    for (const auto& [key, a] : groups) {
      if (Q.Having.Having && !Q.Having.Having(a)) continue;
      std::string row;
      for (const std::string& k : key) row += k + "|";
      row += std::to_string(a.Count) + "|" + std::to_string(a.CountV) + "|" + Text(a.Sum);
      if (!CountsOnly) row += "|" + Text(a.Min) + "|" + Text(a.Max);
      rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::vector<std::string> StatementRows(TKdbStatement& Statement) {
    std::vector<std::string> rows = Rows(Statement.GetResultSet());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Q's CountsText run once against the model.
  void CheckCounts(const TGroupQuery& Q, int32_t Round) {
    TKdbStatement statement(FSession);
    ASSERT_EQ(Run(statement, Q.CountsText), "ok 0") << WideToAnsi(Q.CountsText) << ": " << Message();
    EXPECT_EQ(StatementRows(statement), ModelRows(Q, true))
        << "seed 20260611 round " << Round << ": " << WideToAnsi(Q.CountsText)
        << "\nstatement:" << Lines(StatementRows(statement)) << "model:" << Lines(ModelRows(Q, true));
  }

  static std::string Lines(const std::vector<std::string>& Rows) {
    std::string text;
    for (const std::string& r : Rows) text += "\n  " + r;
    return text + "\n";
  }

  std::mt19937 FRandom{20260611};
  std::vector<TRow> FRows;
  // The keys JK of table J's rows (never null).
  std::vector<int64_t> FJoinKeys;
};

TEST_F(QueryGroupModelTest, GroupedStatementsGiveTheGroupsOfANaiveModel) {
  for (int32_t i = 0; i < 40; ++i) Insert(RandomRow());
  int32_t checked = 0;
  for (int32_t round = 0; round < 120 && !HasFailure(); ++round) {
    const TGroupQuery q = RandomQuery();
    TKdbStatement statement(FSession);
    ASSERT_EQ(Run(statement, q.Text), "ok 0") << WideToAnsi(q.Text) << ": " << Message();
    EXPECT_EQ(StatementRows(statement), ModelRows(q))
        << "seed 20260611 round " << round << ": " << WideToAnsi(q.Text) << "\nstatement:" << Lines(StatementRows(statement))
        << "model:" << Lines(ModelRows(q));
    CheckCounts(q, round);
    ++checked;
    if (round % 4 != 3) continue;
    // The same prepared statement after the table changed.
    switch (round % 3) {
      case 0:
        for (int32_t n = 0; n < 5; ++n) Insert(RandomRow());
        break;
      case 1: DeleteKey(int64_t(round / 4 % 4) - 1); break;
      default:
        ASSERT_EQ(Query(AnsiToWide("CREATE INDEX I" + std::to_string(round) + " ON G (" +
                                   GroupColumnNames[round / 4 % 3] + ")")),
                  "ok 0")
            << Message();
        break;
    }
    ASSERT_GE(statement.Execute(), 0) << WideToAnsi(q.Text) << ": " << Message();
    EXPECT_EQ(StatementRows(statement), ModelRows(q))
        << "seed 20260611 round " << round << ", executed again after a change: " << WideToAnsi(q.Text)
        << "\nstatement:" << Lines(StatementRows(statement)) << "model:" << Lines(ModelRows(q));
    statement.Unprepare();
  }
  EXPECT_EQ(checked, 120);
}

// The same over G joined to J (JK INTEGER, W INTEGER; without an index
// first, then with one on JK): rows of G without a partner leave, and
// those with several count once per partner; the groups fold while the
// join reads its rows, in key order where the groups cannot show it.
TEST_F(QueryGroupModelTest, GroupedJoinsGiveTheGroupsOfANaiveModel) {
  ASSERT_EQ(Query(u"CREATE TABLE J LEVEL 5 (JK INTEGER NOT NULL, W INTEGER)"), "ok 0") << Message();
  for (int64_t key = -1; key < 2; ++key) {
    ASSERT_EQ(Query(AnsiToWide("INSERT INTO J VALUES (" + std::to_string(key) + ", 7)")), "ok 1") << Message();
    FJoinKeys.push_back(key);
  }
  for (int32_t i = 0; i < 40; ++i) Insert(RandomRow());
  const int64_t byKeyBefore = TKdbQueryExecutionPlan::OuterReadsByKey();
  for (int32_t round = 0; round < 40 && !HasFailure(); ++round) {
    // From round 10 on G's key is indexed too: a join without WHERE whose
    // groups are numbers then reads G in key order.
    if (round == 10) { ASSERT_EQ(Query(u"CREATE INDEX GK ON G (K)"), "ok 0") << Message(); }
    const TGroupQuery q = RandomQuery(true);
    TKdbStatement statement(FSession);
    ASSERT_EQ(Run(statement, q.Text), "ok 0") << WideToAnsi(q.Text) << ": " << Message();
    EXPECT_EQ(StatementRows(statement), ModelRows(q))
        << "seed 20260611 round " << round << ": " << WideToAnsi(q.Text) << "\nstatement:" << Lines(StatementRows(statement))
        << "model:" << Lines(ModelRows(q));
    CheckCounts(q, round);
    if (round == 19) {
      // A second partner for key 1, and from then on J's key is indexed.
      ASSERT_EQ(Query(u"INSERT INTO J VALUES (1, 8)"), "ok 1") << Message();
      FJoinKeys.push_back(1);
      ASSERT_EQ(Query(u"CREATE INDEX JI ON J (JK)"), "ok 0") << Message();
    }
    if (round % 5 != 4) continue;
    for (int32_t n = 0; n < 3; ++n) Insert(RandomRow());
    ASSERT_GE(statement.Execute(), 0) << WideToAnsi(q.Text) << ": " << Message();
    EXPECT_EQ(StatementRows(statement), ModelRows(q))
        << "seed 20260611 round " << round << ", executed again after rows were added: " << WideToAnsi(q.Text)
        << "\nstatement:" << Lines(StatementRows(statement)) << "model:" << Lines(ModelRows(q));
    statement.Unprepare();
  }
  EXPECT_GE(TKdbQueryExecutionPlan::OuterReadsByKey() - byKeyBefore, 3);
}

}  // namespace
