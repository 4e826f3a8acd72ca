/*
 * Checks the text routines by calling their functions directly, without compiling a program text.
 * Simple routines are compared with literal results, while the search routines are fetched by code
 * through two finders, one for routines giving a number and one for those giving a text. Str and
 * RealVal also need a solver, an error record and a result variant, and report failure as a
 * negative code. Umlauts go through the UTF-8 helpers, so lengths and positions count UTF-16
 * units, not bytes.
 */
#include "language/routines/KdbTextRoutines.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "language/solver/tests/support/TestSolver.h"
#include "language/values/tests/support/RoutineErrors.h"
#include "storage/tests/support/EngineErrors.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

std::u16string W(const char* Utf8) { return Utf8ToWide(Utf8); }
std::string U(const std::u16string& S) { return WideToUtf8(S); }
// A solver that takes only numbers as Reals, as the language's strict rules
// do for Str.
class TNumberSolver : public TTestSolver {
public:
  explicit TNumberSolver(const TKdbServices& Services) : TTestSolver(1, Services) {}
  // The rule runs one way: an Integer is accepted where a Real is wanted, but neither a Real for
  // an Integer nor a String for a Real.
  bool IsTypeCompatible(int32_t Target, int32_t Source, bool) override {
    return Source == Target || (Target == KdbVtReal && Source == KdbVtInteger);
  }
};

TEST(TextRoutinesTest, SingleCharactersAndLengths) {
  EXPECT_EQ(0, BuiltinAsc(u""));
  EXPECT_EQ(0xFC, BuiltinAsc(W("ü")));
  EXPECT_EQ(u"A", BuiltinChr(65));
  // The code wraps at 65535, not at 65536: 65535 gives character 0 and 65536 gives character 1.
  EXPECT_EQ(std::u16string(1, u'\0'), BuiltinChr(65535));
  EXPECT_EQ(std::u16string(1, u'\1'), BuiltinChr(65536));
  EXPECT_EQ(5, BuiltinLength(W("Länge")));
  EXPECT_EQ("MÜLLER", U(BuiltinUpper(W("Müller"))));
  EXPECT_EQ("ärger", U(BuiltinLower(W("ÄRGER"))));
  EXPECT_EQ(std::u16string(1, char16_t(6)), BuiltinBold(1));
  EXPECT_EQ(std::u16string(1, char16_t(7)), BuiltinBold(0));
  EXPECT_EQ(std::u16string(1, char16_t(11)), BuiltinItalic(1));
  EXPECT_EQ(std::u16string(1, char16_t(12)), BuiltinItalic(0));
  EXPECT_EQ(BuiltinItalic, FindTextAttributeRoutine(2));
  EXPECT_EQ(nullptr, FindTextAttributeRoutine(3));
}

TEST(TextRoutinesTest, SearchRoutinesByCode) {
  struct Case {
    int32_t Code;
    const char* A;
    const char* B;
    int64_t Count;
    // A null Text marks a case of a counting routine, so Count is compared; otherwise Text is
    // compared and Count is ignored.
    const char* Text;
  } cases[] = {
      {1, "", "abc", 0, nullptr},         {1, "c", "abcabc", 3, nullptr},    {1, "x", "abc", 0, nullptr},
      {2, "aa", "aaaa", 3, nullptr},      {2, "aa", "aaa", 2, nullptr},      {2, "", "abc", 0, nullptr},
      {2, "ü", "üxü", 2, nullptr},
      {10, "c:\\data\\x", "data", 0, "ata\\x"},  // four characters dropped, match not at the start
      {10, "c:\\data\\x", "nix", 0, "c:\\data\\x"},
      {15, "xxaxx", "x", 0, "axx"},       {15, "  a ", "", 0, "a "},
      {16, "ab  ", "", 0, "ab"},          {16, "xxaxx", "xyz", 0, "xxa"},
  };
  // Code 1 gives the position of the first match from 1, and 0 for none or an empty pattern. Code
  // 2 counts overlapping matches: "aa" starts at three places in "aaaa".
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " " + c.A + " " + c.B);
    if (c.Text == nullptr) {
      TKdbTextCountRoutine routine = FindSearchCountRoutine(c.Code);
      ASSERT_NE(nullptr, routine);
      EXPECT_EQ(c.Count, routine(W(c.A), W(c.B)));
    } else {
      TKdbTextPairRoutine routine = FindSearchTextRoutine(c.Code);
      ASSERT_NE(nullptr, routine);
      EXPECT_EQ(c.Text, U(routine(W(c.A), W(c.B))));
    }
  }
  // Each finder answers only for its own kind: code 10 gives a text and code 2 a number, so the
  // other finder returns null.
  EXPECT_EQ(nullptr, FindSearchCountRoutine(10));
  EXPECT_EQ(nullptr, FindSearchTextRoutine(2));
}

