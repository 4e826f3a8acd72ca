// Calls of procedures declared in KestrelPL modules (item 223): the
// arguments are bound to the procedure's parameter variables in a frame of
// its own, under the procedure's own strict-typing setting, and the module
// host runs the procedure through the procedure hook.
#include <algorithm>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/values/EasyClasses.h"
#include "language/values/KdbVars.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/KdbStackProbe.h"

namespace {

// The frame of a call: the procedure's variables declared above the
// variables in use (Declared: 0 or the failure), strict typing as the
// procedure has it; the frame, the local numbers and the strict-typing
// flag are put back on every way out of the call.
struct TCallFrame {
  TCallFrame(TKdbVariables& Variables_, TKdbEasyProc& Procedure_, TKdbSolver& Solver_)
      : Variables(Variables_),
        Procedure(Procedure_),
        Solver(Solver_),
        Module(Variables_.CurrentModule()),
        FrameBase(Variables_.FrameBase()),
        CompileBase(Variables_.BeginCallFrame(Procedure_, Declared)),
        Strict(Solver_.SetStrictTyping(Procedure_.IsStrictTyping())) {}
  ~TCallFrame() {
    Variables.EndCallFrame(Procedure, Module, CompileBase, FrameBase);
    Solver.SetStrictTyping(Strict);
  }
  TCallFrame(const TCallFrame&) = delete;
  TCallFrame& operator=(const TCallFrame&) = delete;

  TKdbVariables& Variables;
  TKdbEasyProc& Procedure;
  TKdbSolver& Solver;
  const int16_t Module;
  const int16_t FrameBase;
  int32_t Declared = 0;  // set by BeginCallFrame, before CompileBase
  const int16_t CompileBase;
  const bool Strict;
};

// The object the call runs for: the value in hand after InitFactorResult.
int16_t CallSelf(const TKdbVariant& Result) {
  return IsObjectTypeId(Result.VType) ? static_cast<int16_t>(Result.VObject) : 0;
}

}  // namespace

void TKdbCoreSolver::CallProcedureItem(TKdbVariant& Result) {
  uint16_t number = 0;
  if (!ReadWord(number) || number == 0) return;
  TKdbEasyProc* procedure = FVariables.GetProcedure(number);
  if (procedure == nullptr) {
    Fail(KdbErrorMemberNotFound, AnsiToWide(std::to_string(number)));
    return;
  }
  const int16_t self = CallSelf(Result);
  const TCallFrame frame(FVariables, *procedure, *this);
  if (frame.Declared < 0) Fail(-frame.Declared, u"");
  if (FErrorCode <= 0) BindProcedureArguments(*procedure);
  RunProcedure(self, number, *procedure, Result);
}

void TKdbCoreSolver::RunProcedure(int16_t Self, uint16_t Number, TKdbEasyProc& Procedure, TKdbVariant& Result,
                                  bool Fresh, bool PastGuard) {
  // The procedure's variables lie above the new frame base, which is what
  // the restore frees.
  FVariables.ActivateCompileFrame();
  if (!Fresh) KdbVarClear(Result);
  if (FErrorCode <= 0 && IsExecuting()) {
    int32_t result = -KdbErrorNotSupported;
    if (FProcedureHook) {
      // A comparison of numbers touches no table level, the guard's as
      // the body's.
      if (PastGuard) FConditionLevel = 0;
      FCallPastGuard = PastGuard;
      result = FProcedureHook(Self, GetContext(), Result, Number);
      FCallPastGuard = false;
    }
    if (result < 0) Fail(-result);
    return;
  }
  KdbVarInitAsType(Result, Procedure.ResultType());
  MarkVolatile();
}

