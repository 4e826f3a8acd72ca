/*
 * Checks the numeric routines directly, without the language's argument reading. The arithmetic
 * tests run tables of cases, and two of them fetch the routine by its numeric code, which also
 * pins the code numbers. The random and system tests change state shared by the whole process, the
 * time source and the program arguments, and put a neutral value back before they end.
 */
#include "language/routines/KdbNumericRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/KdbErrorCodes.h"
#include "platform/os/Clock.h"

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Covers both edges of the range: -2^63 is accepted, 2^63 is refused, and NaN is refused as well.
TEST(NumericRoutinesTest, IntTruncatesWithinTheIntegerRange) {
  struct Case {
    double X;
    TKdbResult Code;
    int64_t Result;
  } cases[] = {
      {-2.7, 0, -2},
      {2.7, 0, 2},
      {-9223372036854775808.0, 0, kMin},
      {1e19, -KdbErrorOutOfRange, 99},
      {9223372036854775808.0, -KdbErrorOutOfRange, 99},
      {std::nan(""), -KdbErrorOutOfRange, 99},
  };
  for (const Case& c : cases) {
    TKdbRoutineError e;
    // 99 is a marker: the failing cases expect it back, which proves that Result was not written.
    int64_t r = 99;
    EXPECT_EQ(c.Code, BuiltinInt(c.X, e, r)) << c.X;
    EXPECT_EQ(c.Result, r) << c.X;
  }
}

