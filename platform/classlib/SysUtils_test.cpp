/*
 * Pins down the text, number and path routines of SysUtils by comparing their results with literal
 * expected values. Many of the tests walk a local table of inputs and expected results in one loop
 * and stream the input into the failure message, so a broken row can be told from its neighbours.
 * The tests share no state and can run in any order. Literals with umlauts are UTF-8 in the
 * source, so they pass through Utf8ToAnsi wherever a Windows-1252 text is needed.
 */
#include "platform/classlib/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/classlib/CodePages.h"

TEST(FormatTest, SpecifiersTheEngineUses) {
  struct Case {
    const char* Fmt;
    std::string Expected;
  };
  const Case cases[] = {
      {"KdbLog%d_%.2d.txt", "KdbLog3_05.txt"},
      {"%.3d|%.4d|%5d|%-5d|", "007|0042|   42|42   |"},
      {"[%s]", "[abc]"},
      {"%8s|%-4s|", "     abc|abc |"},
      {"%.2f %f", "2.50 1.00"},
      {"%x %.4x", "FF 00FF"},
      {"100%%", "100%"},
      {"%1:s-%0:d", "abc-7"},
  };
  // The argument lists differ in type and length, so they stand here and are paired with the table
  // by index. A row inserted in the middle shifts the pairing of the rows after it. The last row
  // takes its arguments out of order: index 1 is "abc", index 0 is 7.
  EXPECT_EQ(Format(cases[0].Fmt, {3, 5}), cases[0].Expected);
  EXPECT_EQ(Format(cases[1].Fmt, {7, 42, 42, 42}), cases[1].Expected);
  EXPECT_EQ(Format(cases[2].Fmt, {"abc"}), cases[2].Expected);
  EXPECT_EQ(Format(cases[3].Fmt, {"abc", std::string("abc")}), cases[3].Expected);
  EXPECT_EQ(Format(cases[4].Fmt, {2.5, 1.0}), cases[4].Expected);
  EXPECT_EQ(Format(cases[5].Fmt, {255, 255}), cases[5].Expected);
  EXPECT_EQ(Format(cases[6].Fmt, {}), cases[6].Expected);
  EXPECT_EQ(Format(cases[7].Fmt, {7, "abc"}), "abc-7");
  // The precision counts digits without the sign, so -5 becomes "-05", three characters for a
  // precision of 2.
  EXPECT_EQ(Format("%.2d", {-5}), "-05");
}

