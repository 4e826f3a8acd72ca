/*
 * Builds test values in two stages and renders engine values as text. The V makers fill a plain
 * TTestValue, which a test table can hold and reuse; Make then switches on its Type and calls the
 * matching KdbVar setter. Describe goes the other way, from an engine value to a readable line for
 * results and failure messages.
 */
#include "language/values/tests/support/TestValues.h"

#include <cstdio>
#include <memory>

#include "foundation/KdbDateText.h"
#include "foundation/NumberText.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Int serves several types, so its meaning depends on Type: a number, ticks, a day number or an
// object handle.
TTestValue Of(TKdbValueType Type, int64_t Int = 0) {
  TTestValue v;
  v.Type = Type;
  v.Int = Int;
  return v;
}

}  // namespace

TTestValue VInt(int64_t N) { return Of(KdbVtInteger, N); }

TTestValue VReal(double X) {
  TTestValue v = Of(KdbVtReal);
  v.Real = X;
  return v;
}

TTestValue VStr(const char* Utf8) {
  TTestValue v = Of(KdbVtString);
  v.Text = Utf8ToWide(Utf8);
  return v;
}

TTestValue VTime(int Hour, int Minute, int Second, int MSec) {
  // Ticks are 100 ns units, 10,000,000 to the second. 1:30:59 is 5459 seconds or 54,590,000,000
  // ticks, too many for 32 bits, hence the LL constants.
  return Of(KdbVtTime, ((Hour * 60LL + Minute) * 60 + Second) * 10000000LL + MSec * 10000LL);
}

TTestValue VDate(int64_t DayNo) { return Of(KdbVtDate, DayNo); }

TTestValue VDateTime(int64_t DayNo, int Hour, int Minute, int Second) {
  TTestValue v = Of(KdbVtDateTime);
  // A stamp counts its time in milliseconds, not ticks: 12:00 is 43,200,000, and a whole day still
  // fits an int.
  v.Stamp = {DayNoToKdbDate(static_cast<TKdbDayNumber>(DayNo)), ((Hour * 60 + Minute) * 60 + Second) * 1000};
  return v;
}

TTestValue VNull() { return Of(KdbVtNull); }

TTestValue VEmpty() { return Of(KdbVtEmpty); }

TTestValue VTag(TKdbValueType Type) { return Of(Type); }

TTestValue VObject(int32_t Handle, TKdbValueType Type) { return Of(Type, Handle); }

TTestValue VOle() { return Of(KdbVtOleObject); }

TKdbVariant Make(const TTestValue& V) {
  TKdbVariant r;
  switch (V.Type) {
    case KdbVtInteger:
      KdbVarSetInt(r, false, V.Int);
      break;
    case KdbVtReal:
      KdbVarSetReal(r, false, V.Real);
      break;
    case KdbVtString:
      KdbVarSetString(r, V.Text, false);
      break;
    case KdbVtTime:
      KdbVarSetTime(r, V.Int);
      break;
    case KdbVtDate:
      KdbVarSetDate(r, V.Int);
      break;
    case KdbVtDateTime:
      KdbVarSetDateTime(r, V.Stamp);
      break;
    case KdbVtNull:
      KdbVarSetNull(r);
      break;
    case KdbVtOleObject:
      // The object is made here and not in VOle, so two Make calls on one record give different
      // objects. A test that needs the same object twice must copy the engine value.
      KdbVarSetOleObject(r, std::make_shared<IDispatch>(), false);
      break;
    case KdbVtEmpty:
      // Relies on a newly made TKdbVariant being empty already.
      break;
    default:
      // An object type carries its handle. Any other tag is written straight into VType, and the
      // payload stays as constructed.
      if (IsObjectTypeId(V.Type))
        KdbVarSetObject(r, V.Type, static_cast<int32_t>(V.Int), false);
      else
        r.VType = V.Type;
      break;
  }
  return r;
}

int64_t Day(int Year, int Month, int DayOfMonth) { return KdbDateToDayNo(EncodeKdbDate(Year, Month, DayOfMonth)); }

namespace {

std::string DateText(TKdbDate Date) {
  if (Date == 0) return "0";
  int y, m, d;
  DecodeKdbDate(Date, y, m, d);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
  return buffer;
}

}  // namespace

std::string Describe(const TKdbVariant& V) {
  switch (V.VType) {
    case KdbVtEmpty:
      return "Empty";
    case KdbVtInteger:
      return "Integer " + std::to_string(V.VInteger);
    case KdbVtReal: {
      std::string s;
      FloatToShortStr(s, V.VReal);
      return "Real " + s;
    }
    case KdbVtString:
      return "String " + WideToUtf8(V.Text);
    case KdbVtTime:
      return "Time " + TicksToStr(4, V.VTicks);
    case KdbVtDate:
      // A day number outside 1 to KdbMaxDayNo is shown as it is, so that it never reaches the
      // narrowing cast and the calendar conversion: VDate(-2) reads "Date -2".
      if (V.VDayNo <= 0 || V.VDayNo > KdbMaxDayNo) return "Date " + std::to_string(V.VDayNo);
      return "Date " + DateText(DayNoToKdbDate(static_cast<TKdbDayNumber>(V.VDayNo)));
    case KdbVtDateTime:
      return "DateTime " + DateText(V.VTimeStamp.Date) + " " + KdbTimeToStr(V.VTimeStamp.Time, 4);
    case KdbVtOleObject:
      return "OleObject";
    case KdbVtNull:
      return "Nothing";
    default:
      // The plain object tag is tested before the class ids, so that its text carries no type
      // number.
      if (V.VType == KdbVtObject) return "Object " + std::to_string(V.VObject);
      if (IsObjectTypeId(V.VType))
        return "Object " + std::to_string(V.VObject) + " of " + std::to_string(static_cast<uint16_t>(V.VType));
      return "Tag " + std::to_string(V.VType);
  }
}
