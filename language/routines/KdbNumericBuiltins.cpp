// The glue of the numeric routines: group 202 and Round, TestBit and the
// bit operations of group 207 read their arguments here and call
// KdbNumericRoutines (Chr and DigitStr of group 202 are text routines).
#include "foundation/KdbErrorCodes.h"
#include "language/routines/BitSetOperation.h"
#include "language/routines/KdbNumericRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/RoutineApi.h"

namespace {

using TMath = TKdbMathCode;
using TMisc = TKdbMiscCode;

// Code is a template argument, so each instantiation is a plain function that fits the routine
// table. FindRealRoutine gives nullptr for codes outside its seven, and the result is called
// unchecked here, so instantiate this only with codes its switch knows.
template <TMath Code>
void RealRoutine(TKdbRoutineApi& Api, TKdbVariant& Result) {
  double x = 0;
  if (!Api.ReadArgs({RealArg(x)})) return;
  SetRealResult(Result, FindRealRoutine(int32_t(Code))(x));
}

// Result is set only on success: for -2.7 it becomes -2, while for 1e19 the error goes to Api and
// Result keeps what it held.
void Int(TKdbRoutineApi& Api, TKdbVariant& Result) {
  double x = 0;
  if (!Api.ReadArgs({RealArg(x)})) return;
  TKdbRoutineError error;
  int64_t value = 0;
  if (BuiltinInt(x, error, value) < 0) {
    Api.TakeRoutineError(error);
    return;
  }
  SetIntResult(Result, value);
}

// Log and Sqrt fail only when executing, Exp in every pass; the value is
// 0.0 after a failure.
template <TKdbResult (*Routine)(double, bool, TKdbRoutineError&, double&)>
void CheckedReal(TKdbRoutineApi& Api, TKdbVariant& Result) {
  double x = 0;
  if (!Api.ReadArgs({RealArg(x)})) return;
  TKdbRoutineError error;
  double value = 0;
  // The return code can be dropped: the routine has put 0.0 in value on failure, and error carries
  // the failure to TakeRoutineError below. So Result is a Real either way.
  Routine(x, Api.IsExecuting(), error, value);
  SetRealResult(Result, value);
  Api.TakeRoutineError(error);
}

// Gives BuiltinExp the signature CheckedReal expects. The unnamed flag is dropped, so an overflow
// fails in a checking pass too.
TKdbResult ExpInEveryPass(double X, bool, TKdbRoutineError& Error, double& Result) {
  return BuiltinExp(X, Error, Result);
}

// The value changes at every call: the expression is never constant.
void Random(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t high = 0;
  if (!Api.ReadArgs({IntArg(high)})) return;
  SetIntResult(Result, BuiltinRandom(high));
  // BuiltinRandom leaves this marking to its caller. Without it the expression could be taken for
  // a constant and one number used again and again.
  Api.EnterLevel(1);
  Api.MarkVolatile();
}

void GetDir(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t drive = 0;
  if (!Api.ReadArgs({IntArg(drive)})) return;
  // The executing flag is passed on so that a checking pass gets an empty text and does not ask
  // the system for the folder.
  SetTextResult(Result, BuiltinGetDir(drive, Api.IsExecuting()));
  Api.MarkVolatile();
}

void DelMemo(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t active = 0;
  // The argument must be present and readable, though BuiltinDelMemo gives 1 whatever its value.
  if (!Api.ReadArgs({IntArg(active)})) return;
  SetIntResult(Result, BuiltinDelMemo(active));
}

void ParamStr(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t number = 0;
  if (!Api.ReadArgs({IntArg(number)})) return;
  SetTextResult(Result, BuiltinParamStr(number));
}

void Round(TKdbRoutineApi& Api, TKdbVariant& Result) {
  double number = 0;
  int64_t precision = 0;
  // Precision may be left out and is then 0, which selects the Integer result: Round(2.5) gives
  // the Integer 2, Round(2.345, 2) the Real 2.35.
  if (!Api.ReadArgs({RealArg(number), IntArg(precision, 0)})) return;
  TKdbRoutineError error;
  BuiltinRound(number, precision, error, Result);
  Api.TakeRoutineError(error);
}

// Two Integers, the second one required unless it has a default.
template <TMisc Code, bool SecondRequired = true, int64_t SecondDefault = 0>
void IntegerPair(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t a = 0;
  int64_t b = SecondDefault;
  // SecondRequired picks the form of IntArg that has no default. The shifts pass false and 1, so
  // BitShl(5) reads b as 1 and gives 10.
  if (!Api.ReadArgs({IntArg(a), SecondRequired ? IntArg(b) : IntArg(b, SecondDefault)})) return;
  SetIntResult(Result, FindIntegerPairRoutine(int32_t(Code))(a, b));
}

// BitAnd, BitAndNot and BitOr: two Integers, or two bit-set arrays given
// whole, combined element by element (result 0).
template <TMisc Code>
void BitCombination(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int32_t first = 0;
  // The opening bracket is read here and not by ReadArgs, because the first argument has to be
  // looked at before it is known which of the two forms follows.
  if (!Api.Expect(TKdbPunct::Open)) return;
  if (!Api.AcceptWholeArray(first)) {
    int64_t a = 0;
    int64_t b = 0;
    // The bracket is already consumed, hence Here; the final true has the list read the closing
    // bracket as well.
    if (!Api.ReadArgList(TKdbArgStart::Here, {IntArg(a), IntArg(b)}, true)) return;
    SetIntResult(Result, FindIntegerPairRoutine(int32_t(Code))(a, b));
    return;
  }
  int32_t second = 0;
  if (!Api.Expect(TKdbPunct::Comma)) return;
  // Once the first argument is a whole array the second must be one too; an array paired with an
  // Integer fails.
  if (!Api.AcceptWholeArray(second)) {
    Api.Fail(KdbErrorArrayExpected, u"");
    return;
  }
  if (!Api.Expect(TKdbPunct::Close)) return;
  // A checking pass ends with the syntax checked and the result 0; the arrays are combined only
  // while executing.
  if (Api.IsExecuting()) {
    const int32_t counted = BitSetOperation(Api.Variables(), int32_t(Code), first, second);
    // A negative count is minus the error number, so it is negated for Fail.
    if (counted < 0) {
      Api.Fail(-counted, u"");
      return;
    }
  }
  SetIntResult(Result, 0);
}

void BitNot(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t a = 0;
  if (!Api.ReadArgs({IntArg(a)})) return;
  SetIntResult(Result, BuiltinBitNot(a));
}

}  // namespace

// Enters the routines in the table under their codes, then registers four of them a second time as
// plain functions of two Integers. A new routine needs a table row, and a pair line only if it
// reads nothing but two Integers.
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
  // Of two Integers these give their function's value and nothing else.
  const auto pair = [](TMisc Code, TKdbBuiltinRoutine Body) {
    // The function is looked up once, at registration. The code must be one that
    // FindIntegerPairRoutine knows, or a null pointer would be registered.
    RegisterIntegerPairFunction(KdbRoutineGroup(Code), uint8_t(Code), Body, FindIntegerPairRoutine(int32_t(Code)));
  };
  // BitAnd, BitAndNot and BitOr are left out because their bodies also accept whole arrays, so two
  // Integers are not their only form.
  pair(TMisc::TestBit, IntegerPair<TMisc::TestBit>);
  pair(TMisc::BitXor, IntegerPair<TMisc::BitXor>);
  // The template arguments must match the table row above, or the default shift of 1 would differ
  // between the two registrations.
  pair(TMisc::BitShl, IntegerPair<TMisc::BitShl, false, 1>);
  pair(TMisc::BitShr, IntegerPair<TMisc::BitShr, false, 1>);
}
