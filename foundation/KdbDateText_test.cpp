/*
 * Pins down how dates, times and time stamps turn into text and back. Most tests walk a local
 * table of cases, build the expected packed value with EncodeKdbDate or StampAt, and compare both
 * the parser's result code (0 for a valid text, 1 for an invalid one) and the value it leaves in
 * its output argument. Formatting depends on two global styles, one for dates and one for times,
 * which the fixture resets around each test. The wide-text test also replaces the global time
 * source and has to put it back itself.
 */
#include "foundation/KdbDateText.h"

#include <gtest/gtest.h>

#include <utility>

#include "foundation/Precondition.h"
#include "platform/os/Clock.h"

namespace {

constexpr TKdbTime kDayEnd = 86400000;

// EncodeKdbDate does not check its arguments, so a mistyped day or month here gives a wrong
// expected value instead of an error.
TKdbTimeStamp StampAt(int Year, int Month, int Day, TKdbTime Time = 0) {
  return MakeKdbTimeStamp(EncodeKdbDate(Year, Month, Day), Time);
}

// Styles are global: every test starts and ends with 0 and 0.
class KdbDateTextTest : public ::testing::Test {
protected:
  void SetUp() override { SetKdbDateTimeStyles(0, 0); }
  void TearDown() override { SetKdbDateTimeStyles(0, 0); }
};

}  // namespace

TEST_F(KdbDateTextTest, EveryStyleFormatsAndParsesBack) {
  const TKdbDate date = EncodeKdbDate(2009, 3, 5);
  struct DateCase {
    TKdbDateStyle Style;
    const char* Text;
  };
  // The separator decides the order of the parts: dots mean day first, slashes month first,
  // hyphens year first. Style -1 gives the same text as style 0 here.
  const DateCase dates[] = {
      {0, "05.03.2009"}, {1, "5.03.09"}, {2, "3/5/09"}, {3, "2009-03-05"}, {-1, "05.03.2009"},
  };
  for (const DateCase& c : dates) {
    SetKdbDateTimeStyles(c.Style, 0);
    EXPECT_EQ(KdbDateToStyledStr(date), c.Text) << c.Style;
    TKdbDate parsed;
    EXPECT_EQ(StrToKdbDate(c.Text, parsed), 0) << c.Text;
    EXPECT_EQ(parsed, date) << c.Text;
  }

  // 14:07:09.045 and 00:05:03.007; the text read back gives the time cut to
  // what the precision shows.
  const TKdbTime afternoon = 50829045, night = 303007;
  struct TimeCase {
    TKdbTimeStyle Style;
    int Precision;
    const char* Afternoon;
    const char* Night;
    // The precision the text really shows. It differs from Precision only for style -1, which has
    // no form for hours alone or for milliseconds: 1 is shown as 2, and 4 as 3.
    int ShownPrecision;
  };
  const TimeCase times[] = {
      {0, 1, "14", "00", 1},
      {0, 2, "14:07", "00:05", 2},
      {0, 3, "14:07:09", "00:05:03", 3},
      {0, 4, "14:07:09.045", "00:05:03.007", 4},
      {1, 1, "14", "0", 1},
      {1, 2, "14:07", "0:05", 2},
      {1, 3, "14:07:09", "0:05:03", 3},
      {1, 4, "14:07:09,045", "0:05:03,007", 4},
      {2, 1, "2 pm", "12 am", 1},
      {2, 2, "2:07 pm", "12:05 am", 2},
      {2, 3, "2:07:09 pm", "12:05:03 am", 3},
      {2, 4, "2:07:09.045 pm", "12:05:03.007 am", 4},
      {3, 1, "14", "0", 1},
      {3, 2, "14:07", "0:05", 2},
      {3, 3, "14:07:09", "0:05:03", 3},
      {3, 4, "14:07:09.045", "0:05:03.007", 4},
      {-1, 1, "14:07", "00:05", 2},
      {-1, 2, "14:07", "00:05", 2},
      {-1, 3, "14:07:09", "00:05:03", 3},
      {-1, 4, "14:07:09", "00:05:03", 3},
  };
  // Milliseconds in the smallest unit each precision shows, indexed by precision 1 to 4; entry 0
  // only fills the gap.
  const int unit[5] = {0, 3600000, 60000, 1000, 1};
  for (const TimeCase& c : times) {
    SetKdbDateTimeStyles(0, c.Style);
    EXPECT_EQ(KdbTimeToStyledStr(afternoon, c.Precision), c.Afternoon) << c.Style << "/" << c.Precision;
    EXPECT_EQ(KdbTimeToStyledStr(night, c.Precision), c.Night) << c.Style << "/" << c.Precision;
    for (auto [time, text] : {std::pair{afternoon, c.Afternoon}, std::pair{night, c.Night}}) {
      TKdbTime parsed;
      EXPECT_EQ(StrToKdbTime(text, parsed), 0) << text;
      // Integer division cuts the time to the shown unit: for precision 2, 50829045 / 60000 *
      // 60000 = 847 * 60000 = 50820000, which is 14:07.
      EXPECT_EQ(parsed, time / unit[c.ShownPrecision] * unit[c.ShownPrecision]) << text;
    }
  }
}

