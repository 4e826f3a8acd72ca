/*
 * Tests KestrelPL calculations and conditions on the table Kunde in a local session. Objects come
 * from the factories or are built directly, are prepared for table 1 and then evaluated, either on
 * the current record or on record bytes passed in. The fixture keeps record 1 current while it
 * copies the bytes of others, so a test can tell which of the two was read. Expected failures are
 * caught and compared as an error number with its description.
 */
#include "language/solver/KdbKplCalculation.h"

#include <gtest/gtest.h>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbCalculation.h"

namespace {

class KplCalculationTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    MakeKunde();
    RegisterKplFactories();
  }
  void TearDown() override {
    // The factory lists are static and outlive the test, so they are reset here to keep one test's
    // registrations from reaching the next.
    TKdbCalculation::ResetCalculationFactories();
    TKdbCondition::ResetConditionFactories();
    LanguageSessionTest::TearDown();
  }
  // The stored bytes of Kunde's record RecNo.
  std::vector<uint8_t> Record(int32_t RecNo) {
    TKdbAccessor& accessor = *FSession->GetAccessor(1);
    EXPECT_EQ(accessor.GotoRecord(RecNo), 0);
    TKdbBytes bytes = accessor.GetRecordBuffer();
    // Copied before the accessor moves again, because the buffer follows its current record.
    std::vector<uint8_t> copy(bytes.data(), bytes.data() + bytes.size());
    // The tests count on record 1 being current after each call.
    EXPECT_EQ(accessor.GotoRecord(1), 0);
    return copy;
  }
  // The engine error a call raises: number and description.
  template <typename TCall>
  static std::pair<int32_t, std::u16string> Raised(TCall Call) {
    // Only EKdbEngine is turned into a result; another exception passes through and fails the
    // test.
    try {
      Call();
    } catch (const EKdbEngine& E) {
      return {E.ErrorCode, E.Description};
    }
    // Without a raise the number is 0, which differs from each error number the tests expect.
    return {0, u""};
  }
  TKdbServices* Services() const { return &FSession->Services(); }
};

TEST_F(KplCalculationTest, CalculatedValuesUnderStrictTyping) {
  // "@" chooses KestrelPL on a level-5 table, which gets the text without it.
  std::unique_ptr<TKdbCalculation> twice = TKdbCalculation::CreateCalculation(Services(), u"@Nr * 2", 5);
  ASSERT_TRUE(twice);
  EXPECT_FALSE(twice->IsSql());
  EXPECT_EQ(twice->Text(), u"Nr * 2");
  twice->Prepare(1);
  EXPECT_EQ(twice->PreparedTable(), 1);
  EXPECT_TRUE(ByteSetContains(twice->TableSet(), 1));
  TKdbVariant value;
  const std::vector<uint8_t> third = Record(3);
  twice->Calculate(1, third.data(), value);
  EXPECT_EQ(value.VType, KdbVtInteger);
  // Nr is 3 in the third record, so 3 * 2 gives 6.
  EXPECT_EQ(value.VInteger, 6);
  // The record given, not the current one (record 1).
  EXPECT_EQ(FSession->GetAccessor(1)->RecNo(), 1);
  // Below level 5 a calculation is KestrelPL without the "@".
  std::unique_ptr<TKdbCalculation> level4 = TKdbCalculation::CreateCalculation(Services(), u"Nr * 2", 4);
  ASSERT_TRUE(level4);
  EXPECT_FALSE(level4->IsSql());
  level4->Prepare(1);
  level4->Calculate(1, third.data(), value);
  EXPECT_EQ(value.VInteger, 6);

  // Strict typing keeps a null Bonus null.
  TKdbKplCalculation bonus(Services(), u"Bonus + 1");
  bonus.Prepare(1);
  const std::vector<uint8_t> second = Record(2);
  bonus.Calculate(1, second.data(), value);
  EXPECT_EQ(value.VType, KdbVtNull);
  // The solver's typing is off again after Calculate, although the evaluation itself ran with it
  // on.
  EXPECT_FALSE(FSolver->StrictTyping);
  const std::vector<uint8_t> first = Record(1);
  bonus.Calculate(1, first.data(), value);
  EXPECT_EQ(value.VType, KdbVtReal);
  // Bonus is 10 in the first record, and 10 + 1 gives the real 11.
  EXPECT_DOUBLE_EQ(value.VReal, 11.0);
  bonus.Unprepare();
  EXPECT_EQ(bonus.PreparedTable(), 0);
  EXPECT_TRUE(bonus.Code().empty());
}

TEST_F(KplCalculationTest, CompileAndEvaluationErrorsRaise) {
  TKdbKplCalculation twoValues(Services(), u"1 2");
  // The error comes from Prepare already: two values in a row are no single expression, and the
  // description is the whole text.
  auto raised = Raised([&] { twoValues.Prepare(1); });
  EXPECT_EQ(raised.first, KdbErrorSyntax);
  EXPECT_EQ(raised.second, u"1 2");
  TKdbKplCalculation unknown(Services(), u"Foo + 1");
  EXPECT_EQ(Raised([&] { unknown.Prepare(1); }).first, 50);
  TKdbKplCalculation zero(Services(), u"Nr / 0");
  // Outside Raised on purpose: preparing must succeed, since the checking pass lets the division
  // by zero through and only Calculate raises it.
  zero.Prepare(1);
  TKdbVariant value;
  const std::vector<uint8_t> first = Record(1);
  EXPECT_EQ(Raised([&] { zero.Calculate(1, first.data(), value); }).first, KdbErrorDivisionByZero);
}

TEST_F(KplCalculationTest, Conditions) {
  // Calls the factory by its slot, so the text needs no "@" to choose the language.
  std::unique_ptr<TKdbCondition> bonn = TKdbCondition::CallConditionFactory(KdbKplFactorySlot, Services(),
                                                                            u"Ort = 'Bonn'");
  ASSERT_TRUE(bonn);
  // Never compiled: 7 with its text.
  auto raised = Raised([&] { bonn->Evaluate(); });
  EXPECT_EQ(raised.first, KdbErrorInvalidCondition);
  EXPECT_EQ(raised.second, u"Ort = 'Bonn'");
  bonn->Prepare(1);
  EXPECT_TRUE(bonn->Evaluate());  // record 1: Bonn
  const std::vector<uint8_t> second = Record(2);
  // False comes from the bytes passed in; the current record is still record 1, for which the
  // condition holds.
  EXPECT_FALSE(bonn->EvaluateRecord(1, second.data()));
  // A clone shares the compiled code.
  std::unique_ptr<TKdbCondition> copy = bonn->Clone();
  EXPECT_TRUE(copy->Evaluate());
  // A failing comparison raises its message.
  TKdbKplCondition mismatch(Services(), u"12:30 = 1.1.2009");
  // Preparing succeeds because conditions get no trial evaluation; the mismatch shows up in
  // Evaluate.
  mismatch.Prepare(1);
  EXPECT_EQ(Raised([&] { mismatch.Evaluate(); }).first, KdbErrorTypeMismatch);
  TKdbKplCondition broken(Services(), u"Foo = 1");
  // An unknown name fails at compile time, with the same number as in a calculation.
  EXPECT_EQ(Raised([&] { broken.Prepare(1); }).first, 50);
}

}  // namespace
