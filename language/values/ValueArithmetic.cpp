/*
 * Computes with tagged values and converts them. For + and -, AddOrSubtract picks a helper by the
 * left operand's type, the helper branches on the right operand's type, writes into a separate
 * variant and reports a TStep, and AddOrSubtract turns that step into a result code. Conversions
 * run from CastValue through CastTo, which hands strings and objects on to CastString and
 * CastObject. ErrorText is the state these methods share: a failure replaces it and a success
 * leaves it alone, so it has meaning only right after a negative result.
 */
#include "language/values/ValueArithmetic.h"

#include <cmath>

#include "foundation/EasyTypes.h"
#include "foundation/KdbDateText.h"
#include "foundation/NumberText.h"
#include "language/values/EasyClasses.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kMinutesPerDay = 1440;
// The message argument of a refused text.
constexpr size_t kMaxErrorText = 255;
// 2^63: the first real that no longer fits a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

// How one step of a computation ended.
enum class TStep { Done, Range, Types };

bool IsNumber(const TKdbVariant& V) { return V.VType == KdbVtInteger || V.VType == KdbVtReal; }

bool IsObjectTarget(int32_t Type) { return Type == KdbVtObject || (Type >= KdbVtFirstClassId && Type <= 65535); }

// Expects a value that passed IsNumber, since every other tag would read VReal. Integers beyond
// 2^53 may lose their last digits in a double.
double AsReal(const TKdbVariant& V) { return V.VType == KdbVtInteger ? static_cast<double>(V.VInteger) : V.VReal; }

// Infinity and NaN end here as Range, so the branches that finish with this call need no overflow
// test of their own.
TStep SetReal(TKdbVariant& R, double X) {
  if (!std::isfinite(X)) return TStep::Range;
  KdbVarSetReal(R, false, X);
  return TStep::Done;
}

TStep SetInt(TKdbVariant& R, int64_t N) {
  KdbVarSetInt(R, false, N);
  return TStep::Done;
}

TStep SetDayNo(TKdbVariant& R, int64_t DayNo) {
  if (DayNo < 0 || DayNo > KdbMaxDayNo) return TStep::Range;
  KdbVarSetDate(R, DayNo);
  return TStep::Done;
}

// Makes no range test. The callers check the range first or leave it to the EConvertError of the
// stamp functions.
TStep SetStamp(TKdbVariant& R, const TKdbTimeStamp& Stamp) {
  KdbVarSetDateTime(R, Stamp);
  return TStep::Done;
}

// Sum or difference of two integers; Range when it does not fit.
TStep SetIntSum(TKdbVariant& R, int64_t A, int64_t B, bool Sub) {
  int64_t s;
  if (Sub ? __builtin_sub_overflow(A, B, &s) : __builtin_add_overflow(A, B, &s)) return TStep::Range;
  return SetInt(R, s);
}

// A real rounded to the nearest integer (halves to even), when it fits.
bool RoundToInt64(double X, int64_t& N) {
  double r = std::nearbyint(X);
  // The lower limit is included because -2^63 fits, the upper one excluded because 2^63 does not.
  // The negated form also refuses NaN, for which both comparisons are false; the cast below would
  // be undefined for such values.
  if (!(r >= -kInt64Limit && r < kInt64Limit)) return false;
  N = static_cast<int64_t>(r);
  return true;
}

// The whole minutes of a time of day, as a 16-bit signed number.
int64_t WholeMinutes(TKdbTicks Ticks) { return static_cast<int16_t>(TicksToWholeMinutes(Ticks)); }

// A number of minutes as ticks within one day, by the sign of the number.
bool MinutesInDay(const TKdbVariant& Minutes, TKdbTicks& Ticks) {
  if (Minutes.VType == KdbVtInteger) {
    // Taking the remainder first keeps the product under one day of ticks, so it cannot overflow.
    // 4321 minutes leave 1 minute, and -20 stays -20 because % keeps the sign.
    Ticks = Minutes.VInteger % kMinutesPerDay * KdbTicksPerMinute;
    return true;
  }
  if (!std::isfinite(Minutes.VReal)) return false;
  // Should the conversion to ticks reach a full day, the second remainder brings it back to 0,
  // since WrapTime needs a delta shorter than a day.
  Ticks = MinutesToTicks(std::fmod(Minutes.VReal, static_cast<double>(kMinutesPerDay))) % KdbTicksPerDay;
  return true;
}

