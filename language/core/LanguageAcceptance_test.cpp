// The acceptance suite of KestrelPL: one row per case, each case on a fresh
// database with the table Kunde, compiled by the real coder and evaluated
// by the real solver of a local session.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/KdbLocalSession.h"
#include "language/core/KdbCoreCoder.h"
#include "language/core/KdbCoreSolver.h"
#include "language/core/KdbVars.h"
#include "language/core/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

struct TAcceptanceRow {
  // UTF-8; the steps of one case are joined by " then " and run in order
  // in one session.
  const char* Text;
  bool Condition;    // compiled with CompileCondition, evaluated with AnalyseCondition
  // Per step, joined by " then ": "I 3", "R 0.5", "S abcd", "true",
  // "false", "error 178 <message>", "compile 41 <message>"; a condition
  // may add "(14 bytes)", the length of its code after the evaluation.
  const char* Expected;
  uint8_t Mode = KdbModeExecute;
  bool StrictTyping = false;
  TKdbCollateFlags CollateFlags = 1;
};

std::ostream& operator<<(std::ostream& Out, const TAcceptanceRow& Row) {
  return Out << (Row.Condition ? "cond " : "") << Row.Text;
}

class LanguageAcceptance : public LanguageSessionTest, public ::testing::WithParamInterface<TAcceptanceRow> {
protected:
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
    for (const char16_t* declaration : {u"k = 0", u"s = 0"}) {
      TKdbByteSet tables{};
      ASSERT_GT(Coder().DeclareVariable(1, declaration, error, tables), 0);
      ASSERT_EQ(error, 0);
    }
  }

  // What the row's steps give, in the form of TAcceptanceRow::Expected.
  std::string Run(const TAcceptanceRow& Row) {
    FSolver->SetStrictTyping(Row.StrictTyping);
    FSession->Services().SetCollateFlags(Row.CollateFlags);
    std::string results;
    std::string text = Row.Text;
    for (;;) {
      const size_t then = text.find(" then ");
      if (!results.empty()) results += " then ";
      results += Step(Row, text.substr(0, then));
      if (then == std::string::npos) return results;
      text = text.substr(then + 6);
    }
  }

  std::string Step(const TAcceptanceRow& Row, const std::string& Text) {
    TKdbCoreCoder& coder = Coder();
    const std::u16string text = Utf8ToWide(Text);
    TKdbByteSet tables{};
    TKdbCode code;
    TKdbResult compiled = 0;
    if (Row.Condition) {
      compiled = coder.CompileCondition(0, 1, text, tables, code);
    } else {
      int32_t pos = 1;
      TKdbByteSet open{};
      open[0] = 0x02;  // table 1
      compiled = coder.Compile(0, 1, pos, text, tables, code, open);
    }
    if (compiled < 0) return "compile " + std::to_string(-compiled) + " " + Message();
    std::ostringstream out;
    if (Row.Condition) {
      const size_t before = code.size();
      int32_t pair = 0;
      int32_t error = 0;
      const bool holds = FSolver->AnalyseCondition(0, code, pair, error, Row.Mode);
      if (error != 0) return Failure(error);
      out << (holds ? "true" : "false");
      if (code.size() != before) out << " (" << code.size() << " bytes)";
      return out.str();
    }
    TKdbVariant value;
    int32_t pos = 1;
    uint16_t level = 0;
    const uint16_t error = FSolver->Evaluate(0, code, pos, Row.Mode, value, level);
    if (error != 0 && !(error == KdbEvaluateVolatile && Row.Mode != KdbModeExecute)) return Failure(error);
    switch (value.VType) {
      case KdbVtInteger:
        out << "I " << value.VInteger;
        break;
      case KdbVtReal:
        out.precision(17);
        out << "R " << value.VReal;
        break;
      case KdbVtString:
        out << "S " << WideToUtf8(value.Text);
        break;
      case KdbVtNull:
        out << "null";
        break;
      default:
        out << "type " << value.VType;
    }
    return out.str();
  }
  std::string Message() { return WideToUtf8(AnsiToWide(FSession->Services().GetErrorMessage())); }
  std::string Failure(int32_t Error) { return "error " + std::to_string(Error) + " " + Message(); }
};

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

INSTANTIATE_TEST_SUITE_P(Rows, LanguageAcceptance, ::testing::ValuesIn(Rows));

}  // namespace
