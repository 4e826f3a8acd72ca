// Date and time routines of the language; see KdbDateTimeRoutines.h.
#include "language/routines/KdbDateTimeRoutines.h"

#include <cmath>
#include <string>

#include "foundation/KdbDateText.h"
#include "foundation/KdbErrorCodes.h"
#include "language/code/RoutineCodes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Packed dates grow with the calendar, so one comparison with this value finds a date past the
// end.
constexpr TKdbDate kLastPackedDate = 5119903;  // 31 December 9999
// Milliseconds of a whole day: 24 * 60 * 60 * 1000.
constexpr TKdbTime kEndOfDay = 86400000;

int DatePart(const TKdbTimeStamp& Stamp, int Which) {
  int y, m, d;
  DecodeKdbDate(Stamp.Date, y, m, d);
  return Which == 0 ? y : (Which == 1 ? m : d);
}

// Both ends belong to the range: 86400000 is accepted and shown as 24:00, 86400001 is not.
bool TimeInRange(const TKdbTimeStamp& Stamp) { return Stamp.Time >= 0 && Stamp.Time <= kEndOfDay; }

// The parts are not padded, so the message text reads 2009-2-29.
std::u16string DateDetail(int32_t Year, int32_t Month, int32_t Day) {
  return AnsiToWide(std::to_string(Year) + "-" + std::to_string(Month) + "-" + std::to_string(Day));
}

// 137 for an invalid date, else the packed date in Date.
TKdbResult EncodeDateChecked(int64_t Year, int64_t Month, int64_t Day, TKdbRoutineError& Error, TKdbDate& Date) {
  // The parts are narrowed to 32 bits before the check, and the error text shows the narrowed
  // values. A year of 4294969305 (2^32 + 2009) is therefore taken as 2009.
  const auto y = static_cast<int32_t>(Year), m = static_cast<int32_t>(Month), d = static_cast<int32_t>(Day);
  Date = TryEncodeKdbDate(y, m, d);
  // A negative packed date is the sign of refusal. Date then holds that negative value, so callers
  // must stop on a negative return and not use it.
  if (Date < 0) return Error.Fail(KdbErrorNoDate, DateDetail(y, m, d));
  return 0;
}

TKdbResult EncodeTimeChecked(int64_t Hour, int64_t Minute, int64_t Second, int64_t MSec, TKdbRoutineError& Error,
                             TKdbTime& Time) {
  const auto h = static_cast<int32_t>(Hour), mi = static_cast<int32_t>(Minute), s = static_cast<int32_t>(Second),
             ms = static_cast<int32_t>(MSec);
  // Works as EncodeDateChecked does. An hour of 24 is refused here, although TimeInRange accepts
  // the end of the day in an existing stamp.
  Time = TryEncodeKdbTime(h, mi, s, ms);
  if (Time < 0)
    return Error.Fail(KdbErrorNoTime, AnsiToWide(std::to_string(h) + ":" + std::to_string(mi) + ":" +
                                                 std::to_string(s) + "." + std::to_string(ms)));
  return 0;
}

}  // namespace

int64_t BuiltinDay(const TKdbTimeStamp& Stamp) { return DatePart(Stamp, 2); }
int64_t BuiltinMonth(const TKdbTimeStamp& Stamp) { return DatePart(Stamp, 1); }
int64_t BuiltinYear(const TKdbTimeStamp& Stamp) { return DatePart(Stamp, 0); }
int64_t BuiltinHour(const TKdbTimeStamp& Stamp) { return KdbTimeStampHour(Stamp); }
int64_t BuiltinMinute(const TKdbTimeStamp& Stamp) { return KdbTimeStampMinute(Stamp); }
int64_t BuiltinSecond(const TKdbTimeStamp& Stamp) { return KdbTimeStampSecond(Stamp); }
int64_t BuiltinMillisecond(const TKdbTimeStamp& Stamp) { return KdbTimeStampMSec(Stamp); }

// Date 0 is no calendar day, so it is answered before KdbWeekOfYear is asked.
int64_t BuiltinWeek(const TKdbTimeStamp& Stamp) { return Stamp.Date == 0 ? 0 : KdbWeekOfYear(Stamp.Date); }

