#include <gtest/gtest.h>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/DecodedRoutineCalls.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/RoutineApi.h"
#include "language/solver/tests/support/CoreSolverFixture.h"

namespace {

using W = TCodeWriter;

class CoreSolverRoutinesTest : public CoreSolverTest {
protected:
  void TearDown() override {
    ResetBuiltinRoutines();
    CoreSolverTest::TearDown();
  }
};

// A routine with one Integer argument that answers its group's opcode
// times 1000 plus the argument.
template <uint8_t Group>
void Probe(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t argument = 0;
  if (!Api.ReadArgs({IntArg(argument)})) return;
  KdbVarSetInt(Result, false, Group * 1000 + argument);
}

TEST_F(CoreSolverRoutinesTest, GroupsReachTheirRegisteredRoutines) {
  const uint8_t groups[] = {ocGroupDateTime, ocGroupString, ocGroupMath,          ocGroupTable,
                            ocGroupTextFile, ocGroupSearch, ocGroupMisc, ocGroupTextAttribute};
  RegisterBuiltinRoutine(ocGroupDateTime, 1, Probe<ocGroupDateTime>);
  RegisterBuiltinRoutine(ocGroupString, 1, Probe<ocGroupString>);
  RegisterBuiltinRoutine(ocGroupMath, 1, Probe<ocGroupMath>);
  RegisterBuiltinRoutine(ocGroupTable, 1, Probe<ocGroupTable>);
  RegisterBuiltinRoutine(ocGroupTextFile, 1, Probe<ocGroupTextFile>);
  RegisterBuiltinRoutine(ocGroupSearch, 1, Probe<ocGroupSearch>);
  RegisterBuiltinRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>);
  RegisterBuiltinRoutine(ocGroupTextAttribute, 1, Probe<ocGroupTextAttribute>);
  for (const uint8_t group : groups) {
    const TEvaluation e = Eval(W().Op(group).Op(1).Op(ocOpen).Int(7).Op(ocClose).Op(ocPlus).Int(1));
    EXPECT_EQ(e.Error, 0) << int(group);
    EXPECT_EQ(e.Value.VInteger, group * 1000 + 8) << int(group);
  }
}

TEST_F(CoreSolverRoutinesTest, UnknownRoutineCodeChangesNothing) {
  // Group 200, code 20: no routine has it.
  FSolver->ErrorText.clear();
  int32_t position = 1;
  uint16_t level = 0;
  const TKdbCode code = W().Op(ocGroupDateTime).Op(20);
  TKdbVariant result;
  KdbVarSetInt(result, false, 42);
  // The value stays as the factor left it and no error is set.
  const uint16_t error = FSolver->Evaluate(0, code, position, KdbModeExecute, result, level);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(FServices->ErrorCode(), 0);
  EXPECT_TRUE(FSolver->ErrorText.empty());
}

// An in-place form that sums Integer arguments and declines any other.
bool SumInPlace(TKdbRoutineApi&, const TKdbVariant* const* Args, int32_t Count, TKdbVariant& Result) {
  int64_t sum = 0;
  for (int32_t i = 0; i < Count; ++i) {
    if (Args[i]->VType != KdbVtInteger) return false;
    sum += Args[i]->VInteger;
  }
  KdbVarSetInt(Result, false, sum);
  return true;
}

// An in-place form stands for the body it was registered with: while the
// table runs another routine for its code, or after it is taken away,
// there is none.
TEST_F(CoreSolverRoutinesTest, InPlaceFormsStandForTheirOwnBodyAlone) {
  RegisterBuiltinRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>);
  RegisterInPlaceRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>, SumInPlace);
  EXPECT_EQ(FindInPlaceRoutine(ocGroupMisc, 1), &SumInPlace);
  EXPECT_EQ(FindInPlaceRoutine(ocGroupMisc, 2), nullptr);
  EXPECT_EQ(FindInPlaceRoutine(ocGroupString, 1), nullptr);
  EXPECT_EQ(FindInPlaceRoutine(199, 1), nullptr);
  RegisterBuiltinRoutine(ocGroupMisc, 1, Probe<ocGroupString>);
  EXPECT_EQ(FindInPlaceRoutine(ocGroupMisc, 1), nullptr);
  RegisterBuiltinRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>);
  EXPECT_EQ(FindInPlaceRoutine(ocGroupMisc, 1), &SumInPlace);
  RegisterInPlaceRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>, nullptr);
  EXPECT_EQ(FindInPlaceRoutine(ocGroupMisc, 1), nullptr);
}

// Statements of routine calls decode only as laid out: terms joined by
// "+" and "-", at least one call of a routine with an in-place form, each
// argument a variable or a literal alone; every other code is the reader's.
TEST_F(CoreSolverRoutinesTest, RoutineStatementsDecodeTheirOwnShapeAlone) {
  RegisterBuiltinRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>);
  RegisterInPlaceRoutine(ocGroupMisc, 1, Probe<ocGroupMisc>, SumInPlace);
  RegisterBuiltinRoutine(ocGroupMisc, 2, Probe<ocGroupMisc>);
  const TKdbCode call = W().Op(ocGroupMisc).Op(1).Op(ocOpen).Var(3).Op(ocComma).Str(u"x\u00e4").Op(ocComma).Int(500).Op(ocClose);
  const TKdbCode five = W().Op(ocGroupMisc).Op(1).Op(ocOpen).Int(1).Op(ocComma).Int(2).Op(ocComma).Int(3).Op(ocComma)
                            .Int(4).Op(ocComma).Int(5).Op(ocClose);
  struct Case {
    const char* Name;
    TKdbCode Code;
    int32_t Terms;  // -1: not decoded
  };
  const Case cases[] = {
      {"a call alone", call, 1},
      {"assigned, with a variable and a literal", W().Var(2).Op(ocAssign).Code(call).Op(ocPlus).Var(4).Op(ocMinus).Int(7), 3},
      {"no call", W().Var(2).Op(ocAssign).Var(4).Op(ocPlus).Int(7), -1},
      {"a product", W().Code(call).Op(ocMultiply).Int(2), -1},
      {"a sign before the call", W().Op(ocMinus).Code(call), -1},
      {"a sum as argument", W().Op(ocGroupMisc).Op(1).Op(ocOpen).Var(3).Op(ocPlus).Int(1).Op(ocClose), -1},
      {"a call as argument", W().Op(ocGroupMisc).Op(1).Op(ocOpen).Code(call).Op(ocClose), -1},
      {"an assignment as argument", W().Op(ocGroupMisc).Op(1).Op(ocOpen).Var(3).Op(ocAssign).Int(1).Op(ocClose), -1},
      {"a routine without an in-place form", W().Op(ocGroupMisc).Op(2).Op(ocOpen).Var(3).Op(ocClose), -1},
      {"five arguments", five, -1},
      {"no argument list", W().Op(ocGroupMisc).Op(1), -1},
      {"bytes after the call", W().Code(call).Op(ocClose), -1},
      {"cut in the call", TKdbCode(call, 0, call.size() - 3), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TDecodedStatement statement;
    const bool decoded = DecodeRoutineStatement(c.Code, statement);
    EXPECT_EQ(decoded, c.Terms >= 0);
    EXPECT_EQ(statement.Routines != nullptr, decoded);
    if (!decoded) continue;
    EXPECT_EQ(int32_t(statement.Routines->Terms.size()), c.Terms);
    EXPECT_EQ(statement.Routines->Terms.back().Minus, c.Terms == 3);
  }
}

}  // namespace