TEST(TextRoutinesTest, BuildingTexts) {
  // Replacement runs from the left without overlap: the first two units become "b" and the third
  // is left over, giving "ba".
  EXPECT_EQ(u"ba", BuiltinExchange(u"aaa", u"aa", u"b"));
  EXPECT_EQ(u"abc", BuiltinExchange(u"abc", u"", u"x"));
  EXPECT_EQ(u"xbcxbc", BuiltinExchange(u"abcabc", u"a", u"x"));
  // The length is that of the whole result: five units are added to "ab", and the last repeat of
  // "12" is cut after its "1".
  EXPECT_EQ(u"ab12121", BuiltinFillStr(u"ab", u"12", 7));
  EXPECT_EQ(u"abc", BuiltinFillStr(u"abcdef", u"-", 3));
  EXPECT_EQ(u"", BuiltinFillStr(u"abc", u"*", 0));
  EXPECT_EQ(u"abc", BuiltinFillStr(u"abc", u"", 10));
  EXPECT_EQ(u"", BuiltinFillStr(u"abc", u"*", -4));
  EXPECT_EQ(u"ababab", BuiltinNTimes(u"ab", 3));
  EXPECT_EQ(u"", BuiltinNTimes(u"ab", 0));
  EXPECT_EQ(u"", BuiltinNTimes(u"ab", -2));
  EXPECT_EQ(u"ab", BuiltinLeftStr(u"abc", 2));
  EXPECT_EQ(u"abc", BuiltinLeftStr(u"abc", 9));
  EXPECT_EQ(u"", BuiltinLeftStr(u"abc", -1));
  EXPECT_EQ(u"bc", BuiltinRightStr(u"abc", 2));
  EXPECT_EQ(u"abc", BuiltinRightStr(u"abc", 4));
  EXPECT_EQ(u"", BuiltinRightStr(u"abc", 0));
  EXPECT_EQ(u"00FF", BuiltinHexStr(255, 4));
  // Only the low 32 bits are shown, so -1 gives eight F digits and 2 to the power 32 gives 0.
  EXPECT_EQ(u"FFFFFFFF", BuiltinHexStr(-1, 0));
  EXPECT_EQ(u"0", BuiltinHexStr(int64_t(1) << 32, 0));
  // The sign is dropped and the digits are spelled from left to right, joined by asterisks.
  EXPECT_EQ("drei*null*fünf", U(BuiltinDigitStr(-305)));
  // Counts beyond what a text can hold are refused before memory is taken.
  const int64_t huge = int64_t(1) << 62;
  // Two units times half the limit plus one is just over the limit. With the huge count the
  // product would be 2 to the power 63, which no longer fits int64_t, so the check must not rely
  // on that multiplication.
  EXPECT_EQ(KdbErrorNoMemory, EngineErrorOf([] { BuiltinNTimes(u"ab", KdbMaxRoutineTextLength / 2 + 1); }));
  EXPECT_EQ(KdbErrorNoMemory, EngineErrorOf([&] { BuiltinNTimes(u"ab", huge); }));
  EXPECT_EQ(KdbErrorNoMemory, EngineErrorOf([&] { BuiltinFillStr(u"ab", u"*", huge); }));
  EXPECT_EQ(KdbErrorNoMemory, EngineErrorOf([] { BuiltinFillStr(u"ab", u"*", KdbMaxRoutineTextLength + 1); }));
  EXPECT_EQ(KdbErrorNoMemory, EngineErrorOf([&] { BuiltinHexStr(1, huge); }));
  EXPECT_EQ(u"ab", BuiltinFillStr(u"ab", u"", huge)) << "an empty fill changes nothing";
  EXPECT_EQ("null", U(BuiltinDigitStr(0)));
  // A value beyond 32 bits is clamped rather than cut: the words spell 2147483647, whereas the low
  // 32 bits of this value would be 0.
  EXPECT_EQ("zwei*eins*vier*sieben*vier*acht*drei*sechs*vier*sieben", U(BuiltinDigitStr(int64_t(1) << 40)));
  EXPECT_EQ(u"&lt;a&amp;b&gt;", BuiltinToHtml(u"<a&b>", u""));
  // The characters of the second argument stay as they are, so only the ampersand is escaped here.
  EXPECT_EQ(u"<a&amp;b>", BuiltinToHtml(u"<a&b>", u"<>"));
}

