/*
 * Checks the bytes, error numbers and variables that bracketed arguments compile to. Most tests
 * pass a text to CompileHex and compare hex bytes, or an "E" with the negative error number.
 * FCompileTime plays the compile-time evaluator: it records what it is asked in Items and replies
 * with Answer or Failure, so a test sets these before it compiles. The table Kunde is number 1,
 * and its column Menge is number 3.
 */
#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/KdbCoreCoder.h"
#include "language/coder/tests/support/CoreCoderFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

class CoreCoderArgsTest : public CoreCoderTest {
protected:
  void SetUp() override {
    CoreCoderTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(AddKundeAndBeginModule());
  }

  // A variable reference is FF and the number with its low byte first, so 8193 gives FF 01 20.
  std::string Var(int32_t Number) { return ToHex(std::string{char(0xFF), char(Number & 0xFF), char(Number >> 8)}); }
};

TEST_F(CoreCoderArgsTest, TableScansCarryTheirTableSetAndTheArgumentAsAShortString) {
  // The table set takes 32 bytes. Table 1 is bit 1 of the first byte, hence 02.
  std::string set1 = "02";
  for (int i = 0; i < 31; ++i) set1 += " 00";
  // 0A is the length of the ten bytes behind it. The literal 'a' is 41, a two-byte length and one
  // two-byte character.
  EXPECT_EQ(CompileHex("Exists(Name = 'a')"), "DA " + set1 + " 0A B9 01 02 00 82 41 01 00 61 00");
  EXPECT_EQ(CompileHex("CountRecs(Menge > 1)S"), "DB " + set1 + " 07 B9 01 03 00 85 44 01 47");
  // The S begins the name Summe, so it is no sum marker and the leftover name is refused.
  EXPECT_EQ(CompileHex("Sel(Menge)Summe"), "E-50");
  EXPECT_EQ(CompileHex("?\?(Menge)"), "87 D8 " + set1 + " 04 B9 01 03 00");
  EXPECT_EQ(CompileHex("Fields(Name)"), "DD 04 B9 01 02 00");
  EXPECT_EQ(CompileHex("Exists()"), "E-177");
}

TEST_F(CoreCoderArgsTest, ANestedCodeLongerThan255BytesIsRefused) {
  const std::string text145(145, 'a');  // 'aaa...' compiles to 293 bytes
  EXPECT_EQ(CompileHex("Exists(Name = '" + text145 + "')"), "E-60");
  // Position 7 is the opening parenthesis of "Exists(".
  EXPECT_EQ(FSession->Services().ErrorPos(), 7);
  EXPECT_EQ(CompileHex("Print('" + text145 + "')"), "E-60");
  // 120 letters take 243 bytes as a literal; with four for the field and one for the operator that
  // is 248, which still fits.
  const std::string text120(120, 'a');
  EXPECT_EQ(CompileHex("Exists(Name = '" + text120 + "')").substr(0, 2), "DA");
}

TEST_F(CoreCoderArgsTest, OneAggregateWrittenTwiceSharesOneStatisticFunction) {
  TKdbByteSet set{};
  TKdbCode code;
  ASSERT_EQ(Coder().CompileCondition(0, 1, u"Sum(Menge) + Sum(Menge) + Count(Name)", set, code), 0);
  // Three references of three bytes and two operators of one byte; the last reference therefore
  // starts at index 8.
  ASSERT_EQ(code.size(), 11u) << ToHex(code);
  const int32_t sum = uint8_t(code[1]) | (uint8_t(code[2]) << 8);
  const int32_t count = uint8_t(code[9]) | (uint8_t(code[10]) << 8);
  EXPECT_EQ(ToHex(code), Var(sum) + " 2B " + Var(sum) + " 2B " + Var(count));
  EXPECT_NE(sum, count);
  EXPECT_TRUE(Vars().IsStatisticFunction(sum));
  EXPECT_EQ(Vars().GetVariableType(sum), KdbVtInteger);
  EXPECT_EQ(Vars().GetVariableType(count), KdbVtInteger);
  EXPECT_TRUE(ByteSetContains(set, 0));
  EXPECT_TRUE(ByteSetContains(set, 1));
  EXPECT_EQ(CompileHex("Avg(Name)"), "E-139");
  EXPECT_EQ(CompileHex("Sum[3](Menge)").substr(0, 2), "FF");
  // Each argument here is a bare field, so its type came from the column and the evaluator was not
  // asked.
  EXPECT_TRUE(FCompileTime.Items.empty());
}

