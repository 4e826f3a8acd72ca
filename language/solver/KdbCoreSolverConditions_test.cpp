#include <gtest/gtest.h>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/Soundex.h"
#include "language/solver/tests/support/CoreSolverFixture.h"

namespace {

using W = TCodeWriter;

class CoreSolverConditionsTest : public CoreSolverTest {
protected:
  struct TAnswer {
    bool Holds = false;
    int32_t Error = 0;
    int32_t Pair = 0;
  };
  TAnswer Analyse(TKdbCode& Code, uint8_t Mode) {
    TAnswer a;
    a.Holds = FSolver->AnalyseCondition(0, Code, a.Pair, a.Error, Mode);
    return a;
  }
  TAnswer Analyse(const TKdbCode& Code, uint8_t Mode) {
    TKdbCode copy = Code;
    return Analyse(copy, Mode);
  }
};

// An operand whose condition result is 0 (true), 1 (false) or 2: the
// all-fields item is a value that a checking pass cannot know.
TKdbCode Operand(int Result) {
  if (Result == 0) return W().Int(1);
  if (Result == 1) return W().Int(0);
  return W().Op(ocAllFields);
}

TEST_F(CoreSolverConditionsTest, CombinationTablesOfBothModeRows) {
  // [row][left][right]; row 0 evaluates, row 1 analyses.
  const int andTable[2][3][3] = {{{0, 1, 2}, {1, 1, 1}, {2, 1, 2}}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 2}}};
  const int orTable[2][3][3] = {{{0, 0, 0}, {0, 1, 2}, {0, 2, 2}}, {{1, 1, 2}, {1, 1, 2}, {2, 2, 2}}};
  const int notTable[2][3] = {{1, 0, 2}, {1, 1, 2}};
  // Row 0 in lenient mode: X holds unless 1, ~X holds unless X is 0, which
  // together name X.  Row 1 in analysis mode: a result holds when it is 2,
  // and no row-1 table gives 0.
  auto resultOf = [&](const TKdbCode& Condition, int Row) {
    if (Row == 1) return Analyse(Condition, 0).Holds ? 2 : 1;
    const TAnswer plain = Analyse(Condition, 2);
    const TAnswer negated = Analyse(W().Op(ocNot).Op(ocOpen).Code(Condition).Op(ocClose), 2);
    EXPECT_EQ(plain.Error, 0);
    EXPECT_EQ(negated.Error, 0);
    if (!plain.Holds) return 1;
    return negated.Holds ? 2 : 0;
  };
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(resultOf(W().Op(ocNot).Code(Operand(x)), row), notTable[row][x]) << "NOT row " << row << " of " << x;
      for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(resultOf(W().Code(Operand(x)).Op(ocComma).Code(Operand(y)), row), andTable[row][x][y])
            << "AND row " << row << " " << x << "," << y;
        EXPECT_EQ(resultOf(W().Code(Operand(x)).Op(ocOr).Code(Operand(y)), row), orTable[row][x][y])
            << "OR row " << row << " " << x << "\\" << y;
      }
    }
  }
}

TEST_F(CoreSolverConditionsTest, ModesEmptyCodeAndTrailingBytes) {
  EXPECT_TRUE(Analyse(W().Int(1), 3).Holds);
  EXPECT_FALSE(Analyse(W().Int(0), 3).Holds);
  EXPECT_TRUE(Analyse(W().Op(ocAllFields), 2).Holds);
  EXPECT_TRUE(Analyse(W().Op(ocAllFields), 0).Holds);
  // Modes 1 and others answer false without evaluating: no error.
  for (uint8_t mode : {uint8_t(1), uint8_t(4), uint8_t(200)}) {
    const TAnswer a = Analyse(W().Op(ocMinus).Str(u"a"), mode);
    EXPECT_FALSE(a.Holds);
    EXPECT_EQ(a.Error, 0);
  }
  // An empty code holds with the pair (base, 0).
  const TAnswer empty = Analyse(TKdbCode(), 3);
  EXPECT_TRUE(empty.Holds);
  EXPECT_EQ(empty.Error, 0);
  EXPECT_EQ(empty.Pair, 1);
  // A code that goes on after the condition: 56 with "or", pair 0.
  FSolver->ErrorText.clear();
  const TAnswer trailing = Analyse(W().Int(1).Op(ocClose), 3);
  EXPECT_EQ(trailing.Error, KdbErrorExpected);
  EXPECT_EQ(trailing.Pair, 0);
  EXPECT_EQ(FServices->ErrorCode(), -KdbErrorExpected);
}

