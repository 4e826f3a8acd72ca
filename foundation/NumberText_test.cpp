/*
 * Pins down the conversions between numbers and text and the rounding beside them, mostly through
 * tables of inputs with exact results. The tests share no state and run in any order. Several of
 * the functions hand their result back through a reference argument, so the tests also look at
 * what that variable holds after a refused input. The functions do not agree on halves: some judge
 * the decimal text, some the binary value, some round to even, and the expected values keep those
 * differences apart.
 */
#include "foundation/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

TEST(NumberTextTest, FloatToPlainStr) {
  struct TCase {
    double X;
    const char* Expected;
  };
  // The nine-decimal cases show the cut at 16 digits: 12345678.123456789 keeps eight digits on
  // each side of the point, and the last 9 is dropped, since rounding would end in 79. The sign
  // does not count towards the 16. The last case ends in 680 because doubles of that size lie 16
  // apart.
  const TCase cases[] = {
      {0.1, "0.1"},
      {123.456, "123.456"},
      {2.0, "2"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.5, "-0.5"},
      {12345678.123456789, "12345678.12345678"},
      {-12345678.123456789, "-12345678.12345678"},
      {1234567890123456.0, "1234567890123456"},
      // An integer part longer than the cut stays whole.
      {1e16, "10000000000000000"},
      {-123456789012345678.0, "-123456789012345680"},
  };
  for (const TCase& c : cases) EXPECT_EQ(FloatToPlainStr(c.X), c.Expected) << c.Expected;
}

TEST(NumberTextTest, ValStrToFloatAndVal) {
  EXPECT_EQ(ValStrToFloat("1.25"), 1.25);
  EXPECT_EQ(ValStrToFloat("-3e2"), -300.0);
  try {
    // A comma is refused even though the formatting functions can write one as the decimal
    // character.
    ValStrToFloat("1,5");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "1,5 is not a valid floating point number");
  }
  double x = 7;
  // These functions answer 0 for success and -1 for a refused text; x starts at 7 so that the
  // store of 2.5 shows.
  EXPECT_EQ(ValFloatW(u"2.5", x), 0);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(ValFloatW(u"2,5", x), -1);
  int64_t v = 7;
  EXPECT_EQ(ValInt64W(u"-9000000000", v), 0);
  EXPECT_EQ(v, -9000000000LL);
  EXPECT_EQ(ValInt64W(u"12a", v), -1);
  EXPECT_EQ(ValInt64W(u"1.0", v), -1);
  // The two refused texts before this leave the last good value in place.
  EXPECT_EQ(v, -9000000000LL);
}

TEST(NumberTextTest, HexStrToInt) {
  struct TCase {
    const char* S;
    int32_t Expected;
  };
  // The results are those of total * 16 + digit, where a character outside 0-9 and a-f counts as
  // -1. Capitals are such characters, so "FF" gives -1 * 16 - 1 = -17 while "ff" gives 255.
  const TCase cases[] = {{"ff", 255}, {"1a", 26}, {"FF", -17}, {"0", 0}, {"", 0}, {"7fffffff", 0x7FFFFFFF},
                         {"g", -1},   {"ffffffff", -1}};
  for (const TCase& c : cases) EXPECT_EQ(HexStrToInt(c.S), c.Expected) << c.S;
  // Longer texts wrap around instead of overflowing.
  EXPECT_EQ(HexStrToInt("100000000"), 0);
}

