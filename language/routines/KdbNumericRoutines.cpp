// Numeric routines of the language; see KdbNumericRoutines.h.
#include "language/routines/KdbNumericRoutines.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "foundation/KdbErrorCodes.h"
#include "foundation/NumberText.h"
#include "language/code/RoutineCodes.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// A double holds 2^63 exactly but not the highest 64-bit integer, 2^63 - 1, which would round up
// to 2^63. Range checks therefore compare with "below 2^63".
constexpr double kTwoPow63 = 9223372036854775808.0;

// The one list shared by SetProgramArguments and BuiltinParamStr. As a local static it is built on
// first use, so it does not depend on the order in which global objects are set up. No lock guards
// later changes.
std::vector<std::u16string>& ProgramArguments() {
  static std::vector<std::u16string> arguments;
  return arguments;
}

// Keeps the low byte only: 259 becomes 3, and -1 becomes 255, which the shifts treat as too far.
uint32_t ShiftCount(int64_t N) { return static_cast<uint32_t>(N) & 0xFF; }

}  // namespace

double BuiltinAbs(double X) { return std::fabs(X); }
// Truncation goes toward zero, so -2.75 gives -2.75 - (-2) = -0.75.
double BuiltinFrac(double X) { return X - std::trunc(X); }

// The range test is written as a negation so that NaN, for which both comparisons are false, fails
// too. It must come before the cast, which is undefined for a value that does not fit.
TKdbResult BuiltinInt(double X, TKdbRoutineError& Error, int64_t& Result) {
  // -2^63 is the lowest integer; 2^63 itself is already beyond the highest.
  if (!(X >= -kTwoPow63 && X < kTwoPow63)) return Error.Fail(KdbErrorOutOfRange);
  Result = static_cast<int64_t>(std::trunc(X));
  return 0;
}

double BuiltinSin(double X) { return std::sin(X); }
double BuiltinCos(double X) { return std::cos(X); }

TKdbResult BuiltinLog(double X, bool Executing, TKdbRoutineError& Error, double& Result) {
  // The logarithm is taken only of positive numbers; zero, negatives and NaN go straight to the
  // failure path. The isfinite test below then catches infinity.
  const double y = X > 0.0 ? std::log(X) : 0.0;
  if (X > 0.0 && std::isfinite(y)) {
    Result = y;
    return 0;
  }
  Result = 0.0;
  return Executing ? Error.Fail(KdbErrorOutOfRange) : 0;
}

TKdbResult BuiltinExp(double X, TKdbRoutineError& Error, double& Result) {
  const double y = std::exp(X);
  // Catches overflow, as for X = 1000, and NaN. A large negative X merely goes to 0.0 and
  // succeeds.
  if (std::isfinite(y)) {
    Result = y;
    return 0;
  }
  Result = 0.0;
  return Error.Fail(KdbErrorOutOfRange);
}

TKdbResult BuiltinSqrt(double X, bool Executing, TKdbRoutineError& Error, double& Result) {
  // NaN fails the comparison and infinity the isfinite test, so both end as a negative number
  // does.
  if (X >= 0.0 && std::isfinite(std::sqrt(X))) {
    Result = std::sqrt(X);
    return 0;
  }
  Result = 0.0;
  return Executing ? Error.Fail(KdbErrorOutOfRange) : 0;
}

double BuiltinArcTan(double X) { return std::atan(X); }
double BuiltinCeil(double X) { return std::ceil(X); }
double BuiltinFloor(double X) { return std::floor(X); }

int64_t BuiltinRandom(int64_t High) {
  if (High < 1) return 0;
  // High is capped before it is narrowed; otherwise 2^32 would be cut to 0.
  return TimeSource().Random(static_cast<int32_t>(std::min<int64_t>(High, INT32_MAX)));
}

int64_t BuiltinDelMemo(int64_t) { return 1; }

std::u16string BuiltinGetDir(int64_t Drive, bool Executing) {
  if (!Executing || Drive != 0) return {};
  std::error_code error;
  // The overload with an error code reports a failure, such as a deleted folder, through error and
  // does not throw.
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return {};
  return Utf8ToWide(folder.string());
}

void SetProgramArguments(std::vector<std::u16string> Arguments) { ProgramArguments() = std::move(Arguments); }