TEST_F(CoreSolverConditionsTest, ComparisonsOfValues) {
  struct Case {
    const char* Name;
    TKdbCode Code;
    bool Holds;
    int32_t Error = 0;
    std::u16string Detail = u"";
  };
  const Case cases[] = {
      {"null = null", W().Op(ocNull).Op(ocEqual).Op(ocNull), false},
      {"1 <> null", W().Int(1).Op(ocNotEqual).Op(ocNull), false},
      {"3 = 3.0", W().Int(3).Op(ocEqual).Real(3.0), true},
      {"2 < 2.5", W().Int(2).Op(ocLess).Real(2.5), true},
      {"5 from 1 upto 10", W().Int(5).Op(ocFrom).Int(1).Op(ocLessEqual).Int(10), true},
      {"5 from 6 upto 10", W().Int(5).Op(ocFrom).Int(6).Op(ocLessEqual).Int(10), false},
      {"from without upto", W().Int(5).Op(ocFrom).Int(6).Op(ocLess).Int(10), false, KdbErrorLogicalOperandMissing},
      {"has", W().Str(u"Hallo Welt").Op(ocHas).Str(u"Welt"), true},
      {"has not", W().Str(u"Hallo").Op(ocHas).Str(u"Welt"), false},
      {"like", W().Str(u"Hallo").Op(ocLike).Str(u"h?LLO"), true},
      {"like star", W().Str(u"Hallo Welt").Op(ocLike).Str(u"*w*t"), true},
      {"like no", W().Str(u"Hallo").Op(ocLike).Str(u"H?L"), false},
      {"similar", W().Str(u"Meier").Op(ocSimilar).Str(u"Mayer"), true},
      {"not similar", W().Str(u"Meier").Op(ocSimilar).Str(u"Schulz"), false},
      {"text x", W().Str(u"x"), true},
      {"zero", W().Int(0), false},
      {"empty text", W().Str(u""), false},
      {"null alone", W().Op(ocNull), false},
      {"operator 137", W().Int(1).Op(137).Int(1), false, KdbErrorNotAllowedHere, u"\u0089"},
      {"all fields of an Integer", W().Int(1).Op(ocIn).Op(ocAllFields), false, KdbErrorTypeMismatch,
       u"Integer->String"},
      {"all fields of a text", W().Str(u"Bonn").Op(ocIn).Op(ocAllFields), false},
      {"in without list", W().Int(1).Op(ocIn).Int(1), false, KdbErrorExpected, u"["},
      {"not", W().Op(ocNot).Op(ocOpen).Int(1).Op(ocEqual).Int(1).Op(ocClose), false},
      {"open without close", W().Op(ocOpen).Int(1).Op(ocEqual).Int(1), true},
      {"open with other byte", W().Op(ocOpen).Int(1).Op(ocPlus).Int(1).Op(ocCloseIndex), false, KdbErrorExpected,
       u")"},
  };
  for (const Case& c : cases) {
    FSolver->ErrorText.clear();
    const TAnswer a = Analyse(c.Code, 3);
    EXPECT_EQ(a.Error, c.Error) << c.Name;
    if (c.Error == 0) {
      EXPECT_EQ(a.Holds, c.Holds) << c.Name;
    }
    if (!c.Detail.empty()) {
      EXPECT_EQ(FSolver->ErrorText, c.Detail) << c.Name;
    }
  }
}

