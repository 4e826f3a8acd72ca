/*
 * Calls the date and time routines directly, without the language's dispatcher, and compares
 * values, return codes and message texts. Most tests run a table of cases in a loop, with a fresh
 * error object and result in each round. Where a routine has an executing flag, both passes
 * matter: executing must report a wrong value, checking must stay silent. The clock test replaces
 * the global time source and has to put it back before it ends.
 */
#include "language/routines/KdbDateTimeRoutines.h"

#include <gtest/gtest.h>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/values/tests/support/RoutineErrors.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

namespace {

// TryEncodeKdbDate answers an invalid date with a negative value, so these helpers are for valid
// parts only.
TKdbTimeStamp DateOf(int Y, int M, int D) { return MakeKdbTimeStamp(TryEncodeKdbDate(Y, M, D), 0); }
TKdbTimeStamp TimeOf(int H, int Mi, int S = 0, int Ms = 0) { return MakeKdbTimeStamp(0, TryEncodeKdbTime(H, Mi, S, Ms)); }

// Null gets a text of its own, so that it cannot pass for an empty string in a comparison.
std::string Text(const TKdbVariant& V) { return KdbVarIsNull(V) ? "<null>" : WideToUtf8(V.Text); }

TEST(DateTimeRoutinesTest, PartsOfStamps) {
  // 3 January 2010 is a Sunday whose ISO week began in 2009, hence week 53. 1 January 2009 is a
  // Thursday and so lies in week 1.
  struct Case {
    TKdbTimeStamp Stamp;
    int64_t Day, Month, Year, WeekDayNo, Week;
  } cases[] = {
      {DateOf(2009, 3, 5), 5, 3, 2009, 4, 10},
      {DateOf(1, 1, 1), 1, 1, 1, 1, 1},
      {DateOf(2009, 1, 1), 1, 1, 2009, 4, 1},
      {DateOf(2010, 1, 3), 3, 1, 2010, 7, 53},
      {TKdbTimeStamp{}, 0, 1, 0, 5, 0},  // a null argument is date 0, time 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stamp.Date);
    EXPECT_EQ(c.Day, BuiltinDay(c.Stamp));
    EXPECT_EQ(c.Month, BuiltinMonth(c.Stamp));
    EXPECT_EQ(c.Year, BuiltinYear(c.Stamp));
    EXPECT_EQ(c.WeekDayNo, BuiltinWeekDayNo(c.Stamp));
    EXPECT_EQ(c.Week, BuiltinWeek(c.Stamp));
  }
  // Each part has a different value, so a mix-up of two parts would show.
  const TKdbTimeStamp t = MakeKdbTimeStamp(0, TryEncodeKdbTime(13, 45, 30, 250));
  EXPECT_EQ(13, BuiltinHour(t));
  EXPECT_EQ(45, BuiltinMinute(t));
  EXPECT_EQ(30, BuiltinSecond(t));
  EXPECT_EQ(250, BuiltinMillisecond(t));
  // Written as numbers, these pin the routine codes themselves; changing a value in
  // TKdbDateTimeCode would fail here. Code 4 has no part routine.
  EXPECT_EQ(BuiltinDay, FindStampPartRoutine(1));
  EXPECT_EQ(BuiltinWeekDayNo, FindStampPartRoutine(16));
  EXPECT_EQ(nullptr, FindStampPartRoutine(4));
}

TEST(DateTimeRoutinesTest, TextsOfTimesAndDates) {
  // Rows with date 0 expect a valid time text but an empty date and time text, whatever the time
  // is. Precision 0 shows seconds as 3 does, 1 is raised to 2, and 9 is lowered to 4, which adds
  // milliseconds.
  struct Case {
    TKdbTimeStamp Stamp;
    int64_t Precision;
    const char* Time;
    const char* DateTime;
  } cases[] = {
      {TimeOf(0, 10), 2, "00:10", ""},
      {TimeOf(23, 50), 2, "23:50", ""},
      {TimeOf(23, 59), 2, "23:59", ""},
      {MakeKdbTimeStamp(TryEncodeKdbDate(2009, 3, 5), TryEncodeKdbTime(13, 45, 30, 0)), 2, "13:45", "05.03.2009_13:45"},
      {MakeKdbTimeStamp(TryEncodeKdbDate(2009, 3, 5), TryEncodeKdbTime(13, 45, 30, 0)), 0, "13:45:30",
       "05.03.2009_13:45:30"},
      {TimeOf(13, 45, 30), 3, "13:45:30", ""},
      {TimeOf(13, 45, 30), 9, "13:45:30.000", ""},
      {TimeOf(13, 45, 30), 1, "13:45", ""},
      {MakeKdbTimeStamp(TryEncodeKdbDate(2009, 3, 5), 86400000), 2, "24:00", "05.03.2009_24:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Time);
    TKdbRoutineError e;
    TKdbVariant r;
    EXPECT_EQ(0, BuiltinTimeStr(c.Stamp, true, e, r, c.Precision));
    EXPECT_EQ(c.Time, Text(r));
    EXPECT_EQ(0, BuiltinDateTimeStr(c.Stamp, true, e, r, c.Precision));
    EXPECT_EQ(c.DateTime, Text(r));
  }
  EXPECT_EQ(u"05.03.2009", BuiltinDateStr(DateOf(2009, 3, 5)));
  EXPECT_EQ(u"", BuiltinDateStr(TKdbTimeStamp{}));
}

TEST(DateTimeRoutinesTest, TimesPastTheDayAreRefusedOnlyWhenExecuting) {
  // One millisecond past the inclusive end of the day; the date is valid, so only the time can be
  // refused.
  const TKdbTimeStamp late = MakeKdbTimeStamp(TryEncodeKdbDate(2009, 3, 5), 86400001);
  // One past the last packed date. It is written as a raw number because it stands for no calendar
  // date, and its time of 0 lets the check get as far as the date.
  const TKdbTimeStamp badDate{5119904, 0};
  struct Case {
    TKdbTimeStamp Stamp;
    bool DateTimeOnly;
    const char* Message;
  } cases[] = {
      {late, false, "Parameter \"Time\" hat einen ungültigen Wert"},
      {badDate, true, "Parameter \"Date\" hat einen ungültigen Wert"},
  };
  for (const Case& c : cases) {
    for (bool executing : {true, false}) {
      TKdbRoutineError e;
      TKdbVariant r;
      TKdbResult code = BuiltinDateTimeStr(c.Stamp, executing, e, r, 2);
      EXPECT_TRUE(KdbVarIsNull(r));
      EXPECT_EQ(executing ? -KdbErrorInvalidParameter : 0, code);
      EXPECT_EQ(executing ? c.Message : "", RoutineMessage(e));
      // BuiltinTimeStr does not look at the date, so it would succeed for badDate.
      if (c.DateTimeOnly) continue;
      // A second error object keeps the error of the call above out of this check.
      TKdbRoutineError e2;
      EXPECT_EQ(executing ? -KdbErrorInvalidParameter : 0, BuiltinTimeStr(c.Stamp, executing, e2, r, 2));
      EXPECT_TRUE(KdbVarIsNull(r));
    }
  }
}

TEST(DateTimeRoutinesTest, DateTimeValReadsEmptyAsZeroAndRefusesOtherTexts) {
  TKdbRoutineError e;
  TKdbVariant r;
  EXPECT_EQ(0, BuiltinDateTimeVal(u"", true, e, r));
  // The stamp field is compared next, so the test stops here if the value is of another type.
  ASSERT_EQ(KdbVtDateTime, r.VType);
  EXPECT_EQ((TKdbTimeStamp{0, 0}), r.VTimeStamp);
  EXPECT_EQ(-KdbErrorNoDate, BuiltinDateTimeVal(u"xyz", true, e, r));
  EXPECT_TRUE(KdbVarIsNull(r));
  EXPECT_EQ("\"xyz\" ist kein gültiges Datum", RoutineMessage(e));
  // The object e still holds the error of the executing call, so silence can only be shown with a
  // new one.
  TKdbRoutineError quiet;
  EXPECT_EQ(0, BuiltinDateTimeVal(u"xyz", false, quiet, r));
  EXPECT_EQ(0, quiet.Code);
  // The text has the form that BuiltinDateTimeStr writes with precision 2, so this also shows that
  // such a text can be read back.
  EXPECT_EQ(0, BuiltinDateTimeVal(u"05.03.2009_13:45", true, e, r));
  EXPECT_EQ(MakeKdbTimeStamp(TryEncodeKdbDate(2009, 3, 5), TryEncodeKdbTime(13, 45, 0, 0)), r.VTimeStamp);
}

TEST(DateTimeRoutinesTest, MakeDateTimeChecksTheDateFirst) {
  struct Case {
    int64_t Y, Mo, D, H, Mi, S, Ms;
    int Kind;  // 0 MakeDate, 1 MakeTime (H..Ms), 2 MakeDateTime
    const char* Message;
  } cases[] = {
      {2009, 2, 29, 0, 0, 0, 0, 0, "\"2009-2-29\" ist kein gültiges Datum"},
      {0, 0, 0, 24, 0, 0, 0, 1, "\"24:0:0.0\" ist keine gültige Zeitangabe"},
      {2009, 13, 1, 25, 0, 0, 0, 2, "\"2009-13-1\" ist kein gültiges Datum"},
      {2009, 3, 5, 23, 60, 0, 0, 2, "\"23:60:0.0\" ist keine gültige Zeitangabe"},
      {4294969305LL, 3, 5, 0, 0, 0, 0, 0, "\"2009-3-5\" ist kein gültiges Datum"},  // parts taken as 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    TKdbRoutineError e;
    TKdbVariant r;
    // The marker 77 shows whether a failing call has written to the result.
    KdbVarSetInt(r, false, 77);
    TKdbResult code = c.Kind == 0   ? BuiltinMakeDate(true, r, e, c.Y, c.Mo, c.D)
                      : c.Kind == 1 ? BuiltinMakeTime(true, r, e, c.H, c.Mi, c.S, c.Ms)
                                    : BuiltinMakeDateTime(true, r, e, c.Y, c.Mo, c.D, c.H, c.Mi, c.S, c.Ms);
    // This row succeeds, so its Message only labels the trace and the error checks below are
    // skipped.
    if (c.Y == 4294969305LL) {
      // 2^32 + 2009 is 2009 in 32 bits: a valid date.
      EXPECT_EQ(0, code);
      continue;
    }
    // The return value is minus the message number held in the error object.
    EXPECT_EQ(-e.Code, code);
    EXPECT_EQ(c.Message, RoutineMessage(e));
    EXPECT_EQ(77, r.VInteger) << "the result stays unchanged";
  }
}

TEST(DateTimeRoutinesTest, MadeValuesAndTheirArithmetic) {
  TKdbRoutineError e;
  TKdbVariant a, b, t, s;
  ASSERT_EQ(0, BuiltinMakeDate(true, a, e, 2008, 2, 29));
  ASSERT_EQ(0, BuiltinMakeDate(true, b, e, 2008, 1, 1));
  EXPECT_EQ(KdbVtDate, a.VType);
  // January has 31 days and 28 more lead to 29 February: 31 + 28 = 59.
  EXPECT_EQ(59, a.VDayNo - b.VDayNo);
  ASSERT_EQ(0, BuiltinMakeTime(true, t, e, 13, 45, 30, 5));
  EXPECT_EQ(MSecToTicks(TryEncodeKdbTime(13, 45, 30, 5)), t.VTicks);
  ASSERT_EQ(0, BuiltinMakeDateTime(true, s, e, 2009, 3, 5, 13, 45, 30, 0));
  EXPECT_EQ(MakeKdbTimeStamp(TryEncodeKdbDate(2009, 3, 5), TryEncodeKdbTime(13, 45, 30, 0)), s.VTimeStamp);
  // The same moment built from a day number and ticks must equal the one built from seven separate
  // parts.
  EXPECT_EQ(s.VTimeStamp, BuiltinCombineDateTime(KdbDateToDayNo(TryEncodeKdbDate(2009, 3, 5)),
                                                 MSecToTicks(TryEncodeKdbTime(13, 45, 30, 0))));
}

TEST(DateTimeRoutinesTest, ClockRoutinesReadTheTimeSource) {
  // 45000.5 days after 30 December 1899: 15 March 2023, 12:00.
  TManualTimeSource clock(45000.5);
  // The source is global and points to a local object. The checks in this test are EXPECT, not
  // ASSERT, so a failure cannot skip the reset at the end.
  SetTimeSource(&clock);
  EXPECT_EQ(u"15.03.2023", BuiltinDateStr(MakeKdbTimeStamp(DayNoToKdbDate(BuiltinToday()), 0)));
  // The fraction .5 of the day is 12 hours.
  EXPECT_EQ(12 * KdbTicksPerHour, BuiltinNow());
  EXPECT_EQ(DayNoTicksToKdbTimeStamp(BuiltinToday(), 12 * KdbTicksPerHour), CurrentTimestamp());
  // A checking pass checks no part and gives today (or time 0).
  TKdbRoutineError e;
  TKdbVariant r;
  // The parts are invalid on purpose: 29 February 2009, then hour 24, then month 13 with hour 25.
  EXPECT_EQ(0, BuiltinMakeDate(false, r, e, 2009, 2, 29));
  EXPECT_EQ(BuiltinToday(), r.VDayNo);
  EXPECT_EQ(0, BuiltinMakeTime(false, r, e, 24, 0, 0, 0));
  EXPECT_EQ(0, r.VTicks);
  EXPECT_EQ(0, BuiltinMakeDateTime(false, r, e, 2009, 13, 1, 25, 0, 0, 0));
  EXPECT_EQ(MakeKdbTimeStamp(DayNoToKdbDate(BuiltinToday()), 0), r.VTimeStamp);
  EXPECT_EQ(0, e.Code);
  // Must run before clock goes out of scope, or the time source would point to a dead object.
  SetTimeSource(nullptr);
}

TEST(DateTimeRoutinesTest, IntervalBoundPlacesStampsOnTheGrid) {
  // Day number 1000 at 10:07 on a grid of 15 minutes from midnight.
  const double stamp = 1000 + (10 * 60 + 7) / 1440.0;
  struct Case {
    int64_t Mode;
    // Mode 1 lies at 7.5 minutes; the half minute is added as 30000 ms in the comparison below.
    // Mode 9 is unknown and acts as 0.
    int Minute;  // minutes after 10:00
  } cases[] = {{0, 0}, {1, 7}, {2, 15}, {9, 0}};
  for (const Case& c : cases) {
    TKdbRoutineError e;
    TKdbTimeStamp r;
    ASSERT_EQ(0, BuiltinIntervalBound(stamp, 15 * 60000, c.Mode, 0.0, e, r));
    EXPECT_EQ(DayNoToKdbDate(1000), r.Date);
    // 600 minutes are 10:00. For mode 1 this is 607 * 60000 + 30000 = 36450000 ms, or 10:07:30.
    EXPECT_EQ((600 + c.Minute) * 60000 + (c.Mode == 1 ? 30000 : 0), r.Time) << c.Mode;
  }
  // An interval of 0 has no grid: an error, not a broken precondition.
  TKdbRoutineError e;
  TKdbTimeStamp r{};
  EXPECT_EQ(-KdbErrorInvalidParameter, BuiltinIntervalBound(stamp, 0, 0, 0.0, e, r));
  EXPECT_EQ("Parameter \"Interval\" hat einen ungültigen Wert", RoutineMessage(e));
  // 1e12 is finite and passes the first check, so the refusal comes from the conversion or the
  // rounding.
  EXPECT_EQ(-KdbErrorOutOfRange, BuiltinIntervalBound(1e12, 1000, 0, 0.0, e, r));
}

}  // namespace
