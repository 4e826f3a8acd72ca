/*
 * Checks the variant's readers, error messages, arrays and both directions of the automation
 * conversion. The tables pair a value with the expected result; ReadAs picks the reader by type
 * code and turns conversion exceptions into marker texts, so successes and failures fit into one
 * table. The later tests compare with TVariant's own operator==, which demands equal types, so
 * they check the resulting type code along with the value.
 */
#include "platform/classlib/Variants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/classlib/CodePages.h"
#include "platform/os/Automation.h"

namespace {

// The value read as Target, written as text for the table; a conversion
// error gives "!cast" or "!overflow".
std::string ReadAs(const TVariant& V, uint16_t Target) {
  // The catch clauses name the two sibling exceptions; any other exception leaves the function and
  // fails the test.
  try {
    char buffer[40];
    switch (Target) {
      case varBoolean: return V.AsBoolean() ? "true" : "false";
      case varInteger: return std::to_string(V.AsInteger());
      case varInt64: return std::to_string(V.AsInt64());
      // 17 significant digits tell any two doubles apart, so a small rounding error in a
      // conversion would show.
      case varDouble: std::snprintf(buffer, sizeof buffer, "%.17g", V.AsDouble()); return buffer;
      case varDate: return FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", V.AsDateTime());
      case varString: return V.AsString();
      // Wide results are compared as UTF-8, the form of the "Straße" literal in the table.
      case varOleStr: return WideToUtf8(V.AsWideString());
    }
  } catch (const EVariantTypeCastError&) {
    return "!cast";
  } catch (const EVariantOverflowError&) {
    return "!overflow";
  }
  // Reached only for a target without a case above, so a wrong table entry shows up as "?".
  return "?";
}

TEST(VariantTest, ConvertsBetweenItsTypes) {
  // A date is whole days plus a fraction of a day, so the two parts can be added. The 250 ms do
  // not appear in the row that reads this stamp as text.
  const TDateTime stamp = EncodeDate(2009, 11, 3) + EncodeTime(13, 45, 10, 250);
  struct Case {
    // Values are built by the constructors under test, so the literal's type picks the variant's:
    // 42 is varInteger, 5000000000LL varInt64 and u"..." varOleStr.
    TVariant Value;
    uint16_t Target;
    // Texts read as varString are Windows-1252 bytes. "\xdf" "e" is written in two pieces because
    // the hex escape would otherwise take in the e. Day 40120 is 3 November 2009, so 40120.5 is
    // noon of that day.
    std::string Expected;
  } cases[] = {
      // Empty reads as nothing; Null refuses.
      {TVariant(), varBoolean, "false"},
      {TVariant(), varInteger, "0"},
      {TVariant(), varString, ""},
      {TVariant::Null(), varInteger, "!cast"},
      {TVariant::Null(), varString, "!cast"},
      // Booleans.
      {TVariant(true), varInteger, "-1"},
      {TVariant(true), varString, "True"},
      {TVariant(false), varDouble, "0"},
      {TVariant("tRUE"), varBoolean, "true"},
      {TVariant(" False "), varBoolean, "false"},
      {TVariant("0"), varBoolean, "false"},
      {TVariant("2.5"), varBoolean, "true"},
      {TVariant("yes"), varBoolean, "!cast"},
      {TVariant(0.0), varBoolean, "false"},
      // Integers of both widths.
      {TVariant(42), varString, "42"},
      {TVariant(-7), varInt64, "-7"},
      {TVariant(5000000000LL), varInteger, "!overflow"},
      {TVariant(5000000000LL), varString, "5000000000"},
      {TVariant(int64_t{-2147483648LL}), varInteger, "-2147483648"},
      {TVariant(" 12 "), varInteger, "12"},
      {TVariant("$FF"), varInteger, "255"},
      {TVariant("3000000000"), varInteger, "!overflow"},
      {TVariant("12abc"), varInteger, "!cast"},
      {TVariant(u"-9000000000"), varInt64, "-9000000000"},
      // Doubles round halves to even when read as integers.
      {TVariant(2.5), varInteger, "2"},
      {TVariant(3.5), varInteger, "4"},
      {TVariant(-2.5), varInt64, "-2"},
      {TVariant(2.6), varInteger, "3"},
      {TVariant(3e9), varInteger, "!overflow"},
      {TVariant(1e19), varInt64, "!overflow"},
      {TVariant("7.5"), varInteger, "8"},
      {TVariant(1.5), varString, "1.5"},
      {TVariant(0.1), varString, "0.1"},
      {TVariant(1e20), varString, "1E20"},
      {TVariant(1.25e-5), varString, "1.25E-5"},
      {TVariant("1.5e3"), varDouble, "1500"},
      {TVariant("1,5"), varDouble, "!cast"},
      // Dates.
      {TVariant::FromDateTime(stamp), varString, "03.11.2009 13:45:10"},
      {TVariant::FromDateTime(EncodeDate(2009, 11, 3)), varString, "03.11.2009"},
      {TVariant::FromDateTime(40120.25), varDouble, "40120.25"},
      {TVariant("03.11.2009 13:45:10.250"), varDate, "03.11.2009 13:45:10.250"},
      {TVariant(40120.5), varDate, "03.11.2009 12:00:00.000"},
      {TVariant("Dienstag"), varDate, "!cast"},
      // Texts of both widths; the single-byte one is Windows-1252.
      {TVariant(u"Stra\u00dfe"), varString, "Stra\xdf" "e"},
      {TVariant("Stra\xdf" "e"), varOleStr, "Straße"},
      {TVariant(u"\u20ac 5"), varString, "\x80 5"},
      // Arrays convert to nothing.
      {VarArrayOf({1, 2}), varString, "!cast"},
      {VarArrayOf({1, 2}), varInteger, "!cast"},
  };
  // The message names both types, since the rows carry no other label.
  for (const Case& c : cases)
    EXPECT_EQ(ReadAs(c.Value, c.Target), c.Expected)
        << VarTypeAsText(c.Value.VarType()) << " as " << VarTypeAsText(c.Target);
}

TEST(VariantTest, ConversionErrorsNameBothTypes) {
  try {
    TVariant("x").AsDouble();
    // Reached only if nothing was thrown; FAIL ends the test at once.
    FAIL();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Double)");
  }
  try {
    // 1e10 fits into 64 bits, so AsInt64 succeeds and the 32-bit range check in AsInteger raises.
    // The message still has to name the variant's own type, Double.
    TVariant(1e10).AsInteger();
    FAIL();
  } catch (const EVariantOverflowError& e) {
    EXPECT_STREQ(e.what(), "Overflow while converting variant of type (Double) into type (Integer)");
  }
  EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
  // 0x4A has no name, so the masked code appears as four hex digits.
  EXPECT_EQ(VarTypeAsText(0x4A), "$004A");
  // VarToStr gives "" where AsString on the same Null would raise.
  EXPECT_EQ(VarToStr(TVariant::Null()), "");
  EXPECT_EQ(VarToStr(TVariant(3)), "3");
  EXPECT_EQ(VarToWideStr(TVariant::Null()), u"");
}

