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

class QueryInRangeTest : public SqlStatementTest {
protected:
  // T: X 1..12, R = X / 2, N null for every fourth row, else X mod 5; U: K 2.
  void MakeTables() {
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
    ASSERT_GT(MakeIntTable("U", {"K"}, {2}), 0);
    FT = FSession->GetRelation(t);
  }
  // The outcome, then the sorted values of X of the rows of T, U with Where.
  std::vector<std::string> Rows(const std::u16string& Where) {
    std::vector<std::string> found;
    const std::string outcome = Query(u"SELECT X FROM T, U WHERE " + Where, &found);
    std::sort(found.begin(), found.end());
    found.insert(found.begin(), outcome);
    return found;
  }
  // Whether Where read T through a temporary index made for it.
  bool Ranged(const std::u16string& Where, std::vector<std::string>& Found) {
    FT->DropTemporaryIndexes();
    const int32_t indexes = FT->GetLastIndexNo();
    Found = Rows(Where);
    const bool made = FT->GetLastIndexNo() > indexes;
    FT->DropTemporaryIndexes();
    return made;
  }
  TKdbRelation* FT = nullptr;
};

// A column IN integer literals reads its table through a range from the
// least to the greatest literal (a temporary index made for it), the IN
// still deciding each row: the rows are those of the same test written as
// an OR list.  Other IN lists read every row.
TEST_F(QueryInRangeTest, AnInListGivesTheRowsOfItsOrList) {
  MakeTables();
  ASSERT_FALSE(HasFatalFailure());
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
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.In));
    std::vector<std::string> expected, found;
    Ranged(c.Or, expected);
    EXPECT_EQ(Ranged(c.In, found), c.Ranged);
    EXPECT_EQ(found, expected);
  }
}

// An OR of equalities of one column with integer literals, on either side
// and in brackets, is the IN list it means: its table is read through the
// same range, and the rows are those no range serves.  Any other OR reads
// every row.
TEST_F(QueryInRangeTest, AnOrOfEqualitiesIsTheInListItMeans) {
  MakeTables();
  ASSERT_FALSE(HasFatalFailure());
  struct TCase {
    const char16_t* Or;
    const char16_t* Plain;  // the same rows, no plain column compared
    bool Ranged;
  };
  const TCase cases[] = {
      {u"X = 3 OR X = 1 OR X = 7", u"X + 0 = 3 OR X + 0 = 1 OR X + 0 = 7", true},
      {u"(11 = X OR X = 2)", u"11 = X + 0 OR X + 0 = 2", true},
      {u"X = 3 OR (X = 9 OR 12 = X)", u"X + 0 = 3 OR X + 0 = 9 OR X + 0 = 12", true},
      {u"(X = 20 OR X = -1)", u"X + 0 = 20 OR X + 0 = -1", true},
      {u"(N = 1 OR N = 4) AND T.X = U.K + 2", u"(N + 0 = 1 OR N + 0 = 4) AND X + 0 = 4", true},
      {u"N = 2 OR 3 = N", u"N + 0 = 2 OR N + 0 = 3", true},
      // Read whole.
      {u"X = 1 OR N = 2", u"X + 0 = 1 OR N + 0 = 2", false},
      {u"X = 1 OR X > 10", u"X + 0 = 1 OR X + 0 > 10", false},
      {u"X = 1 OR X = 2 AND N = 2", u"X + 0 = 1 OR X + 0 = 2 AND N + 0 = 2", false},
      {u"X = 2 OR X = NULL", u"X + 0 = 2 OR X + 0 = NULL", false},
      {u"X = 1 OR X = U.K", u"X + 0 = 1 OR X + 0 = U.K", false},
      {u"X = 1 OR X IN (5, 6)", u"X + 0 = 1 OR X + 0 = 5 OR X + 0 = 6", false},
      {u"NOT (X = 1 OR X = 2)", u"X + 0 <> 1 AND X + 0 <> 2", false},
      {u"S = '3' OR S = '10'", u"S LIKE '3' OR S LIKE '10'", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Or));
    std::vector<std::string> expected, found;
    EXPECT_FALSE(Ranged(c.Plain, expected));
    EXPECT_EQ(Ranged(c.Or, found), c.Ranged);
    EXPECT_EQ(found, expected);
  }
}

}  // namespace