int64_t BuiltinWeekDayNo(const TKdbTimeStamp& Stamp) {
  const int64_t dayNo = KdbDateToDayNo(Stamp.Date);
  // Day number 0 gives (0 + 4) % 7 + 1 = 5, a Friday. The second + 7 and % 7 are for negative day
  // numbers, where % keeps the sign: -5 gives -1, then 6, then 7 for Sunday instead of 0.
  return ((dayNo + 4) % 7 + 7) % 7 + 1;
}

std::u16string BuiltinDayOfWeek(const TKdbTimeStamp& Stamp) {
  return AnsiToWide(KdbDayName(KdbDateToDayNo(Stamp.Date)));
}

std::u16string BuiltinDateStr(const TKdbTimeStamp& Stamp) {
  // Date 0 is turned away here, while BuiltinDateTimeStr lets it through to the formatter.
  if (Stamp.Date <= 0 || Stamp.Date > kLastPackedDate) return {};
  return AnsiToWide(KdbDateToStyledStr(Stamp.Date));
}

int32_t NormalTimePrecision(int64_t Precision) {
  // Zero must be tested first, or the next line would make it 2. The limits are compared in 64
  // bits before the cast, so a huge value cannot wrap into the range.
  if (Precision == 0) return 3;
  if (Precision < 2) return 2;
  if (Precision > 4) return 4;
  return static_cast<int32_t>(Precision);
}

TKdbResult BuiltinTimeStr(const TKdbTimeStamp& Stamp, bool Executing, TKdbRoutineError& Error, TKdbVariant& Result,
                          int64_t Precision) {
  if (!TimeInRange(Stamp)) {
    // The null is set in both passes, so the caller finds a defined result even when a checking
    // pass returns 0 without an error.
    KdbVarSetNull(Result);
    return Executing ? Error.Fail(KdbErrorInvalidParameter, u"Time") : 0;
  }
  KdbVarSetString(Result, AnsiToWide(KdbTimeToStyledStr(Stamp.Time, NormalTimePrecision(Precision))), false);
  return 0;
}

TKdbResult BuiltinDateTimeStr(const TKdbTimeStamp& Stamp, bool Executing, TKdbRoutineError& Error,
                              TKdbVariant& Result, int64_t Precision) {
  // The time is checked before the date, so a stamp with both out of range is reported as "Time".
  if (!TimeInRange(Stamp)) {
    KdbVarSetNull(Result);
    return Executing ? Error.Fail(KdbErrorInvalidParameter, u"Time") : 0;
  }
  // Date 0 passes, as it stands for a null or empty stamp.
  if (Stamp.Date < 0 || Stamp.Date > kLastPackedDate) {
    KdbVarSetNull(Result);
    return Executing ? Error.Fail(KdbErrorInvalidParameter, u"Date") : 0;
  }
  KdbVarSetString(Result, AnsiToWide(KdbTimeStampToStyledStr(Stamp, NormalTimePrecision(Precision))), false);
  return 0;
}

TKdbResult BuiltinDateTimeVal(std::u16string_view Text, bool Executing, TKdbRoutineError& Error,
                              TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  // An empty text counts as readable and takes the normal path with a zero stamp.
  if (WideStrToKdbTimeStamp(Text, stamp) != 0) {
    KdbVarSetNull(Result);
    return Executing ? Error.Fail(KdbErrorNoDate, std::u16string(Text)) : 0;
  }
  KdbVarSetDateTime(Result, stamp);
  return 0;
}

TKdbResult BuiltinMakeDate(bool Executing, TKdbVariant& Result, TKdbRoutineError& Error, int64_t Year,
                           int64_t Month, int64_t Day) {
  // The parts are ignored in a checking pass, yet Result still gets a value of type Date. 29
  // February 2009 raises nothing until the routine executes.
  if (!Executing) {
    KdbVarSetDate(Result, BuiltinToday());
    return 0;
  }
  TKdbDate date;
  // Returning before Result is touched is what keeps it unchanged on an error.
  if (TKdbResult r = EncodeDateChecked(Year, Month, Day, Error, date); r < 0) return r;
  // TryEncodeKdbDate yields a packed date, but a Date value holds a day number, hence the
  // conversion.
  KdbVarSetDate(Result, KdbDateToDayNo(date));
  return 0;
}

