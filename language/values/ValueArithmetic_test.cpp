/*
 * Checks TKdbValueArithmetic against two tables of cases and in two short tests, one for results
 * that share a variant with an operand and one for failed operations. Operands are written as
 * TTestValue descriptions, turned into variants by Make and compared through the text of Describe,
 * so type and value are checked in one string. RunOp picks the method for an operator, and Message
 * builds the engine's message from the result code and ErrorText. Each table case runs on its own
 * object, so no state passes between cases.
 */
#include "language/values/ValueArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/KdbError.h"
#include "language/values/tests/support/TestValues.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// The most negative integer has no positive counterpart, which makes it the edge case for
// negation, for * -1 and for DIV -1.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The engine message a failure shows: its text with ErrorText in the "%s";
// empty for success.
std::string Message(TKdbResult Code, const TKdbValueArithmetic& A) {
  // Codes come back negative, hence the minus sign. ErrorText is converted to ANSI for the
  // formatter, and the finished message ends as UTF-8 to compare with the literals below.
  return Code == 0 ? std::string() : WideToUtf8(AnsiToWide(FormatEngineMessage(-Code, WideToAnsi(A.ErrorText))));
}

const std::string kRange = "Der Wert ist außerhalb des erlaubten Bereichs";
const std::string kByZero = "Division durch 0";
// Names holds the joined pair as FailTypes builds it: the right operand's type first for an
// operator, the source type first for a conversion.
std::string Types(const char* Names) { return std::string("Typen stimmen nicht überein: ") + Names; }

struct TOpCase {
  const char* Op;  // + - * / div mod
  TTestValue Left;
  TTestValue Right;
  TKdbResult Code;
  std::string Result;  // Describe of the result; ignored on failure
  // The default lets a row for a success stop after Result.
  std::string Message = {};
  // Sets StrictTyping for the row. It stands last so that just the two DIV rows that need it spell
  // it out.
  bool Strict = false;
};

TKdbResult RunOp(TKdbValueArithmetic& A, const TOpCase& C, TKdbVariant& Result) {
  // The operands are built anew for each run, because + and - overwrite the left one.
  TKdbVariant left = Make(C.Left);
  TKdbVariant right = Make(C.Right);
  const std::string op = C.Op;
  TKdbResult r;
  if (op == "+" || op == "-") {
    r = op == "+" ? A.AddValues(left, right) : A.SubtractValues(left, right);
    // Both methods compute in place, so the target is moved out to match the other operators. This
    // happens on failure too, when left still holds its first value.
    Result = std::move(left);
    return r;
  }
  if (op == "*") return A.MultiplyValues(left, right, Result);
  if (op == "/") return A.DivideValues(left, right, Result);
  if (op == "div") return A.IntDivide(left, right, Result);
  // Whatever was not matched above counts as mod, so a misspelt operator in a row would run
  // Modulo.
  return A.Modulo(left, right, Result);
}

