/*
 * Compiles short texts and compares the result with the expected code bytes in hex, or with the
 * error number, its message and its position. The fixture opens the table Kunde and begins a
 * module. Tests that need more tables or variables add them first, and the numbers these get
 * appear as bytes in the expected codes. CompileHex gives "E" and the negative number for a text
 * that fails, so both outcomes fit in one comparison.
 */
#include "language/coder/KdbCoreCoder.h"

#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/CoreCoderFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

// The order gives the column numbers: Name is column 2, so the field Kunde.Name compiles to B9 01
// 02 00.
std::vector<TTestNewColumn> IdAndName() { return {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}}; }

class CoreCoderTextTest : public CoreCoderTest {
protected:
  void SetUp() override {
    CoreCoderTest::SetUp();
    ASSERT_EQ(AddTable("Kunde", IdAndName()), 1);
    BeginTestModule();
  }
};

TEST_F(CoreCoderTextTest, TextsCompileToTheBytesOfTheLayoutTables) {
  struct Case {
    const char* Text;
    const char* Hex;
  };
  // Integers take the shortest form that holds them: 7 is 44 with one byte, while 65536 is 42 with
  // eight. In "1.." the points begin a comment and are not part of the number.
  const Case cases[] = {
      {"7 Div 2", "44 07 9A 44 02"},
      {"1 = 1, 2 = 2", "44 01 82 44 01 2C 44 02 82 44 02"},
      {"1 = 1 & 2 = 2", "44 01 82 44 01 2C 44 02 82 44 02"},
      {"1 # 2", "44 01 83 44 02"},
      {"1 <> 2", "44 01 83 44 02"},
      {"1 >< 2", "44 01 83 44 02"},
      {"'ab'", "41 02 00 61 00 62 00"},
      {"65536", "42 00 00 01 00 00 00 00 00"},
      {"1.2.2009", "5F 41 B2 0F 00"},
      {"12:30", "5E 00 14 17 C6 68 00 00 00"},
      {"NULL", "3F"},
      {"Ja", "44 01"},
      {"Nein", "44 00"},
      {"2.5 as Integer", "40 00 00 00 00 00 00 04 40 BA 01 00"},
      {"Name", "B9 01 02 00"},
      {"DateStr(Today)", "C8 05 28 CF 21 29"},
      {"Default", "DF 00 00"},
      {"Kunde", "45 01"},
      {"Name ? 'a*'", "B9 01 02 00 87 41 02 00 61 00 2A 00"},
      {"x .. nothing of this", "E-50"},
      {"1 + 2 .. nothing of this", "44 01 2B 44 02"},
      {"1..", "44 01"},
      {"^M", "41 01 00 0D 00"},
      {"L 12F", "59 44 0C 46"},
      {": 5", "3A 44 05"},
      {"Day(Today)", "C8 01 28 CF 21 29"},
      {"1 in [1, 2]", "44 01 8A E0 05 00 00 00 44 01 2C 44 02"},
      {"Print(1)", "D2 02 44 01"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileHex(c.Text), c.Hex) << c.Text;
}

TEST_F(CoreCoderTextTest, ErrorsReachTheServicesWithTextAndPosition) {
  struct Case {
    const char* Text;
    int32_t Result;
    const char* Message;
    int32_t Position;
  };
  // Positions count from 1. "Sel" fails at 4, just behind the text, where its argument would have
  // to begin, while a bad literal is reported at its first character.
  const Case cases[] = {
      {"Foo + 1", -KdbErrorUnknownName, "Unbekannter Bezeichner \"Foo\"", 1},
      {"1 + %", -KdbErrorNotAllowedHere, "Die Zeichenfolge \"%\" ist hier nicht erlaubt", 5},
      {"'abc", -KdbErrorIncomplete, "Ausdruck nicht vollständig", 1},
      {"D'31.2.2009'", -KdbErrorNoDate, "\"31.2.2009\" ist kein gültiges Datum", 1},
      {"2 as Zahl", -KdbErrorUnknownVariableType, "\"Zahl\" ist kein bekannter Typ für Variablen und Parameter", 6},
      {"Sel", -KdbErrorTooFewArguments, "Nicht genügend Argumente für Prozeduraufruf angegeben", 4},
  };
  for (const Case& c : cases) {
    TKdbByteSet set{};
    TKdbCode code;
    EXPECT_EQ(Coder().CompileCondition(0, 1, Utf8ToWide(c.Text), set, code), c.Result) << c.Text;
    TKdbServices& services = FSession->Services();
    // The services hold ANSI text, so the UTF-8 literals of the table are converted before they
    // are compared.
    EXPECT_EQ(services.GetErrorMessage(), Utf8ToAnsi(c.Message)) << c.Text;
    EXPECT_EQ(services.ErrorPos(), c.Position) << c.Text;
    EXPECT_EQ(services.ErrorSource(), Utf8ToAnsi(c.Text)) << c.Text;
  }
}

TEST_F(CoreCoderTextTest, AnUnbalancedParenthesisIsReportedOnceAtTheOutermost) {
  TKdbByteSet set{};
  TKdbCode code;
  int32_t pos = 1;
  // The square bracket is never closed. The scan from the first parenthesis, at position 5,
  // already finds this, so the error stands there and not at the inner parenthesis or the bracket;
  // ErrorText names the missing character.
  const std::u16string text = u"1 + (2 * (3 + [4) + 5";
  EXPECT_EQ(Coder().Compile(0, 1, pos, text, set, code, FSession->GetOpenRelationSet()), -KdbErrorIncomplete);
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(Coder().ErrorText, u"]");
  EXPECT_EQ(FSession->Services().ErrorPos(), 5);
}

TEST_F(CoreCoderTextTest, LFollowedByABlankAndDigitsIsAPrintWidthElseAName) {
  // With a variable L in place, "L 8" shows that the width form comes first, and "L + 1" that the
  // name is still found when no digit follows.
  const int32_t number = Vars().DeclareVariable("L", false, KdbVtInteger);
  ASSERT_GT(number, 0);
  EXPECT_EQ(CompileHex("L 8"), "59 44 08");
  // 300 does not fit in one byte, so the width takes the two-byte form: 43 and then 2C 01, low
  // byte first.
  EXPECT_EQ(CompileHex("R 300"), "5A 43 2C 01");
  EXPECT_EQ(CompileHex("L + 1"), ToHex(std::string{char(0xFF), char(number), 0}) + " 2B 44 01");
}

TEST_F(CoreCoderTextTest, AColumnAndAVariableOfOneNameCompileByStrictMode) {
  const int32_t number = Vars().DeclareVariable("Name", false, KdbVtString);
  ASSERT_GT(number, 0);
  // The column is found first here; with strict typing on, the variable of the same name is taken
  // instead.
  EXPECT_EQ(CompileHex("Name"), "B9 01 02 00");
  FCompileTime.StrictTyping = true;
  EXPECT_EQ(CompileHex("Name"), ToHex(std::string{char(0xFF), char(number), 0}));
  FCompileTime.StrictTyping = false;
}

TEST_F(CoreCoderTextTest, AFieldOfTwoOpenTablesOutsideTheCurrentOneIsAmbiguous) {
  ASSERT_EQ(AddTable("A", {{"Menge", ctLongInt, 0, 0, ""}}), 2);
  ASSERT_EQ(AddTable("B", {{"Menge", ctLongInt, 0, 0, ""}}), 3);
  // The current table Kunde has no Menge, and both other tables do, so neither can be chosen.
  // Naming the table settles it, and so does making one of them the current table, as the last
  // line does with table 2.
  EXPECT_EQ(CompileHex("Menge"), "E-174");
  EXPECT_EQ(CompileHex("A.Menge"), "B9 02 01 00");
  EXPECT_EQ(CompileHex("$B.Menge"), "B9 03 01 00");
  EXPECT_EQ(CompileHex("Menge", 2), "B9 02 01 00");
}

TEST_F(CoreCoderTextTest, FieldPathsFollowLinkColumns) {
  ASSERT_EQ(AddTable("Ort", {{"Id", ctRecordId, 1, 0, ""}, {"Stadt", ctString, 20, 0, ""},
                             {"Next", ctLink, 0, 0, "Ort"}}),
            2);
  ASSERT_EQ(AddTable("Haus", {{"Lage", ctLink, 0, 0, "Ort"}}), 3);
  // FE is followed by the number of links and then by one reference more than that, each a table
  // byte and a two-byte column: here Lage in table 3, then Stadt in table 2.
  EXPECT_EQ(CompileHex("Lage.Stadt", 3), "FE 01 03 01 00 02 02 00");
  EXPECT_EQ(CompileHex("Haus.Lage.Next.Stadt", 1), "FE 02 03 01 00 02 03 00 02 02 00");
  std::string path = "Lage";
  // Lage and 14 times Next make 15 links, which is 0F. One more is refused.
  for (int i = 0; i < 14; ++i) path += ".Next";
  EXPECT_EQ(CompileHex(path + ".Stadt", 3).substr(0, 5), "FE 0F");
  EXPECT_EQ(CompileHex(path + ".Next.Stadt", 3), "E-60");
  EXPECT_EQ(CompileHex("Lage.Nichts", 3), "E-14");
  // Stadt is a string column and no link, so the path cannot go on behind it.
  EXPECT_EQ(CompileHex("Lage.Stadt.Name", 3), "E-25");
}

}  // namespace