// The count of an aggregate is a whole number in both compilers: the text
// compiler refuses what the token parser refuses, with the same message.
TEST_F(CoreCoderArgsTest, BothCompilersTakeTheSameCountsOfAnAggregate) {
  struct Case {
    const char* Text;
    int32_t Error;  // 0: compiles
  };
  const Case cases[] = {
      {"Sum[3](Menge)", 0},        {"Sum[ 3 ](Menge)", 0},
      {"Sum[x](Menge)", -KdbErrorNumberExpected}, {"Sum[](Menge)", -KdbErrorNumberExpected},
      {"Sum[-x](Menge)", -KdbErrorNumberExpected}, {"Sum[-2](Menge)", -KdbErrorSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string text = CompileHex(c.Text);
    if (c.Error == 0)
      EXPECT_EQ(text.substr(0, 2), "FF");
    else
      EXPECT_EQ(text, "E" + std::to_string(c.Error));
    TKdbCoreCoder& coder = Coder();
    ASSERT_GE(coder.BeginScan(1, 1, Utf8ToWide(c.Text)), 0);
    const int32_t parsed = coder.ParseCondition();
    // A successful parse may return a positive value, so only negative results are compared as
    // they are.
    EXPECT_EQ(parsed < 0 ? parsed : 0, c.Error);
  }
}

TEST_F(CoreCoderArgsTest, NLoopAndChoiceAreEvaluatedOnceAsFinishedItems) {
  const int32_t k = Vars().DeclareVariable("k", false, KdbVtInteger);
  const int32_t s = Vars().DeclareVariable("s", false, KdbVtInteger);
  // These are 17 bytes, the 11 in hex that follows FA below.
  const std::string loop = Var(k) + " 2C 44 01 2C " + Var(s) + " FD " + Var(s) + " 2B 44 01";
  EXPECT_EQ(CompileHex("NLoop(k, 1, s := s + 1)"), "D7 FA 11 " + loop + " 00");
  ASSERT_EQ(FCompileTime.Items.size(), 1u);
  EXPECT_EQ(ToHex(FCompileTime.Items[0]), "D7 FA 11 " + loop + " 00");

  // The two offsets come back behind D5 as the length 2 and the units 6 and 8, while the evaluator
  // was given the item with D6.
  KdbVarSetString(FCompileTime.Answer, std::u16string{6, 8}, false);
  EXPECT_EQ(CompileHex("Choice(1, 'a')"), "D5 02 00 06 00 08 00 44 01 2C 41 01 00 61 00 00");
  EXPECT_EQ(ToHex(FCompileTime.Items[1]), "D6 44 01 2C 41 01 00 61 00");
  // One offset means one argument, which is too few for Choice.
  KdbVarSetString(FCompileTime.Answer, std::u16string{6}, false);
  EXPECT_EQ(CompileHex("Choice(1)"), "E-177");
  FCompileTime.Failure = -KdbErrorTypeMismatch;
  EXPECT_EQ(CompileHex("NLoop(k, 1, 2)"), "E-44");
}

TEST_F(CoreCoderArgsTest, WithoutTheSolverCompileTimeEvaluationsAreRefused) {
  Coder().SetCompileTimeServices(nullptr);
  Vars().DeclareVariable("k", false, KdbVtInteger);
  EXPECT_EQ(CompileHex("NLoop(k, 1, 2)"), "E-187");
  // A product is no bare field, so its type needs the evaluator; the plain Sum(Menge) below
  // compiles without one.
  EXPECT_EQ(CompileHex("Sum(Menge * 2)"), "E-187");
  EXPECT_EQ(CompileHex("Sum(Menge)").substr(0, 2), "FF");
  Coder().SetCompileTimeServices(&FCompileTime);
}

TEST_F(CoreCoderArgsTest, TheSessionsCoderAnswersTheSeam) {
  IKdbCoderServices* coder = FSession->Services().Coder();
  ASSERT_NE(dynamic_cast<TKdbCoreCoder*>(coder), nullptr);
  EXPECT_GT(coder->FindClassId("Exception"), 0);
  TKdbByteSet set{};
  TKdbCode code;
  EXPECT_EQ(coder->CompileCondition(0, 1, u"Menge > 2", set, code), 0);
  EXPECT_EQ(ToHex(code), "B9 01 03 00 85 44 02");
  EXPECT_TRUE(ByteSetContains(set, 1));
  // A comma compiles to the same condition as &, and # to the same as ><, as the next check shows.
  EXPECT_TRUE(coder->SameCondition(1, u"1 = 1, 2 = 2", u"1 = 1 & 2 = 2"));
  EXPECT_TRUE(coder->SameCondition(1, u"Menge#1", u"Menge >< 1"));
  EXPECT_FALSE(coder->SameCondition(1, u"Menge = 1", u"Menge = 2"));
  TKdbKeyPartArray parts{};
  EXPECT_EQ(coder->BuildIndexDefinition(u"Name", 1, parts), 0);
}

}  // namespace