TEST(ValueArithmeticTest, EveryCellOfTheOperatorTables) {
  // Day numbers come from a calendar helper, so expected values can be written relative to a date.
  const int64_t d2000 = Day(2000, 1, 1);
  // The last day of the calendar: adding 1 to it has to fail with KdbErrorOutOfRange.
  const int64_t dMax = Day(9999, 12, 31);
  const std::string day2000 = std::to_string(d2000);
  // Some rows need arithmetic to read. Integer minus DateTime counts milliseconds: from 2000-01-01
  // 12:00 to the next midnight is 43200000. Real minus DateTime reads the difference as a day
  // count, so 2.5 shows as day 2, 12:00. Adding 3 * 1440 + 1 minutes to 01:00 leaves 01:01, while
  // 00:00 minus 00:00:01 does not wrap and gives -1/60 of a minute. 1e300 DIV 3 expects 715827882,
  // which is 2147483647 / 3 truncated, so the Real is held to the 32-bit range before the
  // division.
  const TOpCase cases[] = {
      // Addition.
      {"+", VInt(7), VInt(5), 0, "Integer 12"},
      {"+", VInt(1), VReal(0.5), 0, "Real 1.5"},
      {"+", VInt(10), VTime(1, 30, 59), 0, "Integer 100"},
      {"+", VInt(1), VDate(d2000), 0, "Integer " + std::to_string(d2000 + 1)},
      {"+", VInt(1), VDateTime(d2000, 12, 0), 0, "DateTime 2000-01-02 12:00:00.000"},
      {"+", VReal(1.5), VInt(1), 0, "Real 2.5"},
      {"+", VReal(1.5), VReal(1.25), 0, "Real 2.75"},
      {"+", VReal(1), VTime(0, 1, 30), 0, "Real 2.5"},
      {"+", VReal(0.5), VDate(d2000), 0, "Real " + day2000 + ".5"},
      {"+", VReal(0.5), VDateTime(d2000, 0, 0), 0, "DateTime 2000-01-01 12:00:00.000"},
      {"+", VStr("Grü"), VStr("ße"), 0, "String Grüße"},
      {"+", VTime(23, 50), VInt(20), 0, "Time 00:10:00.000"},
      {"+", VTime(23, 50), VReal(20.5), 0, "Time 00:10:30.000"},
      {"+", VTime(0, 10), VInt(-20), 0, "Time 23:50:00.000"},
      {"+", VTime(1, 0), VInt(3 * 1440 + 1), 0, "Time 01:01:00.000"},
      {"+", VDate(d2000), VInt(31), 0, "Date 2000-02-01"},
      {"+", VDate(d2000), VReal(1.5), 0, "Date 2000-01-03"},
      {"+", VDate(d2000), VReal(2.5), 0, "Date 2000-01-03"},
      {"+", VDateTime(d2000, 12, 0), VInt(1), 0, "DateTime 2000-01-02 12:00:00.000"},
      {"+", VDateTime(d2000, 12, 0), VReal(0.25), 0, "DateTime 2000-01-01 18:00:00.000"},
      {"+", VNull(), VInt(1), 0, "Nothing"},
      {"+", VInt(1), VNull(), 0, "Nothing"},
      {"+", VEmpty(), VInt(1), 0, "Empty"},
      {"+", VOle(), VInt(1), 0, "OleObject"},
      {"+", VTag(KdbVtBlob), VInt(1), 0, "Tag 11"},
      {"+", VStr("a"), VInt(1), -44, "", Types("Integer->String")},
      {"+", VInt(1), VStr("a"), -44, "", Types("String->Integer")},
      {"+", VTime(1, 0), VTime(1, 0), -44, "", Types("Time->Time")},
      {"+", VTime(1, 0), VDate(d2000), -44, "", Types("Date->Time")},
      {"+", VDate(d2000), VDate(d2000), -44, "", Types("Date->Date")},
      {"+", VDate(d2000), VTime(1, 0), -44, "", Types("Time->Date")},
      {"+", VDateTime(d2000, 0, 0), VDate(d2000), -44, "", Types("Date->DateTime")},
      {"+", VObject(5), VInt(1), -44, "", Types("Integer->Object")},
      {"+", VInt(kMax), VInt(1), -43, "", kRange},
      {"+", VReal(1e308), VReal(1e308), -43, "", kRange},
      {"+", VDate(dMax), VInt(1), -43, "", kRange},
      {"+", VDate(d2000), VInt(kMax), -43, "", kRange},
      {"+", VDate(d2000), VReal(1e300), -43, "", kRange},
      {"+", VDateTime(dMax, 23, 0), VInt(1), -43, "", kRange},
      {"+", VDateTime(d2000, 0, 0), VInt(kMax / 2), -43, "", kRange},
      {"+", VDateTime(d2000, 0, 0), VReal(1e300), -43, "", kRange},
      {"+", VInt(kMax / 2), VDateTime(d2000, 0, 0), -43, "", kRange},
      {"+", VTime(1, 0), VReal(NAN), -43, "", kRange},
      // Subtraction.
      {"-", VInt(7), VInt(5), 0, "Integer 2"},
      {"-", VInt(1), VReal(0.25), 0, "Real 0.75"},
      {"-", VInt(100), VTime(1, 30), 0, "Integer 10"},
      {"-", VInt(d2000 + 5), VDate(d2000), 0, "Integer 5"},
      {"-", VInt(d2000 + 1), VDateTime(d2000, 12, 0), 0, "Integer 43200000"},
      {"-", VReal(2.5), VInt(1), 0, "Real 1.5"},
      {"-", VReal(2.5), VReal(0.25), 0, "Real 2.25"},
      {"-", VReal(2), VTime(0, 1, 30), 0, "Real 0.5"},
      {"-", VReal(d2000 + 0.5), VDate(d2000), 0, "Real 0.5"},
      {"-", VReal(d2000 + 2.5), VDateTime(d2000, 0, 0), 0, "DateTime 0000-01-02 12:00:00.000"},
      {"-", VTime(0, 10), VInt(20), 0, "Time 23:50:00.000"},
      {"-", VTime(0, 10), VReal(0.5), 0, "Time 00:09:30.000"},
      {"-", VTime(1, 30), VTime(0, 15), 0, "Real 75"},
      {"-", VTime(0, 15), VTime(1, 30), 0, "Real -75"},
      {"-", VDate(d2000), VInt(1), 0, "Date 1999-12-31"},
      {"-", VDate(d2000), VReal(2.5), 0, "Date 1999-12-30"},
      {"-", VDate(d2000 + 10), VDate(d2000), 0, "Integer 10"},
      {"-", VDateTime(d2000, 12, 0), VInt(1), 0, "DateTime 1999-12-31 12:00:00.000"},
      {"-", VDateTime(d2000, 12, 0), VReal(0.75), 0, "DateTime 1999-12-31 18:00:00.000"},
      {"-", VDateTime(d2000, 12, 0), VDate(d2000), 0, "Real 0.5"},
      {"-", VDateTime(d2000 + 1, 18, 0), VDateTime(d2000, 6, 0), 0, "Real 1.5"},
      {"-", VNull(), VDate(d2000), 0, "Nothing"},
      {"-", VStr("ab"), VStr("b"), -44, "", Types("String->String")},
      {"-", VTime(1, 0), VDate(d2000), -44, "", Types("Date->Time")},
      {"-", VDate(d2000), VTime(1, 0), -44, "", Types("Time->Date")},
      {"-", VDateTime(d2000, 0, 0), VTime(1, 0), -44, "", Types("Time->DateTime")},
      {"-", VInt(kMin), VInt(1), -43, "", kRange},
      {"-", VInt(0), VInt(kMin), -43, "", kRange},
      {"-", VDate(1), VInt(2), -43, "", kRange},
      {"-", VInt(-5), VDateTime(d2000, 0, 0), -43, "", kRange},
      {"-", VTime(0, 0), VTime(0, 0, 1), 0, "Real -0.01666666666667"},
      // Multiplication.
      {"*", VInt(6), VInt(7), 0, "Integer 42"},
      {"*", VInt(3), VReal(0.5), 0, "Real 1.5"},
      {"*", VReal(0.5), VInt(3), 0, "Real 1.5"},
      {"*", VReal(1.5), VReal(1.5), 0, "Real 2.25"},
      {"*", VNull(), VInt(3), 0, "Nothing"},
      {"*", VStr("a"), VInt(3), -44, "", Types("Integer->String")},
      {"*", VInt(3), VDate(d2000), -44, "", Types("Date->Integer")},
      {"*", VInt(kMax), VInt(2), -43, "", kRange},
      {"*", VInt(kMin), VInt(-1), -43, "", kRange},
      {"*", VReal(1e200), VReal(1e200), -43, "", kRange},
      // Division.
      {"/", VInt(1), VInt(2), 0, "Real 0.5"},
      {"/", VInt(7), VReal(0.5), 0, "Real 14"},
      {"/", VReal(1), VInt(4), 0, "Real 0.25"},
      {"/", VReal(1), VReal(8), 0, "Real 0.125"},
      {"/", VInt(1), VNull(), 0, "Nothing"},
      {"/", VInt(1), VInt(0), -178, "", kByZero},
      {"/", VReal(1.0), VReal(0.0), -178, "", kByZero},
      {"/", VReal(1.0), VReal(-0.0), -178, "", kByZero},
      {"/", VDate(d2000), VInt(2), -44, "", Types("Integer->Date")},
      {"/", VReal(1e308), VReal(1e-10), -43, "", kRange},
      {"/", VInt(kMin), VInt(-1), 0, "Real 9223372036854775810"},
      // DIV and MOD.
      {"div", VInt(7), VInt(2), 0, "Integer 3"},
      {"div", VInt(-7), VInt(2), 0, "Integer -3"},
      {"mod", VInt(-7), VInt(2), 0, "Integer -1"},
      {"mod", VInt(7), VInt(-2), 0, "Integer 1"},
      {"div", VReal(7.6), VInt(2), 0, "Integer 4"},
      {"div", VReal(7.6), VInt(2), -44, "", Types("Real->Integer"), true},
      {"div", VInt(7), VReal(2.4), -44, "", Types("Real->Integer"), true},
      {"div", VInt(7), VReal(0.4), -43, "", kRange},
      {"div", VInt(7), VReal(2.4), 0, "Integer 3"},
      {"div", VReal(7.6), VReal(2.4), 0, "Integer 4"},
      {"mod", VReal(7.6), VReal(2.6), 0, "Integer 2"},
      {"div", VInt(7), VInt(0), -178, "", kByZero},
      {"div", VInt(7), VReal(0.0), -178, "", kByZero},
      {"mod", VInt(7), VInt(0), -178, "", kByZero},
      {"div", VReal(0.3), VReal(0.3), -43, "", kRange},
      {"div", VInt(kMin), VInt(-1), -43, "", kRange},
      {"mod", VInt(kMin), VInt(-1), 0, "Integer 0"},
      {"div", VInt(kMin), VReal(-1.0), -43, "", kRange},
      {"div", VReal(1e300), VInt(3), 0, "Integer 715827882"},
      {"div", VNull(), VInt(0), 0, "Nothing"},
      {"mod", VStr("7"), VInt(2), -44, "", Types("Integer->String")},
      {"div", VInt(7), VTime(0, 2), -44, "", Types("Time->Integer")},
  };
  for (const TOpCase& c : cases) {
    // A new object per row, so that StrictTyping from one row cannot reach the next.
    TKdbValueArithmetic a;
    a.StrictTyping = c.Strict;
    // A leftover text from before the call: a type failure that did not set ErrorText would show
    // "stale" in its message.
    a.ErrorText = u"stale";
    TKdbVariant result;
    const TKdbResult r = RunOp(a, c, result);
    // The label is built from the row itself, since RunOp keeps its operands to itself, and names
    // the operator and both values when an expectation fails.
    const std::string where = std::string(c.Op) + " " + Describe(Make(c.Left)) + ", " + Describe(Make(c.Right));
    EXPECT_EQ(r, c.Code) << where;
    // On failure the target is not compared here; AFailedOperationLeavesItsTarget looks at that.
    // On success ErrorText is not looked at, because a success does not clear it.
    if (c.Code == 0) {
      EXPECT_EQ(Describe(result), c.Result) << where;
    } else {
      EXPECT_EQ(Message(r, a), c.Message) << where;
    }
  }
}

