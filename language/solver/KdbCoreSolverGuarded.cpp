// Calls of procedures whose host marked a guarded body (TKdbEasyProc::
// GuardedBody): where the guard holds for the arguments, the call's value
// is the guarded expression's, read without a frame.  Apart from the
// descent (KdbCoreSolverFactor.cpp), whose loops it would cost inlining.
#include <memory>

#include "language/solver/DecodedLoopBody.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/KdbCoreSolverNumbers.h"
#include "language/values/KdbEasyUnit.h"

namespace {

// A side that is an Integer literal or a parameter holding an Integer,
// alone, read without binding; false where RunNumberBodyForm must run it.
bool ReadLoneArgument(const TDecodedStatement& Side, const TDecodedNumber* Arguments, int32_t Count,
                      TDecodedNumber& Value) {
  if (Side.Lone == TDecodedStatement::NotLone) return false;
  const TFusedStep& step = Side.Form.Fused.front();
  if (Side.Lone == TDecodedStatement::LoneLiteral) {
    Value = {false, step.IntValue, 0};
    return true;
  }
  const uint16_t number = Side.Form.Scalars[step.Slot];
  const int32_t parameter = (number & 0x7FFF) - 1;
  if (number < KdbFrameRelative || parameter < 0 || parameter >= Count || Arguments[parameter].IsReal) return false;
  Value = {false, Arguments[parameter].Integer, 0};
  return true;
}

}  // namespace

bool TKdbCoreSolver::RunGuardedBody(uint16_t Number, const TKdbEasyProc& Procedure, const TDecodedNumber* Arguments,
                                    int32_t Count, TKdbVariant& Result, bool& GuardFalse) {
  GuardFalse = false;
  if (!RoomForCall(FVariables, Procedure)) return false;
  const uint64_t stamp = Procedure.NumberBodyStamp();
  if (FGuardedLast == nullptr || FGuardedLastStamp != stamp) {
    if (!FGuardedBodies) FGuardedBodies = std::make_unique<TGuardedBodies>();
    auto found = FGuardedBodies->find(stamp);
    if (found == FGuardedBodies->end()) {
      // Bodies marked anew leave their old forms behind.
      if (FGuardedBodies->size() >= 256) FGuardedBodies->clear();
      found = FGuardedBodies->try_emplace(stamp).first;
      TGuardedBodyForms& forms = found->second;
      forms.Usable = DecodeNumberComparison(Procedure.GuardCode(), forms.Guard) &&
                     UsableNumberBody(forms.Guard.Left.Form) && UsableNumberBody(forms.Guard.Right.Form) &&
                     DecodeStatementCode(Procedure.GuardedBody(), forms.Body) && forms.Body.Calls == 0 &&
                     UsableNumberBody(forms.Body.Form);
    }
    FGuardedLast = &found->second;
    FGuardedLastStamp = stamp;
  }
  TGuardedBodyForms& forms = *FGuardedLast;
  TDecodedNumber left;
  TDecodedNumber right;
  TDecodedNumber value;
  // The guard's operands and the expression read numbers and change
  // nothing: where one does not run here, the body runs them again.  The
  // host is asked once the guard holds.
  TDecodedCondition& guard = forms.Guard;
  TDecodedStatement& body = forms.Body;
  if (!forms.Usable ||
      !(ReadLoneArgument(guard.Left, Arguments, Count, left) ||
        RunNumberBodyForm(guard.Left.Form, Arguments, Count, left, &guard.Left)) ||
      !(ReadLoneArgument(guard.Right, Arguments, Count, right) ||
        RunNumberBodyForm(guard.Right.Form, Arguments, Count, right, &guard.Right)))
    return false;
  if (const int32_t holds = ComparedNumbers(guard.Operator, left, right); holds != 1) {
    GuardFalse = holds == 0;
    return false;
  }
  if (!NumberBodyMayRun(Number, false) ||
      !(ReadLoneArgument(body, Arguments, Count, value) ||
        RunNumberBodyForm(body.Form, Arguments, Count, value, &body)))
    return false;
  ++GuardedBodyRuns;
  SetResultNumber(Result, value);
  return true;
}