bool TKdbCoreSolver::CallProcedureWith(uint16_t Number, const TDecodedNumber* Arguments, int32_t Count,
                                       TKdbVariant& Result) {
  TKdbEasyProc* procedure = FVariables.GetProcedure(Number);
  if (procedure == nullptr || !FProcedureHook || FErrorCode > 0 || !IsExecuting()) return false;
  TKdbLocalVarDefs& definitions = procedure->LocalDefs();
  if (std::min<int32_t>(procedure->ParamCount(), static_cast<int32_t>(definitions.size())) != Count) return false;
  // Parameters by value of the argument's own type take it unconverted.
  for (int32_t i = 0; i < Count; ++i) {
    const TKdbLocalVarDef& definition = definitions[size_t(i)];
    if (definition.Kind != KdbVarKindScalar || (definition.Flags & KdbVarFlagReference) != 0 ||
        definition.LanguageType != (Arguments[i].IsReal ? KdbVtReal : KdbVtInteger))
      return false;
  }
  if (FPureOff > 0 || !PureBodies || !DecodedLoops || ValidationFlag || PureBody(Number, *procedure) == nullptr)
    return CallProcedureFramed(Number, *procedure, Arguments, Count, Result);
  if (RunOutermostPureCall(Number, Arguments, Count, Result)) return true;
  // The general way meets what the pure run met; the calls inside it are
  // not run pure again, so that a failure deep down is met once.
  struct TPureOff {
    int32_t& Depth;
    explicit TPureOff(int32_t& Depth_) : Depth(Depth_) { ++Depth; }
    ~TPureOff() { --Depth; }
    TPureOff(const TPureOff&) = delete;
    TPureOff& operator=(const TPureOff&) = delete;
  } off(FPureOff);
  return CallProcedureFramed(Number, *procedure, Arguments, Count, Result);
}

bool TKdbCoreSolver::CallProcedureFramed(uint16_t Number, TKdbEasyProc& Procedure, const TDecodedNumber* Arguments,
                                         int32_t Count, TKdbVariant& Result) {
  TKdbEasyProc* procedure = &Procedure;
  TKdbLocalVarDefs& definitions = procedure->LocalDefs();
  if (!procedure->NumberBody().empty() && NumberBodyMayRun(Number, false) &&
      RunNumberBody(*procedure, Arguments, Count, Result))
    return true;
  bool pastGuard = false;
  if (!procedure->GuardedBody().empty() && RunGuardedBody(Number, *procedure, Arguments, Count, Result, pastGuard))
    return true;
  // The object InitFactorResult would give the call.
  const bool hasSelf = FSelf != 0 && IsValidObject(FSelf) &&
                       IsObjectTypeId(TKdbValueType(ClassIdToEasyType(GetObjectClassId(FSelf))));
  const int16_t self = hasSelf ? FSelf : 0;
  const TCallFrame frame(FVariables, *procedure, *this);
  // A frame that cannot be made is undone, for the reader to fail on; it
  // is made the running frame first, so that undoing it frees its
  // variables alone.
  if (frame.Declared < 0) {
    FVariables.ActivateCompileFrame();
    return false;
  }
  for (int32_t i = 0; i < Count; ++i) {
    const TKdbLocalVarDef& definition = definitions[size_t(i)];
    // A scalar by value was just declared as a plain scalar.
    auto* parameter = definition.Numbers.empty()
                          ? nullptr
                          : static_cast<TKdbSingleVariable*>(FVariables.GetVariableAt(definition.Numbers.back()));
    TKdbVariant* value = parameter != nullptr ? parameter->Value() : nullptr;
    if (value == nullptr || parameter->LanguageType() != definition.LanguageType ||
        value->VType != TKdbValueType(definition.LanguageType) || !value->Text.empty() || value->Disp) {
      FVariables.ActivateCompileFrame();
      return false;
    }
    // As a copy of the number onto a number of its type.
    if (Arguments[i].IsReal)
      value->VReal = Arguments[i].Real;
    else
      value->VInteger = Arguments[i].Integer;
  }
  RunProcedure(self, Number, *procedure, Result, true, pastGuard);
  return true;
}