struct TCastCase {
  TTestValue Source;
  // A plain integer, so that rows can name class type ids such as 1001 and types that do not
  // exist, such as 0.
  int32_t Target;
  TKdbResult Code;
  std::string Result;  // Describe of the destination; "Nothing" on failure
  std::string Message = {};
  // Set by just one row, the null that has to stay Nothing, since CastValue looks at the flag for
  // a null source alone.
  bool KeepNull = false;
};

TEST(ValueArithmeticTest, EveryCellOfTheConversionTable) {
  // Day and month differ in 1 February, so a swap of the two in reading or printing 1.2.2009 would
  // be noticed.
  const int64_t d2009 = Day(2009, 2, 1);
  const std::string day2009 = std::to_string(d2009);
  // Longer than the text kept in ErrorText: the expected message carries 255 of the 300 digits.
  const std::string long300(300, '7');
  // The rows pin down where conversions differ from sums. Nothing wraps, so 1439 minutes is 23:59
  // but 1440 fails. Reals round to the even neighbour, giving 2 for 2.5 and 4 for 3.5, as Integer
  // and as Date alike. An empty text becomes null even without KeepNull, while a null without it
  // becomes the zero value of the target. A DateTime loses its time on the way to Integer but
  // keeps noon as .5 in a Real. Blob and IntList come back unchanged with code 0, whereas the
  // Definition tag is refused.
  const TCastCase cases[] = {
      // Null.
      {VNull(), KdbVtString, 0, "String "},
      {VNull(), KdbVtString, 0, "Nothing", "", true},
      {VNull(), KdbVtInteger, 0, "Integer 0"},
      {VNull(), KdbVtDate, 0, "Date 0"},
      {VNull(), KdbVtObject, 0, "Object 0"},
      // Integer.
      {VInt(5), KdbVtInteger, 0, "Integer 5"},
      {VInt(5), KdbVtReal, 0, "Real 5"},
      {VInt(-12), KdbVtString, 0, "String -12"},
      {VInt(1439), KdbVtTime, 0, "Time 23:59:00.000"},
      {VInt(0), KdbVtTime, 0, "Time 00:00:00.000"},
      {VInt(1440), KdbVtTime, -43, "Nothing", kRange},
      {VInt(-1), KdbVtTime, -43, "Nothing", kRange},
      {VInt(d2009), KdbVtDate, 0, "Date 2009-02-01"},
      {VInt(3652426), KdbVtDate, -43, "Nothing", kRange},
      {VInt(-1), KdbVtDate, -43, "Nothing", kRange},
      {VInt(d2009), KdbVtDateTime, 0, "DateTime 2009-02-01 00:00:00.000"},
      {VInt(-1), KdbVtDateTime, -43, "Nothing", kRange},
      {VInt(1), KdbVtOleObject, -44, "Nothing", Types("Integer->OleObject")},
      {VInt(1), KdbVtObject, -44, "Nothing", Types("Integer->Object")},
      {VInt(1), 0, -44, "Nothing", Types("Integer-><Unknown type>")},
      // Real.
      {VReal(2.5), KdbVtInteger, 0, "Integer 2"},
      {VReal(3.5), KdbVtInteger, 0, "Integer 4"},
      {VReal(-2.5), KdbVtInteger, 0, "Integer -2"},
      {VReal(1e19), KdbVtInteger, -43, "Nothing", kRange},
      {VReal(NAN), KdbVtInteger, -43, "Nothing", kRange},
      {VReal(2.5), KdbVtReal, 0, "Real 2.5"},
      {VReal(2.5), KdbVtString, 0, "String 2.5"},
      {VReal(1.0 / 3), KdbVtString, 0, "String 0.33333333333333"},
      {VReal(90.5), KdbVtTime, 0, "Time 01:30:30.000"},
      {VReal(1440), KdbVtTime, -43, "Nothing", kRange},
      {VReal(-0.5), KdbVtTime, -43, "Nothing", kRange},
      {VReal(d2009 + 0.4), KdbVtDate, 0, "Date 2009-02-01"},
      {VReal(2.5), KdbVtDate, 0, "Date 0000-01-02"},
      {VReal(3.5), KdbVtDate, 0, "Date 0000-01-04"},
      {VReal(3652425.6), KdbVtDate, -43, "Nothing", kRange},
      {VReal(d2009 + 0.5), KdbVtDateTime, 0, "DateTime 2009-02-01 12:00:00.000"},
      {VReal(3652426), KdbVtDateTime, -43, "Nothing", kRange},
      {VReal(1), KdbVtOleObject, -44, "Nothing", Types("Real->OleObject")},
      // String.
      {VStr("abc"), KdbVtString, 0, "String abc"},
      {VStr("42"), KdbVtInteger, 0, "Integer 42"},
      {VStr("-9223372036854775808"), KdbVtInteger, 0, "Integer -9223372036854775808"},
      {VStr("4x"), KdbVtInteger, -46, "Nothing", "\"4x\" ist keine gültige Zahl"},
      {VStr("9223372036854775808"), KdbVtInteger, -46, "Nothing", "\"9223372036854775808\" ist keine gültige Zahl"},
      {VStr(long300.c_str()), KdbVtInteger, -46, "Nothing", "\"" + long300.substr(0, 255) + "\" ist keine gültige Zahl"},
      {VStr(""), KdbVtInteger, 0, "Nothing"},
      {VStr(""), KdbVtDate, 0, "Nothing"},
      {VStr("1.5"), KdbVtReal, 0, "Real 1.5"},
      {VStr("1,5"), KdbVtReal, -44, "Nothing", Types("String->Real")},
      {VStr("12:30"), KdbVtTime, 0, "Time 12:30:00.000"},
      {VStr("25:00"), KdbVtTime, -140, "Nothing", "\"25:00\" ist keine gültige Zeitangabe"},
      {VStr("1.2.2009"), KdbVtDate, 0, "Date 2009-02-01"},
      {VStr("31.2.2009"), KdbVtDate, -137, "Nothing", "\"31.2.2009\" ist kein gültiges Datum"},
      {VStr("1.2.2009_10:30"), KdbVtDateTime, 0, "DateTime 2009-02-01 10:30:00.000"},
      {VStr("Mär"), KdbVtDateTime, -158, "Nothing", "\"Mär\" ist kein gültiger Zeitstempel"},
      {VStr("1"), KdbVtObject, -44, "Nothing", Types("String->Object")},
      // Time.
      {VTime(1, 30, 30), KdbVtInteger, 0, "Integer 90"},
      {VTime(1, 30, 30), KdbVtReal, 0, "Real 90.5"},
      {VTime(1, 30, 30, 250), KdbVtString, 0, "String 01:30:30"},
      {VTime(1, 30), KdbVtTime, 0, "Time 01:30:00.000"},
      {VTime(1, 30), KdbVtDate, -44, "Nothing", Types("Time->Date")},
      {VTime(1, 30), KdbVtDateTime, 0, "DateTime 0 01:30:00.000"},
      // Date.
      {VDate(d2009), KdbVtInteger, 0, "Integer " + day2009},
      {VDate(d2009), KdbVtReal, 0, "Real " + day2009},
      {VDate(d2009), KdbVtString, 0, "String 01.02.2009"},
      {VDate(0), KdbVtString, 0, "String "},
      {VDate(d2009), KdbVtDate, 0, "Date 2009-02-01"},
      {VDate(d2009), KdbVtTime, -44, "Nothing", Types("Date->Time")},
      {VDate(d2009), KdbVtDateTime, 0, "DateTime 2009-02-01 00:00:00.000"},
      {VDate(-3), KdbVtString, -43, "Nothing", kRange},
      // DateTime.
      {VDateTime(d2009, 12, 0), KdbVtInteger, 0, "Integer " + day2009},
      {VDateTime(d2009, 12, 0), KdbVtReal, 0, "Real " + day2009 + ".5"},
      {VDateTime(d2009, 12, 0, 5), KdbVtString, 0, "String 01.02.2009_12:00:05"},
      {VDateTime(d2009, 12, 0), KdbVtTime, 0, "Time 12:00:00.000"},
      {VDateTime(d2009, 12, 0), KdbVtDate, 0, "Date 2009-02-01"},
      {VDateTime(d2009, 12, 0), KdbVtDateTime, 0, "DateTime 2009-02-01 12:00:00.000"},
      {VDateTime(d2009, 12, 0), KdbVtOleObject, -44, "Nothing", Types("DateTime->OleObject")},
      // OleObject.
      {VOle(), KdbVtOleObject, 0, "OleObject"},
      {VOle(), KdbVtInteger, -44, "Nothing", Types("OleObject->Integer")},
      // Objects.
      {VObject(5), KdbVtInteger, 0, "Integer 5"},
      {VObject(5), KdbVtReal, 0, "Real 5"},
      {VObject(5), KdbVtString, 0, "String Object#5"},
      {VObject(5), KdbVtObject, 0, "Object 5"},
      {VObject(0), 1001, 0, "Object 0 of 1001"},
      {VObject(5), KdbVtDate, -44, "Nothing", Types("Object->Date")},
      {VObject(5), KdbVtOleObject, -44, "Nothing", Types("Object->OleObject")},
      // Values without a conversion.
      {VEmpty(), KdbVtInteger, 0, "Empty"},
      {VTag(KdbVtBlob), KdbVtString, 0, "Tag 11"},
      {VTag(KdbVtIntList), KdbVtString, 0, "Tag 9"},
      {VTag(KdbVtDefinition), KdbVtInteger, -44, "Nothing", Types("<Unknown type>->Integer")},
  };
  for (const TCastCase& c : cases) {
    TKdbValueArithmetic a;
    a.ErrorText = u"stale";
    // Callers convert in place.
    TKdbVariant v = Make(c.Source);
    // Source and destination are one variant, so CastValue has to finish reading before it writes.
    const TKdbResult r = a.CastValue(v, v, c.KeepNull, c.Target);
    const std::string where = Describe(Make(c.Source)) + " to " + std::to_string(c.Target);
    EXPECT_EQ(r, c.Code) << where;
    // Checked for failures as well: CastValue sets the destination to null then, which Describe
    // shows as Nothing.
    EXPECT_EQ(Describe(v), c.Result) << where;
    // Compared for successes too, where Message gives an empty string and matches the default of
    // c.Message despite the stale text.
    EXPECT_EQ(Message(r, a), c.Message) << where;
  }
}

