// Late-bound calls of automation objects; see OleCalls.h.
#include "language/solver/OleCalls.h"

#include <algorithm>
#include <limits>

#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// The dispatch id that some objects give for a name they do not know.
constexpr int32_t kNoDispId = 65535;

// The date is a count of days with the time as its fraction: 31 December 1899, 12:00 gives 1.5.
TOleVariant OleDate(const TKdbTimeStamp& Stamp) {
  TOleVariant v;
  v.VType = varDate;
  v.Real = KdbTimeStampToDateTime(Stamp);
  return v;
}

// Step 6 of a call: the automation result as an engine value.
TKdbResult TakeOleResult(const TOleVariant& R, TKdbVariant& Current, TKdbRoutineError& Error) {
  switch (R.VType) {
    // Current was cleared before the call, so a method without a result leaves an empty value.
    case varEmpty:
      return 0;
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: {
      int64_t n = 0;
      OleVariantToInt64(R, n);
      KdbVarSetInt(Current, false, n);
      return 0;
    }
    // A date comes back as its Real day count, not as a Date or DateTime.
    case varSingle: case varDouble: case varDate:
      KdbVarSetReal(Current, false, R.Real);
      return 0;
    // Currency is an integer scaled by 10,000: 12345 becomes 1.2345.
    case varCurrency:
      KdbVarSetReal(Current, false, static_cast<double>(R.Int) / 10000.0);
      return 0;
    case varOleStr: case varString:
      KdbVarSetString(Current, R.Text, false);
      return 0;
    case varDispatch:
      KdbVarSetOleObject(Current, R.Disp, false);
      return 0;
    // An automation null, type 1, ends here too and fails as "OLE type 1"; it does not become
    // Nothing.
    default:
      return Error.Fail(KdbErrorUnknownVariableType, u"OLE type " + AnsiToWide(std::to_string(R.VType)));
  }
}

}  // namespace

TOleVariant KdbVarToOleVariant(const TKdbVariant& Value) {
  TOleVariant v;
  switch (Value.VType) {
    case KdbVtEmpty:
    case KdbVtNull:
      v.VType = varByte;
      v.Int = Value.VType == KdbVtNull ? 1 : 0;
      break;
    case KdbVtInteger:
      v.Int = Value.VInteger;
      // Both limits still count as 32-bit: 2147483647 goes out as varInteger, 2147483648 as
      // varInt64.
      v.VType = Value.VInteger >= std::numeric_limits<int32_t>::min() &&
                        Value.VInteger <= std::numeric_limits<int32_t>::max()
                    ? varInteger
                    : varInt64;
      break;
    case KdbVtReal:
      v.VType = varDouble;
      v.Real = Value.VReal;
      break;
    case KdbVtString:
      v.VType = varOleStr;
      v.Text = Value.Text;
      break;
    case KdbVtTime:
      v.VType = varDate;
      // 06:00 is 21,600,000 ms, a quarter of the 86,400,000 ms of a day, so 0.25.
      v.Real = static_cast<double>(TicksToMSec(Value.VTicks)) / 86400000.0;
      break;
    case KdbVtDate:
      return OleDate(DayNoTicksToKdbTimeStamp(static_cast<TKdbDayNumber>(Value.VDayNo), 0));
    case KdbVtDateTime:
      return OleDate(Value.VTimeStamp);
    case KdbVtOleObject:
      v.VType = varDispatch;
      v.Disp = Value.Disp;
      break;
    default:
      break;
  }
  return v;
}

TKdbResult BindOleMember(TKdbVariant& Current, const std::u16string& Member, bool Executing, TOleMember& Bound,
                         TKdbRoutineError& Error) {
  // Reset first, so that a checking pass or an invalid object leaves no earlier binding behind.
  Bound = TOleMember();
  if (!Executing) return 0;
  if (Current.VType != KdbVtOleObject || !Current.Disp) {
    KdbVarClear(Current);
    return Error.Fail(KdbErrorInvalidObject);
  }
  // Bound must share the object before Current is cleared: Current may hold the last reference,
  // and the lookup below still needs the object.
  Bound.Object = Current.Disp;
  KdbVarClear(Current);
  if (Bound.Object->GetIDOfName(Member, Bound.DispId) != OleOk || Bound.DispId == kNoDispId)
    return Error.Fail(KdbErrorMemberNotFound, Member);
  return 0;
}

TKdbResult InvokeOleMember(const TOleMember& Bound, TKdbVariant& Current, const std::vector<TKdbVariant>& Args,
                           bool IsPut, bool Executing, TKdbRoutineError& Error) {
  // The result's type is not known before the call runs. An OleObject without an interface stands
  // for it, and a further member call on it passes the check as well.
  if (!Executing) {
    KdbVarSetOleObject(Current, nullptr, false);
    return 0;
  }
  // Cleared ahead of the failures below, so that they leave an empty value and not an old one.
  KdbVarClear(Current);
  if (!Bound.Object) return Error.Fail(KdbErrorInvalidObject);
  std::vector<TOleVariant> args;
  for (const TKdbVariant& a : Args) args.push_back(KdbVarToOleVariant(a));
  // Automation takes arguments last first: (5, 7) is passed as 7, 5. For a property put this also
  // brings the new value to the front, where named arguments belong.
  std::reverse(args.begin(), args.end());
  const std::vector<int32_t> named = IsPut ? std::vector<int32_t>{DispIdPropertyPut} : std::vector<int32_t>{};
  // Without IsPut the caller does not say whether the member is a method or a property, so both
  // flags are set and the object decides.
  const uint16_t kind = IsPut ? DispatchPropertyPut : DispatchMethod | DispatchPropertyGet;
  TOleVariant result;
  int32_t code;
  try {
    code = Bound.Object->Invoke(Bound.DispId, kind, args, named, result);
  } catch (const Exception& e) {
    // An Exception raised during the call becomes the same error as a failing code, with its own
    // message as the detail.
    return Error.Fail(KdbErrorOleCall, e.Message());
  }
  // Negative codes are failures; zero and positive codes count as success.
  if (code < 0) return Error.Fail(KdbErrorOleCall, AnsiToWide(OleErrorMessage(code)));
  TKdbResult r = TakeOleResult(result, Current, Error);
  if (r < 0) KdbVarClear(Current);
  return r;
}

TKdbResult CallOleMember(TKdbVariant& Current, const std::u16string& Member, const std::vector<TKdbVariant>& Args,
                         bool IsPut, bool Executing, TKdbRoutineError& Error) {
  TOleMember bound;
  // After an unknown name bound still holds the object but no usable id, so the call must stop
  // here.
  if (const TKdbResult found = BindOleMember(Current, Member, Executing, bound, Error); found < 0) return found;
  return InvokeOleMember(bound, Current, Args, IsPut, Executing, Error);
}
