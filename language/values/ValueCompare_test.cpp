/*
 * Checks CompareValues with a table of value pairs, then with separate tests for text flags,
 * object identity and values that are not there. The rows hold plain TTestValue parts; Make turns
 * them into engine values for the call, and Describe names the pair when an expectation fails. The
 * tests share no state, as each makes its own TKdbServices, whose collation decides the text
 * results.
 */
#include "language/values/ValueCompare.h"

#include <gtest/gtest.h>

#include <limits>

#include "foundation/KdbErrorCodes.h"
#include "language/values/tests/support/TestValues.h"
#include "platform/classlib/CodePages.h"

namespace {

// One row of the matrix. Detail and Flags have defaults, so a row can stop at the expected result;
// one that needs Flags must spell out Detail first, as the prefix match row does with "".
struct TCompareCase {
  TTestValue Left;
  TTestValue Right;
  int16_t Expected;
  const char* Detail = "";  // ErrorText of -44
  TKdbCollateFlags Flags = 0;
};

// A DateTime on the left takes the mirrored path: noon of day against the Integer day compares the
// Integer with the stamp first, gets 1 and returns 4 - 1 = 3. The Real 1e300 fits no date-time and
// counts as above them all, 3, so with the DateTime on the left the row expects 1.
TEST(ValueCompareTest, TheComparisonMatrix) {
  TKdbServices services(1);
  const int64_t day = Day(2009, 2, 1);
  // The row with kMax and -kMax - 1 sets the largest int64 against the smallest. A comparison by
  // subtraction would overflow there.
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const TCompareCase cases[] = {
      // Numbers.
      {VInt(3), VReal(3.0), 2},
      {VInt(2), VReal(2.5), 1},
      {VReal(2.5), VInt(2), 3},
      {VInt(3), VInt(5), 1},
      {VInt(kMax), VInt(-kMax - 1), 3},
      {VReal(-0.5), VReal(-0.25), 1},
      // Times against numbers: whole minutes against an Integer, minutes
      // against a Real.
      {VInt(90), VTime(1, 30, 59), 2},
      {VInt(91), VTime(1, 30), 3},
      {VTime(1, 30, 59), VInt(90), 2},
      {VReal(90.5), VTime(1, 30, 30), 2},
      {VTime(1, 30, 30), VReal(90.25), 3},
      {VTime(1, 0), VTime(1, 0, 0, 1), 1},
      // Dates against numbers by their day number.
      {VInt(day), VDate(day), 2},
      {VDate(day), VInt(day + 1), 1},
      {VReal(day + 0.5), VDate(day), 3},
      {VDate(day), VReal(day - 0.5), 3},
      {VDate(day), VDate(day + 1), 1},
      // Anything against a DateTime as a DateTime.
      {VInt(day), VDateTime(day, 12, 0), 1},
      {VInt(day), VDateTime(day, 0, 0), 2},
      {VReal(day + 0.5), VDateTime(day, 12, 0), 2},
      {VTime(12, 0), VDateTime(day, 12, 0), 1},
      {VDate(day), VDateTime(day, 0, 0), 2},
      {VDate(day + 1), VDateTime(day, 23, 0), 3},
      {VDateTime(day, 12, 0), VInt(day), 3},
      {VDateTime(day, 12, 0), VReal(day + 0.75), 1},
      {VDateTime(day, 0, 0), VTime(0, 0), 3},
      {VDateTime(day, 0, 0), VDate(day), 2},
      {VDateTime(day, 23, 0), VDateTime(day + 1, 1, 0), 1},
      // Values no date-time holds lie below or above them all.
      {VInt(-1), VDateTime(day, 0, 0), 1},
      {VInt(5000000), VDateTime(day, 0, 0), 3},
      {VDateTime(day, 0, 0), VReal(1e300), 1},
      {VDateTime(day, 0, 0), VDate(-2), 3},
      // Texts by the session's collation.
      {VStr("Müller"), VStr("MÜLLER"), 2},
      {VStr("a"), VStr("B"), 1},
      {VStr("abc"), VStr("ab*"), 2, "", cfPrefixMatch},
      // Nulls give no answer, except after an automation object.
      {VNull(), VInt(1), 0},
      {VNull(), VNull(), 0},
      {VNull(), VOle(), 0},
      {VNull(), VObject(3), 0},
      {VInt(1), VNull(), 0},
      {VReal(1), VNull(), 0},
      {VStr("a"), VNull(), 0},
      {VTime(1, 0), VNull(), 0},
      {VDate(day), VNull(), 0},
      {VDateTime(day, 0, 0), VNull(), 0},
      {VObject(3), VNull(), 0},
      {VOle(), VNull(), 3},
      // Types that take no part.
      {VTag(KdbVtBlob), VInt(1), 0},
      {VTag(KdbVtIntList), VStr("a"), 0},
      // Pairs that do not compare.
      {VStr("1"), VInt(1), -44, "String<->Integer"},
      {VInt(1), VStr("1"), -44, "Integer<->String"},
      {VReal(1), VStr("1"), -44, "Real<->String"},
      {VStr("1"), VDateTime(day, 0, 0), -44, "String<->DateTime"},
      {VTime(1, 0), VDate(day), -44, "Time<->Date"},
      {VDate(day), VTime(1, 0), -44, "Date<->Time"},
      {VObject(3), VInt(1), -44, "Object<->Integer"},
      {VObject(3), VObject(3), -44, "Object<->Object"},
      {VInt(1), VObject(3), -44, "Integer<->Object"},
      {VInt(1), VOle(), -44, "Integer<->OleObject"},
      {VDateTime(day, 0, 0), VOle(), -44, "DateTime<->OleObject"},
      {VOle(), VInt(1), -44, "OleObject<->Integer"},
      {VInt(1), VTag(KdbVtBlob), -44, "Integer<-><Unknown type>"},
  };
  for (const TCompareCase& c : cases) {
    // Starting from a text that no row expects shows that a mismatch really overwrites ErrorText.
    // For other results the text is not checked.
    std::u16string detail = u"stale";
    const int16_t r = CompareValues(Make(c.Left), Make(c.Right), c.Flags, services, detail);
    const std::string where = Describe(Make(c.Left)) + " with " + Describe(Make(c.Right));
    EXPECT_EQ(r, c.Expected) << where;
    if (r == -44) {
      EXPECT_EQ(WideToUtf8(detail), c.Detail) << where;
    }
  }
}

TEST(ValueCompareTest, CaseSensitiveTexts) {
  TKdbServices services(1);
  std::u16string detail;
  EXPECT_EQ(CompareValues(Make(VStr("abc")), Make(VStr("ABC")), 0, services, detail), 2);
  EXPECT_NE(CompareValues(Make(VStr("abc")), Make(VStr("ABC")), cfCaseSensitive, services, detail), 2);
  // Without cfPrefixMatch the star is an ordinary character, so the pair that is equal in the
  // matrix differs here.
  EXPECT_NE(CompareValues(Make(VStr("abc")), Make(VStr("ab*")), 0, services, detail), 2);
}

TEST(ValueCompareTest, AutomationObjectsCompareByReference) {
  TKdbServices services(1);
  std::u16string detail;
  TKdbVariant a = Make(VOle());
  TKdbVariant same;
  // The copy must hold the same object pointer, since CompareValues compares the pointers and not
  // the contents.
  KdbVarCopy(same, a);
  TKdbVariant other = Make(VOle());
  EXPECT_EQ(CompareValues(a, same, 0, services, detail), 2);
  // Which object has the lower address is up to the allocator, so the test fixes only that the two
  // differ and that swapping the sides mirrors the answer: 4 - ab turns 1 into 3 and 3 into 1.
  const int16_t ab = CompareValues(a, other, 0, services, detail);
  EXPECT_NE(ab, 2);
  EXPECT_EQ(CompareValues(other, a, 0, services, detail), 4 - ab);
}

// Damaged byte code may compare them: a type error, on either side, after
// a null as well.
TEST(ValueCompareTest, EmptyAndUntypedValuesDoNotCompare) {
  TKdbServices services(1);
  const TTestValue none[] = {VEmpty(), VTag(KdbVtDefinition)};
  // Two missing values, four partners and both sides give 16 calls. The null partner matters most:
  // the check for missing values must come before the null rule, or a null on the left would
  // answer 0.
  for (const TTestValue& n : none)
    for (const TTestValue& other : {VInt(1), VNull(), VStr("a"), VEmpty()}) {
      for (const bool left : {true, false}) {
        std::u16string detail;
        const TKdbVariant a = Make(left ? n : other), b = Make(left ? other : n);
        EXPECT_EQ(CompareValues(a, b, 0, services, detail), -KdbErrorTypeMismatch) << Describe(a) << " with " << Describe(b);
        EXPECT_NE(detail.find(u"<->"), std::u16string::npos);
      }
    }
}

}  // namespace