TEST_F(KdbDateTextTest, StylePatterns) {
  // Styles 0 and up put their separators in quotes within the pattern, while the system's patterns
  // below leave them bare.
  EXPECT_EQ(GetKdbDateFormat(), R"(dd"."mm"."yyyy)");
  EXPECT_EQ(GetKdbTimeFormat(4), R"(hh":"nn":"ss"."zzz)");
  SetKdbDateTimeStyles(-1, -1);
  // The system's formats are the fixed German defaults.
  EXPECT_EQ(GetKdbDateFormat(), "dd.mm.yyyy");
  EXPECT_EQ(GetKdbTimeFormat(2), "hh:nn");
  EXPECT_EQ(GetKdbTimeFormat(3), "hh:nn:ss");
  // Style numbers without a pattern are accepted by the setter. They give empty patterns and empty
  // texts, not an exception.
  SetKdbDateTimeStyles(4, 7);
  EXPECT_EQ(GetKdbDateFormat(), "");
  EXPECT_EQ(GetKdbTimeFormat(2), "");
  EXPECT_EQ(KdbDateToStyledStr(EncodeKdbDate(2009, 3, 5)), "");
  EXPECT_EQ(KdbTimeToStyledStr(0, 2), "");
}

TEST_F(KdbDateTextTest, PlainTexts) {
  EXPECT_EQ(KdbDateToStr(EncodeKdbDate(2009, 3, 5)), "05.03.2009");
  EXPECT_EQ(KdbDateToStr(EncodeKdbDate(1, 1, 1)), "01.01.0001");
  EXPECT_EQ(KdbDateToStr(0), "");
  EXPECT_EQ(KdbDateToStr(EncodeKdbDate(0, 3, 5)), "");
  EXPECT_EQ(TicksToStr(3, 36000000000LL * 13 + 600000000LL * 5), "13:05:00");
  // 45015005 ms is 12:30:15.005. A precision above 4 shows everything down to milliseconds, and
  // precision 0 shows nothing.
  const TKdbTicks ticks = MSecToTicks(45015005);
  EXPECT_EQ(TicksToStr(1, ticks), "12");
  EXPECT_EQ(TicksToStr(2, ticks), "12:30");
  EXPECT_EQ(TicksToStr(9, ticks), "12:30:15.005");
  EXPECT_EQ(TicksToStr(0, ticks), "");
  // The plain routines turn a negative time into an empty text, whereas KdbTimeToStyledStr raises
  // EConvertError for it.
  EXPECT_EQ(TicksToStr(3, -1), "");
  EXPECT_EQ(KdbTimeToStr(-1, 3), "");

  EXPECT_EQ(KdbTimeStampToStr(StampAt(2009, 3, 5, 45015005), 3), "05.03.2009_12:30:15");
  // With date 0 the plain routine writes the time alone, without the joining underscore; the
  // styled one gives no text at all.
  EXPECT_EQ(KdbTimeStampToStr(MakeKdbTimeStamp(0, 45015005), 2), "12:30");
  EXPECT_EQ(KdbTimeStampToStyledStr(StampAt(2009, 3, 5, 45015005), 2), "05.03.2009_12:30");
  EXPECT_EQ(KdbTimeStampToStyledStr(MakeKdbTimeStamp(0, 45015005), 2), "");
  // The underscore joins date and time while both styles are 0. With either one changed, as here
  // and below, a space joins them.
  SetKdbDateTimeStyles(3, 0);
  EXPECT_EQ(KdbTimeStampToStyledStr(StampAt(2009, 3, 5, 45015005), 2), "2009-03-05 12:30");
  SetKdbDateTimeStyles(0, 2);
  EXPECT_EQ(KdbTimeStampToStyledStr(StampAt(2009, 3, 5, 45015005), 2), "05.03.2009 12:30 pm");

  // Dates the class library rejects give no styled text.
  EXPECT_EQ(KdbDateToStyledStr(EncodeKdbDate(2009, 4, 31)), "");
  EXPECT_EQ(KdbDateToStyledStr(EncodeKdbDate(2009, 2, 29)), "");
  EXPECT_EQ(KdbDateToStyledStr(EncodeKdbDate(0, 3, 5)), "");
  EXPECT_EQ(KdbDateToStyledStr(EncodeKdbDate(2009, 13, 5)), "");

  // Positions count from 1 and two existing characters are overwritten. In this text of five
  // characters, position 4 is the last that fits; position 5 would need a sixth character, and 100
  // has too many digits.
  std::string s = "ab:cd";
  PutTwoDigits(7, s, 4);
  EXPECT_EQ(s, "ab:07");
  EXPECT_THROW(PutTwoDigits(7, s, 5), EcvPreconditionFailed);
  EXPECT_THROW(PutTwoDigits(7, s, 0), EcvPreconditionFailed);
  EXPECT_THROW(PutTwoDigits(100, s, 1), EcvPreconditionFailed);
}

