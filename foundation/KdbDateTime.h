// The engine's own dates and times: packed dates, times of day in
// milliseconds, time stamps of both, day numbers for arithmetic and 100-ns
// ticks for the language's time values, with the calendar and the
// conversions to the class library's date-time types.
//
// Valid packed dates have years 0 to 9999.  A time of day runs from 0 to
// 86,399,999 ms; 86,400,000 (24:00) is also accepted as the end of a day:
// it orders after 23:59:59.999 of the same day and before 00:00 of the next.
// Routines that would have to leave the years 0 to 9999 or read a packed
// date with a month above 12 raise EConvertError instead of giving a
// broken value.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/DateTime.h"

// Year shl 9 or month shl 5 or day; 0 means no date.
using TKdbDate = int32_t;
// Milliseconds since midnight.
using TKdbTime = int32_t;
// Days of the proleptic Gregorian calendar, 1 = 1 January of year 0;
// 0 means no date.
using TKdbDayNumber = int32_t;
// A time of day in units of 100 ns.
using TKdbTicks = int64_t;

// A date followed by a time; also the stored form of a time-stamp column.
struct TKdbTimeStamp {
  TKdbDate Date = 0;
  TKdbTime Time = 0;
  friend bool operator==(const TKdbTimeStamp&, const TKdbTimeStamp&) = default;
};

constexpr TKdbTicks KdbTicksPerMSec = 10000;
constexpr TKdbTicks KdbTicksPerMinute = 600000000;
constexpr TKdbTicks KdbTicksPerHour = 36000000000;
constexpr TKdbTicks KdbTicksPerDay = 864000000000;
// 31 December 9999.
constexpr TKdbDayNumber KdbMaxDayNo = 3652425;

// Packed values -------------------------------------------------------------

// Unchecked.
TKdbDate EncodeKdbDate(int Year, int Month, int Day);
// The packed date for year 1 to 9999 and a valid month and day; else -1.
TKdbDate TryEncodeKdbDate(int Year, int Month, int Day);
// Date 0 gives year 0, month 1, day 0.
void DecodeKdbDate(TKdbDate Date, int& Year, int& Month, int& Day);
// Milliseconds for hour 0 to 23, minute and second 0 to 59, msec 0 to 999;
// else -1.
TKdbTime TryEncodeKdbTime(int Hour, int Minute, int Second, int MSec);
void DecodeKdbTime(TKdbTime Time, int& Hour, int& Minute, int& Second, int& MSec);

int KdbTimeStampHour(const TKdbTimeStamp& Stamp);
int KdbTimeStampMinute(const TKdbTimeStamp& Stamp);
int KdbTimeStampSecond(const TKdbTimeStamp& Stamp);
int KdbTimeStampMSec(const TKdbTimeStamp& Stamp);
TKdbTimeStamp MakeKdbTimeStamp(TKdbDate Date, TKdbTime Time);
// -1, 0 or 1: dates as signed integers, then times.  Raises
// EcvPreconditionFailed for a time outside 0 to 86,400,000.
int CompareTimeStamps(const TKdbTimeStamp& A, const TKdbTimeStamp& B);

// Calendar ------------------------------------------------------------------

// Gregorian rule; year 0 is a leap year.
bool KdbIsLeapYear(int Year);
// Leap years from year 0 to Year - 1.
int LeapYearsBefore(int Year);
// Month 1 to 12, else EcvPreconditionFailed.
int KdbDaysInMonth(int Year, int Month);
// 0 for date 0.  A day beyond its month counts on into the next (31 April
// is 1 May).  Raises EConvertError for a negative date or a month above 12.
TKdbDayNumber KdbDateToDayNo(TKdbDate Date);
// True for date 0 and for a date of the years 0 to 9999 with a month up to
// 12: a stored date that KdbDateToDayNo takes (a damaged file, or a writer
// that did not check, can hold others).
bool KdbIsReadableDate(TKdbDate Date);
// 0 for day number 0.  Raises EConvertError outside 0 to KdbMaxDayNo.
TKdbDate DayNoToKdbDate(TKdbDayNumber DayNo);
// The class library's day count (1 = 1 January of year 1), at least 1.
int32_t DayNoToTimeStampDay(TKdbDayNumber DayNo);
TKdbDayNumber TimeStampDayToDayNo(int32_t Day);
// Today's date in local time, from the time source.
TKdbDate KdbToday();
// The system's long weekday name, at most 10 characters.
std::string KdbDayName(TKdbDayNumber DayNo);
// The Thursday of the same ISO week (weeks start on Monday).
TKdbDayNumber IsoWeekThursday(TKdbDayNumber DayNo);
// ISO 8601 week 1 to 53; 0 for a date that is not positive.
int KdbWeekOfYear(TKdbDate Date);