TEST_F(CoreSolverConditionsTest, InListsAndCollateFlags) {
  auto list = [](std::initializer_list<int64_t> Items) {
    TKdbCode items;
    bool first = true;
    for (int64_t item : Items) {
      if (!first) items += char(ocComma);
      items += TKdbCode(W().Int(item));
      first = false;
    }
    TKdbCode code = W().Op(ocList);
    AppendCodeInt32(code, int32_t(items.size()));
    return code + items;
  };
  EXPECT_TRUE(Analyse(W().Int(2).Op(ocIn).Code(list({1, 2, 3})), 3).Holds);
  EXPECT_FALSE(Analyse(W().Int(4).Op(ocIn).Code(list({1, 2, 3})), 3).Holds);
  EXPECT_FALSE(Analyse(W().Op(ocNull).Op(ocIn).Code(list({1, 2, 3})), 3).Holds);
  // A list that goes on after the in-test.
  EXPECT_TRUE(Analyse(W().Int(2).Op(ocIn).Code(list({1, 2, 3})).Op(ocComma).Int(1), 3).Holds);
  // Case counts only without flag bit 0.
  const TKdbCode abc = W().Str(u"abc").Op(ocEqual).Str(u"ABC");
  FServices->SetCollateFlags(1);
  EXPECT_FALSE(Analyse(abc, 3).Holds);
  FServices->SetCollateFlags(0);
  EXPECT_TRUE(Analyse(abc, 3).Holds);
}

TEST_F(CoreSolverConditionsTest, SkipsAreInsertedAndShortCircuit) {
  // 1 = 1, 2 = 2: eleven bytes come back fourteen, FC 05 00 after ",".
  TKdbCode code = W().Int(1).Op(ocEqual).Int(1).Op(ocComma).Int(2).Op(ocEqual).Int(2);
  ASSERT_EQ(code.size(), 11u);
  EXPECT_TRUE(Analyse(code, 3).Holds);
  ASSERT_EQ(code.size(), 14u);
  EXPECT_EQ(code.substr(6, 3), TKdbCode("\xFC\x05\x00", 3));
  // Evaluated again, the code stays as it is.
  EXPECT_TRUE(Analyse(code, 3).Holds);
  EXPECT_EQ(code.size(), 14u);
  // An OR gets its skip as well.
  TKdbCode either = W().Int(0).Op(ocOr).Int(1);
  EXPECT_TRUE(Analyse(either, 3).Holds);
  EXPECT_EQ(either, TKdbCode(W().Int(0).Op(ocOr).Op(ocSkip).Op(2).Op(0).Int(1)));

  // With the skip in place, a false left side of an AND leaves the right
  // side (which would fail) alone in modes 2 and 3; mode 0 evaluates it.
  const TKdbCode failing = W().Op(ocMinus).Str(u"a");
  TKdbCode skipped = W().Int(0).Op(ocComma).Op(ocSkip);
  AppendCodeWord(skipped, uint16_t(failing.size()));
  skipped += failing;
  EXPECT_EQ(Analyse(skipped, 3).Error, 0);
  EXPECT_EQ(Analyse(skipped, 2).Error, 0);
  EXPECT_EQ(Analyse(skipped, 0).Error, KdbErrorOperatorMismatch);
  // Without the skip the right side is evaluated.
  EXPECT_EQ(Analyse(W().Int(0).Op(ocComma).Code(failing), 3).Error, KdbErrorOperatorMismatch);
  // A true left side of an OR skips likewise.
  TKdbCode orSkipped = W().Int(1).Op(ocOr).Op(ocSkip);
  AppendCodeWord(orSkipped, uint16_t(failing.size()));
  orSkipped += failing;
  EXPECT_TRUE(Analyse(orSkipped, 3).Holds);
}