TEST_F(KdbDateTextTest, TheEndOfADayIsWrittenAndReadAsHour24) {
  EXPECT_EQ(KdbTimeToStr(kDayEnd, 4), "24:00:00.000");
  EXPECT_EQ(KdbTimeToStyledStr(kDayEnd, 2), "24:00");
  EXPECT_EQ(KdbTimeStampToStyledStr(StampAt(2009, 3, 5, kDayEnd), 3), "05.03.2009_24:00:00");
  EXPECT_EQ(KdbTimeStampToStr(StampAt(2009, 3, 5, kDayEnd), 3), "05.03.2009_24:00:00");
  for (const char* text : {"24:00", "24:00:00", "24:00:00.000"}) {
    TKdbTime time;
    EXPECT_EQ(StrToKdbTime(text, time), 0) << text;
    EXPECT_EQ(time, kDayEnd) << text;
  }
  // The 12-hour style writes the end of a day like its beginning. "12:00 AM" is read as 0, so this
  // text does not lead back to 24:00.
  SetKdbDateTimeStyles(0, 2);
  EXPECT_EQ(KdbTimeToStyledStr(kDayEnd, 2), "12:00 am");
  // Beyond the end of a day there is no time of day.
  EXPECT_THROW(KdbTimeToStr(kDayEnd + 1, 3), EConvertError);
  EXPECT_THROW(KdbTimeToStyledStr(kDayEnd + 1, 3), EConvertError);
  EXPECT_THROW(KdbTimeToStyledStr(-1, 3), EConvertError);
}

// Pos counts from 1 and is left on the first character not consumed. With a separator given,
// digits are read only if that separator stands at Pos; otherwise the result is 0 and Pos stays,
// as for "12.5" with a colon. A separator without digits is still consumed.
TEST_F(KdbDateTextTest, ParseShortStrNumber) {
  struct Case {
    const char* Text;
    char Sep;
    int Pos, Expected, EndPos;
  };
  const Case cases[] = {
      {"12345678", '\0', 1, 12345, 6},  // stops once the value reaches 10,000
      {"12.5", '\0', 1, 12, 3},       {"12.5", '.', 3, 5, 5},  {"12.5", ':', 3, 0, 3},
      {"12.", '.', 3, 0, 4},          {"", '\0', 1, 0, 1},     {"7", '.', 5, 0, 5},
  };
  for (const Case& c : cases) {
    int pos = c.Pos;
    EXPECT_EQ(ParseShortStrNumber(c.Text, c.Sep, pos), c.Expected) << c.Text << " at " << c.Pos;
    EXPECT_EQ(pos, c.EndPos) << c.Text << " at " << c.Pos;
  }
}

