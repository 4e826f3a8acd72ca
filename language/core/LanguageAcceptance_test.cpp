// The acceptance suite of KestrelPL: one row per case, each case on a fresh
// database with the table Kunde, compiled by the real coder and evaluated
// by the real solver of a local session.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

// One case: the source text, the answer it must give and the settings it runs under. The fields
// are filled in order, so a row that departs only in a late setting has to spell out the earlier
// ones too, as the 'abc' = 'ABC' row with collate flags 0 does.
struct TAcceptanceRow {
  // UTF-8; the steps of one case are joined by " then " and run in order
  // in one session.
  const char* Text;
  bool Condition;    // compiled with CompileCondition, evaluated with AnalyseCondition
  // Per step, joined by " then ": "I 3", "R 0.5", "S abcd", "true",
  // "false", "error 178 <message>", "compile 41 <message>"; a condition
  // may add "(14 bytes)", the length of its code after the evaluation.
  const char* Expected;
  // 0 stands for the checking pass, in which a division by zero is no error: 7 Div 0 gives I 7
  // there and error 178 when executed.
  uint8_t Mode = KdbModeExecute;
  bool StrictTyping = false;
  // With 1 a comparison heeds letter case, with 0 it does not: 'abc' = 'ABC' is false under the
  // default and true under 0.
  TKdbCollateFlags CollateFlags = 1;
};

// GoogleTest prints a failing parameter through this operator, which it finds because it stands in
// the namespace of the row type; otherwise it would dump the bytes of the struct. The prefix tells
// a condition from an expression with the same text.
std::ostream& operator<<(std::ostream& Out, const TAcceptanceRow& Row) {
  return Out << (Row.Condition ? "cond " : "") << Row.Text;
}

class LanguageAcceptance : public LanguageSessionTest, public ::testing::WithParamInterface<TAcceptanceRow> {
protected:
  // Must not call GetParam: DeclarationAcceptance inherits this set-up for a TEST_F, which has no
  // parameter. The base comes first because it makes the session that the table and the variables
  // are added to.
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
    // Names are found through the module search list: k and s belong to a
    // module begun for the case.
    TKdbVariables& variables = dynamic_cast<TKdbVariables&>(FSession->Services().Variables());
    int32_t error = 0;
    const int16_t module = variables.AddModule("Test", "Test.mod", "", "", 0, error);
    ASSERT_GT(module, 0);
    variables.BeginModule(module);
    // Rows rely on the start value 0: after NLoop(k, -1, s := s + 1), whose body does not run, s
    // must still be I 0.
    for (const char16_t* declaration : {u"k = 0", u"s = 0"}) {
      TKdbByteSet tables{};
      ASSERT_GT(Coder().DeclareVariable(1, declaration, error, tables), 0);
      ASSERT_EQ(error, 0);
    }
  }

  // What the row's steps give, in the form of TAcceptanceRow::Expected.
  std::string Run(const TAcceptanceRow& Row) {
    // Both settings are made once before the first step and hold for all steps of the row.
    FSolver->SetStrictTyping(Row.StrictTyping);
    FSession->Services().SetCollateFlags(Row.CollateFlags);
    std::string results;
    std::string text = Row.Text;
    for (;;) {
      // For "SetMark(1, 3) then NMarks(1)" the separator is found at 13: the first step is the 13
      // characters before it, and the rest starts at 19, behind the six characters of " then ". In
      // the last step nothing is found, and substr with npos takes the whole remaining text.
      const size_t then = text.find(" then ");
      if (!results.empty()) results += " then ";
      results += Step(Row, text.substr(0, then));
      if (then == std::string::npos) return results;
      text = text.substr(then + 6);
    }
  }

  // Gives the answer of a single step. Expressions go to RunText; conditions are compiled and
  // evaluated here because their answer is a truth value, with the code length added where the
  // evaluation changed it.
  std::string Step(const TAcceptanceRow& Row, const std::string& Text) {
    if (!Row.Condition) return RunText(Text, Row.Mode);
    TKdbByteSet tables{};
    TKdbCode code;
    // A negative result is the negated error code. The word "compile" in the answer keeps such a
    // failure apart from one met during evaluation: 'abc without its closing quote gives "compile
    // 41", whereas 1 + compiles and then gives "error 41".
    if (const TKdbResult compiled = Coder().CompileCondition(0, 1, Utf8ToWide(Text), tables, code); compiled < 0)
      return "compile " + std::to_string(-compiled) + " " + Message();
    // AnalyseCondition may change the code it is given, so the length has to be taken before the
    // call.
    const size_t before = code.size();
    int32_t pair = 0;
    int32_t error = 0;
    const bool holds = FSolver->AnalyseCondition(0, code, pair, error, Row.Mode);
    // The error is looked at before the truth value; otherwise a comparison that failed, such as
    // 12:30 = 1.1.2009 with error 44, would pass for a plain true or false.
    if (error != 0) return Failure(error);
    std::string answer = holds ? "true" : "false";
    // The length appears just for a changed code, so a row without "(n bytes)" also states that
    // the length stayed the same.
    if (code.size() != before) answer += " (" + std::to_string(code.size()) + " bytes)";
    return answer;
  }
};

