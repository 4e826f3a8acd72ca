// Dates, times and time stamps as text: the display styles, the formatters
// and the parsers of the engine's own forms.
//
// Texts are single-byte.  Parsers take at most 255 characters, never raise,
// and return 0 on success and 1 for an invalid text, leaving their output
// as far as they got.  Positions in ParseShortStrNumber and PutTwoDigits
// count from 1, as in the short strings these routines work on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/KdbDateTime.h"

// 0 to 3, or -1 for the system's formats.
using TKdbDateStyle = int16_t;
using TKdbTimeStyle = int16_t;

// Sets both display styles; they start as 0 and 0.
void SetKdbDateTimeStyles(TKdbDateStyle DateStyle, TKdbTimeStyle TimeStyle);
// The class library pattern of the current date style; empty for an
// unknown style.
std::string GetKdbDateFormat();
// The pattern of the current time style for Precision 1 (hours) to 4
// (milliseconds); empty for an unknown style or precision.
std::string GetKdbTimeFormat(int Precision);

// "dd.mm.yyyy"; empty for year 0.
std::string KdbDateToStr(TKdbDate Date);
// In the current date style, at most 10 characters; empty for year 0 and
// for a date the class library rejects (31 April, 29 February 2009).
std::string KdbDateToStyledStr(TKdbDate Date);
// "hh", "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz" for Precision 1, 2, 3, 4 and
// above; empty for negative ticks or a precision below 1.  Raises
// EConvertError beyond 24:00.
std::string TicksToStr(int Precision, TKdbTicks Ticks);
// True up to 24:00 (negative ticks included): the times TicksToStr takes
// without raising.  A time read from a file may hold any number.
bool TicksWithinDay(TKdbTicks Ticks);
std::string KdbTimeToStr(TKdbTime Time, int Precision);
// In the current time style, at most 20 characters; 24:00 shows as hour 24.
// Raises EConvertError for a time outside 0 to 24:00.
std::string KdbTimeToStyledStr(TKdbTime Time, int Precision);
// Date "_" time, or the time alone for a stamp without a date; at most 30
// characters.
std::string KdbTimeStampToStr(const TKdbTimeStamp& Stamp, int Precision);
// Styled date, "_" when both styles are 0 or else a blank, styled time;
// empty when the date gives no text.  At most 30 characters.
std::string KdbTimeStampToStyledStr(const TKdbTimeStamp& Stamp, int Precision);
// Writes N (0 to 99) as two digits at Pos and Pos + 1; anything else is
// EcvPreconditionFailed.
void PutTwoDigits(int N, std::string& S, int Pos);

// Reads decimal digits at Pos while the value is below 10,000 (at most five
// digits), after the separator Sep unless Sep is 0.  A missing separator
// gives 0 and leaves Pos; no digits give 0.
int ParseShortStrNumber(std::string_view S, char Sep, int& Pos);
// "d.m.y", "m/d/y" or "y-m-d"; a year of up to two digits is 1930 to 2029,
// a missing year is year 0.  Empty gives date 0.
int StrToKdbDate(std::string_view S, TKdbDate& Date);
// "h[:m[:s[.f]]]" with f whole milliseconds ("," also separates them, as
// time style 1 writes), or 24:00:00, or the same with " AM" / " PM".
int ParseTimeParts(std::string_view S, int& Hour, int& Minute, int& Second, TKdbTicks& FractionTicks);
int StrToKdbTime(std::string_view S, TKdbTime& Time);
int StrToTicks(std::string_view S, TKdbTicks& Ticks);
// A date, a time (on 1 January of year 1) or both, split at the first "_"
// or else the first blank.
int StrToKdbTimeStamp(std::string_view S, TKdbTimeStamp& Stamp);
// The system's date-time format first, then the engine's own forms.
int WideStrToKdbTimeStamp(std::u16string_view S, TKdbTimeStamp& Stamp);
// Minutes since midnight of "h:mm" or "h[.mm] AM|PM", 24:00 included.
int StrToMinuteOfDay(std::string_view S, int16_t& Minutes);
