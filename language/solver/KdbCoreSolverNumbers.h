// Small helpers of the evaluator's decoded number paths, shared by the
// files that run them (KdbCoreSolverFactor.cpp, KdbCoreSolverGuarded.cpp).
#pragma once

#include <cstdint>

#include "foundation/EasyTypes.h"
#include "language/code/ByteCode.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbVariable.h"
#include "language/values/KdbVars.h"
#include "language/values/ValueCompare.h"
#include "platform/os/KdbStackProbe.h"

// Each file has its own copies, without the inline keyword, so that GCC
// weighs inlining them as it weighs the file's own helpers; a file that
// uses only some of them leaves the others unused.
namespace {

// Variables.GetVariable (Number), without a call for a program variable,
// which the evaluator reads all the time.
inline TKdbVariable* VariableOf(const TKdbVariables& Variables, int32_t Number) {
  const int32_t slot = Variables.ResolveVariableNo(Number);
  return slot <= KdbMaxProgramVariables ? Variables.GetVariableAt(slot) : Variables.GetVariable(Number);
}

// Result as a number of Value's type, set in place where it holds a plain
// number already.
[[maybe_unused]] void SetResultNumber(TKdbVariant& Result, const TDecodedNumber& Value) {
  if (Value.IsReal ? SetPlainNumber(Result, KdbVtReal, 0, Value.Real)
                   : SetPlainNumber(Result, KdbVtInteger, Value.Integer, 0.0))
    return;
  if (Value.IsReal)
    KdbVarSetReal(Result, false, Value.Real);
  else
    KdbVarSetInt(Result, false, Value.Integer);
}

// A form a marked body runs from: one sum of steps over scalars.
[[maybe_unused]] bool UsableNumberBody(const TDecodedLoopBody& Form) {
  return Form.Items.empty() && !Form.Steps.empty() && Form.Arrays.empty();
}

// The call would make a frame of every local, and its body would probe
// the stack at its first level: where either fails, the reader fails.
[[maybe_unused]] bool RoomForCall(const TKdbVariables& Variables, const TKdbEasyProc& Procedure) {
  return Variables.GetLastVariableNo() + int32_t(Procedure.LocalDefs().size()) <= KdbMaxProgramVariables &&
         !KdbStackIsLow();
}

// 1 where Left Operator Right holds, 0 where not, -1 for no comparison of
// numbers of one type.
[[maybe_unused]] int32_t ComparedNumbers(uint8_t Operator, const TDecodedNumber& Left, const TDecodedNumber& Right) {
  if (Left.IsReal != Right.IsReal) return -1;
  const int16_t answer = Left.IsReal ? CompareDoubles(Left.Real, Right.Real) : CompareInt64s(Left.Integer, Right.Integer);
  switch (Operator) {
    case ocLess: return answer == 1 ? 1 : 0;
    case ocLessEqual: return answer <= 2 ? 1 : 0;
    case ocEqual: return answer == 2 ? 1 : 0;
    case ocNotEqual: return answer != 2 ? 1 : 0;
    case ocGreaterEqual: return answer >= 2 ? 1 : 0;
    case ocGreater: return answer == 3 ? 1 : 0;
    default: return -1;
  }
}

}  // namespace
