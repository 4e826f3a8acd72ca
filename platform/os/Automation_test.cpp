/*
 * Checks the registry, the base object and the integer conversion through their public functions
 * alone. The registry belongs to the whole process, so the test that registers a class also
 * removes it. Conversions run from a table whose rows set both number fields, leaving the type
 * code to decide which one counts.
 */
#include "platform/os/Automation.h"

#include <gtest/gtest.h>

namespace {

class TNamed : public IDispatch {
public:
  explicit TNamed(int Id) : Id(Id) {}
  int Id;
};

TEST(AutomationTest, RegistryByProgIdInAnyCase) {
  RegisterAutomationClass("Test.One", [] { return std::make_shared<TNamed>(1); });
  auto a = std::dynamic_pointer_cast<TNamed>(CreateAutomationObject("TEST.one"));
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(1, a->Id);
  EXPECT_NE(a, CreateAutomationObject("Test.One")) << "every call makes a new object";
  // Registering under another case replaces the first factory, so the next object carries 2.
  RegisterAutomationClass("test.ONE", [] { return std::make_shared<TNamed>(2); });
  EXPECT_EQ(2, std::dynamic_pointer_cast<TNamed>(CreateAutomationObject("Test.One"))->Id);
  UnregisterAutomationClass("Test.One");
  EXPECT_EQ(nullptr, CreateAutomationObject("Test.One"));
}

TEST(AutomationTest, TheBaseKnowsNoMember) {
  IDispatch base;
  int32_t id = 7;
  TOleVariant r;
  EXPECT_EQ(OleUnknownName, base.GetIDOfName(u"Any", id));
  EXPECT_EQ(OleMemberNotFound, base.Invoke(1, DispatchMethod, {}, {}, r));
  EXPECT_EQ("Unknown name.", OleErrorMessage(OleUnknownName));
  EXPECT_EQ("OLE error 80070005", OleErrorMessage(static_cast<int32_t>(0x80070005)));
}

TEST(AutomationTest, ValuesAsIntegers) {
  struct Case {
    uint16_t Type;
    int64_t Int;
    double Real;
    bool Ok;
    // Currency counts ten-thousandths: 25000 is 2.5 units and gives 2, as the real 2.5 does.
    int64_t Result;
  } cases[] = {
      {varBoolean, -1, 0, true, -1},      {varInteger, 42, 0, true, 42},  {varInt64, int64_t(1) << 40, 0, true, int64_t(1) << 40},
      {varCurrency, 25000, 0, true, 2},   {varDouble, 0, 2.5, true, 2},  {varDouble, 0, 1e30, false, 0},
      {varOleStr, 0, 0, false, 0},        {varEmpty, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    TOleVariant v;
    v.VType = c.Type;
    v.Int = c.Int;
    v.Real = c.Real;
    int64_t r = 0;
    EXPECT_EQ(c.Ok, OleVariantToInt64(v, r)) << c.Type;
    // Result is compared only after success, so failing rows promise nothing about it.
    if (c.Ok) {
      EXPECT_EQ(c.Result, r) << c.Type;
    }
  }
}

}  // namespace
