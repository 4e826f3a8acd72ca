/*
 * Follows one declaration table through its life: procedures are added, found by name and number,
 * refused as duplicate or too wide, and finally cleared. The steps build on each other, since the
 * expected numbers depend on the order of the declarations before them.
 */
#include "language/core/ExternalCalls.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"

namespace {

TMemberAttributes Procedure(const char* Name, int32_t Parameters) {
  TMemberAttributes attributes;
  attributes.Name = Name;
  // One entry more than the parameters, as entry 0 stands for the result.
  attributes.Signature.resize(size_t(Parameters) + 1);
  for (int32_t i = 1; i <= Parameters; ++i) attributes.Signature[size_t(i)].Type = 1;
  return attributes;
}

TEST(ExternalCallsTest, DeclarationsByNameAndNumber) {
  TExternalCalls calls;
  EXPECT_EQ(calls.AddFunction("user32.dll", Procedure("MessageBeep", 1), {tntNone, tntI4}), 1);
  EXPECT_EQ(calls.AddFunction("kernel.dll", Procedure("GetTick", 0), {tntI4}), 1);
  EXPECT_EQ(calls.AddFunction("user32.dll", Procedure("Other", 2), {}), 1);
  EXPECT_EQ(calls.AddFunction("x.dll", Procedure("messagebeep", 0), {}), 0) << "names ignore case";
  // The second "user32.dll" adds no entry, and "x.dll" is missing because its procedure was
  // refused.
  EXPECT_EQ(calls.DllNames(), (std::vector<std::string>{"user32.dll", "kernel.dll"}));
  int32_t number = 0;
  TMemberAttributes attributes;
  ASSERT_TRUE(calls.FindFunction("GETTICK", number, attributes));
  EXPECT_EQ(number, 2);
  EXPECT_EQ(attributes.Name, "GetTick");
  EXPECT_FALSE(calls.FindFunction("Missing", number, attributes));
  ASSERT_TRUE(calls.GetFunctionAttributes(3, attributes));
  EXPECT_EQ(attributes.Name, "Other");
  // Three procedures are declared, so 4 and 0 are the nearest numbers outside the range.
  EXPECT_FALSE(calls.GetFunctionAttributes(4, attributes));
  EXPECT_FALSE(calls.GetFunctionAttributes(0, attributes));
  EXPECT_EQ(calls.CallFunction(1), -2);
  // More parameters than the argument block holds.
  EXPECT_THROW(calls.AddFunction("", Procedure("Wide", 19), {}), EKdbEngine);
  // Exactly at the limit; an empty library name is accepted too.
  EXPECT_EQ(calls.AddFunction("", Procedure("Fits", 18), {}), 1);
  calls.SetBasePath("/data/db");
  EXPECT_EQ(calls.BasePath(), "/data/db/");
  calls.Clear();
  EXPECT_EQ(calls.Count(), 0);
  EXPECT_TRUE(calls.DllNames().empty());
  EXPECT_FALSE(calls.FindFunction("GetTick", number, attributes));
}

}  // namespace