TEST(NumberTextTest, FormatFloatNumber) {
  struct TCase {
    int32_t Width, Decimals;
    char ThousandSep, DecimalChar, PadChar;
    double X;
    const char* Expected;
  };
  // The first text has twelve characters, so a width of 13 puts one blank before it; a width of 0
  // pads nothing. A ThousandSep of 0 turns grouping off, and a group mark never follows the sign
  // directly. Decimals of 20 and of -1 end in the same text. In the last case rounding carries
  // into a new group.
  const TCase cases[] = {
      {13, 2, '.', ',', ' ', 1234567.891, " 1.234.567,89"},
      {0, 1, '\'', '.', ' ', -1234.5, "-1'234.5"},
      {0, 1, '\'', '.', ' ', -123.5, "-123.5"},
      {0, 0, '.', ',', ' ', 1234.0, "1.234"},
      {0, 0, 0, ',', ' ', 1234.4, "1234"},
      {8, 2, 0, ',', '*', 3.14159, "****3,14"},
      {0, 20, 0, '.', ' ', 0.5, "0.50000000000"},
      {0, -1, 0, '.', ' ', 0.5, "0.50000000000"},
      {0, 2, '.', ',', ' ', -999999.999, "-1.000.000,00"},
  };
  for (const TCase& c : cases) {
    std::string s;
    FormatFloatNumber(c.Width, c.Decimals, c.ThousandSep, s, c.DecimalChar, c.PadChar, c.X);
    EXPECT_EQ(s, c.Expected);
  }
  std::string s;
  // The width asked for is 200, but the text stops at 80 characters.
  FormatFloatNumber(200, 0, 0, s, '.', ' ', 1);
  EXPECT_EQ(s.size(), 80u);
}

TEST(NumberTextTest, FormatIntegerNumberKeepsEveryDigit) {
  struct TCase {
    int32_t Width, Decimals;
    char ThousandSep, DecimalChar, PadChar;
    int64_t X;
    const char* Expected;
  };
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: going through one would end in 992.
  // INT64_MIN has no positive counterpart in 64 bits, so its digits cannot come from simply
  // negating it.
  const TCase cases[] = {
      {0, 0, 0, ',', ' ', 9007199254740993, "9007199254740993"},
      {24, 1, '.', ',', '*', 9007199254740993, "*9.007.199.254.740.993,0"},
      {0, 0, '\'', '.', ' ', INT64_MIN, "-9'223'372'036'854'775'808"},
      {8, 2, '.', ',', ' ', -1234, "-1.234,00"},
      {6, 0, 0, ',', '0', 42, "000042"},
      {0, -1, 0, '.', ' ', 7, "7.00000000000"},
  };
  for (const TCase& c : cases) {
    std::string s;
    FormatIntegerNumber(c.Width, c.Decimals, c.ThousandSep, s, c.DecimalChar, c.PadChar, c.X);
    EXPECT_EQ(s, c.Expected) << c.X;
    // Within 2^53 the text is the one of the double.
    if (c.X > -(int64_t(1) << 53) && c.X < (int64_t(1) << 53)) {
      std::string viaDouble;
      FormatFloatNumber(c.Width, c.Decimals, c.ThousandSep, viaDouble, c.DecimalChar, c.PadChar, double(c.X));
      EXPECT_EQ(s, viaDouble) << c.X;
    }
  }
}

TEST(NumberTextTest, RoundFloatDecimals) {
  struct TCase {
    double X;
    int32_t N;
    double Expected;
  };
  // Halves go away from zero as the decimal text reads: 2.675 is stored slightly below that value
  // and still becomes 2.68. The comparison treats -0.0 and 0.0 as equal, so the sign of a vanished
  // -1e-20 is not checked.
  const TCase cases[] = {
      {2.675, 2, 2.68}, {2.665, 2, 2.67}, {-2.675, 2, -2.68}, {1.005, 2, 1.01}, {2.5, 0, 3.0},
      {2.4, 0, 2.0},    {2.64, 2, 2.64},  {7.0, 2, 7.0},      {0.125, 2, 0.13}, {1.0049, 2, 1.0},
      {9.995, 2, 10.0}, {1e-20, 2, 0.0},   {0.1 + 0.2, 2, 0.3},  {-1e-20, 2, 0.0}, {1e300, 2, 1e300},
  };
  for (const TCase& c : cases) {
    double x = c.X;
    RoundFloatDecimals(x, c.N);
    EXPECT_EQ(x, c.Expected) << c.X << " to " << c.N;
  }
}

