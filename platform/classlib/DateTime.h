// The class library's floating date-time and its conversions.
//
// A TDateTime counts days since 30 December 1899; its fraction is the time
// of day.  Before that day the whole part is negative and the fraction still
// adds the time (-1.25 is 29 December 1899, 06:00).  Formats and names are
// the system's fixed German defaults.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

// The class library's time-stamp record: milliseconds of the day and the
// day count in which 1 is 1 January of year 1.
struct TTimeStamp {
  int32_t Time = 0;
  int32_t Date = 0;
};

// Days between 1 January of year 1 (day 1) and 30 December 1899.
constexpr int32_t DateDelta = 693594;
constexpr int32_t MSecsPerDay = 86400000;

// The system's date, time and number formats: German defaults, fixed in one
// place.
struct TFormatSettings {
  char DecimalSeparator = ',';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "dddd, d. mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // Windows-1252 texts; index 0 is January or Sunday.
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];
  std::string LongDayNames[7];
};

const TFormatSettings& FormatSettings();

bool IsLeapYear(int Year);
// Days of Month (1 to 12) in Year; 0 for a month outside 1 to 12.
int DaysInAMonth(int Year, int Month);

// Year 1 to 9999, month 1 to 12, day within the month.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
// Raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int Year, int Month, int Day);
// Hour 0 to 23, minute and second 0 to 59, millisecond 0 to 999.
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
// Raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
// A date and a time of day as one value (correct also before 1899).
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// Decoding rounds to the nearest millisecond.  A value outside years 1 to
// 9999 decodes to zeros.
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime Date);

TTimeStamp DateTimeToTimeStamp(TDateTime DateTime);
// DOS packed date (high word) and time (low word, two-second steps); 0 for
// a value outside the years 1980 to 2107 that DOS dates can hold.
int32_t DateTimeToFileDate(TDateTime DateTime);
// Raises EConvertError "'%d.%d' is not a valid timestamp" for a day count
// below 1 or milliseconds outside a day.
TDateTime TimeStampToDateTime(const TTimeStamp& Stamp);

// The local date and time from the time source.
TDateTime Now();
TDateTime Date();

// Format patterns: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes after
// h or hh), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm,
// "/" and ":" for the separators, text in quotes copied.  Raises
// EConvertError for a value whose date lies outside years 1 to 9999.
std::string FormatDateTime(std::string_view Format, TDateTime DateTime);
std::u16string FormatDateTimeW(std::u16string_view Format, TDateTime DateTime);
// A time of day in milliseconds, 0 to 86,400,000, through the same
// patterns; 86,400,000 is the end of the day and shows as hour 24 (12 am
// with an AM/PM marker).  Raises EConvertError outside that range.
std::string FormatTimeOfDay(std::string_view Format, int32_t MSec);

// Parse a date ("d.m.y", "d.m" in the current year), a time ("h:n[:s[.z]]"
// with an optional AM/PM) or a date followed by a time, in the system's
// formats.  False when the text is not one.
bool TryStrToDate(std::string_view S, TDateTime& Value);
bool TryStrToTime(std::string_view S, TDateTime& Value);
bool TryStrToDateTime(std::string_view S, TDateTime& Value);

// Local time and UTC through the operating system's time-zone rules.
TDateTime LocalToUTC(TDateTime Local);
TDateTime UTCToLocal(TDateTime Utc);
