// The group dispatchers of the built-in routine library.  The evaluator
// hands a group opcode here; the dispatcher reads the routine code and runs
// the routine registered for it (BuiltinRoutines.h).  A code without a
// routine leaves the result as it was and sets no error.
#include "language/code/RoutineCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/KdbCoreSolver.h"

void TKdbCoreSolver::RunRoutine(uint8_t Group, TKdbVariant& Result) {
  uint8_t code = 0;
  if (!ReadByte(code)) return;
  if (TKdbBuiltinRoutine routine = FindBuiltinRoutine(Group, code)) routine(FRoutineApi, Result);
}

void TKdbCoreSolver::CallDateTimeRoutine(TKdbVariant& Result) { RunRoutine(ocGroupDateTime, Result); }
void TKdbCoreSolver::CallRealRoutine(TKdbVariant& Result) { RunRoutine(ocGroupMath, Result); }
void TKdbCoreSolver::CallIntegerRoutine(TKdbVariant& Result) { RunRoutine(ocGroupMath, Result); }
void TKdbCoreSolver::CallIndexRoutine(TKdbVariant& Result) { RunRoutine(ocGroupTable, Result); }
void TKdbCoreSolver::CallTableRoutine(TKdbVariant& Result) { RunRoutine(ocGroupTable, Result); }
void TKdbCoreSolver::CallTextFileRoutine(TKdbVariant& Result) { RunRoutine(ocGroupTextFile, Result); }
void TKdbCoreSolver::CallSearchRoutine(TKdbVariant& Result) { RunRoutine(ocGroupSearch, Result); }
void TKdbCoreSolver::CallMiscRoutine(TKdbVariant& Result) { RunRoutine(ocGroupMisc, Result); }
void TKdbCoreSolver::CallTextAttributeRoutine(TKdbVariant& Result) { RunRoutine(ocGroupTextAttribute, Result); }
void TKdbCoreSolver::CallStringRoutine(TKdbVariant& Result) { RunRoutine(ocGroupString, Result); }

bool TKdbCoreSolver::DispatchRoutineGroup(uint8_t Opcode, TKdbVariant& Result) {
  const uint8_t code = AtEnd() ? 0 : uint8_t((*FCode)[FPos - 1]);
  switch (Opcode) {
    case ocGroupDateTime:
      CallDateTimeRoutine(Result);
      return true;
    case ocGroupString:
      CallStringRoutine(Result);
      return true;
    case ocGroupMath:
      IsRealMathRoutine(code) ? CallRealRoutine(Result) : CallIntegerRoutine(Result);
      return true;
    case ocGroupTable:
      // The record routines (7 to 9, 77 to 79) are the evaluator's own
      // and registered in the same table.
      IsIndexTableRoutine(code) ? CallIndexRoutine(Result) : CallTableRoutine(Result);
      return true;
    case ocGroupTextFile:
      CallTextFileRoutine(Result);
      return true;
    case ocGroupSearch:
      CallSearchRoutine(Result);
      return true;
    case ocGroupMisc:
      CallMiscRoutine(Result);
      return true;
    case ocGroupTextAttribute:
      CallTextAttributeRoutine(Result);
      return true;
    case ocChoice:
      EvaluateChoice(Result);
      return true;
    case ocChoiceScan:
      ScanChoiceAlternatives(Result);
      return true;
    case ocSel:
    case ocLoopRecs:
    case ocExists:
    case ocCountRecs:
    case ocSumRecs:
      CallTableSetFunction(Opcode, Result);
      return true;
    case ocExecMacro:
      ExecMacro(Result);
      return true;
    default:
      return false;
  }
}