TEST_F(CoreSolverConditionsTest, RightOperandBeyondASkipWordGetsNoSkip) {
  // An in-list of more than 65,535 bytes: a skip would measure it wrongly.
  TKdbCode items;
  for (int i = 0; i < 20000; ++i) {
    if (i) items += char(ocComma);
    items += TKdbCode(W().Int(1000 + i));
  }
  ASSERT_GT(items.size(), 0xFFFFu);
  TKdbCode right = W().Int(1999).Op(ocIn).Op(ocList);
  AppendCodeInt32(right, int32_t(items.size()));
  right += items;
  TKdbCode code = W().Int(1).Op(ocComma).Code(right);
  const size_t size = code.size();
  EXPECT_TRUE(Analyse(code, 3).Holds);
  EXPECT_EQ(code.size(), size);
  EXPECT_TRUE(Analyse(code, 3).Holds);
}

// Each NOT and each bracket is a level: a condition nested as deep as the
// bound fails with 60, one level less is evaluated, in every build.
TEST_F(CoreSolverConditionsTest, DeepNestingStopsWithMessage60) {
  for (const uint8_t byte : {ocNot, ocOpen}) {
    for (const int32_t levels : {100000, KdbMaxCodeNesting, KdbMaxCodeNesting - 1}) {
      TKdbCode code(static_cast<size_t>(levels), static_cast<char>(byte));
      code += TKdbCode(W().Int(1));
      if (byte == ocOpen) code += TKdbCode(static_cast<size_t>(levels), static_cast<char>(ocClose));
      const TAnswer a = Analyse(code, 3);
      const bool deep = levels >= KdbMaxCodeNesting;
      EXPECT_EQ(a.Error, deep ? KdbErrorExpressionTooLong : 0) << int(byte) << " " << levels;
      // 1 holds, and so does it behind an even number of NOTs.
      EXPECT_EQ(a.Holds, !deep && (byte == ocOpen || levels % 2 == 0)) << int(byte) << " " << levels;
    }
  }
}

TEST_F(CoreSolverConditionsTest, ValidateConditionReturnsTheNegatedError) {
  uint16_t level = 9;
  TKdbCode good = W().Int(1).Op(ocEqual).Int(1);
  EXPECT_EQ(FSolver->ValidateCondition(level, good, 2), 0);
  EXPECT_EQ(level, 0);
  TKdbCode bad = W().Op(ocMinus).Str(u"a");
  EXPECT_EQ(FSolver->ValidateCondition(level, bad, 2), -KdbErrorOperatorMismatch);
  EXPECT_FALSE(FSolver->ValidationFlag);
}

TEST_F(CoreSolverConditionsTest, ValidateConditionForReadsTheMembersOfItsObject) {
  // Number (member 1) of the object the condition is checked for, = 0.
  TKdbCode code = W().Op(ocProperty);
  AppendCodeWord(code, 1);
  code += W().Op(ocEqual).Int(0).Bytes;
  uint16_t level = 0;
  EXPECT_EQ(FSolver->ValidateConditionFor(0, level, code, 0), -KdbErrorObjectNeeded);
  const int32_t self = FSolver->NewObject(FExceptionClass);
  ASSERT_GT(self, 0);
  EXPECT_EQ(FSolver->ValidateConditionFor(int16_t(self), level, code, 0), 0);
  EXPECT_EQ(FSolver->SelfObject(), 0) << "the object is the check's only";
  FSolver->FreeObject(self);
}

TEST(Soundex, ClassicCodes) {
  struct Case {
    const char16_t* Text;
    const char* Code;
  };
  const Case cases[] = {{u"Meier", "M600"},    {u"Mayer", "M600"},    {u"Schulz", "S420"},
                        {u"Robert", "R163"},   {u"Rupert", "R163"},   {u"Ashcraft", "A261"},
                        {u"Tymczak", "T522"},  {u"Pfister", "P236"},  {u"Lee", "L000"},
                        {u"", ""},             {u"123", ""},          {u"o'Hara", "O600"}};
  for (const Case& c : cases) EXPECT_EQ(SoundexCode(c.Text), c.Code) << std::string(c.Code);
  EXPECT_EQ(SoundexEquals(u"Meier", u"mayer"), 1);
  EXPECT_EQ(SoundexEquals(u"Meier", u"Schulz"), 0);
}

}  // namespace
