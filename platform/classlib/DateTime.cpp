/*
 * Converts date-times to and from calendar parts, text, packed file dates and Unix milliseconds. A
 * TDateTime counts days from 30 December 1899, and the size of its fraction is the time of day, on
 * negative days too. Decoding goes through DateTimeToTimeStamp, which rounds to whole
 * milliseconds, and then through DayCountToDate for the calendar. Formatting decodes the value
 * once and walks the pattern, calling itself for the formats a pattern names; parsing moves a
 * scanner over the text. Both take their separators from FormatSettings, which is built on first
 * use and constant afterwards. The zone conversions work on Unix milliseconds and leave the offset
 * to the C library.
 */
#include "platform/classlib/DateTime.h"

#include <cmath>
#include <ctime>

#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Clock.h"

const TFormatSettings& FormatSettings() {
  // A local static is initialised once, even when several threads arrive together. The names are
  // written in UTF-8 and converted here, because the text built from them is in the ANSI code
  // page; "Mär" and "März" are the ones that differ.
  static const TFormatSettings settings = [] {
    TFormatSettings s;
    static const char* const shortMonths[12] = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                                                "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    static const char* const longMonths[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                               "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    // Sunday comes first to match DayOfWeek, whose result less one is the index into these names.
    static const char* const shortDays[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    static const char* const longDays[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                            "Donnerstag", "Freitag", "Samstag"};
    for (int i = 0; i < 12; ++i) {
      s.ShortMonthNames[i] = Utf8ToAnsi(shortMonths[i]);
      s.LongMonthNames[i] = Utf8ToAnsi(longMonths[i]);
    }
    for (int i = 0; i < 7; ++i) {
      s.ShortDayNames[i] = Utf8ToAnsi(shortDays[i]);
      s.LongDayNames[i] = Utf8ToAnsi(longDays[i]);
    }
    return s;
  }();
  return settings;
}

// Full centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeapYear(int Year) { return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return (Month == 2 && IsLeapYear(Year)) ? 29 : days[Month - 1];
}

namespace {

// Day count with 1 = 1 January of year 1.
int32_t DayCount(int Year, int Month, int Day) {
  int32_t days = Day;
  for (int m = 1; m < Month; ++m) days += DaysInAMonth(Year, m);
  int y = Year - 1;
  // Adds the y complete years before this one, with their leap days. For 1 March 2000 the days
  // within the year are 61, and 1999 * 365 + 499 - 19 + 4 is 730119, together 730180.
  return days + y * 365 + y / 4 - y / 100 + y / 400;
}

// The inverse of DayCount, for 1 January of year 1 to 31 December 9999. A count outside that range
// sets all three parts to 0 and returns false.
bool DayCountToDate(int32_t Count, int& Year, int& Month, int& Day) {
  if (Count <= 0 || Count > DayCount(9999, 12, 31)) {
    Year = Month = Day = 0;
    return false;
  }
  int32_t t = Count - 1;
  int y = 1;
  // Takes off whole cycles from large to small: 146097 days in 400 years, 36524 in 100, 1461 in 4
  // and 365 in one.
  int32_t n400 = t / 146097;
  t %= 146097;
  y += n400 * 400;
  int32_t n100 = t / 36524;
  // The last day of a 400-year cycle would otherwise open a fifth century. For 31 December 2000, t
  // is 146096 here and divides to 4; held at 3, it leaves 36524 days, which the steps below turn
  // into the year 2000.
  if (n100 == 4) n100 = 3;
  t -= n100 * 36524;
  y += n100 * 100;
  int32_t n4 = t / 1461;
  t %= 1461;
  y += n4 * 4;
  int32_t n1 = t / 365;
  // The same for the 366th day of a leap year: a rest of 1460 days divides to 4, but still belongs
  // to the fourth year.
  if (n1 == 4) n1 = 3;
  t -= n1 * 365;
  y += n1;
  int m = 1;
  while (t >= DaysInAMonth(y, m)) t -= DaysInAMonth(y, m++);
  Year = y;
  Month = m;
  Day = static_cast<int>(t) + 1;
  return true;
}

}  // namespace

