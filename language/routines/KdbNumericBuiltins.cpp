// The glue of the numeric routines: group 202 and Round, TestBit and the
// bit operations of group 207 read their arguments here and call
// KdbNumericRoutines (Chr and DigitStr of group 202 are text routines).
#include "language/routines/BitSetOperation.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbNumericRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/values/KdbVars.h"

namespace {

using TMath = TKdbMathCode;
using TMisc = TKdbMiscCode;

template <TMath Code>
void RealRoutine(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  double x = 0;
  if (!ReadOnlyReal(Solver, x)) return;
  SetRealResult(Result, FindRealRoutine(int32_t(Code))(x));
}

void Int(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  double x = 0;
  if (!ReadOnlyReal(Solver, x)) return;
  TKdbRoutineError error;
  int64_t value = 0;
  if (BuiltinInt(x, error, value) < 0) {
    TakeRoutineError(Solver, error);
    return;
  }
  SetIntResult(Result, value);
}

// Log and Sqrt fail only when executing, Exp in every pass; the value is
// 0.0 after a failure.
template <TKdbResult (*Routine)(double, bool, TKdbRoutineError&, double&)>
void CheckedReal(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  double x = 0;
  if (!ReadOnlyReal(Solver, x)) return;
  TKdbRoutineError error;
  double value = 0;
  Routine(x, Solver.IsExecuting(), error, value);
  SetRealResult(Result, value);
  TakeRoutineError(Solver, error);
}

TKdbResult ExpInEveryPass(double X, bool, TKdbRoutineError& Error, double& Result) {
  return BuiltinExp(X, Error, Result);
}

// The value changes at every call: the expression is never constant.
void Random(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t high = 0;
  if (!ReadOnlyInt(Solver, high)) return;
  SetIntResult(Result, BuiltinRandom(high));
  Solver.EnterLevel(1);
  Solver.MarkVolatile();
}

void GetDir(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t drive = 0;
  if (!ReadOnlyInt(Solver, drive)) return;
  SetTextResult(Result, BuiltinGetDir(drive, Solver.IsExecuting()));
  Solver.MarkVolatile();
}

void DelMemo(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t active = 0;
  if (!ReadOnlyInt(Solver, active)) return;
  SetIntResult(Result, BuiltinDelMemo(active));
}

void ParamStr(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t number = 0;
  if (!ReadOnlyInt(Solver, number)) return;
  SetTextResult(Result, BuiltinParamStr(number));
}

void Round(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  double number = 0;
  int64_t precision = 0;
  if (!Solver.ReadRealArg(number, ocOpen, 0.0, false) || !Solver.ReadIntArg(precision, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  TKdbRoutineError error;
  BuiltinRound(number, precision, error, Result);
  TakeRoutineError(Solver, error);
}

// Two Integers, the second one required unless it has a default.
template <TMisc Code, bool SecondRequired = true, int64_t SecondDefault = 0>
void IntegerPair(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t a = 0;
  int64_t b = SecondDefault;
  if (!Solver.ReadIntArg(a, ocOpen, 0, true) || !Solver.ReadIntArg(b, ocComma, SecondDefault, SecondRequired) ||
      !Solver.ExpectClose())
    return;
  SetIntResult(Result, FindIntegerPairRoutine(int32_t(Code))(a, b));
}

// The array variable given whole at the position (opcode 251, its number
// and dimension count, no index after it): its number, the position moved
// past it; -1 and the position unchanged for anything else.
int32_t ReadWholeArray(TKdbCoreSolver& Solver) {
  const TKdbCode& code = Solver.Code();
  const auto size = static_cast<int32_t>(code.size());
  const int32_t pos = Solver.Position();
  if (pos + 3 > size || static_cast<uint8_t>(code[size_t(pos - 1)]) != ocArray) return -1;
  if (pos + 4 <= size && static_cast<uint8_t>(code[size_t(pos + 3)]) == ocOpenIndex) return -1;
  uint8_t opcode = 0;
  uint16_t number = 0;
  uint8_t dimensions = 0;
  if (!Solver.ReadByte(opcode) || !Solver.ReadWord(number) || !Solver.ReadByte(dimensions)) return -1;
  return number;
}

// BitAnd, BitAndNot and BitOr: two Integers, or two bit-set arrays
// combined element by element (result 0).
template <TMisc Code>
void BitCombination(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  if (!Solver.ExpectArgument(ocOpen)) return;
  const int32_t first = ReadWholeArray(Solver);
  if (first < 0) {
    int64_t a = 0;
    int64_t b = 0;
    TKdbVariant value;
    if (!Solver.ReadArgument(KdbVtInteger, value)) return;
    a = value.VType == KdbVtInteger ? value.VInteger : 0;
    if (!Solver.ReadIntArg(b, ocComma, 0, true) || !Solver.ExpectClose()) return;
    SetIntResult(Result, FindIntegerPairRoutine(int32_t(Code))(a, b));
    return;
  }
  if (!Solver.ExpectArgument(ocComma)) return;
  const int32_t second = ReadWholeArray(Solver);
  if (second < 0) {
    Solver.Fail(KdbErrorArrayExpected, u"");
    return;
  }
  if (!Solver.ExpectClose()) return;
  if (Solver.IsExecuting()) {
    const int32_t counted = BitSetOperation(Solver.Variables(), int32_t(Code), first, second);
    if (counted < 0) {
      Solver.Fail(-counted, u"");
      return;
    }
  }
  SetIntResult(Result, 0);
}

void BitNot(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t a = 0;
  if (!ReadOnlyInt(Solver, a)) return;
  SetIntResult(Result, BuiltinBitNot(a));
}

}  // namespace

void RegisterNumericRoutines() {
  static constexpr TKdbRoutineEntry Routines[] = {
      {TMath::Abs, RealRoutine<TMath::Abs>},
      {TMath::Frac, RealRoutine<TMath::Frac>},
      {TMath::Sin, RealRoutine<TMath::Sin>},
      {TMath::Cos, RealRoutine<TMath::Cos>},
      {TMath::Arctan, RealRoutine<TMath::Arctan>},
      {TMath::Ceil, RealRoutine<TMath::Ceil>},
      {TMath::Floor, RealRoutine<TMath::Floor>},
      {TMath::Int, Int},
      {TMath::Log, CheckedReal<BuiltinLog>},
      {TMath::Exp, CheckedReal<ExpInEveryPass>},
      {TMath::Sqrt, CheckedReal<BuiltinSqrt>},
      {TMath::Random, Random},
      {TMath::GetDir, GetDir},
      {TMath::DelMemo, DelMemo},
      {TMath::ParamStr, ParamStr},
      {TMisc::Round, Round},
      {TMisc::TestBit, IntegerPair<TMisc::TestBit>},
      {TMisc::BitXor, IntegerPair<TMisc::BitXor>},
      {TMisc::BitShl, IntegerPair<TMisc::BitShl, false, 1>},
      {TMisc::BitShr, IntegerPair<TMisc::BitShr, false, 1>},
      {TMisc::BitAnd, BitCombination<TMisc::BitAnd>},
      {TMisc::BitAndNot, BitCombination<TMisc::BitAndNot>},
      {TMisc::BitOr, BitCombination<TMisc::BitOr>},
      {TMisc::BitNot, BitNot},
  };
  RegisterBuiltinRoutines(Routines);
}