TKdbResult BuiltinMakeTime(bool Executing, TKdbVariant& Result, TKdbRoutineError& Error, int64_t Hour,
                           int64_t Minute, int64_t Second, int64_t MSec) {
  if (!Executing) {
    KdbVarSetTime(Result, 0);
    return 0;
  }
  TKdbTime time;
  if (TKdbResult r = EncodeTimeChecked(Hour, Minute, Second, MSec, Error, time); r < 0) return r;
  // The encoded time is in milliseconds, a Time value in ticks.
  KdbVarSetTime(Result, MSecToTicks(time));
  return 0;
}

TKdbResult BuiltinMakeDateTime(bool Executing, TKdbVariant& Result, TKdbRoutineError& Error, int64_t Year,
                               int64_t Month, int64_t Day, int64_t Hour, int64_t Minute, int64_t Second,
                               int64_t MSec) {
  if (!Executing) {
    // BuiltinToday gives a day number, while a time stamp holds a packed date.
    KdbVarSetDateTime(Result, MakeKdbTimeStamp(DayNoToKdbDate(BuiltinToday()), 0));
    return 0;
  }
  TKdbDate date;
  TKdbTime time;
  // Both parts are encoded before Result is set. Month 13 together with hour 25 reports only the
  // date.
  if (TKdbResult r = EncodeDateChecked(Year, Month, Day, Error, date); r < 0) return r;
  if (TKdbResult r = EncodeTimeChecked(Hour, Minute, Second, MSec, Error, time); r < 0) return r;
  KdbVarSetDateTime(Result, MakeKdbTimeStamp(date, time));
  return 0;
}

TKdbResult BuiltinIntervalBound(double Stamp, int64_t IntervalMSec, int64_t BoundMode, double Offset,
                                TKdbRoutineError& Error, TKdbTimeStamp& Result) {
  // The grid needs a length; the calendar ends where the stamps end.
  if (IntervalMSec < 1) return Error.Fail(KdbErrorInvalidParameter, u"Interval");
  // NaN and infinities are refused before they reach the float conversion.
  if (!std::isfinite(Stamp) || !std::isfinite(Offset)) return Error.Fail(KdbErrorOutOfRange);
  try {
    // Rounding goes into a local stamp, so an exception on the way leaves Result as it was.
    TKdbTimeStamp bounded;
    // For 10:07 on a grid of 15 minutes from offset 0, start gives 10:00, middle 10:07:30 and end
    // 10:15. An unknown mode such as 9 acts as start.
    RoundKdbTimeStamp(FloatToKdbTimeStamp(Stamp), static_cast<int>(BoundMode), FloatToKdbTimeStamp(Offset), bounded,
                      IntervalMSec);
    Result = bounded;
    return 0;
  } catch (const EConvertError&) {
    // Either the float conversions or the rounding may throw; both end as the same error code.
    return Error.Fail(KdbErrorOutOfRange);
  }
}

TKdbTimeStamp BuiltinCombineDateTime(TKdbDayNumber Date, TKdbTicks Time) { return DayNoTicksToKdbTimeStamp(Date, Time); }

TKdbDayNumber BuiltinToday() { return KdbDateToDayNo(KdbToday()); }

TKdbTicks BuiltinNow() { return NowTicks(); }

TKdbTimeStamp CurrentTimestamp() { return DayNoTicksToKdbTimeStamp(BuiltinToday(), BuiltinNow()); }

// Callers must expect nullptr, also for codes of group 200 whose routines return text or take more
// arguments.
TKdbStampPartRoutine FindStampPartRoutine(int32_t Code) {
  switch (static_cast<TKdbDateTimeCode>(Code)) {
    case TKdbDateTimeCode::Day: return BuiltinDay;
    case TKdbDateTimeCode::Month: return BuiltinMonth;
    case TKdbDateTimeCode::Year: return BuiltinYear;
    case TKdbDateTimeCode::Week: return BuiltinWeek;
    case TKdbDateTimeCode::Hour: return BuiltinHour;
    case TKdbDateTimeCode::Minute: return BuiltinMinute;
    case TKdbDateTimeCode::Second: return BuiltinSecond;
    case TKdbDateTimeCode::Millisecond: return BuiltinMillisecond;
    case TKdbDateTimeCode::WeekDayNo: return BuiltinWeekDayNo;
    default: return nullptr;
  }
}
