/*
 * Drives the module compiler's token parser directly and compares its code with expected bytes.
 * ParseHex starts a scan, parses one condition and returns the hex or "E" and the negative result;
 * the token where parsing stopped can be read as well, because the parser itself does not insist
 * on the end of the text. Besides the layouts, the tests pin down the limits for nesting and skip
 * distances and the split between assignment targets and values.
 */
#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/coder/tests/support/CoreCoderFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

class CoreCoderParserTest : public CoreCoderTest {
protected:
  void SetUp() override {
    CoreCoderTest::SetUp();
    ASSERT_EQ(AddTable("Kunde", {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}}), 1);
    BeginTestModule();
  }

  // The code the token parser writes for a condition in Text, or
  // "E<result>"; Rest receives the token it stopped at.
  std::string ParseHex(const std::u16string& Text, uint8_t* Rest = nullptr) {
    // BeginScan has to come first: the parser starts from a token already read. Its own failures
    // are returned in the same "E" form, before Rest is written.
    TKdbCoreCoder& coder = Coder();
    if (const int32_t scanned = coder.BeginScan(1, 1, Text); scanned < 0) return "E" + std::to_string(scanned);
    const int32_t parsed = coder.ParseCondition();
    // Set after failures too, so a test can see where the parser gave up.
    if (Rest) *Rest = coder.Token;
    return parsed < 0 ? "E" + std::to_string(parsed) : ToHex(coder.Code);
  }
  std::string ParseHex(const char* Utf8, uint8_t* Rest = nullptr) { return ParseHex(Utf8ToWide(Utf8), Rest); }
};