// Date is written only on success. The day is checked against the real length of the month, so 29
// February passes in 2024 and fails in 2023.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
    return false;
  Date = static_cast<double>(DayCount(Year, Month, Day) - DateDelta);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError(std::string("Invalid argument to date encode"));
  return d;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  // The result is a fraction of a day from 0 up to, but not including, 1: 18:00 gives 0.75. Hour
  // 24 and second 60 are refused above.
  Time = (Hour * 3600000.0 + Min * 60000.0 + Sec * 1000.0 + MSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError(std::string("Invalid argument to time encode"));
  return t;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  // On negative days the time is added away from zero: day -2 with 0.25 gives -2.25, which is 28
  // December 1899 at 06:00.
  return Date < 0 ? Date - std::fabs(Time) : Date + std::fabs(Time);
}

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime) {
  // Beyond about 5.8 million years the day count no longer fits.
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 2.0e9)
    throw EConvertError(std::string("Invalid date-time value"));
  TTimeStamp ts;
  double whole = std::trunc(DateTime);
  // The sign is dropped because the fraction counts upward on both sides of zero: -1.25 is 06:00
  // of day -1, not 18:00 of day -2.
  double ms = std::nearbyint(std::fabs(DateTime - whole) * MSecsPerDay);
  if (ms >= MSecsPerDay) {
    // The fraction rounded up to the next day.
    ms -= MSecsPerDay;
    whole += DateTime < 0 ? -1 : 1;
  }
  ts.Time = static_cast<int32_t>(ms);
  ts.Date = static_cast<int32_t>(whole) + DateDelta;
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Stamp) {
  // A stamp counts its days from 1, and its time must stay below a full day, so 24:00 is refused.
  if (Stamp.Date < 1 || Stamp.Time < 0 || Stamp.Time >= MSecsPerDay)
    throw EConvertError(Format("'%d.%d' is not a valid timestamp", {Stamp.Date, Stamp.Time}));
  return ComposeDateTime(static_cast<double>(Stamp.Date - DateDelta), static_cast<double>(Stamp.Time) / MSecsPerDay);
}

int32_t DateTimeToFileDate(TDateTime DateTime) {
  // 1 January 1980 and 1 January 2108.
  if (!std::isfinite(DateTime) || DateTime < 29221.0 || DateTime >= 75972.0) return 0;
  int year, month, day, hour, min, sec, msec;
  DecodeDate(DateTime, year, month, day);
  DecodeTime(DateTime, hour, min, sec, msec);
  // The last milliseconds of 2107 round up into 2108.
  if (year > 2107) return 0;
  // Seven bits of years from 1980, four of month, five of day: 15 March 2024 packs to 44 * 512 + 3
  // * 32 + 15 = 22639.
  const uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(month) << 5 | uint32_t(day);
  // Only five bits are left for the seconds, so they are stored in steps of two and an odd second
  // is lost: 13:45:31 comes back as 13:45:30.
  const uint32_t time = uint32_t(hour) << 11 | uint32_t(min) << 5 | uint32_t(sec / 2);
  // From 2044 on the top bit is set and the result is negative. Only 0 means "no file date"; a
  // real date cannot give it, since its month is at least 1.
  return int32_t(date << 16 | time);
}

// A finite value outside the years 1 to 9999 gives zeros instead of an exception; what
// DateTimeToTimeStamp refuses still raises.
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day) {
  DayCountToDate(DateTimeToTimeStamp(Date).Date, Year, Month, Day);
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec) {
  int32_t ms = DateTimeToTimeStamp(Time).Time;
  Hour = ms / 3600000;
  Min = ms / 60000 % 60;
  Sec = ms / 1000 % 60;
  MSec = ms % 1000;
}

// Returns 1 for Sunday to 7 for Saturday. Adding 7 and taking the remainder again keeps counts
// below zero in range: day -1 gives 6 and so 7, a Saturday.
int DayOfWeek(TDateTime Date) {
  int32_t d = DateTimeToTimeStamp(Date).Date;
  // Day 1 (1 January of year 1) was a Monday.
  return static_cast<int>(((d % 7) + 7) % 7) + 1;
}

TDateTime Now() { return TimeSource().Now(); }

TDateTime Date() { return std::floor(Now()); }

// ---------------------------------------------------------------------------
// FormatDateTime