// The time of day moved by Delta (less than a day either way), wrapped
// around midnight.
TKdbTicks WrapTime(TKdbTicks Time, TKdbTicks Delta) {
  // Reducing Time first bounds the sum to less than two days either way. 23:50 plus 20 minutes is
  // 24:10 and becomes 00:10; 00:10 minus 20 minutes is -10 minutes, and the next line adds a day
  // to give 23:50.
  TKdbTicks t = (Time % KdbTicksPerDay + Delta) % KdbTicksPerDay;
  return t < 0 ? t + KdbTicksPerDay : t;
}

TStep StampPlusMSec(TKdbVariant& R, const TKdbTimeStamp& Stamp, int64_t MSec, bool Sub) {
  if (Sub) {
    // The negative of INT64_MIN does not fit 64 bits, so this value has to be refused before the
    // sign change.
    if (MSec == INT64_MIN) return TStep::Range;
    MSec = -MSec;
  }
  TKdbTimeStamp result;
  IncKdbTimeStamp(Stamp, result, MSec);
  return SetStamp(R, result);
}

// Left Integer.
TStep IntegerPlus(int64_t L, const TKdbVariant& Right, bool Sub, TKdbVariant& R) {
  // The left operand shapes the result: Integer + Date stays a plain day number, while Date +
  // Integer in DatePlus gives a Date.
  switch (Right.VType) {
    case KdbVtInteger:
      return SetIntSum(R, L, Right.VInteger, Sub);
    case KdbVtReal:
      return SetReal(R, Sub ? static_cast<double>(L) - Right.VReal : static_cast<double>(L) + Right.VReal);
    case KdbVtTime:
      // Seconds are dropped: 10 + 01:30:59 is 10 + 90 = 100. RealPlus keeps them as a fraction of
      // a minute.
      return SetIntSum(R, L, WholeMinutes(Right.VTicks), Sub);
    case KdbVtDate:
      return SetIntSum(R, L, Right.VDayNo, Sub);
    case KdbVtDateTime:
      // L counts as midnight of that day number, and the result is in milliseconds, not days:
      // midnight minus noon of the day before gives 43200000.
      if (Sub) return SetInt(R, KdbTimeStampDiff(FloatToKdbTimeStamp(static_cast<double>(L)), Right.VTimeStamp));
      return SetStamp(R, FloatToKdbTimeStamp(KdbTimeStampToFloat(Right.VTimeStamp) + static_cast<double>(L)));
    default:
      return TStep::Types;
  }
}

// Left Real.
TStep RealPlus(double L, const TKdbVariant& Right, bool Sub, TKdbVariant& R) {
  double n;
  switch (Right.VType) {
    case KdbVtInteger:
      n = static_cast<double>(Right.VInteger);
      break;
    case KdbVtReal:
      n = Right.VReal;
      break;
    case KdbVtTime:
      n = TicksToMinutes(Right.VTicks);
      break;
    case KdbVtDate:
      n = static_cast<double>(Right.VDayNo);
      break;
    case KdbVtDateTime: {
      // The stamp becomes a Real day count, and the difference is read as a day count again: day n
      // + 2.5 minus midnight of day n gives 2.5, which is noon of day 2.
      double f = KdbTimeStampToFloat(Right.VTimeStamp);
      return SetStamp(R, FloatToKdbTimeStamp(Sub ? L - f : f + L));
    }
    default:
      return TStep::Types;
  }
  return SetReal(R, Sub ? L - n : L + n);
}

// Left Time.
TStep TimePlus(TKdbTicks L, const TKdbVariant& Right, bool Sub, TKdbVariant& R) {
  if (IsNumber(Right)) {
    TKdbTicks delta;
    if (!MinutesInDay(Right, delta)) return TStep::Range;
    KdbVarSetTime(R, WrapTime(L, Sub ? -delta : delta));
    return TStep::Done;
  }
  // A difference of two times does not wrap. It is a signed Real in minutes: 00:15 - 01:30 is -75.
  if (Sub && Right.VType == KdbVtTime) {
    TKdbTicks d;
    if (__builtin_sub_overflow(L, Right.VTicks, &d)) return TStep::Range;
    return SetReal(R, TicksToMinutes(d));
  }
  return TStep::Types;
}