TEST(TextRoutinesTest, NewGuidIsVersionFourFromTheRandomSource) {
  EXPECT_EQ(u"{00000000-0000-0000-0000-000000000000}", BuiltinNewGuid(false));
  // Two sources built with the same arguments must lead to the same GUID; anything else feeding it
  // would make a and b differ.
  TManualTimeSource first(45000.0, 3), second(45000.0, 3);
  SetTimeSource(&first);
  const std::u16string a = BuiltinNewGuid(true);
  SetTimeSource(&second);
  const std::u16string b = BuiltinNewGuid(true);
  // The sources are locals of this test, so the pointer is taken back before an ASSERT can leave
  // the function.
  SetTimeSource(nullptr);
  EXPECT_EQ(a, b);
  // 32 digits, four hyphens and two braces make 38. Counting the opening brace as index 0, the
  // version digit is at 15 and the variant digit at 20.
  ASSERT_EQ(38u, a.size());
  EXPECT_EQ(u'4', a[15]);
  EXPECT_NE(std::u16string::npos, std::u16string(u"89AB").find(a[20]));
  EXPECT_EQ(std::u16string::npos, a.find_first_of(u"abcdef"));
}

TEST(TextRoutinesTest, StrFormatsNumbersAndRefusesOtherTypes) {
  TKdbServices services(1);
  TNumberSolver solver(services);
  struct Case {
    TKdbVariant Value;
    TKdbStrFormat Format;
    const char* Text;
  };
  auto real = [](double X) { TKdbVariant v; KdbVarSetReal(v, false, X); return v; };
  auto integer = [](int64_t N) { TKdbVariant v; KdbVarSetInt(v, false, N); return v; };
  TKdbVariant null;
  KdbVarSetNull(null);
  // The grouped number has nine units, so three asterisks fill it to 12. A width smaller than the
  // text cuts nothing, as -2.5 with width 1 shows, and Null gives an empty text despite its width.
  Case cases[] = {
      {real(3.14159), {8, 2}, "    3,14"},
      {real(3.14159), {}, "3"},
      {integer(1234567), {12, 0, u'.', u'*', u','}, "***1.234.567"},
      {real(-2.5), {1, 1, 0, u' ', u'.'}, "-2.5"},
      {std::move(null), {8, 2}, ""},
  };
  for (Case& c : cases) {
    TKdbRoutineError e;
    TKdbVariant r;
    EXPECT_EQ(0, BuiltinStr(solver, true, c.Value, c.Format, e, r));
    EXPECT_EQ(c.Text, U(r.Text));
  }
  TKdbRoutineError e;
  TKdbVariant text, r;
  KdbVarSetString(text, u"abc", false);
  // The solver finds String incompatible with Real, so the call fails with the negated code, names
  // both types in the message and leaves the result Null.
  EXPECT_EQ(-KdbErrorTypeMismatch, BuiltinStr(solver, true, text, {}, e, r));
  EXPECT_EQ("Typen stimmen nicht überein: String->Real", RoutineMessage(e));
  EXPECT_TRUE(KdbVarIsNull(r));
  EXPECT_EQ(0, FirstCharOf(u""));
  EXPECT_EQ(u'x', FirstCharOf(u"xyz"));
}

TEST(TextRoutinesTest, RealValReadsLiterals) {
  TKdbServices services(1);
  TNumberSolver solver(services);
  struct Case {
    const char* Text;
    bool Executing;
    TKdbResult Code;
    double Value;
  } cases[] = {
      {"2.5", true, 0, 2.5},
      {"-7", true, 0, -7},
      {"abc", true, -KdbErrorNotANumber, 0},
      {"abc", false, 0, 0},
      {"1.2.3.4", true, -KdbErrorIncomplete, 0},
  };
  // Text that is no number fails only when executing; the same "abc" in a checking pass gives 0
  // and a Null result. A number broken off by further points has an error code of its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TKdbRoutineError e;
    TKdbVariant r;
    EXPECT_EQ(c.Code, BuiltinRealVal(solver, W(c.Text), c.Executing, e, r));
    if (c.Code == 0 && c.Executing) {
      ASSERT_EQ(KdbVtReal, r.VType);
      EXPECT_DOUBLE_EQ(c.Value, r.VReal);
    } else {
      EXPECT_TRUE(KdbVarIsNull(r));
    }
    if (c.Code != 0) {
      // The detail of the error carries the whole rejected text.
      EXPECT_EQ(c.Text, U(e.Detail));
    }
  }
}

}  // namespace
