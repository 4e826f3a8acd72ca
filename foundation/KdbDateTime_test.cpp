/*
 * Pins down, with worked values, how dates are packed, how times are held in milliseconds and how
 * the two are counted, compared and converted. The tests start with packing, go on to day numbers,
 * and then to what builds on these: weeks, comparison, adding, rounding, and conversion to class
 * library date-times, floats, ticks and UTC. Damaged input may return -1, raise EConvertError or
 * fail a precondition, depending on the function, so the tests also fix which of these a caller
 * sees. The last two tests install a local clock as the shared time source and detach it again at
 * their end.
 */
#include "foundation/KdbDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/tests/support/FixedZone.h"
#include "platform/os/Clock.h"

namespace {

// The date goes through the unchecked encoder, so Stamp(2009, 4, 31) yields a damaged stamp, which
// later tests rely on. The time goes through the checking encoder, where a field out of range
// turns the whole time into -1.
TKdbTimeStamp Stamp(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0, int MSec = 0) {
  return MakeKdbTimeStamp(EncodeKdbDate(Year, Month, Day), TryEncodeKdbTime(Hour, Minute, Second, MSec));
}

// 24 * 3600000 ms, one more than the last encodable time, 86399999. A stamp may hold it to mean
// 24:00 of its own date.
constexpr TKdbTime kEndOfDay = 86400000;

}  // namespace

TEST(KdbDateTimeTest, PackedDatesAndTimes) {
  // The fields are packed as year * 512 + month * 32 + day: 2009 * 512 + 3 * 32 + 5 = 1028709.
  // With the year on top, packed dates sort in calendar order.
  EXPECT_EQ(EncodeKdbDate(2009, 3, 5), 1028709);
  int y, m, d;
  DecodeKdbDate(1028709, y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2009, 3, 5}));
  // Date 0 decodes as the day before 1 January of year 0, which agrees with its day number 0.
  DecodeKdbDate(0, y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{0, 1, 0}));

  struct DateCase {
    int Year, Month, Day;
    TKdbDate Expected;
  };
  // The checking encoder refuses year 0, although EncodeKdbDate packs it for the day number tests
  // below.
  const DateCase dates[] = {
      {2009, 3, 5, 1028709}, {1, 1, 1, 545},      {9999, 12, 31, 5119903}, {2008, 2, 29, 1028189},
      {2009, 2, 29, -1},     {2009, 4, 31, -1},   {0, 1, 1, -1},           {10000, 1, 1, -1},
      {2009, 0, 1, -1},      {2009, 13, 1, -1},   {2009, 1, 0, -1},
  };
  for (const DateCase& c : dates)
    EXPECT_EQ(TryEncodeKdbDate(c.Year, c.Month, c.Day), c.Expected) << c.Year << "-" << c.Month << "-" << c.Day;

  EXPECT_EQ(TryEncodeKdbTime(12, 30, 15, 5), 45015005);
  EXPECT_EQ(TryEncodeKdbTime(23, 59, 59, 999), 86399999);
  EXPECT_EQ(TryEncodeKdbTime(24, 0, 0, 0), -1);
  EXPECT_EQ(TryEncodeKdbTime(0, 60, 0, 0), -1);
  EXPECT_EQ(TryEncodeKdbTime(0, 0, 0, 1000), -1);
  int h, n, s, z;
  DecodeKdbTime(45015005, h, n, s, z);
  EXPECT_EQ((std::vector<int>{h, n, s, z}), (std::vector<int>{12, 30, 15, 5}));
  TKdbTimeStamp end = MakeKdbTimeStamp(1028709, kEndOfDay);
  // The hour is 24 here, not 0, so code that takes hours from a stamp has to allow for it.
  EXPECT_EQ(KdbTimeStampHour(end), 24);
  TKdbTimeStamp st = Stamp(2009, 3, 5, 12, 30, 15, 5);
  EXPECT_EQ((std::vector<int>{KdbTimeStampHour(st), KdbTimeStampMinute(st), KdbTimeStampSecond(st),
                              KdbTimeStampMSec(st)}),
            (std::vector<int>{12, 30, 15, 5}));
}