// The joined answers are compared as one text, so a wrong intermediate step fails the row even
// when the last step is right.
TEST_P(LanguageAcceptance, Row) {
  const TAcceptanceRow& row = GetParam();
  EXPECT_EQ(Run(row), row.Expected);
}

const TAcceptanceRow Rows[] = {
    {"7 Div 2", false, "I 3"},
    {"-7 Div 2", false, "I -3"},
    {"-7 Mod 2", false, "I -1"},
    {"1 / 0", false, "error 178 Division durch 0"},
    {"1 / 2", false, "R 0.5"},
    {"'ab' + 'cd'", false, "S abcd"},
    {"'abc' + 1", false, "error 44 Typen stimmen nicht überein: Integer->String"},
    {"Name", false, "S Meier"},
    {"$Kunde.Ort", false, "S Bonn"},
    {"7.6 Div 2", false, "I 4"},
    {"7.6 Div 2", false, "error 44 Typen stimmen nicht überein: Integer -> Real", KdbModeExecute, true},
    {"7 Div 0.4", false, "error 43 Der Wert ist außerhalb des erlaubten Bereichs"},
    {"7 Div 0", false, "I 7", 0},
    {"10 / 0", false, "R 0", 0},
    {"7 Div 0", false, "error 178 Division durch 0"},
    {"2.1.2009 - 1.1.2009", false, "I 1"},
    {"2.5 as Integer", false, "I 2"},
    {"3.5 as Integer", false, "I 4"},
    {"1440 as Time", false, "error 43 Der Wert ist außerhalb des erlaubten Bereichs"},
    {"'31.2.2009' as Date", false, "error 137 \"31.2.2009\" ist kein gültiges Datum"},
    {"3.14159;2", false, "R 3.1400000000000001"},
    {"-'abc'", false, "error 42 Operator passt nicht zu Operand: - & String"},
    {"1 +", false, "error 41 Ausdruck nicht vollständig"},
    {"'abcdef'[2, 3]", false, "S bcd"},
    {"'abc'[9]", false, "S "},
    {"%", false, "compile 45 Die Zeichenfolge \"%\" ist hier nicht erlaubt"},
    {"'abc", false, "compile 41 Ausdruck nicht vollständig"},
    {"(1 + 2", false, "compile 41 Ausdruck nicht vollständig"},
    {"Foo + 1", false, "compile 50 Unbekannter Bezeichner \"Foo\""},
    {"Choice(2, 'a', 'b', 'c')", false, "S b"},
    {"Choice(0, 'a', 'b', 'c')", false, "S c"},
    {"Choice(4, 'a', 'b', 'c')", false, "S c"},
    {"Choice(1)", false, "compile 177 Nicht genügend Argumente für Prozeduraufruf angegeben"},
    {"NLoop(k, 2, s := s + k) then s", false, "I 2 then I 3"},
    {"NLoop(k, -1, s := s + 1) then s", false, "I -1 then I 0"},
    {"CountRecs(Ort = 'Bonn') then Nr", false, "I 2 then I 1"},
    {"Exists(Nr = 3) then Nr", false, "I 1 then I 1"},
    {"Exists(Nr = 9) then Nr", false, "I 0 then I 1"},
    {"SumRecs(Bonus)", false, "R 15.5"},
    {"NULL = NULL", true, "false"},
    {"1 = 1, 2 = 2", true, "true (14 bytes)"},
    {"1 <> NULL", true, "false"},
    {"2 in [1, 2, 3]", true, "true"},
    {"NULL in [1, 2, 3]", true, "false"},
    {"5 von 1 bis 10", true, "true"},
    {"5 from 6 upto 10", true, "false"},
    {"'Hallo Welt' hat 'Welt'", true, "true"},
    {"'Hallo' wie 'h?LLO'", true, "true"},
    {"'Meier' similar 'Mayer'", true, "true"},
    {"'Meier' Ähnlich 'Schulz'", true, "false"},
    {"1 = 1 und 2 = 3", true, "false (14 bytes)"},
    {"1 = 2 oder 2 = 2", true, "true (14 bytes)"},
    {"nicht (1 = 1)", true, "false"},
    {"'x'", true, "true"},
    {"0", true, "false"},
    {"''", true, "false"},
    {"'abc' = 'ABC'", true, "false"},
    {"'abc' = 'ABC'", true, "true", KdbModeExecute, false, 0},
    {"3 = 3.0", true, "true"},
    {"2 < 2.5", true, "true"},
    {"12:30 = 1.1.2009", true, "error 44 Typen stimmen nicht überein: Time<->Date"},
};

