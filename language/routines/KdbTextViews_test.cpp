// Text routines that read their arguments in place: a String variable given
// alone is seen, not copied.  Each case runs a program text over the String
// variables s and u and checks the value and the variables afterwards;
// under ASan a view that outlived its text would fail the case.
#include <gtest/gtest.h>

#include <string>

#include "foundation/KdbErrorCodes.h"
#include "language/routines/tests/support/RoutineSessionFixture.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"

namespace {

// Longer than a text kept inside its string object: its units live on the
// heap, so a view left behind would read freed memory.
const std::u16string LongText = u"abcdefghijklmnopqrstuvwxyz0123456789" + std::u16string(300, u'x');

struct TViewCase {
  const char* Program;
  std::u16string S;               // s before
  std::u16string Value;           // a String value, or
  int64_t Number = -1;            // an Integer value when Value is unused
  std::u16string SAfter = u"=";   // s afterwards; "=" for unchanged
};

class TextViewsTest : public RoutineSessionTest {
protected:
  void SetUp() override {
    RoutineSessionTest::SetUp();
    int32_t error = 0;
    const int16_t module = Variables().AddModule("Test", "Test.mod", "", "", 0, error);
    ASSERT_GT(module, 0);
    Variables().BeginModule(module);
    FS = Variables().DeclareVariable("s", false, KdbVtString);
    FU = Variables().DeclareVariable("u", false, KdbVtString);
    ASSERT_GT(FS, 0);
    ASSERT_GT(FU, 0);
  }
  void SetText(int32_t Number, const std::u16string& Text) {
    TKdbVariant value;
    KdbVarSetString(value, Text, false);
    Variables().SetVariable(Number, value);
  }
  std::u16string TextOfVariable(int32_t Number) {
    TKdbVariant value;
    Variables().GetVariable(Number)->GetValue(value);
    EXPECT_EQ(value.VType, KdbVtString);
    return value.Text;
  }