// Four ways to fail: a text for %d, an integer for %s, a second %s with no argument left, and a
// type letter that Format does not know.
TEST(FormatTest, MismatchedArgumentRaises) {
  EXPECT_THROW(Format("%d", {"x"}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"x"}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
}

// The kind of the argument need not match the kind of the format: the same wide text goes into a
// wide and a single-byte result, and is converted to Windows-1252 for the latter.
TEST(FormatTest, WideAndAnsiArgumentsMix) {
  std::u16string wide = u"Müller";
  EXPECT_EQ(FormatW(u"Name: %s", {wide}), u"Name: Müller");
  EXPECT_EQ(Format("Name: %s", {wide}), Utf8ToAnsi("Name: Müller"));
}

// With %e the precision counts all significant digits, not decimals: 1500 with %.3e gives "1.50"
// and a three-digit exponent. %g writes at least two exponent digits and drops trailing zeros. %n
// groups thousands with commas and takes two decimals when no precision is given.
TEST(FormatTest, FloatForms) {
  struct Case {
    const char* Fmt;
    double X;
    const char* Expected;
  };
  const Case cases[] = {
      {"%.3e", 1500.0, "1.50E+003"},
      {"%.2e", 9.99, "1.0E+001"},  // the carry adds no digit
      {"%.1e", 0.96, "1E+000"},
      {"%e", -0.5, "-5.00000000000000E-001"},
      {"%g", 1e20, "1E+20"},
      {"%g", -1.5e-7, "-1.5E-07"},
      {"%g", 2.5, "2.5"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", -1234.0, "-1,234"},
      {"%.1n", 123.45, "123.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.Fmt, {c.X}), c.Expected) << c.Fmt << " " << c.X;
}

// The rows cover the effects of the 18-digit step. 12345678.123456789 uses 8 digits before the
// point and 10 after it, so the last five of its 15 decimals are zeros. A negative value that
// rounds to zero loses its sign, and a carry may lengthen the integer part, as 9.999 to "10.00"
// shows.
TEST(FloatToFixedTest, RoundsHalfAwayOnEighteenDigits) {
  struct Case {
    double X;
    int Decimals;
    const char* Expected;
  };
  const Case cases[] = {
      {2.675, 2, "2.67"},  // 2.67499999999999982 in 18 digits
      {2.676, 2, "2.68"},
      {0.5, 0, "1"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {-0.001, 2, "0.00"},
      {0.0, 3, "0.000"},
      {1234567.891, 2, "1234567.89"},
      {0.1, 15, "0.100000000000000"},
      {12345678.123456789, 15, "12345678.123456789200000"},
      {9.999, 2, "10.00"},
      {1e20, 0, "100000000000000000000"},
      {0.004, 0, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToFixed(c.X, c.Decimals), c.Expected) << c.X << " " << c.Decimals;
  EXPECT_EQ(FloatToFixed(NAN, 2), "NAN");
  EXPECT_EQ(FloatToFixed(-INFINITY, 2), "-INF");
}

// 0.5 and 2.5 go down while 1.5 goes up, because a half takes the even neighbour. The signed
// 64-bit limit is about 9.22e18, so 9.2e18 still fits and 9.3e18 fails.
TEST(RoundTest, HalvesGoToEvenAndOverflowFails) {
  struct Case {
    double X;
    bool Ok;
    int64_t Result;
  } cases[] = {
      {0.5, true, 0},   {1.5, true, 2},  {2.5, true, 2},   {-2.5, true, -2}, {-3.5, true, -4},
      {2.4999, true, 2}, {-0.6, true, -1}, {9.2e18, true, 9200000000000000000LL},
      {9.3e18, false, 0}, {-9.3e18, false, 0}, {NAN, false, 0}, {INFINITY, false, 0},
  };
  for (const Case& c : cases) {
    int64_t result = 0;
    EXPECT_EQ(TryRoundToInt64(c.X, result), c.Ok) << c.X;
    // The result is compared only on success; what a failed call leaves in it is not part of the
    // test.
    if (c.Ok) {
      EXPECT_EQ(result, c.Result) << c.X;
    }
  }
}

// The integer rows sit on the range limits: 2147483648 is one more than an int32_t holds, and
// INT64_MIN has no positive counterpart, so a parser cannot read its digits as a positive int64_t
// and negate them. TryStrToFloat refuses the comma, which TryTextToFloat accepts.
TEST(NumberTextTest, IntegersAndFloatsParse) {
  int32_t i;
  EXPECT_TRUE(TryStrToInt("-123", i));
  EXPECT_EQ(i, -123);
  EXPECT_TRUE(TryStrToInt("$ff", i));
  EXPECT_EQ(i, 255);
  EXPECT_FALSE(TryStrToInt("2147483648", i));
  EXPECT_FALSE(TryStrToInt("12a", i));
  EXPECT_FALSE(TryStrToInt("", i));
  EXPECT_THROW(StrToInt("x"), EConvertError);
  int64_t l;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", l));
  EXPECT_EQ(l, INT64_MIN);
  double d;
  EXPECT_TRUE(TryStrToFloat("1e3", d));
  EXPECT_EQ(d, 1000.0);
  EXPECT_TRUE(TryStrToFloat("-.5", d));
  EXPECT_EQ(d, -0.5);
  EXPECT_FALSE(TryStrToFloat("1,5", d));
  EXPECT_FALSE(TryStrToFloat("1e", d));
  EXPECT_FALSE(TryStrToFloat("nan", d));
}

// The rows mark where the notation changes. 123456789012345 has 15 integer digits and stays plain,
// while 1e15 has 16 and turns scientific; 0.0001 stays plain and 0.00001 does not. The 16-digit
// value is also rounded to 15 digits, so its ending 3456 becomes 346.
TEST(FloatToStrTest, GermanTextWithFifteenDigits) {
  struct Case {
    double Value;
    const char* Text;
  } cases[] = {
      {0.0, "0"},
      {42.0, "42"},
      {1.5, "1,5"},
      {-3.14159, "-3,14159"},
      {0.1, "0,1"},
      {0.0001, "0,0001"},
      {0.00001, "1E-5"},
      {1.0 / 3.0, "0,333333333333333"},
      {2.0 / 3.0, "0,666666666666667"},
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1,23456789012346E15"},
      {1e15, "1E15"},
      {1.7e308, "1,7E308"},
      {-1.7e308, "-1,7E308"},
      {2147483647.0, "2147483647"},
      {1234567.25, "1234567,25"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.Value), c.Text) << c.Value;
}

// A second separator of either kind is refused, so "1.000,5" fails rather than being read as a
// thousand and a half.
TEST(TryTextToFloatTest, TakesCommaOrPoint) {
  struct Case {
    const char* Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"1,5", true, 1.5},  {"1.5", true, 1.5},     {" -2,25 ", true, -2.25}, {"1,7E308", true, 1.7e308},
      {"7", true, 7.0},    {",5", true, 0.5},      {"1.000,5", false, 0},    {"1,2,3", false, 0},
      {"", false, 0},      {"abc", false, 0},      {"1e", false, 0},         {"1,5x", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -99, so a call that reports success without storing a value is noticed.
    double d = -99;
    EXPECT_EQ(TryTextToFloat(c.Text, d), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(d, c.Value) << c.Text;
    }
  }
  double d = 0;
  EXPECT_TRUE(TryTextToFloatW(u"3,25", d));
  EXPECT_EQ(d, 3.25);
  // Every text FloatToStr writes reads back to the same value.
  for (double v : {1.0 / 3.0, -1.7e308, 0.00001, 12345.678}) {
    // An ASSERT, because after a failed parse d would still hold the previous value and the next
    // comparison would mean nothing.
    ASSERT_TRUE(TryTextToFloat(FloatToStr(v), d));
    // The texts are compared, not the doubles: 1/3 is written as "0,333333333333333", which reads
    // back as a slightly different double but yields the same text again.
    EXPECT_EQ(FloatToStr(d), FloatToStr(v));
  }
}

// In Windows-1252 the two umlauts are E4 and C4 hex, exactly 20 hex apart like an ASCII letter
// pair, so folding case by that bit without checking for A to Z would wrongly make them equal.
// When one text is the start of the other, the longer one is greater.
TEST(CompareTextTest, IgnoresAsciiCaseOnly) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_NE(CompareText(Utf8ToAnsi("ä"), Utf8ToAnsi("Ä")), 0);
  EXPECT_TRUE(SameTextW(u"Kunden", u"KUNDEN"));
}

// One message in three encodings: Windows-1252 goes in, Message returns UTF-16 and what returns
// UTF-8, which therefore equals the plain source literal.
TEST(ExceptionTest, MessageInEveryForm) {
  Exception e(Utf8ToAnsi("Größe"));
  EXPECT_EQ(e.Message(), u"Größe");
  EXPECT_STREQ(e.what(), "Größe");
}

// From "/h/p/q/" to "/h/" two folders are left, hence "../../". A base ending in a delimiter is
// itself the folder, and the folder's own name yields an empty text.
TEST(ExtractRelativePathTest, NamesBelowASharedFolder) {
  struct Case {
    const char* Base;
    const char* Dest;
    const char* Expected;
  };
  const Case cases[] = {
      {"/h/p/Kunden.kdb", "/h/p/Kunde.frm", "Kunde.frm"},
      {"/h/p/Kunden.kdb", "/h/p/", ""},
      {"/h/p/", "/h/daten/", "../daten/"},
      {"/h/p/", "/H/P/b/a.ico", "b/a.ico"},
      {"/h/daten/", "/h/daten/Daten/Kunde.dat", "Daten/Kunde.dat"},
      {"\\h\\p\\K.kdb", "/h/x.dat", "/h/x.dat"},  // a base that is not a full name
      {"/h/p/K.kdb", "/h/a/b/x.dat", "../a/b/x.dat"},
      {"/h/p/q/K.kdb", "/h/", "../../"},
      {"/h/p/K.kdb", "/opt/a.ico", "/opt/a.ico"},  // only the root is shared
      {"/h/p/K.kdb", "\\Kunde.dat", "\\Kunde.dat"},
      {"/h/p/K.kdb", "rel/x.dat", "rel/x.dat"},
      {"/h/p/K.kdb", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.Expected, ExtractRelativePath(c.Base, c.Dest)) << c.Base << " " << c.Dest;
}
