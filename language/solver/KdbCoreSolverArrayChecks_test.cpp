/*
 * Declares one-dimensional arrays of several types and a plain variable, and hands their numbers
 * to CheckNumericArray. Number and bit set arrays must return 0, and the two refusals must differ.
 * The ErrorText assertion relies on the String call just before it.
 */
#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/KdbArrayVariable.h"
#include "language/solver/tests/support/CoreSolverFixture.h"

namespace {

using NumericArrayTest = CoreSolverTest;

TEST_F(NumericArrayTest, OnlyArraysOfNumbersOrBitsPass) {
  TKdbArrayBounds bounds{};
  bounds[0] = 3;
  auto declare = [&](const char* Name, uint16_t Type) {
    TKdbArrayDescriptor descriptor;
    EXPECT_EQ(MakeArrayDescriptor(Type, 1, bounds, descriptor), 0);
    return FVars->DeclareArrayVariable(Name, false, descriptor, Type);
  };
  EXPECT_EQ(FSolver->CheckNumericArray(declare("i", KdbVtInteger)), 0);
  EXPECT_EQ(FSolver->CheckNumericArray(declare("r", KdbVtReal)), 0);
  EXPECT_EQ(FSolver->CheckNumericArray(declare("b", KdbVtBitSet)), 0);
  // An Integer that is no array fails at the array lookup, before its type is compared.
  EXPECT_EQ(FSolver->CheckNumericArray(NewVariable("n", KdbVtInteger)), KdbErrorArrayExpected);
  EXPECT_EQ(FSolver->CheckNumericArray(declare("s", KdbVtString)), KdbErrorTypeMismatch);
  EXPECT_EQ(FSolver->ErrorText, u"String -> Integer/Real/" + EasyTypeName(KdbVtBitSet));
}

}  // namespace