// Left Date.
TStep DatePlus(int64_t L, const TKdbVariant& Right, bool Sub, TKdbVariant& R) {
  int64_t n;
  switch (Right.VType) {
    case KdbVtInteger:
      n = Right.VInteger;
      break;
    case KdbVtReal:
      // Fractions round to whole days before the sum, halves to even, so adding 1.5 and adding 2.5
      // both move the date by 2 days.
      if (!RoundToInt64(Right.VReal, n)) return TStep::Range;
      break;
    case KdbVtDate:
      if (!Sub) return TStep::Types;
      return SetIntSum(R, L, Right.VDayNo, true);
    default:
      return TStep::Types;
  }
  int64_t d;
  // The 64-bit check has to come before SetDayNo, because a wrapped sum could land back inside the
  // range of valid day numbers.
  if (Sub ? __builtin_sub_overflow(L, n, &d) : __builtin_add_overflow(L, n, &d)) return TStep::Range;
  return SetDayNo(R, d);
}

// Left DateTime.
TStep DateTimePlus(const TKdbTimeStamp& L, const TKdbVariant& Right, bool Sub, TKdbVariant& R) {
  int64_t msec;
  switch (Right.VType) {
    case KdbVtInteger:
      if (__builtin_mul_overflow(Right.VInteger, kMSecsPerDay, &msec)) return TStep::Range;
      return StampPlusMSec(R, L, msec, Sub);
    case KdbVtReal:
      // Rounds to whole milliseconds, not to whole days as DatePlus does: 0.25 is 21600000 ms, so
      // six hours. Infinite and NaN products fail in RoundToInt64.
      if (!RoundToInt64(Right.VReal * static_cast<double>(kMSecsPerDay), msec)) return TStep::Range;
      return StampPlusMSec(R, L, msec, Sub);
    case KdbVtDate:
      if (!Sub) return TStep::Types;
      return SetReal(R, KdbTimeStampToFloat(L) - static_cast<double>(Right.VDayNo));
    case KdbVtDateTime:
      if (!Sub) return TStep::Types;
      return SetReal(R, KdbTimeStampToFloat(L) - KdbTimeStampToFloat(Right.VTimeStamp));
    default:
      return TStep::Types;
  }
}

}  // namespace

uint16_t TKdbValueArithmetic::GetObjectClassId(int32_t) const { return 0; }

TKdbResult TKdbValueArithmetic::Fail(int32_t Code) {
  // Clearing keeps the text of an earlier failure out of this one's message.
  ErrorText.clear();
  return -Code;
}

// Operators pass the right type as From and the left type as To, so "a" + 1 reads Integer->String;
// conversions pass source and target.
TKdbResult TKdbValueArithmetic::FailTypes(int32_t From, int32_t To, const char16_t* Joint) {
  ErrorText = EasyTypeName(static_cast<uint16_t>(From)) + Joint + EasyTypeName(static_cast<uint16_t>(To));
  return -KdbErrorTypeMismatch;
}

TKdbResult TKdbValueArithmetic::FailText(int32_t Code, const std::u16string& Text) {
  // Stores a copy, so the text survives when CastValue sets a destination to null that is also the
  // source.
  ErrorText = Text.substr(0, kMaxErrorText);
  return -Code;
}

// ---------------------------------------------------------------------------
// + and -

TKdbResult TKdbValueArithmetic::AddValues(TKdbVariant& Left, const TKdbVariant& Right) {
  return AddOrSubtract(Left, Right, 1);
}

TKdbResult TKdbValueArithmetic::SubtractValues(TKdbVariant& Left, const TKdbVariant& Right) {
  return AddOrSubtract(Left, Right, -1);
}