std::u16string BuiltinParamStr(int64_t ParamNo) {
  const auto& arguments = ProgramArguments();
  // The test for negative numbers must precede the cast to size_t, which would turn -1 into a huge
  // index.
  if (ParamNo < 0 || ParamNo >= static_cast<int64_t>(arguments.size())) return {};
  return arguments[static_cast<size_t>(ParamNo)];
}

TKdbResult BuiltinRound(double Number, int64_t Precision, TKdbRoutineError& Error, TKdbVariant& Result) {
  if (Precision > 0) {
    if (!std::isfinite(Number)) return Error.Fail(KdbErrorOutOfRange);
    double x = Number;
    // Precision is limited to 18 before it is narrowed, so a huge value cannot wrap. Rounding
    // works on the decimal digits: 2.675 to two places gives 2.68, although the stored double lies
    // slightly below 2.675.
    RoundFloatDecimals(x, static_cast<int32_t>(std::min<int64_t>(Precision, 18)));
    KdbVarSetReal(Result, false, x);
    return 0;
  }
  int64_t n;
  // Zero and negative precision both come here, so 7.6 with -3 gives 8 and not a rounding to
  // thousands.
  if (!TryRoundFloatToInt64(Number, n)) return Error.Fail(KdbErrorOutOfRange);
  KdbVarSetInt(Result, false, n);
  return 0;
}

int64_t BuiltinTestBit(int64_t Number, int64_t BitPos) {
  const uint32_t low = static_cast<uint32_t>(Number);
  // Masking the unsigned value with 31 is mod 32 for negative positions too: -30 becomes 2, and
  // bit 2 of 5 (binary 101) is set, so the result is 1.
  return (low >> (static_cast<uint64_t>(BitPos) & 31)) & 1;
}

int64_t BuiltinBitAnd(int64_t A, int64_t B) { return A & B; }
// Clears in A the bits set in B: 12 and 10 give 4.
int64_t BuiltinBitAndNot(int64_t A, int64_t B) { return A & ~B; }
int64_t BuiltinBitOr(int64_t A, int64_t B) { return A | B; }
int64_t BuiltinBitXor(int64_t A, int64_t B) { return A ^ B; }
int64_t BuiltinBitNot(int64_t A) { return ~A; }

int64_t BuiltinBitShl(int64_t Value, int64_t N) {
  const uint32_t n = ShiftCount(N);
  // Shifting by 64 or more is undefined in C++, so those counts are answered with 0. The shift is
  // done unsigned, so bits may move into the sign: 1 shifted by 63 gives the lowest integer.
  return n < 64 ? static_cast<int64_t>(static_cast<uint64_t>(Value) << n) : 0;
}

int64_t BuiltinBitShr(int64_t Value, int64_t N) {
  const uint32_t n = ShiftCount(N);
  // The unsigned cast fills with zero bits from the left: -1 shifted by 63 gives 1, where a signed
  // shift would give -1.
  return n < 64 ? static_cast<int64_t>(static_cast<uint64_t>(Value) >> n) : 0;
}

// Routines that can fail, such as Log, or that read other arguments are left to the default.
// Callers with an arbitrary code must test for nullptr.
TKdbRealRoutine FindRealRoutine(int32_t Code) {
  switch (static_cast<TKdbMathCode>(Code)) {
    case TKdbMathCode::Abs: return BuiltinAbs;
    case TKdbMathCode::Frac: return BuiltinFrac;
    case TKdbMathCode::Sin: return BuiltinSin;
    case TKdbMathCode::Cos: return BuiltinCos;
    case TKdbMathCode::Arctan: return BuiltinArcTan;
    case TKdbMathCode::Ceil: return BuiltinCeil;
    case TKdbMathCode::Floor: return BuiltinFloor;
    default: return nullptr;
  }
}

// BitNot takes a single Integer and so has no entry here.
TKdbIntegerPairRoutine FindIntegerPairRoutine(int32_t Code) {
  switch (static_cast<TKdbMiscCode>(Code)) {
    case TKdbMiscCode::TestBit: return BuiltinTestBit;
    case TKdbMiscCode::BitAnd: return BuiltinBitAnd;
    case TKdbMiscCode::BitAndNot: return BuiltinBitAndNot;
    case TKdbMiscCode::BitOr: return BuiltinBitOr;
    case TKdbMiscCode::BitXor: return BuiltinBitXor;
    case TKdbMiscCode::BitShl: return BuiltinBitShl;
    case TKdbMiscCode::BitShr: return BuiltinBitShr;
    default: return nullptr;
  }
}