// Time stamps ---------------------------------------------------------------

// Adds a signed number of milliseconds; whole days carry into the date.
void IncKdbTimeStamp(const TKdbTimeStamp& Stamp, TKdbTimeStamp& Result, int64_t MSec);
// A - B in milliseconds.
int64_t KdbTimeStampDiff(const TKdbTimeStamp& A, const TKdbTimeStamp& B);
// Places Stamp on the grid of Interval ms counted from Base: Mode 1 the
// middle of its interval, 2 the end, any other the start.  Stamps before
// Base are placed toward Base.  Interval must be positive
// (EcvPreconditionFailed).
void RoundKdbTimeStamp(const TKdbTimeStamp& Stamp, int Mode, const TKdbTimeStamp& Base, TKdbTimeStamp& Result,
                       int64_t Interval);
// Through the operating system's time-zone rules.  A stamp whose date is
// not positive is a time of day alone: it is converted with today's offset
// and keeps date 0.
void KdbTimeStampLocalToUTC(const TKdbTimeStamp& Src, TKdbTimeStamp& Dst);
void KdbTimeStampUTCToLocal(const TKdbTimeStamp& Src, TKdbTimeStamp& Dst);

// Conversions ---------------------------------------------------------------

// Raises EConvertError for a value outside the years 1 to 9999.
TKdbTimeStamp DateTimeToKdbTimeStamp(TDateTime X);
// Date 0 leaves the time of day alone; 24:00 is midnight of the next day.
// Raises EConvertError for a date the class library rejects (year 0, 31
// April) and for a time outside 0 to 24:00.
TDateTime KdbTimeStampToDateTime(const TKdbTimeStamp& Stamp);
// 24:00 becomes 00:00 of the next day, which the record can hold.
TTimeStamp KdbTimeStampToTimeStamp(const TKdbTimeStamp& Stamp);
// Raises EConvertError for milliseconds outside a day or a day count that
// leaves the years 0 to 9999.
TKdbTimeStamp TimeStampToKdbTimeStamp(const TTimeStamp& TS, bool RoundToSeconds);
// Day number + fraction of the day.
double KdbTimeStampToFloat(const TKdbTimeStamp& Stamp);
// Raises EConvertError for a value below 0 or beyond 31 December 9999.
TKdbTimeStamp FloatToKdbTimeStamp(double X);
// Raises EConvertError for ticks outside 0 to 24:00.
TKdbTimeStamp DayNoTicksToKdbTimeStamp(TKdbDayNumber DayNo, TKdbTicks Ticks);
TKdbTimeStamp TicksToKdbTimeStamp(TKdbTicks Ticks);

// Ticks ---------------------------------------------------------------------

// The local time of day from the time source.
TKdbTicks NowTicks();
// Rest: the remaining 100-ns units, 0 to 9,999.
void DecodeTicks(TKdbTicks Ticks, int& Hour, int& Minute, int& Second, int& MSec, int& Rest);
// Raises EConvertError when the ticks would not fit 64 bits.
TKdbTicks MSecToTicks(int64_t MSec);
TKdbTicks MinutesToTicks(double Minutes);
int64_t TicksToMSec(TKdbTicks Ticks);
int64_t TicksToWholeMinutes(TKdbTicks Ticks);
double TicksToMinutes(TKdbTicks Ticks);