TKdbResult TKdbValueArithmetic::AddOrSubtract(TKdbVariant& Left, const TKdbVariant& Right, int Sign) {
  // Null is tested before the types, so it wins even over a pair of types that would be refused.
  if (KdbVarIsNull(Left) || KdbVarIsNull(Right)) {
    KdbVarSetNull(Left);
    return 0;
  }
  const TKdbValueType lt = Left.VType;
  // Values without arithmetic pass through unchanged.
  if (lt == KdbVtEmpty || lt == KdbVtOleObject || lt == KdbVtIntList || lt == KdbVtBlob) return 0;
  const bool sub = Sign < 0;
  // The result is built apart from Left, so v + v still reads both operands and a failure leaves
  // Left untouched.
  TKdbVariant result;
  TStep step = TStep::Types;
  try {
    switch (lt) {
      case KdbVtInteger:
        step = IntegerPlus(Left.VInteger, Right, sub, result);
        break;
      case KdbVtReal:
        step = RealPlus(Left.VReal, Right, sub, result);
        break;
      case KdbVtString:
        if (!sub && Right.VType == KdbVtString) {
          KdbVarSetString(result, Left.Text + Right.Text, false);
          step = TStep::Done;
        }
        break;
      case KdbVtTime:
        step = TimePlus(Left.VTicks, Right, sub, result);
        break;
      case KdbVtDate:
        step = DatePlus(Left.VDayNo, Right, sub, result);
        break;
      case KdbVtDateTime:
        step = DateTimePlus(Left.VTimeStamp, Right, sub, result);
        break;
      default:
        break;
    }
  } catch (const EConvertError&) {
    // An exception must not leave this method, so a date the stamp functions refuse ends as an
    // ordinary Range.
    step = TStep::Range;
  }
  switch (step) {
    case TStep::Done:
      Left = std::move(result);
      return 0;
    case TStep::Range:
      return Fail(KdbErrorOutOfRange);
    case TStep::Types:
      break;
  }
  return FailTypes(Right.VType, Left.VType);
}

// ---------------------------------------------------------------------------
// *, /, DIV and MOD

TKdbResult TKdbValueArithmetic::MultiplyValues(const TKdbVariant& Left, const TKdbVariant& Right,
                                               TKdbVariant& Result) {
  if (KdbVarIsNull(Left) || KdbVarIsNull(Right)) {
    KdbVarSetNull(Result);
    return 0;
  }
  if (!IsNumber(Left) || !IsNumber(Right)) return FailTypes(Right.VType, Left.VType);
  if (Left.VType == KdbVtInteger && Right.VType == KdbVtInteger) {
    int64_t p;
    // Both operands are read before Result is written, so Result may be one of them. INT64_MIN *
    // -1 is refused here, since 2^63 does not fit.
    if (__builtin_mul_overflow(Left.VInteger, Right.VInteger, &p)) return Fail(KdbErrorOutOfRange);
    KdbVarSetInt(Result, false, p);
    return 0;
  }
  double p = AsReal(Left) * AsReal(Right);
  if (!std::isfinite(p)) return Fail(KdbErrorOutOfRange);
  KdbVarSetReal(Result, false, p);
  return 0;
}

TKdbResult TKdbValueArithmetic::DivideValues(const TKdbVariant& Left, const TKdbVariant& Right,
                                             TKdbVariant& Result) {
  if (KdbVarIsNull(Left) || KdbVarIsNull(Right)) {
    KdbVarSetNull(Result);
    return 0;
  }
  if (!IsNumber(Left) || !IsNumber(Right)) return FailTypes(Right.VType, Left.VType);
  const double divisor = AsReal(Right);
  // -0.0 equals 0.0 and is refused as well. Without this test the division would give infinity or
  // NaN and be reported as out of range.
  if (divisor == 0.0) return Fail(KdbErrorDivisionByZero);
  double q = AsReal(Left) / divisor;
  if (!std::isfinite(q)) return Fail(KdbErrorOutOfRange);
  KdbVarSetReal(Result, false, q);
  return 0;
}

TKdbResult TKdbValueArithmetic::IntDivide(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result) {
  return DivOrMod(Left, Right, Result, false);
}

TKdbResult TKdbValueArithmetic::Modulo(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result) {
  return DivOrMod(Left, Right, Result, true);
}