// Sqrt and Log report a bad argument only when executing, while Exp reports overflow in a checking
// pass too. The value is 0.0 after each bad argument.
TEST(NumericRoutinesTest, DomainErrorsDependOnThePass) {
  struct Case {
    const char* Name;
    double X;
    bool Executing;
    TKdbResult Code;
    double Result;
  } cases[] = {
      {"Sqrt", -1, true, -KdbErrorOutOfRange, 0.0},
      {"Sqrt", -1, false, 0, 0.0},
      {"Sqrt", 9, true, 0, 3.0},
      {"Log", 0, true, -KdbErrorOutOfRange, 0.0},
      {"Log", -1, false, 0, 0.0},
      {"Log", std::exp(2.0), true, 0, 2.0},
      {"Exp", 1000, false, -KdbErrorOutOfRange, 0.0},  // in every pass
      {"Exp", 0, true, 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKdbRoutineError e;
    // Starting from 42 shows that the failing routines really write 0.0.
    double r = 42;
    const std::string name = c.Name;
    TKdbResult code = name == "Sqrt"  ? BuiltinSqrt(c.X, c.Executing, e, r)
                      : name == "Log" ? BuiltinLog(c.X, c.Executing, e, r)
                                      : BuiltinExp(c.X, e, r);
    EXPECT_EQ(c.Code, code);
    // The error object holds the positive number and the return value its negative; after success
    // both are 0.
    EXPECT_EQ(-c.Code, e.Code);
    EXPECT_DOUBLE_EQ(c.Result, r);
  }
}

// With precision 0 halves go to the even neighbour, 2.5 to 2 and 3.5 to 4; with 2 they go away
// from zero, -2.345 to -2.35. The type is checked too, since precision decides it.
TEST(NumericRoutinesTest, RoundGivesIntegersOrRealsByPrecision) {
  struct Case {
    double X;
    int64_t Precision;
    TKdbValueType Type;
    double Value;
  } cases[] = {
      {2.5, 0, KdbVtInteger, 2},     {3.5, 0, KdbVtInteger, 4},  {-2.5, 0, KdbVtInteger, -2},
      {2.345, 2, KdbVtReal, 2.35},   {2.675, 2, KdbVtReal, 2.68}, {-2.345, 2, KdbVtReal, -2.35},
      {7.6, -3, KdbVtInteger, 8},    {5e9 + 0.5, 0, KdbVtInteger, 5e9},
  };
  for (const Case& c : cases) {
    TKdbRoutineError e;
    TKdbVariant r;
    ASSERT_EQ(0, BuiltinRound(c.X, c.Precision, e, r)) << c.X;
    // Must stop the test on a wrong type, because the next line picks the variant's field by the
    // expected type.
    ASSERT_EQ(c.Type, r.VType) << c.X;
    EXPECT_DOUBLE_EQ(c.Value, c.Type == KdbVtInteger ? static_cast<double>(r.VInteger) : r.VReal) << c.X;
  }
  TKdbRoutineError e;
  TKdbVariant r;
  // 1e30 does not fit a 64-bit integer, so the Integer form has to refuse it.
  EXPECT_EQ(-KdbErrorOutOfRange, BuiltinRound(1e30, 0, e, r));
}

TEST(NumericRoutinesTest, RealRoutinesByCode) {
  struct Case {
    int32_t Code;
    double X, Result;
  } cases[] = {
      {1, -2.5, 2.5},  {2, -2.75, -0.75}, {5, 0, 0},       {6, 0, 1},      {27, 1, std::atan(1.0)},
      {28, 2.1, 3},    {28, -2.1, -2},    {29, 2.9, 2},     {29, -2.1, -3}, {28, 1e12 + 0.5, 1e12 + 1},
  };
  for (const Case& c : cases) {
    TKdbRealRoutine routine = FindRealRoutine(c.Code);
    // A null pointer must end the test here, before it is called below.
    ASSERT_NE(nullptr, routine) << c.Code;
    EXPECT_DOUBLE_EQ(c.Result, routine(c.X)) << c.Code;
  }
  // These codes belong to no routine of the simple Real form, so the lookup must not answer for
  // them.
  for (int32_t code : {3, 4, 7, 8, 9, 10, 11, 30}) EXPECT_EQ(nullptr, FindRealRoutine(code)) << code;
}

// The shift cases show that the count is taken by its low byte: 256 + 3 shifts by 3 and gives 8,
// whereas 64 and 127 are too far and give 0.
TEST(NumericRoutinesTest, BitOperationsByCode) {
  struct Case {
    int32_t Code;
    int64_t A, B, Result;
  } cases[] = {
      {10, 5, 34, 1},         {10, 5, 33, 0},         {10, int64_t(1) << 33, 1, 0},  // only the low 32 bits count
      {10, 5, -30, 1},        // -30 mod 32 is bit 2
      {68, 12, 10, 8},        {85, 12, 10, 6},        {71, 12, 10, 14},  {70, 12, 10, 4},
      {86, 1, 1, 2},          {86, 1, 64, 0},         {86, 1, 63, kMin}, {86, 1, 256 + 3, 8},
      {87, -1, 63, 1},        {87, -1, 64, 0},        {87, -1, 127, 0},  {87, kMin, 1, int64_t(1) << 62},
      {68, -1, int64_t(1) << 40, int64_t(1) << 40},
  };
  for (const Case& c : cases) {
    TKdbIntegerPairRoutine routine = FindIntegerPairRoutine(c.Code);
    ASSERT_NE(nullptr, routine) << c.Code;
    EXPECT_EQ(c.Result, routine(c.A, c.B)) << c.Code << " " << c.A << " " << c.B;
  }
  // BitNot cannot be reached through the pair lookup, so it is called directly.
  EXPECT_EQ(-1, BuiltinBitNot(0));
  EXPECT_EQ(nullptr, FindIntegerPairRoutine(84));
}

TEST(NumericRoutinesTest, RandomRepeatsWithTheTimeSource) {
  // Two sources built from the same values must give the same sequence, which makes random results
  // repeatable in tests.
  TManualTimeSource first(45000.0, 7), second(45000.0, 7);
  std::vector<int64_t> a, b;
  SetTimeSource(&first);
  for (int i = 0; i < 20; ++i) a.push_back(BuiltinRandom(10));
  SetTimeSource(&second);
  for (int i = 0; i < 20; ++i) b.push_back(BuiltinRandom(10));
  EXPECT_EQ(0, BuiltinRandom(0));
  EXPECT_EQ(0, BuiltinRandom(-5));
  // Both sources are locals of this test, so the global one must be reset before they go out of
  // scope.
  SetTimeSource(nullptr);
  EXPECT_EQ(a, b);
  for (int64_t n : a) EXPECT_TRUE(n >= 0 && n < 10) << n;
}

TEST(NumericRoutinesTest, SystemRoutines) {
  EXPECT_EQ(1, BuiltinDelMemo(0));
  SetProgramArguments({u"/usr/bin/prog", u"eins"});
  EXPECT_EQ(u"/usr/bin/prog", BuiltinParamStr(0));
  EXPECT_EQ(u"eins", BuiltinParamStr(1));
  EXPECT_EQ(u"", BuiltinParamStr(2));
  EXPECT_EQ(u"", BuiltinParamStr(-1));
  // The argument list outlives the test, so it is emptied for the tests that follow.
  SetProgramArguments({});
  EXPECT_FALSE(BuiltinGetDir(0, true).empty());
  EXPECT_EQ(u"", BuiltinGetDir(0, false));
  EXPECT_EQ(u"", BuiltinGetDir(3, true));  // no drive letters here
}

}  // namespace