TEST(KdbDateTimeTest, DayNumbersAcrossYears0To9999) {
  // Year 0 is a leap year of 366 days, so 1 January of year 1 is day 367.
  EXPECT_EQ(KdbDateToDayNo(EncodeKdbDate(1, 1, 1)), 367);
  EXPECT_EQ(KdbDateToDayNo(EncodeKdbDate(0, 12, 31)), 366);
  EXPECT_EQ(DayNoToKdbDate(366), EncodeKdbDate(0, 12, 31));
  EXPECT_EQ(KdbDateToDayNo(EncodeKdbDate(9999, 12, 31)), KdbMaxDayNo);
  EXPECT_EQ(KdbDateToDayNo(0), 0);
  EXPECT_EQ(DayNoToKdbDate(0), 0);
  // The first and last day of every month, against a running count and the
  // class library's day count (1 = 1 January of year 1).
  TKdbDayNumber firstOfMonth = 1;
  for (int year = 0; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      TKdbDate first = EncodeKdbDate(year, month, 1);
      int days = KdbDaysInMonth(year, month);
      TKdbDate last = EncodeKdbDate(year, month, days);
      // The expected number comes from month lengths alone, so matching errors in the two
      // conversions cannot hide each other. Year 0 is left out of the library comparison because
      // that count starts with year 1.
      TKdbDayNumber lastOfMonth = firstOfMonth + days - 1;
      bool ok = KdbDateToDayNo(first) == firstOfMonth && DayNoToKdbDate(firstOfMonth) == first &&
                KdbDateToDayNo(last) == lastOfMonth && DayNoToKdbDate(lastOfMonth) == last &&
                (year == 0 || firstOfMonth == DateTimeToTimeStamp(EncodeDate(year, month, 1)).Date + 366);
      // FAIL leaves the test at once, so a wrong count does not print a message for each of the
      // 120000 months.
      if (!ok) FAIL() << year << "-" << month;
      firstOfMonth = lastOfMonth + 1;
    }
  }
  EXPECT_EQ(firstOfMonth, KdbMaxDayNo + 1);
  // Every day where the calendar's rules change.
  for (int from : {0, 96, 396, 1896, 1996, 2096, 9996}) {
    TKdbDayNumber n = KdbDateToDayNo(EncodeKdbDate(from, 1, 1));
    // Each step tests n + 1, so stopping one short of 31 December still covers that day, and the
    // block from 9996 ends on KdbMaxDayNo without asking for a day beyond it.
    for (; n < KdbDateToDayNo(EncodeKdbDate(from + 3, 12, 31)); ++n)
      if (KdbDateToDayNo(DayNoToKdbDate(n + 1)) != n + 1) FAIL() << n + 1;
  }
  EXPECT_EQ(LeapYearsBefore(0), 0);
  EXPECT_EQ(LeapYearsBefore(1), 1);
  EXPECT_TRUE(KdbIsLeapYear(0));
  EXPECT_TRUE(KdbIsLeapYear(2000));
  EXPECT_FALSE(KdbIsLeapYear(1900));
  // The two counts differ by the length of year 0: 733837 - 366 = 733471. Day 100 lies in year 0
  // and has no counterpart, so it is raised to 1.
  EXPECT_EQ(DayNoToTimeStampDay(733837), 733471);
  EXPECT_EQ(DayNoToTimeStampDay(100), 1);
  EXPECT_EQ(TimeStampDayToDayNo(733471), 733837);
}