TEST(ValueArithmeticTest, ResultsMayBeTheOperands) {
  TKdbValueArithmetic a;
  TKdbVariant v = Make(VStr("ab"));
  // Left and right are the same variant: the joined text has to be complete before it replaces
  // Left, or the right side would be lost.
  EXPECT_EQ(a.AddValues(v, v), 0);
  EXPECT_EQ(Describe(v), "String abab");

  TKdbVariant left = Make(VInt(6));
  TKdbVariant right = Make(VInt(7));
  // The next steps build on each other: 6 * 7 puts 42 into left, 42 DIV 7 puts 6 into right, and
  // 42 / 42 puts the Real 1 into left.
  EXPECT_EQ(a.MultiplyValues(left, right, left), 0);
  EXPECT_EQ(Describe(left), "Integer 42");
  // Here the target is the divisor.
  EXPECT_EQ(a.IntDivide(left, right, right), 0);
  EXPECT_EQ(Describe(right), "Integer 6");
  // Operands and target are one variant, whose type also changes from Integer to Real.
  EXPECT_EQ(a.DivideValues(left, left, left), 0);
  EXPECT_EQ(Describe(left), "Real 1");

  // A separate destination takes the converted value; the source stays.
  TKdbVariant source = Make(VReal(2.5));
  // Starts with another text, so that a destination left untouched would be noticed.
  TKdbVariant dest = Make(VStr("old"));
  EXPECT_EQ(a.CastValue(dest, source, false, KdbVtString), 0);
  EXPECT_EQ(Describe(dest), "String 2.5");
  EXPECT_EQ(Describe(source), "Real 2.5");
  // Source and target types are equal now, so CastTo takes its copying branch, which has to
  // replace the String of the step before.
  EXPECT_EQ(a.CastValue(dest, source, false, KdbVtReal), 0);
  EXPECT_EQ(Describe(dest), "Real 2.5");
}

// The operators write their target only after the last check has passed. CastValue is different
// and is not covered here: it sets its destination to null on failure.
TEST(ValueArithmeticTest, AFailedOperationLeavesItsTarget) {
  TKdbValueArithmetic a;
  TKdbVariant left = Make(VInt(kMax));
  EXPECT_EQ(a.AddValues(left, Make(VInt(1))), -43);
  // A wrapped sum would show as -9223372036854775808.
  EXPECT_EQ(Describe(left), "Integer 9223372036854775807");
  // Starts with 3, a value that 1 / 0 could not produce, to show whether Result was written.
  TKdbVariant result = Make(VInt(3));
  EXPECT_EQ(a.DivideValues(Make(VInt(1)), Make(VInt(0)), result), -178);
  EXPECT_EQ(Describe(result), "Integer 3");
}

}  // namespace