namespace {

// The parts of one moment, shared by a pattern and the formats nested in it. WeekDay runs from 1
// (Sunday) to 7; Hour can be 24 when it comes from FormatTimeOfDay.
struct TDecoded {
  int Year, Month, Day, Hour, Min, Sec, MSec, WeekDay;
};

std::string TwoDigits(int V) {
  std::string s = std::to_string(V);
  return s.size() < 2 ? "0" + s : s;
}

bool StartsNoCase(std::string_view S, size_t Pos, std::string_view Word) {
  if (Pos + Word.size() > S.size()) return false;
  return CompareText(S.substr(Pos, Word.size()), Word) == 0;
}

void AppendFormatted(std::string& Out, std::string_view F, const TDecoded& D, TDateTime Value, int Depth);

// Hour 24 (the end of a day) is midnight, so it counts as morning.
bool IsMorning(const TDecoded& D) { return D.Hour % 24 < 12; }

// True when the pattern has an AM/PM marker, which makes hours 12-hour.
bool HasAmPm(std::string_view F) {
  char quote = 0;
  for (size_t i = 0; i < F.size(); ++i) {
    char c = F[i];
    // Quoted text is passed over, so the letters of a literal such as "am/pm" in quotes do not
    // switch the hours to twelve.
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (StartsNoCase(F, i, "am/pm") || StartsNoCase(F, i, "a/p") || StartsNoCase(F, i, "ampm")) return true;
  }
  return false;
}

void AppendFormatted(std::string& Out, std::string_view F, const TDecoded& D, TDateTime Value, int Depth) {
  // The caller's pattern has depth 0 and each format it names one more. The limit ends the
  // recursion when a configured format refers to itself, for example a short date format
  // containing "c".
  if (Depth > 2) return;
  const TFormatSettings& fs = FormatSettings();
  // Decided for each pattern by itself: a marker in the outer pattern does not change the hours of
  // a nested time format, nor the other way round.
  const bool twelve = HasAmPm(F);
  // Tells minutes from months for 'm'. Separators and literals leave it set, so the "mm" in
  // "hh:mm" prints minutes, while in "dd/mm" it prints the month.
  bool lastWasHour = false;
  size_t i = 0;
  while (i < F.size()) {
    char c = F[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Counts equal letters whatever their case. The branches cap the run at the longest form they
    // know, and what is left is read as a new run: "hhh" prints as "hh" followed by "h".
    size_t run = 1;
    while (i + run < F.size() && std::tolower(static_cast<unsigned char>(F[i + run])) == lc) ++run;
    switch (lc) {
      case '"':
      case '\'': {
        size_t end = F.find(c, i + 1);
        // Without a closing quote the rest of the pattern is literal; i then lands past the end
        // and the loop stops.
        if (end == std::string_view::npos) end = F.size();
        Out.append(F.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case 'd':
        if (run == 1) Out += std::to_string(D.Day);
        else if (run == 2) Out += TwoDigits(D.Day);
        else if (run == 3) Out += fs.ShortDayNames[D.WeekDay - 1];
        else if (run == 4) Out += fs.LongDayNames[D.WeekDay - 1];
        else if (run == 5) AppendFormatted(Out, fs.ShortDateFormat, D, Value, Depth + 1);
        else AppendFormatted(Out, fs.LongDateFormat, D, Value, Depth + 1);
        run = std::min<size_t>(run, 6);
        lastWasHour = false;
        break;
      case 'm':
        // Three or more letters mean a month name even straight after an hour.
        if (lastWasHour && run <= 2) {
          Out += run == 1 ? std::to_string(D.Min) : TwoDigits(D.Min);
        } else {
          run = std::min<size_t>(run, 4);
          if (run == 1) Out += std::to_string(D.Month);
          else if (run == 2) Out += TwoDigits(D.Month);
          else if (run == 3) Out += fs.ShortMonthNames[D.Month - 1];
          else Out += fs.LongMonthNames[D.Month - 1];
        }
        lastWasHour = false;
        break;
      case 'y':
        // One or two letters give the last two digits, three or more the full year padded to four:
        // 2007 prints as "07" or "2007". The run is not capped, so extra letters add nothing.
        if (run <= 2) {
          Out += TwoDigits(D.Year % 100);
        } else {
          std::string y = std::to_string(D.Year);
          Out += std::string(y.size() < 4 ? 4 - y.size() : 0, '0') + y;
        }
        lastWasHour = false;
        break;
      case 'h': {
        run = std::min<size_t>(run, 2);
        int h = D.Hour;
        if (twelve) {
          // Hours 0, 12 and 24 all print as 12, and 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        Out += run == 1 ? std::to_string(h) : TwoDigits(h);
        lastWasHour = true;
        i += run;
        continue;
      }
      case 'n':
        run = std::min<size_t>(run, 2);
        Out += run == 1 ? std::to_string(D.Min) : TwoDigits(D.Min);
        lastWasHour = false;
        break;
      case 's':
        run = std::min<size_t>(run, 2);
        Out += run == 1 ? std::to_string(D.Sec) : TwoDigits(D.Sec);
        lastWasHour = false;
        break;
      case 'z': {
        run = std::min<size_t>(run, 3);
        std::string z = std::to_string(D.MSec);
        // Only the three-letter form is padded: 5 milliseconds print as "005" with "zzz" but as
        // "5" with "z" or "zz".
        if (run == 3) z = std::string(3 - z.size(), '0') + z;
        Out += z;
        lastWasHour = false;
        break;
      }
      case 't':
        run = std::min<size_t>(run, 2);
        AppendFormatted(Out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, D, Value, Depth + 1);
        lastWasHour = false;
        break;
      case 'c':
        run = 1;
        AppendFormatted(Out, fs.ShortDateFormat, D, Value, Depth + 1);
        // At exactly midnight "c" prints the date alone.
        if (D.Hour || D.Min || D.Sec || D.MSec) {
          Out += ' ';
          AppendFormatted(Out, fs.LongTimeFormat, D, Value, Depth + 1);
        }
        lastWasHour = false;
        break;
      case 'a':
        if (StartsNoCase(F, i, "am/pm")) {
          // The output is cut from the pattern itself and so keeps its case: "AM/PM" gives "AM" or
          // "PM", "am/pm" gives "am" or "pm". The second half starts three characters in, after
          // the slash.
          Out += IsMorning(D) ? std::string(F.substr(i, 2)) : std::string(F.substr(i + 3, 2));
          i += 5;
          continue;
        }
        if (StartsNoCase(F, i, "a/p")) {
          Out += IsMorning(D) ? F[i] : F[i + 2];
          i += 3;
          continue;
        }
        if (StartsNoCase(F, i, "ampm")) {
          Out += IsMorning(D) ? fs.TimeAMString : fs.TimePMString;
          i += 4;
          continue;
        }
        // An 'a' that starts no marker is plain text. The run goes back to 1 so that the next
        // character is looked at afresh; in "aam/pm" the marker begins at the second letter.
        Out += c;
        run = 1;
        break;
      case '/':
        Out += fs.DateSeparator;
        run = 1;
        break;
      case ':':
        Out += fs.TimeSeparator;
        run = 1;
        break;
      default:
        Out += c;
        run = 1;
        break;
    }
    i += run;
  }
}

TDecoded Decode(TDateTime Value) {
  TDecoded d{};
  TTimeStamp ts = DateTimeToTimeStamp(Value);
  if (!DayCountToDate(ts.Date, d.Year, d.Month, d.Day))
    throw EConvertError(Format("'%s' is not a valid date", {FloatToFixed(Value, 6)}));
  DecodeTime(Value, d.Hour, d.Min, d.Sec, d.MSec);
  d.WeekDay = DayOfWeek(Value);
  return d;
}

}  // namespace

std::string FormatDateTime(std::string_view Format, TDateTime DateTime) {
  TDecoded d = Decode(DateTime);
  std::string out;
  AppendFormatted(out, Format.empty() ? std::string_view("c") : Format, d, DateTime, 0);
  return out;
}

std::string FormatTimeOfDay(std::string_view Format, int32_t MSec) {
  if (MSec < 0 || MSec > MSecsPerDay) throw EConvertError(std::string("Invalid argument to time encode"));
  // Day 0 supplies a valid date and weekday, so that date letters in the pattern still find their
  // names. The time fields are then set by hand, because 86400000 milliseconds must show as hour
  // 24 and not as 0 of the next day.
  TDecoded d = Decode(0.0);
  d.Hour = MSec / 3600000;
  d.Min = MSec / 60000 % 60;
  d.Sec = MSec / 1000 % 60;
  d.MSec = MSec % 1000;
  std::string out;
  AppendFormatted(out, Format.empty() ? std::string_view("c") : Format, d, static_cast<double>(MSec) / MSecsPerDay, 0);
  return out;
}

std::u16string FormatDateTimeW(std::u16string_view Format, TDateTime DateTime) {
  return AnsiToWide(FormatDateTime(WideToAnsi(Format), DateTime));
}

// ---------------------------------------------------------------------------
// Parsing in the system's formats

namespace {

// A cursor over the text being parsed. Its reading methods skip blanks first, and a Number that
// fails may already have moved Pos, so a caller that wants to try something else has to save and
// restore it.
struct TScanner {
  std::string_view S;
  size_t Pos = 0;

  void SkipBlanks() {
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
  }
  bool Number(int& Value, int& Digits) {
    SkipBlanks();
    Value = 0;
    Digits = 0;
    while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9') {
      // Nine digits fit an int; a tenth makes the number fail before it could overflow.
      if (Digits >= 9) return false;
      Value = Value * 10 + (S[Pos++] - '0');
      ++Digits;
    }
    return Digits > 0;
  }
  bool Char(char C) {
    SkipBlanks();
    if (Pos < S.size() && S[Pos] == C) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipBlanks();
    return Pos >= S.size();
  }
};

bool ScanDate(TScanner& Sc, TDateTime& Value) {
  const TFormatSettings& fs = FormatSettings();
  int day, month, year, digits, yearDigits = 0;
  if (!Sc.Number(day, digits) || !Sc.Char(fs.DateSeparator) || !Sc.Number(month, digits)) return false;
  // The year is optional. If no number follows the second separator, the position returns to just
  // before it and the current year is used, so a day and month may be followed directly by a time.
  size_t save = Sc.Pos;
  if (Sc.Char(fs.DateSeparator) && Sc.Number(year, yearDigits)) {
    if (yearDigits <= 2) {
      // Two-digit years fall within 50 years around the current year.
      int current, m, d;
      DecodeDate(Date(), current, m, d);
      // With 2024 as the current year, "74" gives 2074 and stays, while "80" gives 2080 and
      // becomes 1980. In 2060, "05" gives 2005 and becomes 2105.
      int century = current / 100 * 100;
      year += century;
      if (year > current + 50) year -= 100;
      else if (year <= current - 50) year += 100;
    }
  } else {
    Sc.Pos = save;
    int m, d;
    DecodeDate(Date(), year, m, d);
  }
  return TryEncodeDate(year, month, day, Value);
}

bool ScanTime(TScanner& Sc, TDateTime& Value) {
  const TFormatSettings& fs = FormatSettings();
  int hour, min = 0, sec = 0, msec = 0, digits;
  if (!Sc.Number(hour, digits)) return false;
  if (Sc.Char(fs.TimeSeparator)) {
    if (!Sc.Number(min, digits)) return false;
    if (Sc.Char(fs.TimeSeparator)) {
      if (!Sc.Number(sec, digits)) return false;
      if (Sc.Char('.')) {
        if (!Sc.Number(msec, digits) || digits > 3) return false;
        // The digits are a decimal fraction of a second, so missing places count as zeros: ".5" is
        // 500 milliseconds and ".05" is 50.
        for (; digits < 3; ++digits) msec *= 10;
      }
    }
  } else {
    return false;
  }
  Sc.SkipBlanks();
  std::string_view rest = Sc.S.substr(Sc.Pos);
  if (StartsNoCase(rest, 0, "AM") || StartsNoCase(rest, 0, "PM")) {
    bool pm = StartsNoCase(rest, 0, "PM");
    if (hour < 1 || hour > 12) return false;
    // Maps 12 to 0 before the afternoon is added: 12 AM becomes hour 0, 12 PM hour 12 and 1 PM
    // hour 13.
    hour %= 12;
    if (pm) hour += 12;
    Sc.Pos += 2;
  }
  return TryEncodeTime(hour, min, sec, msec, Value);
}

}  // namespace

// The whole text must be used up, and Value is written only then; a failed call leaves it as it
// was.
bool TryStrToDate(std::string_view S, TDateTime& Value) {
  TScanner sc{S};
  TDateTime d;
  if (!ScanDate(sc, d) || !sc.AtEnd()) return false;
  Value = d;
  return true;
}

bool TryStrToTime(std::string_view S, TDateTime& Value) {
  TScanner sc{S};
  TDateTime t;
  if (!ScanTime(sc, t) || !sc.AtEnd()) return false;
  Value = t;
  return true;
}

bool TryStrToDateTime(std::string_view S, TDateTime& Value) {
  TScanner sc{S};
  TDateTime d, t = 0;
  if (!ScanDate(sc, d)) {
    // Text that does not begin with a date is read again from its start as a time alone, which
    // yields a value on day 0.
    return TryStrToTime(S, Value);
  }
  // A date with nothing after it is complete: t keeps its 0 and the result is midnight.
  if (!sc.AtEnd() && !ScanTime(sc, t)) return false;
  if (!sc.AtEnd()) return false;
  Value = ComposeDateTime(d, t);
  return true;
}

// ---------------------------------------------------------------------------
// Time zones

namespace {

// 1 January 1970 as a TDateTime.
constexpr double kUnixEpoch = 25569.0;

// Rounds toward minus infinity, where plain division rounds toward zero: -1 by 1000 gives -1,
// leaving a remainder of 999. Moments before 1970 thus keep a time part that is not negative.
int64_t FloorDiv(int64_t A, int64_t B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0))); }

// Before 30 December 1899 a date-time counts its date downward but its time
// upward, so it is not a straight line of days: go through day and time.
int64_t ToUnixMs(TDateTime Value) {
  if (!std::isfinite(Value) || std::fabs(Value) > 2.0e9) throw EConvertError(std::string("Invalid date-time value"));
  double whole = std::trunc(Value);
  // A fraction that rounds up to a full day needs no special step here, as the sum below simply
  // runs on into the next day.
  int64_t ms = std::llround(std::fabs(Value - whole) * MSecsPerDay);
  return (static_cast<int64_t>(whole) - static_cast<int64_t>(kUnixEpoch)) * MSecsPerDay + ms;
}

// The floor leaves a time from 0 to just under a day, and ComposeDateTime then gives the fraction
// its direction for days below zero. -1 millisecond is day -1 with 86399999 milliseconds, the last
// instant of 31 December 1969.
TDateTime FromUnixMs(int64_t Ms) {
  int64_t days = FloorDiv(Ms, MSecsPerDay);
  double time = static_cast<double>(Ms - days * MSecsPerDay) / MSecsPerDay;
  return ComposeDateTime(static_cast<double>(days) + kUnixEpoch, time);
}

}  // namespace