TKdbResult TKdbValueArithmetic::DivOrMod(const TKdbVariant& Left, const TKdbVariant& Right, TKdbVariant& Result,
                                         bool Mod) {
  if (KdbVarIsNull(Left) || KdbVarIsNull(Right)) {
    KdbVarSetNull(Result);
    return 0;
  }
  if (!IsNumber(Left) || !IsNumber(Right)) return FailTypes(Right.VType, Left.VType);
  // Comes before the tests for zero, so 7 DIV 0.0 is a type mismatch under StrictTyping. The text
  // reads Real->Integer whichever side is the Real.
  if (StrictTyping && (Left.VType == KdbVtReal || Right.VType == KdbVtReal))
    return FailTypes(KdbVtReal, KdbVtInteger);
  int64_t n;
  int64_t d;
  if (Right.VType == KdbVtInteger) {
    d = Right.VInteger;
    if (d == 0) return Fail(KdbErrorDivisionByZero);
  } else {
    // Tests the unrounded divisor, so that just a true 0 is reported as division by zero; 0.4 gets
    // KdbErrorOutOfRange below.
    if (Right.VReal == 0.0) return Fail(KdbErrorDivisionByZero);
    // A divisor that rounds to 0 (0.3) cannot divide.
    d = RoundFloatToInt(Right.VReal);
    if (d == 0) return Fail(KdbErrorOutOfRange);
  }
  // The operands are rounded before dividing, not the quotient after: 7.6 DIV 2 is 8 / 2 = 4,
  // while truncating 3.8 would give 3.
  n = Left.VType == KdbVtInteger ? Left.VInteger : RoundFloatToInt(Left.VReal);
  // The one quotient of 64-bit integers that does not fit; its remainder is 0.
  if (n == INT64_MIN && d == -1) {
    // C++ leaves both / and % undefined for this pair, so neither may reach the division below.
    if (!Mod) return Fail(KdbErrorOutOfRange);
    KdbVarSetInt(Result, false, 0);
    return 0;
  }
  KdbVarSetInt(Result, false, Mod ? n % d : n / d);
  return 0;
}

// ---------------------------------------------------------------------------
// Conversion

TKdbResult TKdbValueArithmetic::CastValue(TKdbVariant& Dest, const TKdbVariant& Source, bool KeepNull,
                                          int32_t TargetType) {
  if (KdbVarIsNull(Source)) {
    // Dest may be Source, so Source is not read again after this. A target outside the 16-bit
    // range leaves Dest null, still with result 0.
    KdbVarSetNull(Dest);
    if (!KeepNull && TargetType >= INT16_MIN && TargetType <= 65535)
      KdbVarInitAsType(Dest, static_cast<TKdbValueType>(TargetType));
    return 0;
  }
  TKdbResult r;
  try {
    r = CastTo(Dest, Source, TargetType);
  } catch (const EConvertError&) {
    r = Fail(KdbErrorOutOfRange);
  }
  // The operators keep their target on failure, but a failed conversion clears it, so converting
  // in place loses the source value.
  if (r < 0) KdbVarSetNull(Dest);
  return r;
}