TEST_F(KdbDateTextTest, StrToKdbDate) {
  // Marks a text that must be refused; the loop expects result 1 and date 0 for it.
  const TKdbDate invalid = -1;
  struct Case {
    const char* Text;
    TKdbDate Expected;
  };
  // Years of two digits fall in 1930 to 2029, so 29 is 2029 and 30 is 1930, but 0045 is taken as
  // year 45. A trailing separator with no year gives 2000, and no second separator gives year 0.
  const Case cases[] = {
      {"5.3.09", EncodeKdbDate(2009, 3, 5)},
      {"5.3.45", EncodeKdbDate(1945, 3, 5)},
      {"5.3.29", EncodeKdbDate(2029, 3, 5)},
      {"5.3.30", EncodeKdbDate(1930, 3, 5)},
      {"3/5/2009", EncodeKdbDate(2009, 3, 5)},
      {"2009-03-05", EncodeKdbDate(2009, 3, 5)},
      {"09-03-05", EncodeKdbDate(2009, 3, 5)},
      {"29.2.2008", EncodeKdbDate(2008, 2, 29)},
      {"1.2.", EncodeKdbDate(2000, 2, 1)},
      {"1.2", EncodeKdbDate(0, 2, 1)},
      {"5.3.0045", EncodeKdbDate(45, 3, 5)},
      {"", 0},
      {"31.4.2009", invalid},
      {"29.2.2009", invalid},
      {"5.3.10000", invalid},
      {"5.3.2009x", invalid},
      {"5.3/2009", invalid},
      {"0.3.2009", invalid},
      {"5.13.2009", invalid},
      {"5.0.2009", invalid},
      {"32.1.2009", invalid},
      {" 5.3.2009", invalid},
  };
  for (const Case& c : cases) {
    // The 99 shows that the parser writes its output in every case, also when it refuses the text.
    TKdbDate date = 99;
    int result = StrToKdbDate(c.Text, date);
    EXPECT_EQ(result, c.Expected == invalid ? 1 : 0) << c.Text;
    EXPECT_EQ(date, c.Expected == invalid ? 0 : c.Expected) << c.Text;
  }
  TKdbDate date;
  EXPECT_EQ(StrToKdbDate("5.3.2009" + std::string(248, '0'), date), 1);
}

TEST_F(KdbDateTextTest, StrToKdbTime) {
  struct Case {
    const char* Text;
    TKdbTime Expected;  // -1 for an invalid text
  };
  // Digits after the seconds are a count of milliseconds, not a decimal fraction: ".5" is 5 ms and
  // ".500" is 500 ms. AM and PM need a space before them and an hour from 1 to 12. Hour 24 is
  // valid only with nothing after it but zeros.
  const Case cases[] = {
      {"12:30:15.5", 45015005},  {"12:30:15.05", 45015005}, {"12:30:15.500", 45015500},
      {"12:30:15,045", 45015045}, {"12:30 PM", 45000000},    {"12:30 pm", 45000000},
      {"12:00 AM", 0},           {"1:00 PM", 46800000},     {"11:59:59.999 PM", 86399999},
      {"24:00", 86400000},       {"9", 32400000},           {"", 0},
      {"24:01", -1},             {"24:00:00.001", -1},      {"13:00 PM", -1},
      {"11:59:60 PM", -1},       {"0:30 AM", -1},           {"12:30PM", -1},
      {"12:30 PMX", -1},         {"12:30 XM", -1},          {"12:60", -1},
      {"12:30:15.1000", -1},     {"12:30:15.5.5", -1},      {"100000", -1},
  };
  for (const Case& c : cases) {
    TKdbTime time = 99;
    EXPECT_EQ(StrToKdbTime(c.Text, time), c.Expected < 0 ? 1 : 0) << c.Text;
    if (c.Expected >= 0) {
      EXPECT_EQ(time, c.Expected) << c.Text;
    }
  }
  TKdbTicks ticks;
  EXPECT_EQ(StrToTicks("12:30:15.5", ticks), 0);
  EXPECT_EQ(ticks, 450150050000);
  int h, m, s;
  // The last output holds the part below a second in ticks: ".25" is 25 ms, hence 250000. The hour
  // comes back already converted to 24 hours.
  EXPECT_EQ(ParseTimeParts("9:05:07.25 PM", h, m, s, ticks), 0);
  EXPECT_EQ((std::vector<int64_t>{h, m, s, ticks}), (std::vector<int64_t>{21, 5, 7, 250000}));
}

