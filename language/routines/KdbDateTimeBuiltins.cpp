// The glue of the date and time routines: group 200 and Today, Now of
// group 207 read their arguments here and call KdbDateTimeRoutines.
#include "language/routines/KdbDateTimeRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/RoutineApi.h"

namespace {

using TRoutine = TKdbDateTimeCode;

// The code is a template argument, so each table entry below gets a plain function of its own.
// FindStampPartRoutine gives nullptr for codes without a part routine and its result is called at
// once, so instantiate this only with codes listed in its switch.
template <TRoutine Code>
void StampPart(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  if (!Api.ReadArgs({StampArg(stamp)})) return;
  SetIntResult(Result, FindStampPartRoutine(int32_t(Code))(stamp));
}

template <std::u16string (*Routine)(const TKdbTimeStamp&)>
void StampText(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  if (!Api.ReadArgs({StampArg(stamp)})) return;
  SetTextResult(Result, Routine(stamp));
}

// TimeStr and DateTimeStr: a null result becomes the empty text.
template <TKdbResult (*Routine)(const TKdbTimeStamp&, bool, TKdbRoutineError&, TKdbVariant&, int64_t)>
void StampFormat(TKdbRoutineApi& Api, TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  // Precision 2 applies when the argument is left out and shows hours and minutes, as in 13:45. A
  // given 0 is passed on and becomes 3 in NormalTimePrecision, so 0 and a missing argument differ.
  int64_t precision = 2;
  if (!Api.ReadArgs({StampArg(stamp), IntArg(precision, 2)})) return;
  TKdbRoutineError error;
  // The routine fills a local value because a null must not reach Result: in a checking pass a
  // time past 24:00 sets no error, so control goes on and the null turns into the empty text.
  TKdbVariant value;
  Routine(stamp, Api.IsExecuting(), error, value, precision);
  if (!Api.TakeRoutineError(error)) return;
  if (value.VType == KdbVtString) Result = std::move(value);
  else SetTextResult(Result, u"");
}

void DateTimeVal(TKdbRoutineApi& Api, TKdbVariant& Result) {
  std::u16string text;
  if (!Api.ReadArgs({TextArg(text)})) return;
  TKdbRoutineError error;
  // Result is written directly here, so unlike in StampFormat an unreadable text leaves a null in
  // it.
  BuiltinDateTimeVal(text, Api.IsExecuting(), error, Result);
  Api.TakeRoutineError(error);
}

void IntervalBound(TKdbRoutineApi& Api, TKdbVariant& Result) {
  double stamp = 0;
  int64_t interval = 0;
  int64_t bound = IntervalBoundStart;
  double offset = 0;
  if (!Api.ReadArgs({RealArg(stamp), IntArg(interval), IntArg(bound, IntervalBoundStart), RealArg(offset, 0.0)}))
    return;
  TKdbRoutineError error;
  TKdbTimeStamp value;
  // The return code decides before value is used, since a failed call leaves value as it was;
  // Result is set only on success.
  if (BuiltinIntervalBound(stamp, interval, bound, offset, error, value) < 0) {
    Api.TakeRoutineError(error);
    return;
  }
  KdbVarSetDateTime(Result, value);
}

void CombineDateTime(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t date = 0;
  TKdbTicks time = 0;
  if (!Api.ReadArgs({DateArg(date), TimeArg(time)})) return;
  // The day number and the ticks are joined without a range check here, so there is no error to
  // take.
  KdbVarSetDateTime(Result, BuiltinCombineDateTime(TKdbDayNumber(date), time));
}

void MakeDate(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // Month and day start at 1, not 0, so MakeDate(2009) means 1 January 2009.
  int64_t year = 0, month = 1, day = 1;
  if (!Api.ReadArgs({IntArg(year), IntArg(month, 1), IntArg(day, 1)})) return;
  TKdbRoutineError error;
  BuiltinMakeDate(Api.IsExecuting(), Result, error, year, month, day);
  Api.TakeRoutineError(error);
}

void MakeTime(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t hour = 0, minute = 0, second = 0, msec = 0;
  if (!Api.ReadArgs({IntArg(hour), IntArg(minute, 0), IntArg(second, 0), IntArg(msec, 0)})) return;
  TKdbRoutineError error;
  BuiltinMakeTime(Api.IsExecuting(), Result, error, hour, minute, second, msec);
  Api.TakeRoutineError(error);
}

void MakeDateTime(TKdbRoutineApi& Api, TKdbVariant& Result) {
  // With the year alone this gives 1 January of that year at 00:00:00.000.
  int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, msec = 0;
  if (!Api.ReadArgs({IntArg(year), IntArg(month, 1), IntArg(day, 1), IntArg(hour, 0), IntArg(minute, 0),
                     IntArg(second, 0), IntArg(msec, 0)}))
    return;
  TKdbRoutineError error;
  BuiltinMakeDateTime(Api.IsExecuting(), Result, error, year, month, day, hour, minute, second, msec);
  Api.TakeRoutineError(error);
}

// Today and Now take no arguments; their value is that of the moment.
void Today(TKdbRoutineApi& Api, TKdbVariant& Result) {
  KdbVarSetDate(Result, BuiltinToday());
  // The value depends on the clock and not on arguments, so the call is marked volatile.
  Api.MarkVolatile();
}

void Now(TKdbRoutineApi& Api, TKdbVariant& Result) {
  KdbVarSetTime(Result, BuiltinNow());
  Api.MarkVolatile();
}

}  // namespace

// A new routine needs its entry here, and one that goes through StampPart also needs a case in
// FindStampPartRoutine. Today and Now carry codes of TKdbMiscCode, the other entries codes of
// TKdbDateTimeCode.
void RegisterDateTimeRoutines() {
  static constexpr TKdbRoutineEntry Routines[] = {
      {TRoutine::Day, StampPart<TRoutine::Day>},
      {TRoutine::Month, StampPart<TRoutine::Month>},
      {TRoutine::Year, StampPart<TRoutine::Year>},
      {TRoutine::Hour, StampPart<TRoutine::Hour>},
      {TRoutine::Minute, StampPart<TRoutine::Minute>},
      {TRoutine::Second, StampPart<TRoutine::Second>},
      {TRoutine::Millisecond, StampPart<TRoutine::Millisecond>},
      {TRoutine::Week, StampPart<TRoutine::Week>},
      {TRoutine::WeekDayNo, StampPart<TRoutine::WeekDayNo>},
      {TRoutine::DateStr, StampText<BuiltinDateStr>},
      {TRoutine::DayOfWeek, StampText<BuiltinDayOfWeek>},
      {TRoutine::TimeStr, StampFormat<BuiltinTimeStr>},
      {TRoutine::DateTimeStr, StampFormat<BuiltinDateTimeStr>},
      {TRoutine::DateTimeVal, DateTimeVal},
      {TRoutine::IntervalBound, IntervalBound},
      {TRoutine::CombineDateTime, CombineDateTime},
      {TRoutine::MakeDate, MakeDate},
      {TRoutine::MakeTime, MakeTime},
      {TRoutine::MakeDateTime, MakeDateTime},
      {TKdbMiscCode::Today, Today},
      {TKdbMiscCode::Now, Now},
  };
  RegisterBuiltinRoutines(Routines);
}
