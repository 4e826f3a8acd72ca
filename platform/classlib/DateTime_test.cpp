/*
 * Checks the date-time functions at their edges: the sign change at day 0, rounding into midnight,
 * pattern output, parsing, zone shifts and values with no calendar date. The first test compares
 * EncodeDate with literal day counts, and the later tests build their expected values from it.
 * Parsing depends on a time source shared through SetTimeSource, so that test installs its own
 * clock and removes it again.
 */
#include "platform/classlib/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/tests/support/FixedZone.h"
#include "platform/os/Clock.h"

TEST(DateTimeTest, EncodeDecodeAroundTheEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  // Day 1 of the time-stamp count lies DateDelta days earlier: 1 - 693594 = -693593.
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  EXPECT_EQ(EncodeDate(2009, 3, 5), 39877.0);
  int y, m, d, h, n, s, z;
  DecodeDate(-1.25, y, m, d);
  DecodeTime(-1.25, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{1899, 12, 29, 6, 0, 0, 0}));
  // Before day 0 the time must move the value away from zero: -1 and 0.25 give -1.25, where a
  // plain sum would give -0.75.
  TDateTime t = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_DOUBLE_EQ(t, -1.25);
  DecodeDate(EncodeDate(9999, 12, 31), y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{9999, 12, 31}));
  DecodeDate(EncodeDate(2000, 2, 29), y, m, d);
  EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2000, 2, 29}));
  EXPECT_THROW(EncodeDate(2009, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_EQ(DayOfWeek(EncodeDate(2009, 3, 5)), 5);  // Thursday
}

TEST(DateTimeTest, TimeStamps) {
  TTimeStamp ts = DateTimeToTimeStamp(ComposeDateTime(EncodeDate(1, 1, 1), EncodeTime(12, 0, 0, 1)));
  EXPECT_EQ(ts.Date, 1);
  EXPECT_EQ(ts.Time, 43200001);
  EXPECT_DOUBLE_EQ(TimeStampToDateTime({43200000, DateDelta + 1}), 1.5);
  EXPECT_THROW(TimeStampToDateTime({0, 0}), EConvertError);
  // A fraction that rounds up to midnight moves to the next day.
  ts = DateTimeToTimeStamp(1.0 - 1e-10);
  // 1e-10 of a day is about 0.009 ms, so the time rounds to 86,400,000 ms, which must carry into
  // the date and leave 0.
  EXPECT_EQ(ts.Date, DateDelta + 1);
  EXPECT_EQ(ts.Time, 0);
}

TEST(DateTimeTest, FormatPatterns) {
  // Plain addition is enough here because the date is positive.
  TDateTime dt = EncodeDate(2009, 3, 5) + EncodeTime(14, 7, 9, 45);
  struct Case {
    const char* Pattern;
    const char* Expected;
  };
  const Case cases[] = {
      {"dd\".\"mm\".\"yyyy", "05.03.2009"},
      {"d/mm/yy", "5.03.09"},
      {"yyyy-mm-dd", "2009-03-05"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"h:nn am/pm", "2:07 pm"},
      {"h:mm", "14:07"},
      {"ddddd tt", "05.03.2009 14:07:09"},
      {"dddd, d. mmmm yyyy", "Donnerstag, 5. März 2009"},
      {"'at' hh", "at 14"},
  };
  // Month and day names are Windows-1252 while the expected texts are UTF-8, so "März" matches
  // only after conversion.
  for (const Case& c : cases) EXPECT_EQ(AnsiToUtf8(FormatDateTime(c.Pattern, dt)), c.Expected) << c.Pattern;
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
  // Day -700000 lies before -693593, the first day of year 1.
  EXPECT_THROW(FormatDateTime("dd", -700000.0), EConvertError);
}

TEST(DateTimeTest, ParseSystemFormats) {
  // The fixed clock supplies the year for "5.3" and keeps the two-digit years stable: 45 gives
  // 2045, 19 years ahead, and 77 gives 1977, 49 years back.
  TManualTimeSource clock(EncodeDate(2026, 6, 1));
  SetTimeSource(&clock);
  TDateTime v;
  EXPECT_TRUE(TryStrToDate("5.3.2009", v));
  EXPECT_EQ(v, EncodeDate(2009, 3, 5));
  EXPECT_TRUE(TryStrToDate("5.3.45", v));
  EXPECT_EQ(v, EncodeDate(2045, 3, 5));
  EXPECT_TRUE(TryStrToDate("5.3.77", v));
  EXPECT_EQ(v, EncodeDate(1977, 3, 5));
  EXPECT_TRUE(TryStrToDate("5.3", v));
  EXPECT_EQ(v, EncodeDate(2026, 3, 5));
  EXPECT_FALSE(TryStrToDate("31.4.2009", v));
  EXPECT_TRUE(TryStrToTime("12:30 PM", v));
  EXPECT_DOUBLE_EQ(v, EncodeTime(12, 30, 0, 0));
  EXPECT_TRUE(TryStrToDateTime("05.03.2009 12:30:15.5", v));
  // The digit after the point counts as tenths of a second, so ".5" is 500 ms and not 5.
  EXPECT_DOUBLE_EQ(v, EncodeDate(2009, 3, 5) + EncodeTime(12, 30, 15, 500));
  EXPECT_FALSE(TryStrToDateTime("05.03.2009 x", v));
  // The clock is a local object, so the source must let go of it before the test returns.
  SetTimeSource(nullptr);
}

TEST(DateTimeTest, UtcRoundTrip) {
  TDateTime local = EncodeDate(2009, 7, 1) + EncodeTime(12, 0, 0, 0);
  // The machine's own zone applies here, so only the round trip can be checked; 1e-9 of a day is
  // under 0.1 ms.
  EXPECT_NEAR(UTCToLocal(LocalToUTC(local)), local, 1e-9);
}

TEST(DateTimeTest, FormatTimeOfDayShowsTheEndOfTheDayAsHour24) {
  struct Case {
    const char* Pattern;
    int32_t MSec;
    const char* Expected;
  };
  // 45015005 is 12 h (43,200,000) + 30 min (1,800,000) + 15 s (15,000) + 5 ms.
  const Case cases[] = {
      {"hh\":\"nn\":\"ss\".\"zzz", 45015005, "12:30:15.005"},
      {"hh\":\"nn", 86400000, "24:00"},
      {"h\":\"nn\":\"ss", 86400000, "24:00:00"},
      {"h\":\"nn am/pm", 86400000, "12:00 am"},
      {"h am/pm", 43200000, "12 pm"},
      {"t", 0, "00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeOfDay(c.Pattern, c.MSec), c.Expected) << c.Pattern;
  EXPECT_THROW(FormatTimeOfDay("hh", 86400001), EConvertError);
  EXPECT_THROW(FormatTimeOfDay("hh", -1), EConvertError);
}

TEST(DateTimeTest, UtcConversionBeforeTheEpochKeepsDateAndTimeApart) {
  // In this zone notation the sign is reversed: "CET-1" is one hour ahead of UTC.
  TFixedZone zone("CET-1");
  struct Case {
    TDateTime Local, Utc;
  };
  // Subtracting 1/24 directly fails for negative values: 00:30 on day 0 is about 0.0208, and the
  // result -0.0208 would still read as 00:30 on day 0 instead of 23:30 the day before.
  const Case cases[] = {
      {ComposeDateTime(EncodeDate(1800, 1, 1), EncodeTime(10, 0, 0, 0)),
       ComposeDateTime(EncodeDate(1800, 1, 1), EncodeTime(9, 0, 0, 0))},
      {ComposeDateTime(EncodeDate(1899, 12, 30), EncodeTime(0, 30, 0, 0)),
       ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(23, 30, 0, 0))},
      {ComposeDateTime(EncodeDate(2009, 3, 5), EncodeTime(0, 30, 0, 0)),
       ComposeDateTime(EncodeDate(2009, 3, 4), EncodeTime(23, 30, 0, 0))},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(LocalToUTC(c.Local), c.Utc, 1e-9) << c.Local;
    EXPECT_NEAR(UTCToLocal(c.Utc), c.Local, 1e-9) << c.Utc;
  }
}

TEST(DateTimeTest, ValuesBeyondAnyCalendarRaise) {
  EXPECT_THROW(DateTimeToTimeStamp(NAN), EConvertError);
  EXPECT_THROW(DateTimeToTimeStamp(1e300), EConvertError);
  EXPECT_THROW(LocalToUTC(INFINITY), EConvertError);
}

TEST(DateTimeTest, FileDatesPackDateAndTimeAsDos) {
  // 5 March 2009 14:07:09: year 29, month 3, day 5; 14:07 and 9 s in 2-s steps.
  const TDateTime dt = EncodeDate(2009, 3, 5) + EncodeTime(14, 7, 9, 45);
  // The date word is 29 * 512 + 3 * 32 + 5 = 0x3A65; the time word is 14 * 2048 + 7 * 32 + 4 =
  // 0x70E4, with 9 s halved to 4.
  EXPECT_EQ(uint32_t(DateTimeToFileDate(dt)), 0x3A6570E4u);
  EXPECT_EQ(uint32_t(DateTimeToFileDate(EncodeDate(1980, 1, 1))), 0x00210000u);
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(1979, 12, 31)), 0);
  EXPECT_EQ(DateTimeToFileDate(EncodeDate(2108, 1, 1)), 0);
  // NaN yields 0 here, whereas DateTimeToTimeStamp raises.
  EXPECT_EQ(DateTimeToFileDate(std::nan("")), 0);
}
