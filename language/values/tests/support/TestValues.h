// Engine values for tests of the language core: short makers for values of
// every language type, and a readable description of a value to compare
// results with.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbVariant.h"

// The plain parts of a value; Make turns it into an engine value.
struct TTestValue {
  TKdbValueType Type = KdbVtEmpty;
  int64_t Int = 0;  // Integer, ticks of a Time, day number of a Date, object handle
  double Real = 0;
  std::u16string Text;
  TKdbTimeStamp Stamp;
};

TTestValue VInt(int64_t N);
TTestValue VReal(double X);
// Text given as UTF-8.
TTestValue VStr(const char* Utf8);
TTestValue VTime(int Hour, int Minute, int Second = 0, int MSec = 0);
TTestValue VDate(int64_t DayNo);
TTestValue VDateTime(int64_t DayNo, int Hour, int Minute, int Second = 0);
TTestValue VNull();
TTestValue VEmpty();
// A value of another tag without payload: a blob, an integer list, 254.
TTestValue VTag(TKdbValueType Type);
// An object value of tag 7 or a class id.
TTestValue VObject(int32_t Handle, TKdbValueType Type = KdbVtObject);
// An automation object (a new one each time).
TTestValue VOle();

TKdbVariant Make(const TTestValue& V);

// The day number of a date.
int64_t Day(int Year, int Month, int DayOfMonth);

// "Integer 3", "Real 0.5", "String abc" (UTF-8), "Time 00:10:00.000",
// "Date 2000-01-31" ("Date 0" for no date), "DateTime 2000-01-31 12:00:00.000",
// "Nothing", "Empty", "Object 5" (tag 7) or "Object 5 of 1003", "OleObject",
// "Tag n" for any other tag.
std::string Describe(const TKdbVariant& V);