// The generated test names carry the row's index, so a row inserted in the middle renumbers those
// behind it; new rows at the end leave the names stable.
INSTANTIATE_TEST_SUITE_P(Rows, LanguageAcceptance, ::testing::ValuesIn(Rows));

// A declaration takes the type of its value from a checking pass.
class DeclarationAcceptance : public LanguageAcceptance {};

// The checking pass gives R 0 for 10 / 0 instead of error 178. That is why q can be declared
// without an error and becomes a Real like r, whose value would be 2.5.
TEST_F(DeclarationAcceptance, AQuotientDeclaresARealVariableEvenWhenItsDivisorIsZero) {
  for (const char16_t* declaration : {u"q = 10 / 0", u"r = 10 / 4"}) {
    int32_t error = 0;
    TKdbByteSet tables{};
    const int32_t number = Coder().DeclareVariable(1, declaration, error, tables);
    ASSERT_GT(number, 0) << WideToUtf8(declaration);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Variables().GetVariableType(number), KdbVtReal) << WideToUtf8(declaration);
  }
}

// The routine library: the same harness with the library's routines
// registered.  Control characters of a text result show as "<n>".
class LibraryAcceptance : public LanguageAcceptance {
protected:
  // The registration comes after the base set-up and before the row is compiled, so the coder
  // knows the library's names when it meets them.
  void SetUp() override {
    LanguageAcceptance::SetUp();
    RegisterRoutineGlue();
  }
  void TearDown() override {
    // The routines are registered through a free function and not in the session, so ending the
    // session alone would not take them back for the tests that follow.
    ResetBuiltinRoutines();
    LanguageAcceptance::TearDown();
  }
  // Makes results such as Bold(1) readable in the table: the single character 6 becomes "<6>", and
  // the line end of TestLn becomes "<13><10>". A zero character survives too, because the loop
  // runs over the string's length and not up to a terminator.
  std::string RunShowingControls(const TAcceptanceRow& Row) {
    std::string shown;
    for (const char c : Run(Row)) {
      // Where char is signed, the UTF-8 bytes of an umlaut are negative and would count as below
      // 32 without the cast.
      if (static_cast<unsigned char>(c) < 32) shown += "<" + std::to_string(int(c)) + ">";
      else shown += c;
    }
    return shown;
  }
};

TEST_P(LibraryAcceptance, Row) {
  const TAcceptanceRow& row = GetParam();
  EXPECT_EQ(RunShowingControls(row), row.Expected);
}

