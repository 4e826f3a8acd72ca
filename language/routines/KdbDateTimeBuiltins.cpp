// The glue of the date and time routines: group 200 and Today, Now of
// group 207 read their arguments here and call KdbDateTimeRoutines.
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbDateTimeRoutines.h"
#include "language/routines/KdbRoutineGlue.h"

namespace {

using TRoutine = TKdbDateTimeCode;

// A DateTime argument: dates before 1 January of year 1 are taken too.
bool ReadStamp(TKdbCoreSolver& Solver, TKdbTimeStamp& Stamp, uint8_t Separator) {
  return Solver.ReadDateTimeArg(Stamp, Separator, true, true);
}

template <TRoutine Code>
void StampPart(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  if (!ReadStamp(Solver, stamp, ocOpen) || !Solver.ExpectClose()) return;
  SetIntResult(Result, FindStampPartRoutine(int32_t(Code))(stamp));
}

template <std::u16string (*Routine)(const TKdbTimeStamp&)>
void StampText(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  if (!ReadStamp(Solver, stamp, ocOpen) || !Solver.ExpectClose()) return;
  SetTextResult(Result, Routine(stamp));
}

// TimeStr and DateTimeStr: a null result becomes the empty text.
template <TKdbResult (*Routine)(const TKdbTimeStamp&, bool, TKdbRoutineError&, TKdbVariant&, int64_t)>
void StampFormat(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  TKdbTimeStamp stamp;
  int64_t precision = 2;
  if (!ReadStamp(Solver, stamp, ocOpen) || !Solver.ReadIntArg(precision, ocComma, 2, false) ||
      !Solver.ExpectClose())
    return;
  TKdbRoutineError error;
  TKdbVariant value;
  Routine(stamp, Solver.IsExecuting(), error, value, precision);
  if (!TakeRoutineError(Solver, error)) return;
  if (value.VType == KdbVtString) Result = std::move(value);
  else SetTextResult(Result, u"");
}

void DateTimeVal(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  std::u16string text;
  if (!ReadOnlyString(Solver, text)) return;
  TKdbRoutineError error;
  BuiltinDateTimeVal(text, Solver.IsExecuting(), error, Result);
  TakeRoutineError(Solver, error);
}

void IntervalBound(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  double stamp = 0;
  int64_t interval = 0;
  int64_t bound = IntervalBoundStart;
  double offset = 0;
  if (!Solver.ReadRealArg(stamp, ocOpen, 0.0, false) || !Solver.ReadIntArg(interval, ocComma, 0, true) ||
      !Solver.ReadIntArg(bound, ocComma, IntervalBoundStart, false) ||
      !Solver.ReadRealArg(offset, ocComma, 0.0, true) || !Solver.ExpectClose())
    return;
  TKdbRoutineError error;
  TKdbTimeStamp value;
  if (BuiltinIntervalBound(stamp, interval, bound, offset, error, value) < 0) {
    TakeRoutineError(Solver, error);
    return;
  }
  KdbVarSetDateTime(Result, value);
}

void CombineDateTime(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int64_t date = 0;
  TKdbTicks time = 0;
  if (!Solver.ReadDateArg(date, ocOpen, 0, true, false) || !Solver.ReadTimeArg(time, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  KdbVarSetDateTime(Result, BuiltinCombineDateTime(TKdbDayNumber(date), time));
}

// Reads Count integer parts: the first required, the others with their
// defaults.
bool ReadParts(TKdbCoreSolver& Solver, int64_t* Parts, const int64_t* Defaults, int Count) {
  if (!Solver.ReadIntArg(Parts[0], ocOpen, 0, true)) return false;
  for (int i = 1; i < Count; ++i)
    if (!Solver.ReadIntArg(Parts[i], ocComma, Defaults[i], false)) return false;
  return Solver.ExpectClose();
}

void MakeDate(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  const int64_t defaults[] = {0, 1, 1};
  int64_t p[3];
  if (!ReadParts(Solver, p, defaults, 3)) return;
  TKdbRoutineError error;
  BuiltinMakeDate(Solver.IsExecuting(), Result, error, p[0], p[1], p[2]);
  TakeRoutineError(Solver, error);
}

void MakeTime(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  const int64_t defaults[] = {0, 0, 0, 0};
  int64_t p[4];
  if (!ReadParts(Solver, p, defaults, 4)) return;
  TKdbRoutineError error;
  BuiltinMakeTime(Solver.IsExecuting(), Result, error, p[0], p[1], p[2], p[3]);
  TakeRoutineError(Solver, error);
}

void MakeDateTime(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  const int64_t defaults[] = {0, 1, 1, 0, 0, 0, 0};
  int64_t p[7];
  if (!ReadParts(Solver, p, defaults, 7)) return;
  TKdbRoutineError error;
  BuiltinMakeDateTime(Solver.IsExecuting(), Result, error, p[0], p[1], p[2], p[3], p[4], p[5], p[6]);
  TakeRoutineError(Solver, error);
}

// Today and Now take no arguments; their value is that of the moment.
void Today(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  KdbVarSetDate(Result, BuiltinToday());
  Solver.MarkVolatile();
}

void Now(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  KdbVarSetTime(Result, BuiltinNow());
  Solver.MarkVolatile();
}

}  // namespace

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
