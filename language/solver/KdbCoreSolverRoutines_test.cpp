#include <gtest/gtest.h>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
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

}  // namespace
