// Null logic seen from outside: a condition's answer for rows with nulls,
// read from the rows that the condition and its NOT select (a row that
// neither selects is unknown), in WHERE, in CHECK constraints and in a
// cursor's SQL filter.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSql.h"
#include "sql/tests/support/StatementFixture.h"

namespace {

class SqlThreeValuedTest : public SqlStatementTest {
public:
  void Exec(const std::u16string& Text) { ASSERT_EQ(Query(Text).substr(0, 2), "ok") << WideToUtf8(Text) << Message(); }

protected:
  void SetUp() override {
    SqlStatementTest::SetUp();
    RegisterKdbSql();
  }
  void TearDown() override {
    ResetKdbSql();
    SqlStatementTest::TearDown();
  }

  // The first column of the rows Text selects, joined with ",".
  std::string Ids(const std::u16string& Text) {
    std::vector<std::string> rows;
    const std::string outcome = Query(Text, &rows);
    if (outcome.substr(0, 2) != "ok") return outcome + " " + Message();
    std::sort(rows.begin(), rows.end());
    std::string ids;
    for (const std::string& row : rows) ids += (ids.empty() ? "" : ",") + row.substr(0, row.find('|'));
    return ids;
  }
};

// P: Id, X, Y with (1, 1), (1, 2), (1, null), (null, 1), (null, null).
constexpr int32_t PairRows = 5;

// A table like P, with Check as its CHECK constraint when given.
void MakePairs(SqlThreeValuedTest& T, const std::u16string& Name, const std::u16string& Check) {
  T.Exec(u"CREATE TABLE " + Name + u" LEVEL 5 (Id INTEGER NOT NULL, X INTEGER, Y INTEGER" +
         (Check.empty() ? u"" : u", CHECK (" + Check + u")") + u")");
}

const char16_t* const PairValues[PairRows] = {u"1, 1, 1", u"2, 1, 2", u"3, 1, NULL", u"4, NULL, 1", u"5, NULL, NULL"};

TEST_F(SqlThreeValuedTest, WhereCheckAndFilterAgreeUnderNot) {
  ASSERT_NO_FATAL_FAILURE(MakePairs(*this, u"P", u""));
  for (const char16_t* values : PairValues)
    ASSERT_NO_FATAL_FAILURE(Exec(u"INSERT INTO P VALUES (" + std::u16string(values) + u")"));
  struct Case {
    std::u16string Condition;
    std::string Selected;  // the Ids whose literal reading is true
  } cases[] = {
      {u"X = Y OR (X IS NULL AND Y IS NULL)", "1,5"},
      // One null: unknown, and so is its NOT.
      {u"NOT (X = Y OR (X IS NULL AND Y IS NULL))", "2"},
      {u"NOT (Y = X OR (Y IS NULL AND X IS NULL))", "2"},
      {u"NOT (X <> Y OR (X IS NULL AND Y IS NULL))", "1"},
      {u"NOT (NOT (X = Y OR (X IS NULL AND Y IS NULL)))", "1,5"},
      {u"NOT (X > 1 OR Y > 1)", "1"},
      {u"NOT (X = 1 AND Y = 2)", "1,4"},
      {u"NOT (X IN (2, Y))", "2"},
      {u"X NOT IN (2, Y)", "2"},
      {u"NOT (X BETWEEN 2 AND Y)", "1,2,3"},
      {u"X NOT BETWEEN Y AND 2", "2"},
      {u"NOT (NOT (X < Y))", "2"},
  };
  // The cursor reads P in the order of its rows: record n holds Id n.
  const int32_t handle = FSession->FindRelationNo("P");
  ASSERT_GT(handle, 0);
  TKdbCursor cursor(1, "Cursor", int16_t(handle), *FSession);
  ASSERT_GE(cursor.InitAccess(), 0) << Message();
  int32_t table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Condition));
    EXPECT_EQ(Ids(u"SELECT Id FROM P WHERE " + c.Condition), c.Selected);
    // A row passes a CHECK only where its condition is true.  (Up to level 4
    // a CHECK is the KestrelPL text, which the cursor's filter below runs.)
    const std::u16string name = u"C" + AnsiToWide(std::to_string(++table));
    ASSERT_NO_FATAL_FAILURE(MakePairs(*this, name, c.Condition));
    for (const char16_t* values : PairValues) Query(u"INSERT INTO " + name + u" VALUES (" + values + u")");
    EXPECT_EQ(Ids(u"SELECT Id FROM " + name), c.Selected) << "check";
    ASSERT_EQ(cursor.SetFilter(c.Condition, 1), 0) << Message();
    std::string marked;
    std::vector<int32_t> marks(size_t(cursor.Marks().Count()));
    if (!marks.empty()) cursor.Marks().CopyTo(marks.data());
    for (int32_t mark : marks) marked += (marked.empty() ? "" : ",") + std::to_string(mark);
    EXPECT_EQ(marked, c.Selected) << "filter";
  }
}

}  // namespace