TEST_F(CoreCoderParserTest, ConditionsAndExpressionsGetTheLayoutOfTheByteCode) {
  int32_t error = 0;
  // Gets number 1, the word in DF 01 00 below.
  ASSERT_NE(Vars().AddProcedure("Proc", error), nullptr);
  struct Case {
    const char* Text;
    std::string Hex;
  };
  std::string emptySet;
  // The 31 bytes behind the first one of a 32-byte table set. That first byte is 02 where table 1
  // is used (bit 1) and 00 for CountRecs(1), which names no table.
  for (int i = 0; i < 31; ++i) emptySet += " 00";
  const Case cases[] = {
      {"1 = 1 und 2 = 2 oder 3 = 3", "44 01 82 44 01 2C FC 05 00 44 02 82 44 02 5C FC 05 00 44 03 82 44 03"},
      {"nicht nicht 1 = 1", "E-45"},
      {"nicht 1 = 1", "7E 44 01 82 44 01"},
      {"Proc(1, 2, 3)", "DF 01 00 28 44 01 2C 44 02 2C 44 03 29"},
      {"Default", "DF 00 00"},
      {"7 Div 2 + 1 Mod 3", "44 07 9A 44 02 2B 44 01 99 44 03"},
      {"1 von 0 bis 2", "44 01 7F 44 00 81 44 02"},
      {"1 von 0", "E-25"},
      {"Name in ['a', 'b']", "B9 01 02 00 8A E0 0B 00 00 00 41 01 00 61 00 2C 41 01 00 62 00"},
      {"Name in 'a'", "E-56"},
      {"Kunde.Name", "B9 01 02 00"},
      {"Kunde", "45 01"},
      {"Unbekannt", "E-14"},
      {"Sel(Name = 'a')", "D8 02" + emptySet + " 0A B9 01 02 00 82 41 01 00 61 00"},
      {"Link(Name)", "D9 02" + emptySet + " 04 B9 01 02 00"},
      {"Exists(Name)", "DA 02" + emptySet + " 04 B9 01 02 00"},
      {"CountRecs(1)", "DB 00" + emptySet + " 02 44 01"},
      {"SumRecs(Name + 'x')", "DE 02" + emptySet + " 0A B9 01 02 00 2B 41 01 00 78 00"},
      {"Day(Today)", "C8 01 28 CF 21 29"},
      {"NLoop(1, 2)", "E-50"},
      {"'ab'[2]", "41 02 00 61 00 62 00 5B 44 02 5D"},
      {"-(1)", "2D 28 44 01 29"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseHex(c.Text), c.Hex) << c.Text;
}

TEST_F(CoreCoderParserTest, ASumInParenthesesOnTheLeftIsReadAsACondition) {
  uint8_t rest = 0;
  EXPECT_EQ(ParseHex("(1 + 2) = 3", &rest), "28 44 01 2B 44 02 29");
  EXPECT_EQ(rest, ocEqual);  // left for the caller, which refuses it
  // Without the parentheses the sum is the left operand of the comparison, and the text is read to
  // its end.
  EXPECT_EQ(ParseHex("1 + 2 = 3", &rest), "44 01 2B 44 02 82 44 03");
  EXPECT_EQ(rest, tkEnd);
}

TEST_F(CoreCoderParserTest, NestingDeeperThanAHundredLevelsIsRefused) {
  auto nested = [](int Levels) {
    return std::u16string(size_t(Levels), u'(') + u"1" + std::u16string(size_t(Levels), u')');
  };
  // The groups have depths 0 to 99; one more reaches the limit of 100.
  EXPECT_EQ(ParseHex(nested(100)).substr(0, 2), "28");
  EXPECT_EQ(ParseHex(nested(101)), "E-60");
  // Must stop at the 101st level like the case before, not descend through the whole text.
  EXPECT_EQ(ParseHex(nested(100000)), "E-60");
  // Behind "1 +" the parentheses are opened by ParseFactor instead of the condition level; the
  // same limit holds there.
  EXPECT_EQ(ParseHex(u"1 + " + nested(101)), "E-60");
  // A chain of assignments nests too, and a long one fails instead of
  // running out of stack.
  Vars().DeclareVariable("a", false, KdbVtInteger);
  auto chain = [](int Levels) {
    std::u16string text;
    for (int i = 0; i < Levels; ++i) text += u"a := ";
    return text + u"1";
  };
  // FF is the reference to the first "a"; the 101st ":=" would stand at depth 100.
  EXPECT_EQ(ParseHex(chain(100)).substr(0, 2), "FF");
  EXPECT_EQ(ParseHex(chain(101)), "E-60");
  EXPECT_EQ(ParseHex(chain(100000)), "E-60");
}

TEST_F(CoreCoderParserTest, ASkipWordOverMoreThan65535BytesIsRefused) {
  const std::u16string longText(33000, u'x');  // 66,003 bytes of code
  EXPECT_EQ(ParseHex(u"1 = 1, '" + longText + u"'"), "E-60");
  // 32,000 characters take 64,003 bytes with the string's code and length word, hex FA03, so the
  // skip word is 03 FA. Nine bytes of hex are 26 characters.
  EXPECT_EQ(ParseHex(u"1 = 1, '" + longText.substr(0, 32000) + u"'").substr(0, 26), "44 01 82 44 01 2C FC 03 FA");
}

TEST_F(CoreCoderParserTest, TheAssignmentParserWritesTheTargetAndTheValue) {
  const int32_t number = Vars().DeclareVariable("s", false, KdbVtInteger);
  ASSERT_GT(number, 0);
  TKdbCoreCoder& coder = Coder();
  ASSERT_EQ(coder.BeginScan(1, 1, u"s := s + 1"), 0);
  ASSERT_EQ(coder.ParseAssignment(), 0);
  const std::string var = ToHex(std::string{char(0xFF), char(number), 0});
  // Target, FD for ":=", then the value, in which the same reference appears again as an operand.
  EXPECT_EQ(ToHex(coder.Code), var + " FD " + var + " 2B 44 01");
  ASSERT_EQ(coder.BeginScan(1, 1, u"Name := 1"), 0);
  // Name is a column of Kunde, and a statement's target must be a variable.
  EXPECT_EQ(coder.ParseAssignment(), -KdbErrorVariableExpected);
}

}  // namespace