TDateTime LocalToUTC(TDateTime Local) {
  int64_t ms = ToUnixMs(Local);
  time_t secs = static_cast<time_t>(FloorDiv(ms, 1000));
  struct tm t;
  // Used only to split the local clock reading into its fields, as if it were UTC; mktime then
  // reads those fields as local time and returns the true UTC seconds.
  gmtime_r(&secs, &t);
  // gmtime_r leaves 0 here, which would make mktime take a summer reading as standard time; -1
  // lets it work out daylight saving for that date.
  t.tm_isdst = -1;
  time_t utc = mktime(&t);
  // mktime knows whole seconds only, so the milliseconds split off before are added back.
  return FromUnixMs(static_cast<int64_t>(utc) * 1000 + (ms - FloorDiv(ms, 1000) * 1000));
}

TDateTime UTCToLocal(TDateTime Utc) {
  int64_t ms = ToUnixMs(Utc);
  time_t secs = static_cast<time_t>(FloorDiv(ms, 1000));
  struct tm local;
  localtime_r(&secs, &local);
  // tm_gmtoff is the offset east of UTC in seconds at that very moment, daylight saving included:
  // 7200 moves the clock two hours on.
  return FromUnixMs(ms + static_cast<int64_t>(local.tm_gmtoff) * 1000);
}