void TKdbCoreSolver::SetPureBody(int32_t Number, uint64_t Stamp, std::shared_ptr<const TDecodedProcedure> Body) {
  if (Number < 1 || Number > KdbMaxProcedures) return;
  if (size_t(Number) >= FPureBodies.size()) {
    if (Body == nullptr) return;
    FPureBodies.resize(size_t(Number) + 1);
  }
  FPureBodies[size_t(Number)] = {Stamp, std::move(Body), nullptr, false};
}

const TDecodedProcedure* TKdbCoreSolver::PureBody(int32_t Number, const TKdbEasyProc& Procedure) const {
  if (Number < 1 || size_t(Number) >= FPureBodies.size()) return nullptr;
  const TPureEntry& entry = FPureBodies[size_t(Number)];
  return entry.Stamp == Procedure.NumberBodyStamp() ? entry.Body.get() : nullptr;
}

bool TKdbCoreSolver::InlinedCallReady(const TInlinedCall& Call) {
  TKdbEasyProc* procedure = FVariables.GetProcedure(Call.Procedure);
  if (procedure == nullptr || !FProcedureHook || FErrorCode > 0 || !IsExecuting() ||
      procedure->NumberBody() != Call.Code)
    return false;
  // What CallProcedureWith and RunNumberBody ask of the call.
  const TKdbLocalVarDefs& definitions = procedure->LocalDefs();
  if (procedure->ParamCount() != Call.Count || int32_t(definitions.size()) != Call.Count) return false;
  const uint16_t type = Call.Kind == TDecodedStepsKind::Reals ? KdbVtReal : KdbVtInteger;
  for (const TKdbLocalVarDef& definition : definitions)
    if (definition.Kind != KdbVarKindScalar || (definition.Flags & KdbVarFlagReference) != 0 ||
        definition.LanguageType != type)
      return false;
  if (FVariables.GetLastVariableNo() + Call.Count > KdbMaxProgramVariables || KdbStackIsLow()) return false;
  return NumberBodyMayRun(Call.Procedure, false);
}

bool TKdbCoreSolver::BindProcedureArguments(TKdbEasyProc& Procedure) {
  TKdbLocalVarDefs& definitions = Procedure.LocalDefs();
  const int32_t count = std::min<int32_t>(Procedure.ParamCount(), static_cast<int32_t>(definitions.size()));
  TKdbVariant value;
  for (int32_t i = 0; i < count && FErrorCode <= 0; ++i) {
    if (!ExpectChar(i == 0 ? ocOpen : ocComma)) return false;
    const TKdbLocalVarDef& definition = definitions[size_t(i)];
    if (definition.Numbers.empty()) return Fail(KdbErrorVariableExpected, u"");
    const int32_t parameter = definition.Numbers.back();
    TKdbVariable* target = FVariables.GetVariableAt(parameter);
    const bool array = definition.Kind == KdbVarKindArray;
    const bool reference = (definition.Flags & KdbVarFlagReference) != 0;
    if (array || reference) {
      uint16_t argument = 0;
      uint8_t dimensions = 0;
      const bool found = array ? AcceptChar(ocArray) && ReadWord(argument) && ReadByte(dimensions)
                               : AcceptChar(ocVariable) && ReadWord(argument);
      TKdbVariable* source = found ? FVariables.GetVariable(argument) : nullptr;
      if (source == nullptr || target == nullptr)
        return Fail(array ? KdbErrorArrayExpected : KdbErrorVariableExpected, u"");
      const TKdbResult checked = CheckAssignTypes(*target, *source);
      if (checked < 0) return Fail(-checked);
      // A by-reference parameter and an array see the caller's value.
      target->ShareValue(*source);
      continue;
    }
    if (TDecodedNumber number{}; ReadPlainNumberArgument(definition.LanguageType, number)) {
      StorePlainArgument(parameter, number);
      continue;
    }
    if (!ReadArgument(definition.LanguageType, value)) return false;
    int32_t error = FErrorCode;
    StoreResult(parameter, value, error);
    FErrorCode = error;
  }
  if (FErrorCode <= 0 && count > 0) ExpectChar(ocClose);
  return FErrorCode <= 0;
}