TEST(KdbDateTimeTest, DamagedDatesAndDayNumbersRaiseInsteadOfReadingOutOfBounds) {
  // A day beyond its month counts on; a month above 12 has no days to count.
  EXPECT_EQ(KdbDateToDayNo(EncodeKdbDate(2009, 4, 31)), KdbDateToDayNo(EncodeKdbDate(2009, 5, 1)));
  // Months 13 to 15 still fit the four month bits, so a damaged packed date can carry them.
  EXPECT_THROW(KdbDateToDayNo(EncodeKdbDate(2009, 13, 1)), EConvertError);
  EXPECT_THROW(KdbDateToDayNo(EncodeKdbDate(2009, 15, 31)), EConvertError);
  EXPECT_THROW(KdbDateToDayNo(-1), EConvertError);
  EXPECT_THROW(KdbDateToDayNo(std::numeric_limits<int32_t>::min()), EConvertError);
  for (TKdbDayNumber n : {-1, -400000, KdbMaxDayNo + 1, std::numeric_limits<int32_t>::max(),
                          std::numeric_limits<int32_t>::min()})
    EXPECT_THROW(DayNoToKdbDate(n), EConvertError) << n;
  // A bad month passed directly breaks a precondition, while the same month inside a packed date
  // raises EConvertError.
  EXPECT_THROW(KdbDaysInMonth(2009, 0), EcvPreconditionFailed);
  EXPECT_THROW(KdbDaysInMonth(2009, 13), EcvPreconditionFailed);
  EXPECT_EQ(KdbDaysInMonth(2008, 2), 29);
  EXPECT_EQ(KdbDaysInMonth(0, 2), 29);
  EXPECT_THROW(KdbWeekOfYear(EncodeKdbDate(2009, 13, 1)), EConvertError);
}

