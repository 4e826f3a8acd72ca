/*
 * Checks that code bytes turn back into readable text, that the text is cut at 255 characters and
 * that a code position finds its place in it. The fixture opens a table and begins a module first,
 * so table, field and variable codes have something to refer to. Most tests pass bytes written as
 * hex through Print, which calls CodeToText with class 0. The last one goes through
 * ReportCodeError and reads text and place back from the session's services.
 */
#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/coder/tests/support/CoreCoderFixture.h"

namespace {

class CoreCoderPrinterTest : public CoreCoderTest {
protected:
  void SetUp() override {
    CoreCoderTest::SetUp();
    // The table must get number 1, because the codes below name it as 01.
    ASSERT_EQ(AddTable("Kunde", {{"Id", ctRecordId, 1, 0, ""}, {"Name", ctString, 20, 0, ""}}), 1);
    BeginTestModule();
  }

  // The default MapPos lies far behind the short codes, so the mapped place becomes the length of
  // the text.
  std::string Print(const std::string& Code, int32_t MapPos = 1000000, int32_t* Mapped = nullptr) {
    std::string text;
    int32_t mapped = -1;
    Coder().CodeToText(0, Code, text, mapped, MapPos);
    if (Mapped) *Mapped = mapped;
    return text;
  }
};

TEST_F(CoreCoderPrinterTest, CodesPrintAsTextCloseToTheSource) {
  const int32_t number = Vars().DeclareVariable("Zahl", false, KdbVtInteger);
  ASSERT_GT(number, 0);
  // The number is given out at run time, so the code is put together here: opcode FF, then the
  // number with its low byte first. This form holds numbers up to 255.
  const std::string var{char(0xFF), char(number), 0};
  struct Case {
    std::string Code;
    const char* Text;
  };
  // The last two rows are cut items: 44 lacks its value byte, and 41 05 00 61 announces five
  // characters but ends within the first. Both print nothing.
  const Case cases[] = {
      {var + HexString("2B 44 01"), "Zahl + 1"},
      // Word operators after a name or a number keep their blank.
      {var + HexString("99 44 14"), "Zahl Mod 20"},
      {HexString("44 07 9A 44 02"), "7 Div 2"},
      {var + HexString("80 44 01 5C FC 00 00") + var + HexString("85 44 02"), "Zahl<1 Oder Zahl>2"},
      {HexString("44 01 2C 44 02"), "1, 2"},
      {HexString("C8 01 28 CF 21 29"), "Day (Today )"},
      {HexString("B9 01 02 00 82 41 02 00 61 00 62 00"), "$Kunde.Name='ab'"},
      {HexString("B9 07 02 00"), "<unknown field>"},
      {HexString("FE 01 01 07 00 01 02 00 2B 44 01"), ">> + 1"},
      {HexString("42 00 00 01 00 00 00 00 00 2D 40 00 00 00 00 00 00 04 40"), "65536 - 2.5"},
      {HexString("5F 41 B2 0F 00"), "01.02.2009"},
      {HexString("5E 00 14 17 C6 68 00 00 00"), "12:30:00"},
      {HexString("E0 05 00 00 00 44 01 2C 44 02"), "[1, 2]"},
      {HexString("44 01 2C FC 05 00 44 02"), "1, 2"},
      {HexString("45 01"), "Kunde"},
      {HexString("45 09"), "<unknown table>"},
      {HexString("FF 00 1F"), "<unknown Variable>"},
      {HexString("DF 00 00"), ""},
      {HexString("E7 03 00"), "<unknown external call>"},
      {HexString("44"), ""},
      {HexString("41 05 00 61"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Print(c.Code), c.Text) << ToHex(c.Code);
}

TEST_F(CoreCoderPrinterTest, ThePrintIsCutAt255CharactersAndMapsPositions) {
  // 2C 01 is the length 300, low byte first. The print is the opening quote and 254 characters;
  // the closing quote falls to the cut.
  std::string longLiteral = HexString("41 2C 01");
  for (int i = 0; i < 300; ++i) longLiteral += HexString("78 00");
  int32_t mapped = 0;
  EXPECT_EQ(Print(longLiteral, 1000000, &mapped).size(), 255u);
  EXPECT_EQ(mapped, 255);
  EXPECT_EQ(Print("", 1, &mapped), "");
  EXPECT_EQ(mapped, 0);
  // Position 3 is the plus code. Its place is taken before " + " is added, so it is 1; position 4
  // comes after it and gives 4.
  EXPECT_EQ(Print(HexString("44 01 2B 44 02"), 3, &mapped), "1 + 2");
  EXPECT_EQ(mapped, 1);
  EXPECT_EQ(Print(HexString("44 01 2B 44 02"), 4, &mapped), "1 + 2");
  EXPECT_EQ(mapped, 4);
  // Position 8 counts from the start of the outer code. The list's opcode and length take five
  // bytes, so it is the third byte inside, the comma, which follows "[1".
  EXPECT_EQ(Print(HexString("E0 05 00 00 00 44 01 2C 44 02"), 8, &mapped), "[1, 2]");
  EXPECT_EQ(mapped, 2);
}

TEST_F(CoreCoderPrinterTest, DeeplyNestedListsPrintWithoutRunningOutOfStack) {
  const std::string code = NestedLists(100000);
  FCompileTime.RoomLeft = 50;  // the probe fires after 50 descents
  int32_t mapped = 0;
  const std::string text = Print(code, 1000000, &mapped);
  // The outermost list opens without a descent and 50 more open below it, which makes 51 brackets.
  // The innermost of them stays empty, and each open one is still closed.
  EXPECT_EQ(text, std::string(51, '[') + std::string(51, ']'));
  EXPECT_EQ(mapped, 102);
}

TEST_F(CoreCoderPrinterTest, ReportCodeErrorRecordsThePrintAndThePlaceInIt) {
  // The code position 4 is the second number, and it happens to stand at offset 4 of "1 + 2" too.
  // The error number is passed positive and read back negative.
  Coder().ReportCodeError(KdbErrorNoValue, "", 0, 4, HexString("44 01 2B 44 02"), 0);
  TKdbServices& services = FSession->Services();
  EXPECT_EQ(services.ErrorCode(), -KdbErrorNoValue);
  EXPECT_EQ(services.ErrorSource(), "1 + 2");
  EXPECT_EQ(services.ErrorPos(), 4);
}

}  // namespace
