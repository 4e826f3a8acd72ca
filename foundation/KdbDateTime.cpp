/*
 * Implements the calendar arithmetic and the conversions between packed dates, day numbers,
 * milliseconds, ticks and the class library's date-time types. Packed dates order correctly but
 * cannot be added to, so calculations go from the packed form to a day number and back. The way
 * back runs through CheckedDayNoToKdbDate, which refuses days outside the years 0 to 9999. Packing
 * itself checks nothing; bad values are caught when they are converted. Date 0 and day number 0
 * both stand for no date and map to each other.
 */
#include "foundation/KdbDateTime.h"

#include <cmath>

#include "foundation/Precondition.h"
#include "platform/classlib/SysUtils.h"

namespace {

constexpr int64_t kMSecsPerDay = MSecsPerDay;

// The remainder for a positive B, from 0 to B - 1 also when A is negative: FloorMod(-1, 7) is 6,
// where % alone gives -1.
int64_t FloorMod(int64_t A, int64_t B) {
  int64_t r = A % B;
  return r < 0 ? r + B : r;
}

[[noreturn]] void RaiseInvalidTime() { throw EConvertError(std::string("Invalid argument to time encode")); }

[[noreturn]] void RaiseInvalidDayNo(int64_t DayNo) {
  throw EConvertError(Format("Day number %d lies outside the years 0 to 9999", {static_cast<long long>(DayNo)}));
}

// Day number of any proleptic Gregorian date, also before year 0, for the
// week arithmetic at the ends of the calendar.
int64_t DayNoOf(int64_t Y, int M, int D) {
  // Years are counted from March, so that a leap day is the last day of its year. January and
  // February therefore belong to the year before: 1 January of year 0 becomes year -1, era -1, and
  // comes out as day -146097 + 146037 + 61 = 1.
  Y -= M <= 2;
  int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  int64_t yoe = Y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 gives the days before that month: 31 for April,
  // 306 for January.
  int64_t doy = (153 * (M > 2 ? M - 3 : M + 9) + 2) / 5 + D - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1 March of year 0 is day 61.
  return era * 146097 + doe + 61;
}

// The inverse of DayNoOf. Day 367, for example, has z = 306 and mp = 10, which gives 1 January of
// year 1.
void CivilOfDayNo(int64_t DayNo, int64_t& Y, int& M, int& D) {
  int64_t z = DayNo - 61;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term counts only on the final day of
  // a 400-year era, where the quotient would otherwise be 400 instead of 399.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  D = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  M = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  Y = yoe + era * 400 + (M <= 2);
}

// FloorMod(DayNo + 4, 7) is 0 for Monday to 6 for Sunday. Day 1, a Saturday, gives 5, so its
// Thursday is day -1.
int64_t ThursdayOfWeek(int64_t DayNo) { return DayNo - FloorMod(DayNo + 4, 7) + 3; }

TKdbDate CheckedDayNoToKdbDate(int64_t DayNo) {
  if (DayNo < 0 || DayNo > KdbMaxDayNo) RaiseInvalidDayNo(DayNo);
  // Without this case day 0 would be worked out as 31 December of the year before year 0, which
  // the packed form cannot hold.
  if (DayNo == 0) return 0;
  int64_t y;
  int m, d;
  CivilOfDayNo(DayNo, y, m, d);
  return EncodeKdbDate(static_cast<int>(y), m, d);
}

void CheckTimeOfDay(int64_t MSec) {
  if (MSec < 0 || MSec > kMSecsPerDay) RaiseInvalidTime();
}

}  // namespace

// Packed values -------------------------------------------------------------

TKdbDate EncodeKdbDate(int Year, int Month, int Day) {
  // Unsigned, so that an unchecked year wraps instead of overflowing.
  return static_cast<TKdbDate>(static_cast<uint32_t>(Year) << 9 | static_cast<uint32_t>(Month) << 5 |
                               static_cast<uint32_t>(Day));
}

