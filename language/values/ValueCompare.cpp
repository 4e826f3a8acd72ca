#include "language/values/ValueCompare.h"

#include <cstdint>

#include "foundation/EasyTypes.h"
#include "language/values/ValueArithmetic.h"

namespace {

template <class T>
int16_t Compare3(const T& A, const T& B) {
  return A < B ? 1 : (B < A ? 3 : 2);
}

bool IsScalar(TKdbValueType Type) { return Type >= KdbVtInteger && Type <= KdbVtDateTime; }

// V converted to Type (never fails for the conversions used here).
TKdbVariant Converted(const TKdbVariant& V, TKdbValueType Type) {
  TKdbValueArithmetic arithmetic;
  TKdbVariant result;
  arithmetic.CastValue(result, V, false, Type);
  return result;
}

// A number, time or date against a date-time.  A value that no date-time
// can hold lies below (negative) or above every date-time.
int16_t CompareWithStamp(const TKdbVariant& V, const TKdbTimeStamp& Stamp) {
  TKdbValueArithmetic arithmetic;
  TKdbVariant stamp;
  if (arithmetic.CastValue(stamp, V, false, KdbVtDateTime) == 0) return CompareStampValues(stamp.VTimeStamp, Stamp);
  switch (V.VType) {
    case KdbVtInteger:
      return V.VInteger < 0 ? 1 : 3;
    case KdbVtReal:
      return V.VReal < 0 ? 1 : 3;
    case KdbVtTime:
      return V.VTicks < 0 ? 1 : 3;
    default:
      return V.VDayNo < 0 ? 1 : 3;
  }
}

int16_t CompareNumbers(const TKdbVariant& Left, const TKdbVariant& Right) {
  // Two numbers of one type need no conversion (a loop's bound check).
  if (Left.VType == Right.VType) {
    if (Left.VType == KdbVtInteger) return CompareInt64s(Left.VInteger, Right.VInteger);
    if (Left.VType == KdbVtReal) return CompareDoubles(Left.VReal, Right.VReal);
  }
  if (Left.VType == KdbVtReal || Right.VType == KdbVtReal)
    return CompareDoubles(Converted(Left, KdbVtReal).VReal, Converted(Right, KdbVtReal).VReal);
  return CompareInt64s(Converted(Left, KdbVtInteger).VInteger, Converted(Right, KdbVtInteger).VInteger);
}

}  // namespace

int16_t CompareInt64s(int64_t A, int64_t B) { return Compare3(A, B); }

int16_t CompareDoubles(double A, double B) { return Compare3(A, B); }

int16_t CompareStampValues(const TKdbTimeStamp& A, const TKdbTimeStamp& B) {
  return static_cast<int16_t>(CompareTimeStamps(A, B) + 2);
}

int16_t CompareValues(const TKdbVariant& Left, const TKdbVariant& Right, TKdbCollateFlags Flags,
                      const TKdbServices& Services, std::u16string& ErrorText) {
  const TKdbValueType lt = Left.VType;
  const TKdbValueType rt = Right.VType;
  auto mismatch = [&]() -> int16_t {
    ErrorText = EasyTypeName(static_cast<uint16_t>(lt)) + u"<->" + EasyTypeName(static_cast<uint16_t>(rt));
    return -KdbErrorTypeMismatch;
  };
  // No correct code compares a value that is not there; damaged byte code
  // may, and that is the program's type error, not the host's end.
  auto noValue = [](TKdbValueType T) { return T == KdbVtEmpty || T == KdbVtDefinition; };
  if (noValue(lt) || noValue(rt)) return mismatch();
  if (lt == KdbVtNull) return 0;
  if (lt == KdbVtOleObject) {
    if (rt == KdbVtNull) return 3;
    if (rt != KdbVtOleObject) return mismatch();
    return Compare3(reinterpret_cast<uintptr_t>(Left.Disp.get()), reinterpret_cast<uintptr_t>(Right.Disp.get()));
  }
  // A null never gives an error, not even against an object.
  if (rt == KdbVtNull) return 0;
  if (IsObjectTypeId(lt)) return mismatch();
  if (!IsScalar(lt)) return 0;
  if (!IsScalar(rt)) return mismatch();
  if (lt == KdbVtString || rt == KdbVtString) {
    if (lt != rt) return mismatch();
    return Compare3(Services.CollateWideStr(Left.Text, Right.Text, Flags), 0);
  }
  if (lt == KdbVtDateTime && rt == KdbVtDateTime) return CompareStampValues(Left.VTimeStamp, Right.VTimeStamp);
  if (rt == KdbVtDateTime) return CompareWithStamp(Left, Right.VTimeStamp);
  if (lt == KdbVtDateTime) return static_cast<int16_t>(4 - CompareWithStamp(Right, Left.VTimeStamp));
  if ((lt == KdbVtTime && rt == KdbVtDate) || (lt == KdbVtDate && rt == KdbVtTime)) return mismatch();
  if (lt == rt && lt == KdbVtTime) return CompareInt64s(Left.VTicks, Right.VTicks);
  return CompareNumbers(Left, Right);
}