TEST(KdbDateTimeTest, WeeksAndWeekdays) {
  struct Case {
    TKdbDate Date;
    int Week;
  };
  // A week belongs to the year of its Thursday. 1 January 2010 is a Friday; its Thursday is 31
  // December 2009, day 365, and (365 - 1) / 7 + 1 = 53 in whole numbers. Date 0 and negative dates
  // give week 0 instead of raising.
  const Case cases[] = {
      {EncodeKdbDate(2010, 1, 1), 53},  {EncodeKdbDate(2010, 1, 4), 1},   {EncodeKdbDate(2009, 12, 28), 53},
      {EncodeKdbDate(2008, 12, 31), 1}, {EncodeKdbDate(2009, 3, 5), 10},  {EncodeKdbDate(1, 1, 1), 1},
      {EncodeKdbDate(9999, 12, 31), 52},
      // 1 January of year 0 is a Saturday in the last week of year -1.
      {EncodeKdbDate(0, 1, 1), 52},     {EncodeKdbDate(0, 1, 3), 1},      {0, 0},
      {-5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KdbWeekOfYear(c.Date), c.Week) << c.Date;

  EXPECT_EQ(IsoWeekThursday(367), 370);  // Monday 1 January of year 1
  EXPECT_EQ(IsoWeekThursday(370), 370);
  EXPECT_EQ(IsoWeekThursday(373), 370);  // the Sunday after
  EXPECT_EQ(AnsiToUtf8(KdbDayName(KdbDateToDayNo(EncodeKdbDate(2009, 3, 5)))), "Donnerstag");
  // Names repeat every 7 days, with day 1 a Saturday. Day 367 is 52 weeks and 2 days later, a
  // Monday. The cycle also runs on below 0, so -1 is two days before Saturday.
  EXPECT_EQ(AnsiToUtf8(KdbDayName(1)), "Samstag");
  EXPECT_EQ(AnsiToUtf8(KdbDayName(367)), "Montag");
  EXPECT_EQ(AnsiToUtf8(KdbDayName(-1)), "Donnerstag");
  EXPECT_FALSE(KdbDayName(std::numeric_limits<int32_t>::min()).empty());
}

TEST(KdbDateTimeTest, CompareTimeStampsOrdersTheEndOfADay) {
  const TKdbTimeStamp lastMSec = Stamp(2009, 3, 5, 23, 59, 59, 999);
  // 24:00 and 00:00 of the next day are the same instant but compare as different, because the
  // date decides before the time does.
  const TKdbTimeStamp endOfDay = MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay);
  const TKdbTimeStamp nextDay = Stamp(2009, 3, 6);
  struct Case {
    TKdbTimeStamp A, B;
    int Expected;
  };
  const Case cases[] = {
      {lastMSec, endOfDay, -1},
      {endOfDay, nextDay, -1},
      {endOfDay, endOfDay, 0},
      {nextDay, endOfDay, 1},
      {MakeKdbTimeStamp(0, 5), MakeKdbTimeStamp(0, 4), 1},
      // Dates compare as signed integers.
      {MakeKdbTimeStamp(-1, 0), MakeKdbTimeStamp(0, 0), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareTimeStamps(c.A, c.B), c.Expected);
  for (TKdbTime bad : {-1, kEndOfDay + 1}) {
    try {
      CompareTimeStamps(MakeKdbTimeStamp(0, bad), nextDay);
      ADD_FAILURE() << bad;
    } catch (const EcvPreconditionFailed& e) {
      EXPECT_STREQ(e.what(), "Invalid time stamp in CompareTimeStamps");
    }
    // The dates alone would settle the order here, yet the bad time still has to fail, so neither
    // stamp's check may be skipped.
    EXPECT_THROW(CompareTimeStamps(nextDay, MakeKdbTimeStamp(0, bad)), EcvPreconditionFailed);
  }
}

TEST(KdbDateTimeTest, StampArithmetic) {
  // The result is the first stamp minus the second in real time. The packed dates of 31 January
  // and 1 February differ by 2, but the days by 1.
  EXPECT_EQ(KdbTimeStampDiff(Stamp(2009, 2, 1), Stamp(2009, 1, 31)), 86400000);
  EXPECT_EQ(KdbTimeStampDiff(Stamp(2009, 1, 1), Stamp(2008, 12, 31)), 86400000);
  EXPECT_EQ(KdbTimeStampDiff(Stamp(2008, 12, 31), Stamp(2009, 1, 1, 0, 0, 0, 1)), -86400001);

  struct IncCase {
    TKdbTimeStamp From;
    int64_t MSec;
    TKdbTimeStamp Expected;
  };
  // In the third row, 12:00 on 5 March less 3 days is 12:00 on 2 March, and less 13 hours is 23:00
  // on 1 March. Adding 0 still normalises: 24:00 becomes 00:00 of the next day.
  const IncCase incs[] = {
      {Stamp(2008, 3, 1), -1, Stamp(2008, 2, 29, 23, 59, 59, 999)},
      {Stamp(2008, 12, 31, 23), 3600000, Stamp(2009, 1, 1)},
      {Stamp(2009, 3, 5, 12), -3 * 86400000LL - 13 * 3600000LL, Stamp(2009, 3, 1, 23)},
      {MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay), 0, Stamp(2009, 3, 6)},
      {Stamp(0, 1, 1), 365LL * 86400000, Stamp(0, 12, 31)},
  };
  for (const IncCase& c : incs) {
    TKdbTimeStamp result;
    IncKdbTimeStamp(c.From, result, c.MSec);
    EXPECT_EQ(result, c.Expected) << c.MSec;
    // The result may be the stamp itself.
    TKdbTimeStamp same = c.From;
    IncKdbTimeStamp(same, same, c.MSec);
    EXPECT_EQ(same, c.Expected);
  }
  TKdbTimeStamp result;
  for (int64_t huge : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
    EXPECT_THROW(IncKdbTimeStamp(Stamp(2009, 3, 5), result, huge), EConvertError);
  EXPECT_THROW(IncKdbTimeStamp(Stamp(9999, 12, 31, 23), result, 3600000), EConvertError);
  // One millisecond earlier would land on date 0, which stands for a time without a date, so it
  // raises.
  EXPECT_THROW(IncKdbTimeStamp(Stamp(0, 1, 1), result, -1), EConvertError);

  const int64_t quarter = 900000;
  struct RoundCase {
    TKdbTimeStamp Stamp;
    int Mode;
    TKdbTimeStamp Expected;
  };
  // On a 15 minute grid, 10:07 goes down to 10:00 in mode 0, to the middle of its interval in mode
  // 1 and up to 10:15 in mode 2; mode 7 acts like 0. Before the base, -10 minutes / 15 truncates
  // to 0, the base itself, while -20 / 15 gives -1 and so 23:45.
  const RoundCase rounds[] = {
      {Stamp(2009, 3, 5, 10, 7), 0, Stamp(2009, 3, 5, 10)},
      {Stamp(2009, 3, 5, 10, 7), 1, Stamp(2009, 3, 5, 10, 7, 30)},
      {Stamp(2009, 3, 5, 10, 7), 2, Stamp(2009, 3, 5, 10, 15)},
      {Stamp(2009, 3, 5, 10, 7), 7, Stamp(2009, 3, 5, 10)},
      // Before the base the grid is taken toward the base.
      {Stamp(2009, 3, 4, 23, 50), 0, Stamp(2009, 3, 5)},
      {Stamp(2009, 3, 4, 23, 40), 0, Stamp(2009, 3, 4, 23, 45)},
  };
  for (const RoundCase& c : rounds) {
    RoundKdbTimeStamp(c.Stamp, c.Mode, Stamp(2009, 3, 5), result, quarter);
    EXPECT_EQ(result, c.Expected) << c.Stamp.Time << " mode " << c.Mode;
  }
  EXPECT_THROW(RoundKdbTimeStamp(Stamp(2009, 3, 5), 0, Stamp(2009, 3, 5), result, 0), EcvPreconditionFailed);
  EXPECT_THROW(RoundKdbTimeStamp(Stamp(2009, 3, 5), 0, Stamp(2009, 3, 5), result, -1), EcvPreconditionFailed);
}

TEST(KdbDateTimeTest, ClassLibraryDateTimes) {
  TDateTime dt = ComposeDateTime(EncodeDate(2009, 3, 5), EncodeTime(12, 30, 15, 5));
  EXPECT_EQ(DateTimeToKdbTimeStamp(dt), Stamp(2009, 3, 5, 12, 30, 15, 5));
  // Before 30 December 1899 the date counts down, the time still up.
  TDateTime old = ComposeDateTime(EncodeDate(1800, 1, 1), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(DateTimeToKdbTimeStamp(old), Stamp(1800, 1, 1, 6));
  EXPECT_EQ(DateTimeToKdbTimeStamp(EncodeDate(1, 1, 1)), Stamp(1, 1, 1));
  // These must be refused before any cast to an integer, since casting a double that does not fit
  // is undefined in C++.
  for (double bad : {EncodeDate(1, 1, 1) - 1, EncodeDate(9999, 12, 31) + 1, 1e300, -1e300,
                     std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_THROW(DateTimeToKdbTimeStamp(bad), EConvertError) << bad;

  EXPECT_DOUBLE_EQ(KdbTimeStampToDateTime(Stamp(2009, 3, 5, 12, 30, 15, 5)), dt);
  EXPECT_DOUBLE_EQ(KdbTimeStampToDateTime(Stamp(1800, 1, 1, 6)), old);
  EXPECT_DOUBLE_EQ(KdbTimeStampToDateTime(MakeKdbTimeStamp(0, 43200000)), 0.5);
  EXPECT_DOUBLE_EQ(KdbTimeStampToDateTime(MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay)),
                   EncodeDate(2009, 3, 6));
  // Stricter than KdbDateToDayNo: 31 April raises here instead of counting on as 1 May, and so
  // does a date in year 0. Date 0 itself passes, as a time alone.
  for (TKdbTimeStamp bad : {Stamp(0, 3, 5), Stamp(2009, 4, 31), MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), -1),
                            MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay + 1), MakeKdbTimeStamp(-1, 0)})
    EXPECT_THROW(KdbTimeStampToDateTime(bad), EConvertError);

  TTimeStamp ts = KdbTimeStampToTimeStamp(Stamp(2009, 3, 5, 12));
  EXPECT_EQ(ts.Date, 733471);
  EXPECT_EQ(ts.Time, 43200000);
  // A TTimeStamp does not hold 24:00, so the end of a day moves to 00:00 of the next date. In the
  // other direction a time of MSecsPerDay raises.
  ts = KdbTimeStampToTimeStamp(MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay));
  EXPECT_EQ(ts.Date, 733472);
  EXPECT_EQ(ts.Time, 0);
  EXPECT_EQ(KdbTimeStampToTimeStamp(MakeKdbTimeStamp(0, 5)).Date, 1);

  EXPECT_EQ(TimeStampToKdbTimeStamp({45015005, 733471}, false), Stamp(2009, 3, 5, 12, 30, 15, 5));
  // The flag rounds to whole seconds, 15.500 up to 16. Rounding 23:59:59.600 gives 24:00 of the
  // same date, so the date stays as it was.
  EXPECT_EQ(TimeStampToKdbTimeStamp({45015500, 733471}, true), Stamp(2009, 3, 5, 12, 30, 16));
  EXPECT_EQ(TimeStampToKdbTimeStamp({86399600, 733471}, true), MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay));
  EXPECT_EQ(TimeStampToKdbTimeStamp({0, 0}, false), Stamp(0, 12, 31));
  EXPECT_THROW(TimeStampToKdbTimeStamp({-1, 733471}, false), EConvertError);
  EXPECT_THROW(TimeStampToKdbTimeStamp({MSecsPerDay, 733471}, false), EConvertError);
  EXPECT_THROW(TimeStampToKdbTimeStamp({0, std::numeric_limits<int32_t>::max()}, false), EConvertError);
}