TKdbDate TryEncodeKdbDate(int Year, int Month, int Day) {
  // The month has to be tested before the day, because KdbDaysInMonth raises EcvPreconditionFailed
  // for a month outside 1 to 12.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > KdbDaysInMonth(Year, Month)) return -1;
  return EncodeKdbDate(Year, Month, Day);
}

void DecodeKdbDate(TKdbDate Date, int& Year, int& Month, int& Day) {
  // Shifting as unsigned gives a negative date a year of 4194304 or more instead of a negative
  // one.
  uint32_t bits = static_cast<uint32_t>(Date);
  Year = static_cast<int>(bits >> 9);
  Month = Date == 0 ? 1 : static_cast<int>((bits >> 5) & 15);
  Day = static_cast<int>(bits & 31);
}

TKdbTime TryEncodeKdbTime(int Hour, int Minute, int Second, int MSec) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MSec < 0 || MSec > 999)
    return -1;
  return Hour * 3600000 + Minute * 60000 + Second * 1000 + MSec;
}

void DecodeKdbTime(TKdbTime Time, int& Hour, int& Minute, int& Second, int& MSec) {
  // The hour is not reduced to a day, so 86,400,000 decodes as 24:00:00.000.
  Hour = Time / 3600000;
  Minute = Time / 60000 % 60;
  Second = Time / 1000 % 60;
  MSec = Time % 1000;
}

int KdbTimeStampHour(const TKdbTimeStamp& Stamp) { return Stamp.Time / 3600000; }
int KdbTimeStampMinute(const TKdbTimeStamp& Stamp) { return Stamp.Time / 60000 % 60; }
int KdbTimeStampSecond(const TKdbTimeStamp& Stamp) { return Stamp.Time / 1000 % 60; }
int KdbTimeStampMSec(const TKdbTimeStamp& Stamp) { return Stamp.Time % 1000; }

TKdbTimeStamp MakeKdbTimeStamp(TKdbDate Date, TKdbTime Time) { return TKdbTimeStamp{Date, Time}; }

int CompareTimeStamps(const TKdbTimeStamp& A, const TKdbTimeStamp& B) {
  // 24:00 is a valid time: the end of its day.
  CheckPrecondition(A.Time >= 0 && A.Time <= MSecsPerDay && B.Time >= 0 && B.Time <= MSecsPerDay,
                    "Invalid time stamp in CompareTimeStamps");
  // The date decides first, so 24:00 orders before 00:00 of the next day even though
  // KdbTimeStampDiff gives 0 for the two.
  if (A.Date != B.Date) return A.Date < B.Date ? -1 : 1;
  if (A.Time != B.Time) return A.Time < B.Time ? -1 : 1;
  return 0;
}

// Calendar ------------------------------------------------------------------