// Times wrap at midnight: 23:50 + 20 is 1450 minutes, less 1440 leaves 00:10. Scan counts
// overlapping hits, three of 'aa' in 'aaaa', whereas Exchange goes on behind each hit, so 'aaa'
// becomes 'ba'. 9007199254740993 is 2 to the 53rd plus 1, which a double cannot hold; its row
// therefore fails if Str takes an Integer through a Real. The signed variant fills 25 places: 24
// characters of number and one '*'. With both date and time invalid, MakeDateTime reports the
// date. Monat(NULL) is 1, while Day and Year give 0.
const TAcceptanceRow LibraryRows[] = {
    {"TimeStr(23:50 + 20)", false, "S 00:10"},
    {"TimeStr(00:10 - 20)", false, "S 23:50"},
    {"TimeStr(1439 as Time)", false, "S 23:59"},
    {"Round(2.5)", false, "I 2"},
    {"Round(3.5)", false, "I 4"},
    {"Round(2.345, 2)", false, "R 2.3500000000000001"},
    {"Int(-2.7)", false, "I -2"},
    {"Int(10000000000000000000.0)", false, "error 43 Der Wert ist außerhalb des erlaubten Bereichs"},
    {"Sqrt(-1)", false, "error 43 Der Wert ist außerhalb des erlaubten Bereichs"},
    {"Sqrt(-1)", false, "R 0", 0},
    {"TestBit(5, 34)", false, "I 1"},
    {"BitShl(1)", false, "I 2"},
    {"BitShl(1, 64)", false, "I 0"},
    {"BitShr(-1, 63)", false, "I 1"},
    {"BitAnd(12, 10)", false, "I 8"},
    {"BitXor(12, 10)", false, "I 6"},
    {"BitNot(0)", false, "I -1"},
    {"HexStr(255, 4)", false, "S 00FF"},
    {"HexStr(-1)", false, "S FFFFFFFF"},
    {"Chr(65)", false, "S A"},
    {"Chr(65535)", false, "S <0>"},
    {"Asc('')", false, "I 0"},
    {"Pos('', 'abc')", false, "I 0"},
    {"Scan('aa', 'aaaa')", false, "I 3"},
    {"Exchange('aaa', 'aa', 'b')", false, "S ba"},
    {"Exchange('abc', '', 'x')", false, "S abc"},
    {"FillStr('ab', '12', 7)", false, "S ab12121"},
    {"FillStr('abcdef', '-', 3)", false, "S abc"},
    {"FillStr('abc', '*')", false, "S "},
    {"NTimes('ab', 3)", false, "S ababab"},
    {"XMal('ab', 0)", false, "S "},
    {"SubPath('c:\\data\\x', 'data')", false, "S ata\\x"},
    {"LTrim('xxaxx', 'x')", false, "S axx"},
    {"RTrim('ab  ')", false, "S ab"},
    {"DigitStr(-305)", false, "S drei*null*fünf"},
    {"Str(3.14159, 8, 2)", false, "S     3,14"},
    {"Str(9007199254740993)", false, "S 9007199254740993"},
    {"Str(-9007199254740993, 25, 1, '.', '*')", false, "S *-9.007.199.254.740.993,0"},
    {"Str('abc')", false, "error 44 Typen stimmen nicht überein: String->Real"},
    {"Bold(1)", false, "S <6>"},
    {"Bold(0)", false, "S <7>"},
    {"Italic(1)", false, "S <11>"},
    {"TestLn(' ab ')", false, "S ab<13><10>"},
    {"TestLn('  ')", false, "S "},
    {"Swap('Meier^Hans')", false, "S Hans^Meier"},
    {"Swap('abc')", false, "S abc"},
    {"Upper('Müller')", false, "S MÜLLER"},
    {"Klein('ÄRGER')", false, "S ärger"},
    {"Length('Länge')", false, "I 5"},
    {"Length(Name)", false, "I 5"},
    // A String variable as the argument, alone and in a sum.
    {"s := 'abcab' then Length(s) + Pos('b', s) then Upper(s) then Length(s + 'x') then s", false,
     "S abcab then I 7 then S ABCAB then I 6 then S abcab"},
    {"ToHtml('<a&b>')", false, "S &lt;a&amp;b&gt;"},
    {"DateStr(MakeDate(2009, 3, 5))", false, "S 05.03.2009"},
    {"DateTimeStr(MakeDateTime(2009, 3, 5, 13, 45, 30, 0))", false, "S 05.03.2009_13:45"},
    {"DateTimeStr(MakeDateTime(2009, 3, 5, 13, 45, 30, 0), 0)", false, "S 05.03.2009_13:45:30"},
    {"MakeDate(2009, 2, 29)", false, "error 137 \"2009-2-29\" ist kein gültiges Datum"},
    {"MakeTime(24, 0, 0, 0)", false, "error 140 \"24:0:0.0\" ist keine gültige Zeitangabe"},
    {"MakeDateTime(2009, 13, 1, 25, 0, 0, 0)", false, "error 137 \"2009-13-1\" ist kein gültiges Datum"},
    {"MakeDate(2008, 2, 29) - MakeDate(2008, 1, 1)", false, "I 59"},
    {"WeekDayNo(MakeDate(1, 1, 1))", false, "I 1"},
    {"WeekDayNo(MakeDate(2009, 3, 5))", false, "I 4"},
    {"Week(MakeDate(2009, 1, 1))", false, "I 1"},
    {"Day(NULL)", false, "I 0"},
    {"Monat(NULL)", false, "I 1"},
    {"Year(NULL)", false, "I 0"},
    {"TimeStr(MakeTime(13, 45, 30, 0))", false, "S 13:45"},
    {"TimeStr(MakeTime(13, 45, 30, 0), 0)", false, "S 13:45:30"},
    {"TimeStr(MakeTime(13, 45, 30, 0), 9)", false, "S 13:45:30.000"},
    {"DateTimeVal('')", false, "DT 0 0"},
    {"DateTimeVal('xyz')", false, "error 137 \"xyz\" ist kein gültiges Datum"},
    {"heute = DateStr(Today)", true, "true"},
    {"Fehler", false, "I 0"},
    {"Abs", false, "error 177 Nicht genügend Argumente für Prozeduraufruf angegeben"},
};

