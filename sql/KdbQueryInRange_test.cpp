#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "platform/classlib/CodePages.h"
#include "sql/tests/support/StatementFixture.h"
#include "storage/KdbRelation.h"

namespace {

using QueryInRangeTest = SqlStatementTest;

// A column IN integer literals reads its table through a range from the
// least to the greatest literal (a temporary index made for it), the IN
// still deciding each row: the rows are those of the same test written as
// an OR list, which no range serves.  Other IN lists read every row.
TEST_F(QueryInRangeTest, AnInListGivesTheRowsOfItsOrList) {
  // T: X 1..12, R = X / 2, N null for every fourth row, else X mod 5.
  const int32_t t = AddTable("T", 5,
                             {{"X", ctLongInt, 0, 0, ""},
                              {"R", ctFloat, 0, 0, ""},
                              {"N", ctLongInt, 0, KdbColNullable, ""},
                              {"S", ctString, 10, 0, ""}});
  ASSERT_GT(t, 0);
  TKdbAccessor& a = *FSession->GetAccessor(t);
  for (int64_t x = 1; x <= 12; ++x) {
    ASSERT_EQ(a.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, x);
    ASSERT_EQ(a.SetFieldAsVariant(1, v), 0);
    KdbVarSetReal(v, false, double(x) / 2);
    ASSERT_EQ(a.SetFieldAsVariant(2, v), 0);
    if (x % 4 != 0) {
      KdbVarSetInt(v, false, x % 5);
      ASSERT_EQ(a.SetFieldAsVariant(3, v), 0);
    }
    KdbVarSetString(v, AnsiToWide(std::to_string(x)), false);
    ASSERT_EQ(a.SetFieldAsVariant(4, v), 0);
    ASSERT_EQ(a.Post(), 0) << Message();
  }
  const int32_t u = MakeIntTable("U", {"K"}, {2});
  ASSERT_GT(u, 0);

  struct TCase {
    const char16_t* In;
    const char16_t* Or;
    bool Ranged;
  };
  const TCase cases[] = {
      {u"X IN (3, 1, 7)", u"X = 3 OR X = 1 OR X = 7", true},
      {u"X IN (5)", u"X = 5 OR X = 5", true},
      {u"X IN (-2, 4, 100)", u"X = -2 OR X = 4 OR X = 100", true},
      {u"X IN (4, 4)", u"X = 4 OR X = 4", true},
      {u"X IN (20, 30)", u"X = 20 OR X = 30", true},
      {u"X IN (2, 11) AND X IN (11, 3)", u"X = 11 OR X = 11", true},
      {u"N IN (1, 2, 4)", u"N = 1 OR N = 2 OR N = 4", true},
      {u"X IN (2, 11) AND T.X = U.K", u"X = 2 OR X = 2", true},
      // Read whole.
      {u"X IN (2, 2.5)", u"X = 2 OR X = 2.5", false},
      {u"X IN (1, NULL)", u"X = 1 OR X = 1", false},
      {u"NOT X IN (1, 2)", u"X <> 1 AND X <> 2", false},
      {u"X IN (1, 2) OR X = 9", u"X = 1 OR X = 2 OR X = 9", false},
      {u"S IN ('3', '10')", u"S = '3' OR S = '10'", false},
      {u"R IN (1, 3)", u"R = 1 OR R = 3", false},
      {u"X IN (1, U.K)", u"X = 1 OR X = U.K", false},
  };
  auto rows = [&](const char16_t* Where) {
    std::vector<std::string> found;
    const std::string outcome = Query(u"SELECT X FROM T, U WHERE " + std::u16string(Where), &found);
    std::sort(found.begin(), found.end());
    found.insert(found.begin(), outcome);
    return found;
  };
  TKdbRelation& relation = *FSession->GetRelation(t);
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.In));
    relation.DropTemporaryIndexes();
    const int32_t indexes = relation.GetLastIndexNo();
    const std::vector<std::string> expected = rows(c.Or);
    ASSERT_EQ(relation.GetLastIndexNo(), indexes);
    EXPECT_EQ(rows(c.In), expected);
    EXPECT_EQ(relation.GetLastIndexNo() > indexes, c.Ranged);
  }
}

}  // namespace