TEST(NumberTextTest, RoundFloatToInt) {
  struct TCase {
    double X;
    int32_t Expected;
  };
  // Exact halves go to the even neighbour, 2.5 to 2 and 3.5 to 4. Values out of range stop at
  // 2147483647 on either side, so even -2147483648, which would fit, comes back as -2147483647.
  const TCase cases[] = {{2.5, 2},           {3.5, 4},          {-2.5, -2},          {2.4999, 2},
                         {-0.6, -1},         {3e9, 2147483647}, {-3e9, -2147483647}, {-2147483648.0, -2147483647},
                         {NAN, 0},           {INFINITY, 2147483647}};
  for (const TCase& c : cases) EXPECT_EQ(RoundFloatToInt(c.X), c.Expected) << c.X;
}

TEST(NumberTextTest, TryRoundFloatToInt64KeepsAllBits) {
  int64_t value = 42;
  EXPECT_TRUE(TryRoundFloatToInt64(5e9 + 0.5, value));
  EXPECT_EQ(value, 5000000000) << "halves to even, beyond 32 bits";
  EXPECT_TRUE(TryRoundFloatToInt64(-9223372036854775808.0, value));
  EXPECT_EQ(value, INT64_MIN);
  value = 42;
  // 2^63 is one more than the largest int64_t, whereas -2^63 above is exactly the smallest. The
  // value set to 42 must survive all three refusals.
  EXPECT_FALSE(TryRoundFloatToInt64(9223372036854775808.0, value));
  EXPECT_FALSE(TryRoundFloatToInt64(NAN, value));
  EXPECT_FALSE(TryRoundFloatToInt64(-INFINITY, value));
  EXPECT_EQ(value, 42);
}

TEST(NumberTextTest, ShortAndDecimalTexts) {
  struct TCase {
    double X;
    const char* Expected;
  };
  const TCase cases[] = {{5.0, "5"},          {-12.0, "-12"},           {0.1, "0.1"},
                         {1.0 / 3, "0.33333333333333"}, {-2.675, "-2.675"}, {123456.789, "123456.789"}};
  for (const TCase& c : cases) {
    std::string s;
    FloatToShortStr(s, c.X);
    EXPECT_EQ(s, c.Expected);
  }
  EXPECT_EQ(FloatToDecimalStr(2, 2.675), "2.67");  // the binary value is below 2.675
  EXPECT_EQ(FloatToDecimalStr(-1, 2.5), "2.5");
  // An exact half goes up here, where RoundFloatToInt turns 2.5 into 2.
  EXPECT_EQ(FloatToDecimalStr(0, 2.5), "3");

  char buf[8];
  // Seven characters and the terminating zero fill the eight bytes exactly; a length of 0 still
  // writes the terminator.
  FloatToBuf(buf, 7, 1.5);
  EXPECT_STREQ(buf, "1.50000");
  FloatToBuf(buf, 0, 1.5);
  EXPECT_STREQ(buf, "");
}

TEST(NumberTextTest, IntegerTexts) {
  EXPECT_EQ(IntToPaddedStr(42, 5), "42   ");
  EXPECT_EQ(IntToPaddedStr(-32768, 0), "-32768");
  // The width is capped, so far fewer than 50 characters come back.
  EXPECT_EQ(IntToPaddedStr(7, 50), "7         ");
  // The source text is UTF-8 while the words come in the ANSI code page, where the umlaut is a
  // single byte.
  EXPECT_EQ(IntToDigitWords(305), Utf8ToAnsi("drei*null*fünf"));
  EXPECT_EQ(IntToDigitWords(-19), "eins*neun");
  EXPECT_EQ(IntToDigitWords(0), "null");
  std::string most = IntToDigitWords(INT64_MIN);  // 9223372036854775808
  EXPECT_EQ(most.substr(0, 14), "neun*zwei*zwei");
  EXPECT_EQ(most.substr(most.size() - 5), "*acht");
}
