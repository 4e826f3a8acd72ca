// The date and time routines of the language (group 200, Today and Now of
// group 207) as single routines with plain arguments, so the language's
// dispatcher and the SQL functions call the same code.  A DateTime
// argument is a time stamp (a null one is read as date 0, time 0); Date
// results are day numbers, Time results ticks.
//
// Routines that can fail take the executing flag and a TKdbRoutineError and
// return 0 or minus the message number; a checking pass (Executing false)
// sets no error of theirs.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbVariant.h"
#include "language/values/KdbRoutineError.h"

// Date 0 gives day 0, month 1, year 0.
int64_t BuiltinDay(const TKdbTimeStamp& Stamp);
int64_t BuiltinMonth(const TKdbTimeStamp& Stamp);
int64_t BuiltinYear(const TKdbTimeStamp& Stamp);
int64_t BuiltinHour(const TKdbTimeStamp& Stamp);
int64_t BuiltinMinute(const TKdbTimeStamp& Stamp);
int64_t BuiltinSecond(const TKdbTimeStamp& Stamp);
int64_t BuiltinMillisecond(const TKdbTimeStamp& Stamp);
// ISO 8601 week number; 0 for date 0.
int64_t BuiltinWeek(const TKdbTimeStamp& Stamp);
// Monday 1 to Sunday 7; date 0 gives 5.
int64_t BuiltinWeekDayNo(const TKdbTimeStamp& Stamp);
std::u16string BuiltinDayOfWeek(const TKdbTimeStamp& Stamp);
// Empty for date 0 or a date the calendar does not hold.
std::u16string BuiltinDateStr(const TKdbTimeStamp& Stamp);

// Precision 0 means 3; below 2 gives 2, above 4 gives 4.
int32_t NormalTimePrecision(int64_t Precision);
// Result: the text, or null for a time outside 0 to 24:00 (error 49
// "Time" when executing).  The language turns the null into an empty text.
TKdbResult BuiltinTimeStr(const TKdbTimeStamp& Stamp, bool Executing, TKdbRoutineError& Error, TKdbVariant& Result,
                          int64_t Precision);
// As BuiltinTimeStr, then a packed date outside 0 to 31.12.9999 gives null
// (error 49 "Date").
TKdbResult BuiltinDateTimeStr(const TKdbTimeStamp& Stamp, bool Executing, TKdbRoutineError& Error,
                              TKdbVariant& Result, int64_t Precision);
// An empty text gives date 0, time 0; an unreadable one null (error 137
// with the text when executing).
TKdbResult BuiltinDateTimeVal(std::u16string_view Text, bool Executing, TKdbRoutineError& Error,
                              TKdbVariant& Result);

// A checking pass checks no part: today's date, time 0, today at time 0.
// When executing an invalid date gives 137 ("Y-M-D"), an invalid time 140
// ("H:M:S.MS"), the date checked first; Result is then unchanged.
TKdbResult BuiltinMakeDate(bool Executing, TKdbVariant& Result, TKdbRoutineError& Error, int64_t Year,
                           int64_t Month, int64_t Day);
TKdbResult BuiltinMakeTime(bool Executing, TKdbVariant& Result, TKdbRoutineError& Error, int64_t Hour,
                           int64_t Minute, int64_t Second, int64_t MSec);
TKdbResult BuiltinMakeDateTime(bool Executing, TKdbVariant& Result, TKdbRoutineError& Error, int64_t Year,
                               int64_t Month, int64_t Day, int64_t Hour, int64_t Minute, int64_t Second,
                               int64_t MSec);

// Bound modes of IntervalBound.
constexpr int32_t IntervalBoundStart = 0;
constexpr int32_t IntervalBoundMiddle = 1;
constexpr int32_t IntervalBoundEnd = 2;
// Stamp and Offset are float date-times (day number and fraction of the
// day); Stamp placed on the grid of IntervalMSec counted from Offset.  An
// interval below 1 ms gives 49 "Interval", a stamp or bound outside the
// calendar 43 (in every pass; Result unchanged).
TKdbResult BuiltinIntervalBound(double Stamp, int64_t IntervalMSec, int64_t BoundMode, double Offset,
                                TKdbRoutineError& Error, TKdbTimeStamp& Result);
TKdbTimeStamp BuiltinCombineDateTime(TKdbDayNumber Date, TKdbTicks Time);

// Read the injectable clock (TimeSource()).
TKdbDayNumber BuiltinToday();
TKdbTicks BuiltinNow();
// For SQL: today with the current time of day.
TKdbTimeStamp CurrentTimestamp();

// How a dispatcher finds the routines of group 200 by routine code
// (TKdbDateTimeCode): those with one DateTime argument and an Integer
// result; nullptr for the other codes.
using TKdbStampPartRoutine = int64_t (*)(const TKdbTimeStamp&);
TKdbStampPartRoutine FindStampPartRoutine(int32_t Code);