// These rows run through LibraryAcceptance's own TEST_P, so control characters in their expected
// texts have to be written as "<n>".
INSTANTIATE_TEST_SUITE_P(LibraryRows, LibraryAcceptance, ::testing::ValuesIn(LibraryRows));

// Tables, records, marks and objects: the library harness again.
const TAcceptanceRow SessionRows[] = {
    {"IsUndef('' as Date)", false, "I 1"},
    {"IsUndef(NULL)", false, "I 1"},
    {"IsUndef", false, "I 0"},
    {"CreateObject('NoSuchClass')", false, "error 132 Unbekannte Klasse \"NoSuchClass\""},
    {"Assigned(5)", false, "error 44 Typen stimmen nicht überein: Integer->Object"},
    {"Note('x') then Note", false, "S x then S x"},
    {"FileSize(1)", false, "I 4"},
    {"FileSize(1)", false, "I 0", 0},
    {"GetType(1, 2, 2)", false, "S S 20"},
    {"MaxLabel(1)", false, "I 4"},
    {"Label(1, 2)", false, "S Name"},
    {"Label(1, 0)", false, "error 14 \"#0\" ist kein Datenfeld"},
    {"IndName(1, -2)", false, "S Markierung"},
    {"IndName(1, -1)", false, "S Nummer"},
    {"SetMark(1, 3) then SetMark(1, 3) then NMarks(1)", false, "I 3 then I 3 then I 1"},
    {"NextRec(1) then RecNo(1)", false, "I 2 then I 1"},
    {"ReadNext(1) then RecNo(1)", false, "I 1 then I 2"},
    {"ReadRec(1, 2) then IsUndef(Bonus)", false, "I 2 then I 0"},
    {"ReadRec(1, 2) then IsUndef(Bonus)", false, "I 2 then I 1", KdbModeExecute, true},
};

// A second instantiation of the same suite needs a prefix of its own. Among its rows, NextRec(1)
// tells the next record number, 2, but stays on record 1, whereas ReadNext(1) moves there. Marking
// record 3 twice leaves one mark. The null Bonus of record 2 counts as undefined under strict
// typing only.
INSTANTIATE_TEST_SUITE_P(SessionRows, LibraryAcceptance, ::testing::ValuesIn(SessionRows));

}  // namespace
