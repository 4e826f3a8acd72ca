/*
 * Tests combining, counting and slot copies of bit-set arrays, first by calling BitSetOperation
 * directly on variable numbers, then through evaluated code that calls the BitAnd routine. The
 * fixture declares 16-bit sets in the solver's variables and reads single bits back, since a
 * combination changes the first array in place. Slots and registered routines outlive a single
 * test, so they are reset after each one.
 */
#include "language/routines/BitSetOperation.h"

#include <gtest/gtest.h>

#include "foundation/KdbBitArray.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/values/KdbArrayVariable.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/tests/support/CoreSolverFixture.h"

namespace {

using TWriter = TCodeWriter;

class BitSetOperationTest : public CoreSolverTest {
protected:
  void TearDown() override {
    TKdbBitArray::ResetSlots();
    ResetBuiltinRoutines();
    CoreSolverTest::TearDown();
  }
  // A bit set of bits 0 to 15 with the bits of Bits set.
  int32_t NewBitSet(const std::string& Name, std::initializer_list<int32_t> Bits) {
    TKdbArrayBounds bounds{};
    // The bound is the highest bit, not the count: 15 means 16 bits, stored in (15 + 8) / 8 = 2
    // bytes.
    bounds[0] = 15;
    TKdbArrayDescriptor descriptor;
    EXPECT_EQ(MakeArrayDescriptor(KdbVtBitSet, 1, bounds, descriptor), 0);
    const int32_t number = FVars->DeclareArrayVariable(Name, false, descriptor, KdbVtBitSet);
    TKdbArrayVariable* array = FVars->GetArrayVariable(number);
    TKdbVariant one;
    KdbVarSetInt(one, false, 1);
    for (const int32_t bit : Bits) EXPECT_EQ(array->SetElementAt(bit, one), 0);
    return number;
  }
  bool Bit(int32_t Variable, int32_t I) {
    TKdbVariant v;
    FVars->GetArrayVariable(Variable)->GetElementAt(I, v);
    return v.VInteger != 0;
  }
};

TEST_F(BitSetOperationTest, CombinesAndCounts) {
  struct Case {
    int32_t Operation;
    int32_t Count;
  };
  // {1, 2, 9} with {2, 12}: And leaves {2}, AndNot {1, 9}, Or {1, 2, 9, 12}, and Count ignores the
  // second set. Each case declares new arrays, as the previous one has changed its first set.
  for (const Case c : {Case{BitSetAnd, 1}, Case{BitSetAndNot, 2}, Case{BitSetOr, 4}, Case{BitSetCount, 3}}) {
    const int32_t a = NewBitSet("a" + std::to_string(c.Operation), {1, 2, 9});
    const int32_t b = NewBitSet("b" + std::to_string(c.Operation), {2, 12});
    EXPECT_EQ(BitSetOperation(*FVars, c.Operation, a, b), c.Count) << c.Operation;
  }
}

TEST_F(BitSetOperationTest, SlotsKeepCopies) {
  const int32_t a = NewBitSet("a", {3, 4});
  const int32_t b = NewBitSet("b", {});
  // Only the low four bits choose the slot: 21 and 15 = 5, the slot loaded next into the empty
  // set.
  EXPECT_EQ(BitSetOperation(*FVars, BitSetSaveSlot, a, 16 + 5), 2);  // slot 5
  EXPECT_EQ(BitSetOperation(*FVars, BitSetLoadSlot, b, 5), 2);
  EXPECT_TRUE(Bit(b, 3));
  EXPECT_TRUE(Bit(b, 4));
}

TEST_F(BitSetOperationTest, OtherTypesAreRefused) {
  const int32_t bits = NewBitSet("a", {1});
  const int32_t numbers = NewIntArray("n", 15);
  const int32_t scalar = NewVariable("i", KdbVtInteger, 1);
  EXPECT_EQ(BitSetOperation(*FVars, BitSetCount, numbers, 0), -KdbErrorTypeMismatch);
  EXPECT_EQ(BitSetOperation(*FVars, BitSetCount, scalar, 0), -KdbErrorTypeMismatch);
  // The first array is a valid bit set here, so the refusal comes from the second.
  EXPECT_EQ(BitSetOperation(*FVars, BitSetOr, bits, numbers), -KdbErrorTypeMismatch);
}

TEST_F(BitSetOperationTest, ArrayFormOfBitAnd) {
  RegisterNumericRoutines();
  const int32_t a = NewBitSet("a", {1, 2, 9});
  const int32_t b = NewBitSet("b", {2, 12});
  const TEvaluation e =
      Eval(TWriter().Op(ocGroupMisc).Op(BitSetAnd).Op(ocOpen).Array(uint16_t(a), 1).Op(ocComma).Array(uint16_t(b), 1).Op(
          ocClose));
  ASSERT_EQ(e.Error, 0);
  // The array form yields 0, not the number of set bits; its result is array a, reduced to {2}.
  EXPECT_EQ(e.Value.VInteger, 0);
  EXPECT_FALSE(Bit(a, 1));
  EXPECT_TRUE(Bit(a, 2));
  // The second argument must be an array given whole.
  const TEvaluation scalar =
      Eval(TWriter().Op(ocGroupMisc).Op(BitSetAnd).Op(ocOpen).Array(uint16_t(a), 1).Op(ocComma).Int(3).Op(ocClose));
  EXPECT_EQ(scalar.Error, KdbErrorArrayExpected);
  // Integers stay integers.
  EXPECT_EQ(Eval(TWriter().Op(ocGroupMisc).Op(BitSetAnd).Op(ocOpen).Int(12).Op(ocComma).Int(10).Op(ocClose)).Value.VInteger,
            8);
}

}  // namespace