TEST_F(KdbDateTextTest, StrToKdbTimeStamp) {
  struct Case {
    const char* Text;
    int Result;
    TKdbTimeStamp Expected;
  };
  // A time alone lands on 1 January of year 1. A bad time after a good date gives result 1 but
  // keeps the date, with time 0. "12:30 PM" without a date is refused, although the same time
  // after a date is accepted.
  const Case cases[] = {
      {"5.3.2009_12:30", 0, StampAt(2009, 3, 5, 45000000)},
      {"5.3.2009 12:30", 0, StampAt(2009, 3, 5, 45000000)},
      {"5.3.2009 12:30 PM", 0, StampAt(2009, 3, 5, 45000000)},
      {"2009-03-05_24:00", 0, StampAt(2009, 3, 5, 86400000)},
      {"12:30", 0, StampAt(1, 1, 1, 45000000)},
      {"5.3.2009", 0, StampAt(2009, 3, 5)},
      {"5.3.2009_", 0, StampAt(2009, 3, 5)},
      {"", 0, TKdbTimeStamp{}},
      {"_12:30", 1, TKdbTimeStamp{}},
      {" 12:30", 1, TKdbTimeStamp{}},
      {"31.4.2009_12:30", 1, TKdbTimeStamp{}},
      {"5.3.2009_25:00", 1, StampAt(2009, 3, 5)},
      {"12:30 PM", 1, TKdbTimeStamp{}},
  };
  for (const Case& c : cases) {
    TKdbTimeStamp stamp{7, 7};
    EXPECT_EQ(StrToKdbTimeStamp(c.Text, stamp), c.Result) << c.Text;
    EXPECT_EQ(stamp, c.Expected) << c.Text;
  }
}

TEST_F(KdbDateTextTest, WideStrToKdbTimeStampTriesTheSystemFormatFirst) {
  // Fixes today's date, on which the expected years 2045 for "45" and 2026 for a missing year
  // depend.
  TManualTimeSource clock(EncodeDate(2026, 6, 1));
  SetTimeSource(&clock);
  struct Case {
    const char16_t* Text;
    int Result;
    TKdbTimeStamp Expected;
  };
  // Texts the system format cannot read go on to the engine's own parser. So "24:00" ends up on 1
  // January of year 1, while "12:30" stays on the class library's day 0.
  const Case cases[] = {
      {u"", 0, TKdbTimeStamp{}},
      // The system's two-digit years lie around today; the engine's own in
      // 1930 to 2029.
      {u"5.3.45", 0, StampAt(2045, 3, 5)},
      {u"5.3", 0, StampAt(2026, 3, 5)},
      {u"05.03.2009 12:30:15.5", 0, StampAt(2009, 3, 5, 45015500)},
      {u"2009-03-05_12:30", 0, StampAt(2009, 3, 5, 45000000)},
      // A time alone is a class-library time: on its day 0, 30 December 1899.
      {u"12:30", 0, StampAt(1899, 12, 30, 45000000)},
      {u"24:00", 0, StampAt(1, 1, 1, 86400000)},
      {u"x", 1, TKdbTimeStamp{}},
  };
  for (const Case& c : cases) {
    TKdbTimeStamp stamp{7, 7};
    EXPECT_EQ(WideStrToKdbTimeStamp(c.Text, stamp), c.Result);
    EXPECT_EQ(stamp, c.Expected) << stamp.Date << " " << stamp.Time;
  }
  // The clock is a local object whose address was handed over, so it must be detached before the
  // test returns.
  SetTimeSource(nullptr);
}

TEST_F(KdbDateTextTest, StrToMinuteOfDay) {
  struct Case {
    const char* Text;
    int Expected;  // -1 for an invalid text
  };
  // The rules differ from StrToKdbTime: a dot may separate the minutes, the space before AM or PM
  // is optional and text after it is ignored, but a bare hour is refused. "9.30 pm" is 21 * 60 +
  // 30 = 1290.
  const Case cases[] = {
      {"", 0},         {"12:30", 750},  {"0:00", 0},      {"24:00", 1440},  {"9.30 pm", 1290},
      {"12 AM", 0},    {"12.15PM", 735}, {"9 AMxyz", 540}, {"24:01", -1},    {"25:00", -1},
      {"12:60", -1},   {"13 PM", -1},   {"9", -1},        {"9 A", -1},      {"9  ", -1},
      {"12:30x", -1},  {"9.30 XM", -1},
  };
  for (const Case& c : cases) {
    int16_t minutes = 99;
    EXPECT_EQ(StrToMinuteOfDay(c.Text, minutes), c.Expected < 0 ? 1 : 0) << c.Text;
    if (c.Expected >= 0) {
      EXPECT_EQ(minutes, c.Expected) << c.Text;
    }
  }
}