TEST(VariantTest, ArraysHoldVariantsWithBoundsFromZero) {
  // The three elements have different types, and each keeps its own inside the array.
  TVariant a = VarArrayOf({TVariant(1), TVariant("Meier"), TVariant::Null()});
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.VarType(), varArray | varVariant);
  EXPECT_EQ(a.ArrayLowBound(), 0);
  EXPECT_EQ(a.ArrayHighBound(), 2);
  EXPECT_EQ(a.Element(1).AsString(), "Meier");
  EXPECT_TRUE(a.Element(2).IsNull());
  // Replaces the Null with an array, so the next line reads through two levels.
  a.SetElement(2, VarArrayOf({2.5}));
  EXPECT_EQ(a.Element(2).Element(0).AsDouble(), 2.5);
  // An empty array is still an array: its high bound is one below the low bound.
  EXPECT_EQ(VarArrayOf({}).ArrayHighBound(), -1);

  // The indexes just outside the bounds 0 to 2, one on each side.
  for (int32_t index : {-1, 3}) {
    try {
      a.Element(index);
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the other index.
      ADD_FAILURE() << index;
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), "Variant or safe array index out of bounds");
    }
  }
  // A scalar raises the base EVariantError and does not count as an array of one element.
  EXPECT_THROW(TVariant(1).ArrayHighBound(), EVariantError);
  EXPECT_THROW(TVariant(1).Elements(), EVariantError);

  EXPECT_EQ(VarArrayOf({1, "a"}), VarArrayOf({1, "a"}));
  EXPECT_FALSE(VarArrayOf({1, "a"}) == VarArrayOf({1, "b"}));
  // Equality converts nothing: varInteger differs from varDouble, and in the next line from
  // varInt64, though the number is the same.
  EXPECT_FALSE(TVariant(1) == TVariant(1.0));
  EXPECT_FALSE(TVariant(1) == TVariant(1LL));
}