TKdbResult TKdbValueArithmetic::CastTo(TKdbVariant& Dest, const TKdbVariant& Source, int32_t TargetType) {
  const TKdbValueType st = Source.VType;
  // These types count as a success without touching Dest, so a conversion in place leaves the
  // value as it was.
  if (st == KdbVtEmpty || st == KdbVtIntList || st == KdbVtBlob) return 0;
  if (IsObjectTypeId(st)) return CastObject(Dest, Source, TargetType);
  if (st == KdbVtOleObject) {
    if (TargetType != KdbVtOleObject) return FailTypes(st, TargetType);
    if (&Dest != &Source) KdbVarCopy(Dest, Source);
    return 0;
  }
  // Objects and OLE objects have to be handled above, since this test admits just the tags from
  // Integer to DateTime on both sides. The inner switches below depend on it: their default branch
  // stands for the one target left over.
  if (st < KdbVtInteger || st > KdbVtDateTime || TargetType < KdbVtInteger || TargetType > KdbVtDateTime)
    return FailTypes(st, TargetType);
  if (TargetType == st) {
    if (&Dest != &Source) KdbVarCopy(Dest, Source);
    return 0;
  }
  if (st == KdbVtString) return CastString(Dest, Source.Text, TargetType);

  // Built apart from Dest, because Dest may be the Source that is still being read.
  TKdbVariant v;
  TStep step = TStep::Done;
  switch (st) {
    case KdbVtInteger: {
      const int64_t n = Source.VInteger;
      switch (TargetType) {
        case KdbVtReal:
          KdbVarSetReal(v, false, static_cast<double>(n));
          break;
        case KdbVtString:
          KdbVarSetString(v, AnsiToWide(IntToStr(n)), false);
          break;
        case KdbVtTime:
          // A conversion does not wrap: 1439 is 23:59, while 1440 is refused, although adding 1440
          // minutes to a time is allowed.
          if (n < 0 || n >= kMinutesPerDay) return Fail(KdbErrorOutOfRange);
          KdbVarSetTime(v, n * KdbTicksPerMinute);
          break;
        case KdbVtDate:
          step = SetDayNo(v, n);
          break;
        default:
          if (n < 0 || n > KdbMaxDayNo) return Fail(KdbErrorOutOfRange);
          SetStamp(v, FloatToKdbTimeStamp(static_cast<double>(n)));
          break;
      }
      break;
    }
    case KdbVtReal: {
      const double x = Source.VReal;
      if (!std::isfinite(x)) return Fail(KdbErrorOutOfRange);
      int64_t n;
      switch (TargetType) {
        case KdbVtInteger:
          if (!RoundToInt64(x, n)) return Fail(KdbErrorOutOfRange);
          KdbVarSetInt(v, false, n);
          break;
        case KdbVtString: {
          std::string s;
          FloatToShortStr(s, x);
          KdbVarSetString(v, AnsiToWide(s), false);
          break;
        }
        case KdbVtTime:
          if (!(x >= 0.0 && x < kMinutesPerDay)) return Fail(KdbErrorOutOfRange);
          KdbVarSetTime(v, MinutesToTicks(x));
          break;
        case KdbVtDate:
          // The bounds apply before rounding, so -0.4 is refused though it would round to day 0.
          // Halves go to the even day: 2.5 is day 2 and 3.5 is day 4.
          if (!(x >= 0.0 && x <= KdbMaxDayNo)) return Fail(KdbErrorOutOfRange);
          KdbVarSetDate(v, static_cast<int64_t>(std::nearbyint(x)));
          break;
        default:
          // The limit is higher than for a Date, so that the times of day within the last day are
          // accepted too.
          if (!(x >= 0.0 && x < KdbMaxDayNo + 1.0)) return Fail(KdbErrorOutOfRange);
          SetStamp(v, FloatToKdbTimeStamp(x));
          break;
      }
      break;
    }
    case KdbVtTime: {
      const TKdbTicks t = Source.VTicks;
      switch (TargetType) {
        case KdbVtInteger:
          KdbVarSetInt(v, false, WholeMinutes(t));
          break;
        case KdbVtReal:
          KdbVarSetReal(v, false, TicksToMinutes(t));
          break;
        case KdbVtString:
          if (t < 0 || t > KdbTicksPerDay) return Fail(KdbErrorOutOfRange);
          KdbVarSetString(v, AnsiToWide(KdbTimeToStr(static_cast<TKdbTime>(TicksToMSec(t)), 3)), false);
          break;
        case KdbVtDate:
          return FailTypes(st, TargetType);
        default:
          SetStamp(v, TicksToKdbTimeStamp(t));
          break;
      }
      break;
    }
    case KdbVtDate: {
      const int64_t dayNo = Source.VDayNo;
      switch (TargetType) {
        case KdbVtInteger:
          KdbVarSetInt(v, false, dayNo);
          break;
        case KdbVtReal:
          KdbVarSetReal(v, false, static_cast<double>(dayNo));
          break;
        case KdbVtString:
          // A Date variant can hold a number outside the calendar, such as -3, so the range is
          // tested before the narrowing to TKdbDayNumber.
          if (dayNo < 0 || dayNo > KdbMaxDayNo) return Fail(KdbErrorOutOfRange);
          KdbVarSetString(v, AnsiToWide(KdbDateToStr(DayNoToKdbDate(static_cast<TKdbDayNumber>(dayNo)))), false);
          break;
        case KdbVtTime:
          return FailTypes(st, TargetType);
        default:
          if (dayNo < 0 || dayNo > KdbMaxDayNo) return Fail(KdbErrorOutOfRange);
          SetStamp(v, DayNoTicksToKdbTimeStamp(static_cast<TKdbDayNumber>(dayNo), 0));
          break;
      }
      break;
    }
    default: {  // DateTime
      const TKdbTimeStamp& stamp = Source.VTimeStamp;
      switch (TargetType) {
        case KdbVtInteger:
          // The time of day is dropped, not rounded: noon gives the same day number as midnight.
          KdbVarSetInt(v, false, KdbDateToDayNo(stamp.Date));
          break;
        case KdbVtReal:
          KdbVarSetReal(v, false, KdbTimeStampToFloat(stamp));
          break;
        case KdbVtString:
          KdbVarSetString(v, AnsiToWide(KdbTimeStampToStr(stamp, 3)), false);
          break;
        case KdbVtTime:
          if (stamp.Time < 0 || stamp.Time > kMSecsPerDay) return Fail(KdbErrorOutOfRange);
          KdbVarSetTime(v, MSecToTicks(stamp.Time));
          break;
        default:
          KdbVarSetDate(v, KdbDateToDayNo(stamp.Date));
          break;
      }
      break;
    }
  }
  if (step == TStep::Range) return Fail(KdbErrorOutOfRange);
  Dest = std::move(v);
  return 0;
}

