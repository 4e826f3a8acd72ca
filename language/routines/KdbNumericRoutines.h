// The numeric routines of the language (group 202, Round, TestBit and the
// bit operations of group 207) as single routines with plain arguments,
// for the language's dispatchers and the SQL functions alike.  Integers are
// signed 64-bit, reals doubles.  Routines that can fail take the executing
// flag where the failure depends on it and a TKdbRoutineError, and return 0
// or minus the message number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KdbVariant.h"
#include "language/values/KdbRoutineError.h"

double BuiltinAbs(double X);
// Fractional part with the sign of X.
double BuiltinFrac(double X);
// Integer part toward zero; outside the 64-bit range 43 in every pass
// (Result unchanged).
TKdbResult BuiltinInt(double X, TKdbRoutineError& Error, int64_t& Result);
double BuiltinSin(double X);
double BuiltinCos(double X);
// X <= 0 or no finite result: 0.0, and 43 when executing.
TKdbResult BuiltinLog(double X, bool Executing, TKdbRoutineError& Error, double& Result);
// Overflow: 0.0 and 43 in every pass.
TKdbResult BuiltinExp(double X, TKdbRoutineError& Error, double& Result);
// X < 0: 0.0, and 43 when executing.
TKdbResult BuiltinSqrt(double X, bool Executing, TKdbRoutineError& Error, double& Result);
double BuiltinArcTan(double X);
double BuiltinCeil(double X);
double BuiltinFloor(double X);
// 0 to High - 1 from the injectable random source; 0 for High below 1.
// The caller marks the expression volatile (level 1, MarkVolatile).
int64_t BuiltinRandom(int64_t High);
// Always 1.
int64_t BuiltinDelMemo(int64_t Active);
// The current folder for drive 0; every other drive, an I/O failure and a
// checking pass give the empty text (there are no drive letters here).
std::u16string BuiltinGetDir(int64_t Drive, bool Executing);

// The program's arguments, kept by the host at start-up: entry 0 is the
// program's own file name.
void SetProgramArguments(std::vector<std::u16string> Arguments);
// The argument of that number; empty when there is none.
std::u16string BuiltinParamStr(int64_t ParamNo);

// Precision > 0: a Real rounded half away from zero on its decimal digits
// (at most 18); otherwise an Integer with halves to the even neighbour.
// A number beyond the 64-bit range there gives 43 (Result unchanged).
TKdbResult BuiltinRound(double Number, int64_t Precision, TKdbRoutineError& Error, TKdbVariant& Result);

// 1 when bit (BitPos mod 32) of the low 32 bits of Number is set.
int64_t BuiltinTestBit(int64_t Number, int64_t BitPos);
int64_t BuiltinBitAnd(int64_t A, int64_t B);
int64_t BuiltinBitAndNot(int64_t A, int64_t B);
int64_t BuiltinBitOr(int64_t A, int64_t B);
int64_t BuiltinBitXor(int64_t A, int64_t B);
int64_t BuiltinBitNot(int64_t A);
// By the low byte of N: 0 to 63 shift (right with zero bits), more gives 0.
int64_t BuiltinBitShl(int64_t Value, int64_t N);
int64_t BuiltinBitShr(int64_t Value, int64_t N);

// How the dispatchers find the routines by routine code (RoutineCodes.h).
// Group 202, one Real argument and a Real result that cannot fail
// (Abs, Frac, Sin, Cos, Arctan, Ceil, Floor); nullptr for other codes.
using TKdbRealRoutine = double (*)(double);
TKdbRealRoutine FindRealRoutine(int32_t Code);
// Group 207, two Integer arguments (TestBit, BitAnd, BitAndNot, BitOr,
// BitXor, BitShl, BitShr); nullptr for other codes.
using TKdbIntegerPairRoutine = int64_t (*)(int64_t, int64_t);
TKdbIntegerPairRoutine FindIntegerPairRoutine(int32_t Code);
