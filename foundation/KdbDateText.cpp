/*
 * Turns dates, times and time stamps into text and back. Formatting takes one of two routes: fixed
 * forms that ignore the display styles, and styled forms that look up a class library pattern from
 * the two shared styles on each call, so a style change shows in the next text. Parsing rests on
 * one number reader that moves a 1-based position forward; its callers read the parts in order and
 * then judge the ranges and whatever text is left. Time stamps are put together from, and split up
 * for, the date and time routines.
 */
#include "foundation/KdbDateText.h"

#include <algorithm>
#include <atomic>

#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"

namespace {

// Written by the user-interface thread, read by any formatter.
std::atomic<TKdbDateStyle> gDateStyle{0};
std::atomic<TKdbTimeStyle> gTimeStyle{0};

// Class library patterns; a quoted character is a literal, not the
// system's separator.
const char* const kDateFormats[4] = {
    R"(dd"."mm"."yyyy)",
    R"(d"."mm"."yy)",
    R"(m"/"d"/"yy)",
    R"(yyyy"-"mm"-"dd)",
};

// Rows are the time styles 0 to 3, columns the precisions 1 to 4, so style 2 with Precision 2
// picks the pattern for h:nn am/pm.
const char* const kTimeFormats[4][4] = {
    {R"(hh)", R"(hh":"nn)", R"(hh":"nn":"ss)", R"(hh":"nn":"ss"."zzz)"},
    {R"(h)", R"(h":"nn)", R"(h":"nn":"ss)", R"(h":"nn":"ss","zzz)"},
    {R"(h am/pm)", R"(h":"nn am/pm)", R"(h":"nn":"ss am/pm)", R"(h":"nn":"ss"."zzz am/pm)"},
    {R"(h)", R"(h":"nn)", R"(h":"nn":"ss)", R"(h":"nn":"ss"."zzz)"},
};

// Parsers refuse longer texts before reading them, which also keeps their int positions far from
// overflow.
constexpr size_t kMaxShortStr = 255;

std::string Cut(std::string S, size_t MaxLength) {
  if (S.size() > MaxLength) S.resize(MaxLength);
  return S;
}

// Compares directly because std::isdigit must not be given the negative values that bytes above
// 127 have where char is signed.
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

char UpperAscii(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

// The character at 1-based Pos, or 0 past the end.
char CharAt(std::string_view S, int Pos) {
  // The range test comes before the index, so parsers can look ahead without checking the length;
  // the 0 they get matches no digit, letter or separator.
  return Pos >= 1 && static_cast<size_t>(Pos) <= S.size() ? S[static_cast<size_t>(Pos) - 1] : '\0';
}

// Once "12" is read in full, Pos is 3 and 3 > 2. An empty text is at its end from the start.
bool AtEnd(std::string_view S, int Pos) { return static_cast<size_t>(Pos) > S.size(); }

}  // namespace

// Styles --------------------------------------------------------------------

void SetKdbDateTimeStyles(TKdbDateStyle DateStyle, TKdbTimeStyle TimeStyle) {
  gDateStyle.store(DateStyle);
  gTimeStyle.store(TimeStyle);
}

std::string GetKdbDateFormat() {
  // Loaded once, so the range test and the table index see the same value even if the style
  // changes meanwhile.
  TKdbDateStyle style = gDateStyle.load();
  if (style == -1) return FormatSettings().ShortDateFormat;
  if (style >= 0 && style <= 3) return kDateFormats[style];
  return "";
}

std::string GetKdbTimeFormat(int Precision) {
  TKdbTimeStyle style = gTimeStyle.load();
  if (Precision < 1 || Precision > 4) return "";
  // The system has only two time formats: precisions 1 and 2 share the short one, 3 and 4 the long
  // one.
  if (style == -1) return Precision >= 3 ? FormatSettings().LongTimeFormat : FormatSettings().ShortTimeFormat;
  if (style >= 0 && style <= 3) return kTimeFormats[style][Precision - 1];
  return "";
}

// Formatting ----------------------------------------------------------------

std::string KdbDateToStr(TKdbDate Date) {
  int y, m, d;
  DecodeKdbDate(Date, y, m, d);
  if (y == 0) return "";
  return Cut(Format("%.2d.%.2d.%.4d", {d, m, y}), 10);
}

std::string KdbDateToStyledStr(TKdbDate Date) {
  int y, m, d;
  DecodeKdbDate(Date, y, m, d);
  TDateTime value;
  std::string pattern = GetKdbDateFormat();
  if (y == 0 || pattern.empty() || !TryEncodeDate(y, m, d, value)) return "";
  return Cut(FormatDateTime(pattern, value), 10);
}

// Compares whole milliseconds just as TicksToStr does; the two limits must change together.
bool TicksWithinDay(TKdbTicks Ticks) { return TicksToMSec(Ticks) <= MSecsPerDay; }

std::string TicksToStr(int Precision, TKdbTicks Ticks) {
  // Tested before the range check, so a precision below 1 gives an empty text even for a time
  // beyond 24:00.
  if (Ticks < 0 || Precision <= 0) return "";
  int64_t ms = TicksToMSec(Ticks);
  // 24:00 is the end of a day; beyond it there is no time of day.
  if (ms > MSecsPerDay) throw EConvertError(std::string("Invalid argument to time encode"));
  int hour, minute, second, msec;
  DecodeKdbTime(static_cast<TKdbTime>(ms), hour, minute, second, msec);
  // The digits overwrite a template whose separators stay put. For 12:34:56.789, the 78 goes to
  // positions 10 and 11 and the 9 to index 11; Precision 2 then keeps the first 5 characters,
  // "12:34".
  std::string s = "00:00:00.000";
  PutTwoDigits(hour, s, 1);
  PutTwoDigits(minute, s, 4);
  PutTwoDigits(second, s, 7);
  PutTwoDigits(msec / 10, s, 10);
  s[11] = static_cast<char>('0' + msec % 10);
  static const size_t lengths[4] = {2, 5, 8, 12};
  return s.substr(0, lengths[std::min(Precision, 4) - 1]);
}

std::string KdbTimeToStr(TKdbTime Time, int Precision) {
  return TicksToStr(Precision, static_cast<TKdbTicks>(Time) * KdbTicksPerMSec);
}

std::string KdbTimeToStyledStr(TKdbTime Time, int Precision) {
  std::string pattern = GetKdbTimeFormat(Precision);
  // Returns before FormatTimeOfDay, so without a pattern even an out-of-range time raises nothing.
  if (pattern.empty()) return "";
  return Cut(FormatTimeOfDay(pattern, Time), 20);
}

std::string KdbTimeStampToStr(const TKdbTimeStamp& Stamp, int Precision) {
  std::string s = KdbDateToStr(Stamp.Date);
  if (!s.empty()) s += '_';
  return Cut(s + KdbTimeToStr(Stamp.Time, Precision), 30);
}

std::string KdbTimeStampToStyledStr(const TKdbTimeStamp& Stamp, int Precision) {
  bool plain = gDateStyle.load() == 0 && gTimeStyle.load() == 0;
  std::string s = KdbDateToStyledStr(Stamp.Date);
  if (s.empty()) return "";
  s += plain ? '_' : ' ';
  // Date, separator and time can reach 10 + 1 + 20 = 31 characters, one more than the limit.
  return Cut(s + KdbTimeToStyledStr(Stamp.Time, Precision), 30);
}

void PutTwoDigits(int N, std::string& S, int Pos) {
  // Two existing characters are overwritten and S never grows, so Pos + 1 must lie inside it. N =
  // 7 at Pos 4 turns "00:00" into "00:07".
  CheckPrecondition(N >= 0 && N <= 99 && Pos >= 1 && static_cast<size_t>(Pos) + 1 <= S.size(),
                    "Invalid argument to PutTwoDigits");
  S[static_cast<size_t>(Pos) - 1] = static_cast<char>('0' + N / 10);
  S[static_cast<size_t>(Pos)] = static_cast<char>('0' + N % 10);
}

// Parsing -------------------------------------------------------------------

int ParseShortStrNumber(std::string_view S, char Sep, int& Pos) {
  if (Sep != '\0') {
    // Leaving Pos alone lets callers chain optional parts: after "12" both the minute and the
    // second come out as 0.
    if (CharAt(S, Pos) != Sep) return 0;
    ++Pos;
  }
  int value = 0;
  // The value tops out at 9999 * 10 + 9 = 99999, so it cannot overflow; callers reject what is too
  // large for their part.
  while (value < 10000 && IsDigit(CharAt(S, Pos))) {
    value = value * 10 + (CharAt(S, Pos) - '0');
    ++Pos;
  }
  return value;
}

int StrToKdbDate(std::string_view S, TKdbDate& Date) {
  Date = 0;
  if (S.size() > kMaxShortStr) return 1;
  if (S.empty()) return 0;
  // One separator serves the whole text. In "1.2/3" the dot wins, reading stops at the slash and
  // the end test below refuses the text.
  char sep = S.find('.') != std::string_view::npos   ? '.'
             : S.find('/') != std::string_view::npos ? '/'
                                                     : '-';
  int pos = 1;
  int first = ParseShortStrNumber(S, '\0', pos);
  int firstDigits = pos - 1;
  int second = ParseShortStrNumber(S, sep, pos);
  int thirdStart = pos;
  // Noted before the read moves pos, because a third part of 0 may be missing or written. "1.2"
  // keeps year 0, while "1.2." counts as a given year and becomes 2000.
  bool thirdGiven = CharAt(S, pos) == sep;
  int third = ParseShortStrNumber(S, sep, pos);
  int thirdDigits = pos - thirdStart - 1;
  if (!AtEnd(S, pos)) return 1;

  int day, month, year, yearDigits;
  bool yearGiven = true;
  if (sep == '-') {
    year = first;
    yearDigits = firstDigits;
    month = second;
    day = third;
  } else {
    month = sep == '.' ? second : first;
    day = sep == '.' ? first : second;
    year = third;
    yearDigits = thirdDigits;
    yearGiven = thirdGiven;
  }
  if (year > 9999) return 1;
  // The number of digits decides, not the value: "29" becomes 2029, "30" becomes 1930 and "0029"
  // stays year 29.
  if (yearGiven && yearDigits <= 2) year += year < 30 ? 2000 : 1900;
  // The month is tested first, so KdbDaysInMonth is asked only about months 1 to 12.
  if (month < 1 || month > 12 || day < 1 || day > KdbDaysInMonth(year, month)) return 1;
  Date = EncodeKdbDate(year, month, day);
  return 0;
}

// Each part may be absent, so "12.5" is 12 hours and 5 milliseconds, and an empty text is
// midnight.
int ParseTimeParts(std::string_view S, int& Hour, int& Minute, int& Second, TKdbTicks& FractionTicks) {
  Hour = Minute = Second = 0;
  FractionTicks = 0;
  if (S.size() > kMaxShortStr) return 1;
  int pos = 1;
  Hour = ParseShortStrNumber(S, '\0', pos);
  Minute = ParseShortStrNumber(S, ':', pos);
  Second = ParseShortStrNumber(S, ':', pos);
  char fractionSep = CharAt(S, pos) == ',' ? ',' : '.';
  int fraction = ParseShortStrNumber(S, fractionSep, pos);
  FractionTicks = static_cast<TKdbTicks>(fraction) * KdbTicksPerMSec;
  bool partsValid = Minute <= 59 && Second <= 59 && fraction < 1000;

  if (AtEnd(S, pos)) {
    bool endOfDay = Hour == 24 && Minute == 0 && Second == 0 && fraction == 0;
    return (Hour <= 23 && partsValid) || endOfDay ? 0 : 1;
  }
  // Exactly " AM" or " PM" may follow.
  if (S.size() - static_cast<size_t>(pos) + 1 != 3 || CharAt(S, pos) != ' ') return 1;
  char half = UpperAscii(CharAt(S, pos + 1));
  if ((half != 'A' && half != 'P') || UpperAscii(CharAt(S, pos + 2)) != 'M') return 1;
  // Must precede the conversion, which maps 12 AM to 0, leaves 12 PM at 12 and makes 1 PM 13.
  if (Hour < 1 || Hour > 12 || !partsValid) return 1;
  if (Hour == 12) Hour = 0;
  if (half == 'P') Hour += 12;
  return 0;
}

int StrToTicks(std::string_view S, TKdbTicks& Ticks) {
  Ticks = 0;
  int hour, minute, second;
  TKdbTicks fraction;
  if (ParseTimeParts(S, hour, minute, second, fraction) != 0) return 1;
  Ticks = hour * KdbTicksPerHour + minute * KdbTicksPerMinute + second * KdbTicksPerMSec * 1000 + fraction;
  return 0;
}

int StrToKdbTime(std::string_view S, TKdbTime& Time) {
  TKdbTicks ticks;
  int result = StrToTicks(S, ticks);
  Time = static_cast<TKdbTime>(TicksToMSec(ticks));
  return result;
}

int StrToKdbTimeStamp(std::string_view S, TKdbTimeStamp& Stamp) {
  Stamp = TKdbTimeStamp{};
  if (S.size() > kMaxShortStr) return 1;
  // Only the first match splits, so a blank before AM or PM stays with the time: "2.1.2009 1:30
  // PM" gives "2.1.2009" and "1:30 PM".
  size_t sep = S.find('_');
  if (sep == std::string_view::npos) sep = S.find(' ');
  if (sep == std::string_view::npos) {
    if (S.find(':') == std::string_view::npos) return StrToKdbDate(S, Stamp.Date);
    // A time alone stands on the first day of year 1.
    Stamp.Date = EncodeKdbDate(1, 1, 1);
    return StrToKdbTime(S, Stamp.Time);
  }
  // StrToKdbDate accepts an empty text as date 0, so a leading separator has to be refused here.
  if (sep == 0) return 1;
  if (StrToKdbDate(S.substr(0, sep), Stamp.Date) != 0) return 1;
  std::string_view time = S.substr(sep + 1);
  if (time.empty()) return 0;
  return StrToKdbTime(time, Stamp.Time);
}

int WideStrToKdbTimeStamp(std::u16string_view S, TKdbTimeStamp& Stamp) {
  Stamp = TKdbTimeStamp{};
  if (S.empty()) return 0;
  std::string text = WideToAnsi(S);
  // Measured after the conversion, as the limit counts single-byte characters.
  if (text.size() > kMaxShortStr) return 1;
  TDateTime value;
  // The class library gives only dates of years 1 to 9999, which convert.
  if (TryStrToDateTime(text, value)) {
    Stamp = DateTimeToKdbTimeStamp(value);
    return 0;
  }
  return StrToKdbTimeStamp(text, Stamp);
}

int StrToMinuteOfDay(std::string_view S, int16_t& Minutes) {
  Minutes = 0;
  if (S.size() > kMaxShortStr) return 1;
  if (S.empty()) return 0;
  int pos = 1;
  int hour = ParseShortStrNumber(S, '\0', pos);
  int minute;
  // A colon selects the 24-hour form, which must end after the minutes; without one, AM or PM is
  // required, so a bare "9" is invalid.
  if (CharAt(S, pos) == ':') {
    minute = ParseShortStrNumber(S, ':', pos);
    if (!AtEnd(S, pos)) return 1;
  } else {
    minute = ParseShortStrNumber(S, '.', pos);
    while (CharAt(S, pos) == ' ') ++pos;
    // Two letters must follow; what comes after them is not examined.
    char a = UpperAscii(CharAt(S, pos));
    char m = UpperAscii(CharAt(S, pos + 1));
    if ((a != 'A' && a != 'P') || m != 'M') return 1;
    if (hour == 12) hour = 0;
    if (a == 'P') hour += 12;
  }
  // Tested after the AM/PM step: "11.30 PM" gives 23 * 60 + 30 = 1410, while "13 PM" has become
  // hour 25 and fails. The largest result, 1440, fits int16_t.
  bool valid = (hour <= 23 && minute <= 59) || (hour == 24 && minute == 0);
  if (!valid) return 1;
  Minutes = static_cast<int16_t>(hour * 60 + minute);
  return 0;
}
