// The evaluator's late-bound call of an automation object (the item of
// opcode ocLateMember): the member name, the arguments in brackets and a
// ":=" value are read and evaluated here; OleCalls makes the call.
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/OleCalls.h"

void TKdbCoreSolver::CallLateMember(TKdbVariant& Result) {
  std::u16string member;
  if (!ReadWideText(member)) return;
  // The member is looked up before its arguments are evaluated: an unknown
  // name is the error, not whatever an argument would have failed with.
  TKdbRoutineError error;
  TOleMember bound;
  if (BindOleMember(Result, member, IsExecuting(), bound, error) < 0) {
    Fail(error.Code, error.Detail);
    return;
  }
  std::vector<TKdbVariant> arguments;
  if (AcceptChar(ocOpen) && !AcceptChar(ocClose)) {
    do {
      arguments.emplace_back();
      ReadExpression(arguments.back());
      if (FErrorCode > 0) return;
    } while (AcceptChar(ocComma));
    if (!ExpectClose()) return;
  }
  const bool isPut = AcceptChar(ocAssign);
  if (isPut) {
    arguments.emplace_back();
    ReadExpression(arguments.back());
    if (FErrorCode > 0) return;
  }
  if (InvokeOleMember(bound, Result, arguments, isPut, IsExecuting(), error) < 0) Fail(error.Code, error.Detail);
}