TKdbResult TKdbValueArithmetic::CastString(TKdbVariant& Dest, const std::u16string& Text, int32_t TargetType) {
  if (Text.empty()) {
    // An empty text becomes null for each target handled here, even when CastValue was called
    // without KeepNull.
    KdbVarSetNull(Dest);
    return 0;
  }
  TKdbVariant v;
  switch (TargetType) {
    case KdbVtInteger: {
      int64_t n;
      if (ValInt64W(Text, n) != 0) return FailText(KdbErrorNotANumber, Text);
      KdbVarSetInt(v, false, n);
      break;
    }
    case KdbVtReal: {
      double x;
      // Reports the type names and not the refused text, so "1,5" reads String->Real.
      if (ValFloatW(Text, x) != 0) return FailTypes(KdbVtString, KdbVtReal);
      KdbVarSetReal(v, false, x);
      break;
    }
    case KdbVtTime: {
      TKdbTicks ticks;
      // Times, dates and stamps are parsed from the first 255 characters; the number branches
      // above read the whole text.
      if (StrToTicks(WideToAnsi(Text.substr(0, kMaxErrorText)), ticks) != 0) return FailText(KdbErrorNoTime, Text);
      KdbVarSetTime(v, ticks);
      break;
    }
    case KdbVtDate: {
      TKdbDate date;
      if (StrToKdbDate(WideToAnsi(Text.substr(0, kMaxErrorText)), date) != 0) return FailText(KdbErrorNoDate, Text);
      KdbVarSetDate(v, KdbDateToDayNo(date));
      break;
    }
    default: {
      TKdbTimeStamp stamp;
      if (StrToKdbTimeStamp(WideToAnsi(Text.substr(0, kMaxErrorText)), stamp) != 0)
        return FailText(KdbErrorNoTimeStamp, Text);
      KdbVarSetDateTime(v, stamp);
      break;
    }
  }
  // Text may live inside Dest, so this move has to stay after its last use.
  Dest = std::move(v);
  return 0;
}

TKdbResult TKdbValueArithmetic::CastObject(TKdbVariant& Dest, const TKdbVariant& Source, int32_t TargetType) {
  const int32_t handle = Source.VObject;
  TKdbVariant v;
  if (TargetType == KdbVtInteger) {
    KdbVarSetInt(v, false, handle);
  } else if (TargetType == KdbVtReal) {
    KdbVarSetReal(v, false, handle);
  } else if (TargetType == KdbVtString) {
    KdbVarSetString(v, FormatW(u"Object#%d", {handle}), false);
  } else if (IsObjectTarget(TargetType)) {
    const uint16_t target = EasyTypeToClassId(static_cast<uint16_t>(TargetType));
    // Handle 0 passes for any object type without a lookup. Another handle needs the target class
    // or a descendant of it, judged by the class of the object itself and not by the tag of the
    // variant.
    if (handle != 0) {
      const uint16_t own = GetObjectClassId(handle);
      if (own != target && !InheritsFromClass(own, target)) return FailTypes(Source.VType, TargetType);
    }
    KdbVarSetObject(v, static_cast<TKdbValueType>(static_cast<uint16_t>(TargetType)), handle, false);
  } else {
    return FailTypes(Source.VType, TargetType);
  }
  Dest = std::move(v);
  return 0;
}