  int32_t FS = 0;
  int32_t FU = 0;
};

TEST_F(TextViewsTest, RoutinesGiveTheirValuesAndLeaveTheirArgumentsAlone) {
  const std::u16string nul = std::u16string(u"a\0b", 3);
  const TViewCase cases[] = {
      // Empty texts, NUL, umlauts and a long text.
      {"Length(s)", u"", {}, 0},
      {"Length(s)", nul, {}, 3},
      {"Length(s)", u"Grüße", {}, 5},
      {"Length(s)", LongText, {}, int64_t(LongText.size())},
      {"Asc(s)", u"Ä", {}, 0xC4},
      {"Asc(s)", u"", {}, 0},
      {"Pos('ü', s)", u"Tür", {}, 2},
      {"Pos('b', s)", nul, {}, 3},
      {"Pos('', s)", u"abc", {}, 0},
      {"Pos('9', s)", LongText, {}, 36},
      {"Scan(s, 'xxabcxabc')", u"abc", {}, 2},
      // Both arguments the same variable.
      {"Pos(s, s)", LongText, {}, 1},
      {"SubPath(s, s)", u"abc", u""},
      // A later argument that is no plain variable or literal: s is read
      // before it changes, whatever the argument does to s.
      {"Pos(s, 'xx' + s)", LongText, {}, 3},
      {"Pos(s, (s := 'zz' + u))", LongText, {}, 3, u"zz" + LongText},
      {"LeftStr(s, Length(s := 'neu'))", LongText, u"abc", -1, u"neu"},
      // The target is the argument.
      {"s := LeftStr(s, 3)", LongText, u"abc", -1, u"abc"},
      {"s := RightStr(s, 2)", u"Grüße", u"ße", -1, u"ße"},
      {"s := LTrim(s)", u"  ä  ", u"ä  ", -1, u"ä  "},
      {"s := RTrim(s, '.')", u"a..", u"a", -1, u"a"},
      {"s := SubPath(s, 'ab')", LongText, LongText.substr(2), -1, LongText.substr(2)},
      {"s := FillStr(s, '*', 5)", u"ab", u"ab***", -1, u"ab***"},
      {"s := NTimes(s, 3)", nul, nul + nul + nul, -1, nul + nul + nul},
      {"s := Soundex(s)", u"Meier", u"M600", -1, u"M600"},
      {"s := Str(Length(s))", LongText, u"336", -1, u"336"},
  };
  for (const TViewCase& c : cases) {
    SCOPED_TRACE(c.Program);
    SetText(FS, c.S);
    SetText(FU, LongText);
    const TTextEvaluation e = Eval(c.Program);
    ASSERT_EQ(e.Error, 0) << WideToUtf8(e.Detail);
    if (c.Number >= 0) {
      ASSERT_EQ(e.Value.VType, KdbVtInteger);
      EXPECT_EQ(e.Value.VInteger, c.Number);
    } else {
      ASSERT_EQ(e.Value.VType, KdbVtString);
      EXPECT_EQ(e.Value.Text, c.Value);
    }
    EXPECT_EQ(TextOfVariable(FS), c.SAfter == u"=" ? c.S : c.SAfter);
    EXPECT_EQ(TextOfVariable(FU), LongText);
  }
}

// Str of an Integer, written without the general formatting where it can
// be, gives what the general formatting gives.
TEST_F(TextViewsTest, StrOfIntegers) {
  const std::pair<const char*, std::u16string> cases[] = {
      {"Str(0)", u"0"},
      {"Str(-42)", u"-42"},
      {"Str(-42, 6)", u"   -42"},
      {"Str(7, 3, 0, '', '*')", u"**7"},
      {"Str(7, 3, 0, '', 'ä')", u"ää7"},
      {"Str(7, 3, 0, '', '')", std::u16string(u"\0\0" u"7", 3)},
      {"Str(1234567, 1, 0, '.')", u"1.234.567"},
      {"Str(12, 1, 2)", u"12,00"},
      {"Str(9223372036854775807)", u"9223372036854775807"},
      {"Str(5, 200)", std::u16string(79, u' ') + u"5"},
  };
  for (const auto& [program, text] : cases) {
    SCOPED_TRACE(program);
    // Twice, the second into a result that holds a String already.
    TTextEvaluation e = Eval(program);
    ASSERT_EQ(e.Error, 0) << WideToUtf8(e.Detail);
    EXPECT_EQ(e.Value.Text, text);
    SetText(FS, u"vorher");
    EXPECT_EQ(Eval(std::string("s := ") + program).Value.Text, text);
    EXPECT_EQ(TextOfVariable(FS), text);
  }
}

// Str of a variable alone, read in place, gives what Str of the same
// variable in brackets gives through the reader: Integers, Reals and texts,
// with strict typing and without, also when the result goes into the
// variable read.
TEST_F(TextViewsTest, StrOfAVariableAloneGivesWhatTheReaderGives) {
  const int32_t n = Variables().DeclareVariable("n", false, KdbVtInteger);
  const int32_t x = Variables().DeclareVariable("x", false, KdbVtReal);
  ASSERT_GT(n, 0);
  ASSERT_GT(x, 0);
  struct TCase {
    int32_t Variable;
    TKdbVariant Value;
  };
  const auto integer = [](int64_t V) {
    TKdbVariant value;
    KdbVarSetInt(value, false, V);
    return value;
  };
  const auto real = [](double V) {
    TKdbVariant value;
    KdbVarSetReal(value, false, V);
    return value;
  };
  const auto text = [](std::u16string V) {
    TKdbVariant value;
    KdbVarSetString(value, std::move(V), false);
    return value;
  };
  // A value as its type and its fields.
  const auto show = [](const TKdbVariant& V) {
    return std::to_string(V.VType) + " " + std::to_string(V.VInteger) + " " + std::to_string(V.VReal) + " '" +
           WideToUtf8(V.Text) + "'";
  };
  const TCase cases[] = {
      {n, integer(0)},        {n, integer(-42)}, {n, integer(9223372036854775807)},
      {x, real(12.5)},        {x, real(-0.001)}, {x, real(1e300)},
      {FS, text(u"12")},      {FS, text(u"")},   {FS, text(u"abc")},
      {FS, text(LongText)},
  };
  for (const bool strict : {false, true}) {
    FSolver->SetStrictTyping(strict);
    for (const TCase& c : cases) {
      const std::string name = c.Variable == n ? "n" : c.Variable == x ? "x" : "s";
      SCOPED_TRACE(name + " = " + show(c.Value) + (strict ? " strict" : ""));
      for (const std::string& program : {"Str(" + name + ")", "s := Str(" + name + ")"}) {
        SetText(FS, u"vorher");
        Variables().SetVariable(c.Variable, c.Value);
        const TTextEvaluation inPlace = Eval(program);
        TKdbVariant after;
        Variables().GetVariable(FS)->GetValue(after);
        SetText(FS, u"vorher");
        Variables().SetVariable(c.Variable, c.Value);
        std::string read = program;
        read.replace(read.rfind("(" + name + ")"), name.size() + 2, "((" + name + "))");
        const TTextEvaluation byReader = Eval(read);
        TKdbVariant afterReader;
        Variables().GetVariable(FS)->GetValue(afterReader);
        EXPECT_EQ(inPlace.Error, byReader.Error) << program;
        EXPECT_EQ(WideToUtf8(inPlace.Detail), WideToUtf8(byReader.Detail));
        EXPECT_EQ(show(inPlace.Value), show(byReader.Value));
        EXPECT_EQ(show(after), show(afterReader));
      }
    }
  }
  FSolver->SetStrictTyping(false);
  // The first of several arguments is not read in place.
  Variables().SetVariable(n, integer(-42));
  EXPECT_EQ(TextOf("Str(n, 6)"), u"   -42");
}

// Arguments left out, too few and of the wrong type keep their defaults
// and errors.
TEST_F(TextViewsTest, MissingAndWrongArguments) {
  SetText(FS, u"  a  ");
  EXPECT_EQ(TextOf("LTrim(s)"), u"a  ");
  EXPECT_EQ(Eval("Pos(s)").Error, KdbErrorTooFewArguments);
  EXPECT_EQ(Eval("LeftStr(s)").Error, KdbErrorTooFewArguments);
  EXPECT_EQ(Eval("Length(s, s)").Error, KdbErrorExpected);
}

}  // namespace
