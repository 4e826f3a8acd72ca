/*
 * Checks how a text reaches one of the two factory slots, and what comes back when a slot is
 * empty, refilled or outside the range. Each test opens a factories scope first, because the
 * registry is process-wide; the end of the scope empties it again, so no test sees the factories
 * of another. The texts then go through the static creators, and the recorded calls show which
 * slot was asked and with which text.
 */
#include "storage/KdbCalculation.h"

#include <gtest/gtest.h>

#include "foundation/Precondition.h"
#include "storage/tests/support/CalculationDoubles.h"

namespace {

// Levels 4 and 5 are the two sides of the language rule, so the same text appears at both: "Price
// * 2" goes to slot 0 at level 4 and to slot 1 at level 5.
TEST(CalculationTest, TextsGoToTheSlotOfTheirLanguage) {
  struct Case {
    std::u16string Text;
    int16_t Level;
    int32_t Slot;
    std::u16string FactoryText;
  } cases[] = {
      {u"@Price * 2", 5, KdbKplFactorySlot, u"Price * 2"},
      {u"Price * 2", 5, KdbSqlFactorySlot, u"Price * 2"},
      {u"Price * 2", 4, KdbKplFactorySlot, u"Price * 2"},
      {u"@Price * 2", 4, KdbKplFactorySlot, u"Price * 2"},
      {u"Price * 2", 1, KdbKplFactorySlot, u"Price * 2"},
      {u"", 5, KdbSqlFactorySlot, u""},
      {u"", 4, KdbKplFactorySlot, u""},
      {u"@", 5, KdbKplFactorySlot, u""},
      {u" @x", 5, KdbSqlFactorySlot, u" @x"},  // only a first "@" counts
  };
  TTestCalculationFactoriesScope factories;
  TKdbServices services(1);
  for (const Case& c : cases) {
    // The records start empty for each case, so a size of 1 below proves that one creation asks
    // exactly one factory.
    factories.Calculations.clear();
    factories.Conditions.clear();
    auto calculation = TKdbCalculation::CreateCalculation(&services, c.Text, c.Level);
    auto condition = TKdbCondition::CreateCondition(&services, c.Text, c.Level);
    ASSERT_TRUE(calculation && condition);
    ASSERT_EQ(factories.Calculations.size(), 1u);
    ASSERT_EQ(factories.Conditions.size(), 1u);
    for (const TTestFactoryCall& call : {factories.Calculations[0], factories.Conditions[0]}) {
      EXPECT_EQ(call.Slot, c.Slot) << "level " << c.Level;
      EXPECT_EQ(call.Text, c.FactoryText) << "level " << c.Level;
    }
    EXPECT_EQ(calculation->IsSql(), c.Slot == KdbSqlFactorySlot);
    EXPECT_EQ(calculation->Services(), &services);
    EXPECT_EQ(calculation->Text(), c.FactoryText);
    EXPECT_EQ(calculation->PreparedTable(), 0);
    EXPECT_EQ(condition->Text(), c.FactoryText);
  }
}

TEST(CalculationTest, ASlotWithoutFactoryMakesNothing) {
  {
    TTestCalculationFactoriesScope factories(/*WithSql=*/false);
    // Only the SQL slot is empty here. The same scope still serves a text with "@" at level 5 and
    // a plain text at level 4.
    EXPECT_EQ(TKdbCalculation::CreateCalculation(nullptr, u"a + 1", 5), nullptr);
    EXPECT_EQ(TKdbCondition::CreateCondition(nullptr, u"a > 1", 5), nullptr);
    EXPECT_EQ(TKdbCondition::CreateCondition(nullptr, u"", 5), nullptr);
    EXPECT_NE(TKdbCalculation::CreateCalculation(nullptr, u"@a + 1", 5), nullptr);
    EXPECT_NE(TKdbCondition::CreateCondition(nullptr, u"a > 1", 4), nullptr);
    EXPECT_EQ(TKdbCalculation::CallCalculationFactory(2, nullptr, u"a"), nullptr);
    EXPECT_EQ(TKdbCondition::CallConditionFactory(-1, nullptr, u"a"), nullptr);
  }
  // The scope's end empties the registry.
  EXPECT_EQ(TKdbCalculation::CreateCalculation(nullptr, u"a + 1", 4), nullptr);
  EXPECT_EQ(TKdbCondition::CallConditionFactory(KdbKplFactorySlot, nullptr, u"a"), nullptr);
  // Creating from a slot outside 0 and 1 quietly gives nullptr, but registering in one raises.
  EXPECT_THROW(TKdbCalculation::RegisterCalculationFactory(2, nullptr), EcvPreconditionFailed);
}

TEST(CalculationTest, RegisteringAgainReplacesTheFactory) {
  TTestCalculationFactoriesScope factories;
  int32_t made = 0;
  // The lambda refers to locals of this test, so it must leave the registry before they are gone;
  // the null registration below takes it out.
  TKdbCondition::RegisterConditionFactory(
      KdbSqlFactorySlot, [&factories, &made](TKdbServices* Services, const std::u16string& Text) {
        ++made;
        return std::unique_ptr<TKdbCondition>(new TTestConditionDouble(factories, KdbSqlFactorySlot, Services, Text));
      });
  EXPECT_NE(TKdbCondition::CreateCondition(nullptr, u"a > 1", 5), nullptr);
  EXPECT_EQ(made, 1);
  // An empty record shows that the scope's own factory was replaced and did not run as well.
  EXPECT_TRUE(factories.Conditions.empty());
  TKdbCondition::RegisterConditionFactory(KdbSqlFactorySlot, nullptr);
  EXPECT_EQ(TKdbCondition::CreateCondition(nullptr, u"a > 1", 5), nullptr);
}

TEST(CalculationTest, AClonedConditionIsNotPrepared) {
  TTestCalculationFactoriesScope factories;
  TKdbServices services(1);
  auto condition = TKdbCondition::CreateCondition(&services, u"Amount > 0", 5);
  // Any table number but 0 will do: the clone must go back to 0 while the original keeps 3.
  condition->Prepare(3);
  ASSERT_EQ(condition->PreparedTable(), 3);
  auto clone = condition->Clone();
  EXPECT_EQ(clone->PreparedTable(), 0);
  EXPECT_EQ(clone->Text(), u"Amount > 0");
  EXPECT_EQ(clone->Services(), &services);
  EXPECT_TRUE(clone->IsSql());
  EXPECT_EQ(condition->PreparedTable(), 3);
}

}  // namespace