TEST(KdbDateTimeTest, FloatsAndTicks) {
  // The float is the day number plus the fraction of the day: 367 + 6 / 24.
  EXPECT_DOUBLE_EQ(KdbTimeStampToFloat(Stamp(1, 1, 1, 6)), 367.25);
  EXPECT_EQ(FloatToKdbTimeStamp(367.25), Stamp(1, 1, 1, 6));
  EXPECT_EQ(FloatToKdbTimeStamp(0.5), MakeKdbTimeStamp(0, 43200000));
  EXPECT_EQ(FloatToKdbTimeStamp(KdbMaxDayNo), Stamp(9999, 12, 31));
  for (double bad : {-0.5, KdbMaxDayNo + 1.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(FloatToKdbTimeStamp(bad), EConvertError) << bad;

  // There are 10000 ticks to the millisecond. The trailing 123 do not fill one, so DecodeTicks
  // hands them back as the rest and the stamp conversion drops them.
  const TKdbTicks t = 13 * KdbTicksPerHour + 5 * KdbTicksPerMinute + 7 * 10000000LL + 45 * KdbTicksPerMSec + 123;
  int h, n, s, z, rest;
  DecodeTicks(t, h, n, s, z, rest);
  EXPECT_EQ((std::vector<int>{h, n, s, z, rest}), (std::vector<int>{13, 5, 7, 45, 123}));
  EXPECT_EQ(DayNoTicksToKdbTimeStamp(367, t), Stamp(1, 1, 1, 13, 5, 7, 45));
  EXPECT_EQ(TicksToKdbTimeStamp(KdbTicksPerDay), MakeKdbTimeStamp(0, kEndOfDay));
  for (TKdbTicks bad : {TKdbTicks(-1), KdbTicksPerDay + KdbTicksPerMSec, std::numeric_limits<int64_t>::max()})
    EXPECT_THROW(TicksToKdbTimeStamp(bad), EConvertError) << bad;
  EXPECT_THROW(DayNoTicksToKdbTimeStamp(-1, 0), EConvertError);

  EXPECT_EQ(MSecToTicks(45015005), 450150050000);
  // This many milliseconds times 10000 is about ten times what int64_t holds, so it has to raise
  // and not wrap.
  EXPECT_THROW(MSecToTicks(std::numeric_limits<int64_t>::max() / 1000), EConvertError);
  EXPECT_EQ(MinutesToTicks(1.5), 900000000);
  EXPECT_THROW(MinutesToTicks(1e300), EConvertError);
  EXPECT_THROW(MinutesToTicks(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  EXPECT_EQ(TicksToMSec(t), 47107045);
  EXPECT_EQ(TicksToWholeMinutes(t), 785);
  EXPECT_DOUBLE_EQ(TicksToMinutes(900000000), 1.5);
}

TEST(KdbDateTimeTest, TodayAndNowComeFromTheTimeSource) {
  TManualTimeSource clock(ComposeDateTime(EncodeDate(2009, 3, 5), EncodeTime(12, 30, 0, 0)));
  SetTimeSource(&clock);
  EXPECT_EQ(KdbToday(), 1028709);
  // A float date-time of today holds the time to about a microsecond.
  EXPECT_NEAR(NowTicks(), 12 * KdbTicksPerHour + 30 * KdbTicksPerMinute, 10);
  // Twelve hours after 12:30 is 00:30 of the next day, so date and ticks must both roll over.
  clock.Advance(12 * 3600000);
  EXPECT_EQ(KdbToday(), 1028710);
  EXPECT_NEAR(NowTicks(), 30 * KdbTicksPerMinute, 10);
  // The clock is a local object, so it is detached before it is destroyed.
  SetTimeSource(nullptr);
}

TEST(KdbDateTimeTest, LocalAndUtc) {
  // Local time is one hour ahead of UTC here; the POSIX notation writes that with a minus sign.
  TFixedZone zone("CET-1");
  TManualTimeSource clock(EncodeDate(2009, 3, 5));
  SetTimeSource(&clock);
  struct Case {
    TKdbTimeStamp Local, Utc;
  };
  const Case cases[] = {
      {Stamp(2009, 3, 5, 0, 30), Stamp(2009, 3, 4, 23, 30)},
      {Stamp(1800, 1, 1, 0, 30), Stamp(1799, 12, 31, 23, 30)},
      {MakeKdbTimeStamp(EncodeKdbDate(2009, 3, 5), kEndOfDay), Stamp(2009, 3, 5, 23)},
      // A time alone keeps date 0.
      {MakeKdbTimeStamp(0, 1800000), MakeKdbTimeStamp(0, 84600000)},
      {MakeKdbTimeStamp(0, kEndOfDay), MakeKdbTimeStamp(0, 82800000)},
  };
  for (const Case& c : cases) {
    TKdbTimeStamp result;
    KdbTimeStampLocalToUTC(c.Local, result);
    EXPECT_EQ(result, c.Utc) << c.Local.Date << " " << c.Local.Time;
  }
  TKdbTimeStamp back;
  KdbTimeStampUTCToLocal(Stamp(2009, 3, 4, 23, 30), back);
  EXPECT_EQ(back, Stamp(2009, 3, 5, 0, 30));
  // A negative date is treated like date 0: 23:30 plus one hour wraps to 00:30, and the date comes
  // back as 0.
  KdbTimeStampUTCToLocal(MakeKdbTimeStamp(-3, 84600000), back);
  EXPECT_EQ(back, MakeKdbTimeStamp(0, 1800000));
  EXPECT_THROW(KdbTimeStampLocalToUTC(Stamp(0, 5, 1), back), EConvertError);
  SetTimeSource(nullptr);
}