TEST(VariantTest, TravelsToTheAutomationValueAndBack) {
  // Every kind of TVariant survives the round trip unchanged, and the
  // automation value carries it the way automation objects expect.
  struct Case {
    TVariant Value;
    // The same code as the variant's own, since the conversion passes it on unchanged.
    uint16_t OleType;
    int64_t Int;
    double Real;
    // Single-byte text travels wide as well: the byte E4 arrives as U+00E4.
    std::u16string Text;
  } cases[] = {
      {TVariant(), varEmpty, 0, 0, u""},
      {TVariant::Null(), varNull, 0, 0, u""},
      {TVariant(true), varBoolean, -1, 0, u""},
      {TVariant(false), varBoolean, 0, 0, u""},
      {TVariant(-5), varInteger, -5, 0, u""},
      {TVariant(int64_t{1} << 40), varInt64, int64_t{1} << 40, 0, u""},
      {TVariant(2.25), varDouble, 0, 2.25, u""},
      {TVariant::FromDateTime(40120.5), varDate, 0, 40120.5, u""},
      {TVariant("\xe4"), varString, 0, 0, u"\u00e4"},
      {TVariant(u"\u20ac"), varOleStr, 0, 0, u"\u20ac"},
  };
  for (const Case& c : cases) {
    const TOleVariant ole = VariantToOleVariant(c.Value);
    EXPECT_EQ(ole.VType, c.OleType);
    // All three fields are compared in every row, so a value put into the wrong one is noticed;
    // true must be -1, not 1.
    EXPECT_EQ(ole.Int, c.Int) << VarTypeAsText(c.OleType);
    EXPECT_EQ(ole.Real, c.Real) << VarTypeAsText(c.OleType);
    EXPECT_EQ(ole.Text, c.Text) << VarTypeAsText(c.OleType);
    // The round trip must restore the type too, so the varString row has to come back single-byte.
    EXPECT_EQ(OleVariantToVariant(ole), c.Value) << VarTypeAsText(c.OleType);
  }
  // An array is refused even when its elements could each be converted.
  EXPECT_THROW(VariantToOleVariant(VarArrayOf({1})), EVariantTypeCastError);
}

TEST(VariantTest, TakesTheAutomationTypesItHasNoneOf) {
  // Sets the fields directly, because VariantToOleVariant never produces these types. Integers and
  // currency go into Int, singles into Real.
  auto ole = [](uint16_t Type, int64_t Int, double Real) {
    TOleVariant v;
    v.VType = Type;
    v.Int = Int;
    v.Real = Real;
    return v;
  };
  struct Case {
    TOleVariant Ole;
    // The literal's type is part of the check: 7 expects varInteger, while 4000000000LL and 9LL
    // expect varInt64. The currency amount 12345 stands for 1.2345.
    TVariant Expected;
  } cases[] = {
      {ole(varSmallint, -300, 0), TVariant(-300)},
      {ole(varShortInt, -3, 0), TVariant(-3)},
      {ole(varByte, 200, 0), TVariant(200)},
      {ole(varWord, 65535, 0), TVariant(65535)},
      {ole(varLongWord, 7, 0), TVariant(7)},
      {ole(varLongWord, 4000000000LL, 0), TVariant(4000000000LL)},
      {ole(varUInt64, 9, 0), TVariant(9LL)},
      {ole(varSingle, 0, 0.5), TVariant(0.5)},
      {ole(varCurrency, 12345, 0), TVariant(1.2345)},
  };
  for (const Case& c : cases) EXPECT_EQ(OleVariantToVariant(c.Ole), c.Expected) << VarTypeAsText(c.Ole.VType);

  // As unsigned bits, -1 is 2^64 - 1, beyond the signed range, so this is an overflow and not a
  // cast error.
  EXPECT_THROW(OleVariantToVariant(ole(varUInt64, -1, 0)), EVariantOverflowError);
  EXPECT_THROW(OleVariantToVariant(ole(varDispatch, 0, 0)), EVariantTypeCastError);
}

}  // namespace