bool KdbIsLeapYear(int Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int LeapYearsBefore(int Year) {
  // Year 0 needs its own case: the + 1 below counts year 0 itself as a leap year, which is right
  // only for later years. For 2009 the sum is 502 - 20 + 5 + 1 = 488.
  if (Year == 0) return 0;
  int y = Year - 1;
  return y / 4 - y / 100 + y / 400 + 1;
}

int KdbDaysInMonth(int Year, int Month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  CheckPrecondition(Month >= 1 && Month <= 12, "Invalid month in KdbDaysInMonth");
  return days[Month - 1] + (Month == 2 && KdbIsLeapYear(Year) ? 1 : 0);
}

TKdbDayNumber KdbDateToDayNo(TKdbDate Date) {
  if (Date == 0) return 0;
  int y, m, d;
  DecodeKdbDate(Date, y, m, d);
  if (Date < 0 || m > 12) throw EConvertError(Format("Invalid packed date %d", {Date}));
  // For 5 March 2009 this is 733285 + 488 + 5, and the loop adds 31 and 28 for the months before:
  // day 733837.
  int64_t result = static_cast<int64_t>(y) * 365 + LeapYearsBefore(y) + d;
  for (int month = 1; month < m; ++month) result += KdbDaysInMonth(y, month);
  return static_cast<TKdbDayNumber>(result);
}

bool KdbIsReadableDate(TKdbDate Date) {
  int y, m, d;
  DecodeKdbDate(Date, y, m, d);
  return Date >= 0 && m <= 12 && y <= 9999;
}

TKdbDate DayNoToKdbDate(TKdbDayNumber DayNo) { return CheckedDayNoToKdbDate(DayNo); }

// Year 0 has 366 days, so day 367 is the class library's day 1. Earlier days and day 0 are raised
// to 1.
int32_t DayNoToTimeStampDay(TKdbDayNumber DayNo) { return DayNo > 367 ? DayNo - 366 : 1; }

TKdbDayNumber TimeStampDayToDayNo(int32_t Day) {
  return static_cast<TKdbDayNumber>(static_cast<int64_t>(Day) + 366);
}

TKdbDate KdbToday() { return DateTimeToKdbTimeStamp(Date()).Date; }

std::string KdbDayName(TKdbDayNumber DayNo) {
  // Day 1, 1 January of year 0, was a Saturday; names start with Sunday.
  int index = static_cast<int>(FloorMod(static_cast<int64_t>(DayNo) + 5, 7));
  return FormatSettings().LongDayNames[index].substr(0, 10);
}

TKdbDayNumber IsoWeekThursday(TKdbDayNumber DayNo) { return static_cast<TKdbDayNumber>(ThursdayOfWeek(DayNo)); }

int KdbWeekOfYear(TKdbDate Date) {
  if (Date <= 0) return 0;
  // The Thursday of the first and last weeks may lie outside years 0 to 9999.
  int64_t thursday = ThursdayOfWeek(KdbDateToDayNo(Date));
  int64_t year;
  int m, d;
  CivilOfDayNo(thursday, year, m, d);
  // 4 January is always in ISO week 1, and a week belongs to the year of its Thursday. 1 January
  // 2010 has its Thursday on 31 December 2009, 364 days after the first one of 2009, which makes
  // it week 53.
  int64_t first = ThursdayOfWeek(DayNoOf(year, 1, 4));
  return static_cast<int>((thursday - first) / 7 + 1);
}

// Time stamps ---------------------------------------------------------------

void IncKdbTimeStamp(const TKdbTimeStamp& Stamp, TKdbTimeStamp& Result, int64_t MSec) {
  // Split first, so that no sum can overflow.
  int64_t days = MSec / kMSecsPerDay;
  int64_t time = Stamp.Time + MSec % kMSecsPerDay;
  days += time / kMSecsPerDay;
  time %= kMSecsPerDay;
  // Division truncates toward zero, so going back past midnight leaves a negative rest: 1000 ms
  // minus 2000 ms gives -1000, which becomes 86,399,000 on the day before.
  if (time < 0) {
    time += kMSecsPerDay;
    --days;
  }
  int64_t dayNo = KdbDateToDayNo(Stamp.Date) + days;
  // Day 0 is no date: a dated stamp cannot reach it.
  if (dayNo == 0 && Stamp.Date != 0) RaiseInvalidDayNo(dayNo);
  TKdbDate date = CheckedDayNoToKdbDate(dayNo);
  // Written last, so Result may be the same object as Stamp and stays unchanged when a check above
  // raises. The time is always below 24:00 here, since adding 0 to a 24:00 stamp already carries
  // into the next day.
  Result = TKdbTimeStamp{date, static_cast<TKdbTime>(time)};
}

int64_t KdbTimeStampDiff(const TKdbTimeStamp& A, const TKdbTimeStamp& B) {
  int64_t days = static_cast<int64_t>(KdbDateToDayNo(A.Date)) - KdbDateToDayNo(B.Date);
  return days * kMSecsPerDay + (static_cast<int64_t>(A.Time) - B.Time);
}

void RoundKdbTimeStamp(const TKdbTimeStamp& Stamp, int Mode, const TKdbTimeStamp& Base, TKdbTimeStamp& Result,
                       int64_t Interval) {
  CheckPrecondition(Interval > 0, "Invalid interval in RoundKdbTimeStamp");
  // With a 15-minute interval from midnight, 12:40 gives q = 50: the start is 12:30, the middle
  // 12:37:30 and the end 12:45. A stamp exactly on the grid has its end one full interval later.
  int64_t q = KdbTimeStampDiff(Stamp, Base) / Interval;
  int64_t offset;
  if (Mode == 1) offset = q * Interval + Interval / 2;
  else if (Mode == 2) offset = (q + 1) * Interval;
  else offset = q * Interval;
  IncKdbTimeStamp(Base, Result, offset);
}

namespace {

void ConvertZone(const TKdbTimeStamp& Src, TKdbTimeStamp& Dst, TDateTime (*Convert)(TDateTime)) {
  if (Src.Date > 0) {
    Dst = DateTimeToKdbTimeStamp(Convert(KdbTimeStampToDateTime(Src)));
    return;
  }
  // A time without a date takes the offset in force today.
  TDateTime time = KdbTimeStampToDateTime(MakeKdbTimeStamp(0, Src.Time));
  TDateTime converted = Convert(ComposeDateTime(Date(), time));
  // Only the time is kept, so a conversion that crosses midnight wraps round within the day.
  Dst = MakeKdbTimeStamp(0, DateTimeToKdbTimeStamp(converted).Time);
}

}  // namespace

void KdbTimeStampLocalToUTC(const TKdbTimeStamp& Src, TKdbTimeStamp& Dst) { ConvertZone(Src, Dst, LocalToUTC); }

void KdbTimeStampUTCToLocal(const TKdbTimeStamp& Src, TKdbTimeStamp& Dst) { ConvertZone(Src, Dst, UTCToLocal); }

// Conversions ---------------------------------------------------------------

TKdbTimeStamp DateTimeToKdbTimeStamp(TDateTime X) {
  // Days 1 (1 January of year 1) to 3,652,059 (31 December 9999) of the
  // class library's count; the rough check keeps huge values from the
  // integer conversion.
  constexpr int32_t lastDay = 3652059;
  // The comparisons are also false for a NaN, which is thus refused before the conversion.
  bool valid = X > -693595.0 && X < 2958467.0;
  TTimeStamp ts;
  if (valid) {
    ts = DateTimeToTimeStamp(X);
    valid = ts.Date >= 1 && ts.Date <= lastDay;
  }
  if (!valid) throw EConvertError(Format("'%s' is not a valid date", {FloatToFixed(X, 6)}));
  return TKdbTimeStamp{CheckedDayNoToKdbDate(TimeStampDayToDayNo(ts.Date)), ts.Time};
}

TDateTime KdbTimeStampToDateTime(const TKdbTimeStamp& Stamp) {
  CheckTimeOfDay(Stamp.Time);
  TDateTime time = static_cast<double>(Stamp.Time) / MSecsPerDay;
  if (Stamp.Date == 0) return time;
  int y, m, d;
  DecodeKdbDate(Stamp.Date, y, m, d);
  TDateTime date = EncodeDate(y, m, d);
  // The library's date-time has no 24:00, so the end of a day becomes the start of the next.
  if (Stamp.Time == MSecsPerDay) return ComposeDateTime(date + 1, 0.0);
  return ComposeDateTime(date, time);
}

TTimeStamp KdbTimeStampToTimeStamp(const TKdbTimeStamp& Stamp) {
  int64_t dayNo = KdbDateToDayNo(Stamp.Date);
  TTimeStamp ts;
  ts.Time = Stamp.Time;
  if (Stamp.Time == MSecsPerDay) {
    ++dayNo;
    ts.Time = 0;
  }
  ts.Date = DayNoToTimeStampDay(static_cast<TKdbDayNumber>(dayNo));
  return ts;
}

TKdbTimeStamp TimeStampToKdbTimeStamp(const TTimeStamp& TS, bool RoundToSeconds) {
  if (TS.Time < 0 || TS.Time >= MSecsPerDay)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", {TS.Date, TS.Time}));
  // Rounding may reach 86,400,000: 23:59:59.500 becomes 24:00 of the same day, which is a valid
  // time, so the date need not move.
  TKdbTime time = RoundToSeconds ? (TS.Time + 500) / 1000 * 1000 : TS.Time;
  return TKdbTimeStamp{CheckedDayNoToKdbDate(static_cast<int64_t>(TS.Date) + 366), time};
}

double KdbTimeStampToFloat(const TKdbTimeStamp& Stamp) {
  return KdbDateToDayNo(Stamp.Date) + static_cast<double>(Stamp.Time) / MSecsPerDay;
}

TKdbTimeStamp FloatToKdbTimeStamp(double X) {
  // Written as a negation so that a NaN is refused too.
  if (!(X >= 0.0 && X < KdbMaxDayNo + 1.0))
    throw EConvertError(Format("'%s' is not a valid date", {FloatToFixed(X, 6)}));
  double whole = std::trunc(X);
  // A fraction just below a whole day may round up to 24:00, which is a valid time, so nothing is
  // carried into the date.
  auto time = static_cast<TKdbTime>(std::nearbyint((X - whole) * MSecsPerDay));
  return TKdbTimeStamp{CheckedDayNoToKdbDate(static_cast<int64_t>(whole)), time};
}

TKdbTimeStamp DayNoTicksToKdbTimeStamp(TKdbDayNumber DayNo, TKdbTicks Ticks) {
  // Must come before the division, which would turn -1 to -9,999 ticks into 0 and let them pass.
  if (Ticks < 0) RaiseInvalidTime();
  int64_t time = Ticks / KdbTicksPerMSec;
  CheckTimeOfDay(time);
  return TKdbTimeStamp{CheckedDayNoToKdbDate(DayNo), static_cast<TKdbTime>(time)};
}

TKdbTimeStamp TicksToKdbTimeStamp(TKdbTicks Ticks) { return DayNoTicksToKdbTimeStamp(0, Ticks); }

// Ticks ---------------------------------------------------------------------

TKdbTicks NowTicks() {
  TDateTime now = Now();
  // Before 30 December 1899 a date-time is negative while its fraction still counts forward from
  // midnight, hence the absolute value.
  double fraction = std::fabs(now - std::trunc(now));
  return static_cast<TKdbTicks>(std::nearbyint(fraction * static_cast<double>(KdbTicksPerDay)));
}

void DecodeTicks(TKdbTicks Ticks, int& Hour, int& Minute, int& Second, int& MSec, int& Rest) {
  Hour = static_cast<int>(Ticks / KdbTicksPerHour);
  Minute = static_cast<int>(Ticks / KdbTicksPerMinute % 60);
  Second = static_cast<int>(Ticks / (KdbTicksPerMSec * 1000) % 60);
  MSec = static_cast<int>(Ticks / KdbTicksPerMSec % 1000);
  Rest = static_cast<int>(Ticks % KdbTicksPerMSec);
}

TKdbTicks MSecToTicks(int64_t MSec) {
  TKdbTicks ticks;
  // The built-in returns true when the product does not fit 64 bits.
  if (__builtin_mul_overflow(MSec, KdbTicksPerMSec, &ticks)) RaiseInvalidTime();
  return ticks;
}

TKdbTicks MinutesToTicks(double Minutes) {
  double ticks = std::nearbyint(Minutes * static_cast<double>(KdbTicksPerMinute));
  // 2^63: the first value that no longer fits.
  if (!(std::fabs(ticks) < 9223372036854775808.0)) RaiseInvalidTime();
  return static_cast<TKdbTicks>(ticks);
}

int64_t TicksToMSec(TKdbTicks Ticks) { return Ticks / KdbTicksPerMSec; }

// Whole minutes are cut toward zero: 90 seconds give 1, where TicksToMinutes gives 1.5.
int64_t TicksToWholeMinutes(TKdbTicks Ticks) { return Ticks / KdbTicksPerMSec / 60000; }

double TicksToMinutes(TKdbTicks Ticks) { return static_cast<double>(Ticks) / KdbTicksPerMSec / 60000; }
