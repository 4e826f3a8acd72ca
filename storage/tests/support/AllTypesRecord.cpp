/*
 * Builds the relation in two passes: the columns are added and the relation opened, then the
 * record buffer is filled through the typed setters. The setters address a column by its
 * TAllTypesColumn number, so the order of the AddColumn calls must match that enumeration.
 */
#include "storage/tests/support/AllTypesRecord.h"

#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/Guid.h"

void MakeAllTypesRecord(TTestRelation& R) {
  TStringList colours;
  colours.Add("rot");
  colours.Add("gelb");
  R.AddColumn(ctChar, "C");
  R.AddColumn(ctString, "S", 0, 10);
  R.AddColumn(ctSmallInt, "I", KdbColNullable);
  R.AddColumn(ctFloat, "F");
  R.AddColumn(ctByte, "B");
  R.AddColumn(ctBoolean, "L");
  R.AddColumn(ctDate, "D");
  R.AddColumn(ctDate, "D0");
  R.AddColumn(ctDate, "DX");
  R.AddColumn(ctMemo, "M");
  R.AddColumn(std::make_unique<TKdbEnumColumnDef>("E", 0, ctEnum, colours));
  R.AddColumn(ctRecordId, "Nr");
  R.AddColumn(std::make_unique<TKdbAdlColumnDef>("K", 0, ctLink, "Orte"));
  R.AddColumn(ctBlob, "Bl");
  R.AddColumn(std::make_unique<TKdbAdlColumnDef>("R", 0, ctRelation, "R.rel"));
  R.AddColumn(ctTime, "T");
  R.AddColumn(ctLongInt, "N", KdbColNullable);
  R.AddColumn(ctTimeStamp, "TS");
  R.AddColumn(ctWideString, "W", 0, 10);
  R.AddColumn(ctWideMemo, "WM");
  R.AddColumn(ctHugeInt, "H");
  R.AddColumn(ctHugeInt, "H2");
  R.AddColumn(ctGuid, "G");
  R.OpenForTest();
  // No setter is called for cDateZero, cBlob, cRelation and cWideMemo; they keep what opening left
  // in the buffer.
  TKdbBytes b = R.RecordBuffer();
  R.SetString(b, cChar, "x", false);
  R.SetString(b, cString, "Hallo", false);
  R.SetSmallInt(b, cSmallInt, -12, false);
  R.SetFloat(b, cFloat, 2.5, false);
  R.SetByte(b, cByte, 200, false);
  R.SetByte(b, cBoolean, 1, false);
  R.SetLongInt(b, cDate, AllTypesChristmas, false);
  // Packed by hand as year, month and day bits, so an impossible day gets in: 1035776 + 128 + 31 =
  // 1035935.
  R.SetLongInt(b, cDateBad, (2023 << 9) | (4 << 5) | 31, false);
  R.SetBlobNo(b, cMemo, 7);
  R.SetByte(b, cEnum, 2, false);
  R.SetRecordId(b, 42);
  R.SetLongInt(b, cLink, 9, false);
  // 10 h 30 min are 37800000 ms, plus 250.
  R.SetTime(b, cTime, MSecToTicks(37800250), false);
  // The last argument marks the value as NULL.
  R.SetLongInt(b, cLongIntNull, 0, true);
  // The time part is in milliseconds: 1085 minutes give 65100000.
  R.SetTimeStamp(b, cTimeStamp, TKdbTimeStamp{AllTypesChristmas, (18 * 60 + 5) * 60000}, false);
  R.SetWideString(b, cWideString, Utf8ToWide("Grüße"), false);
  // Too large for 32 bits, so a truncated value would be noticed.
  R.SetHugeInt(b, cHugeInt, 5000000000, false);
  R.SetHugeInt(b, cHugeSmall, -5, false);
  R.SetGuid(b, cGuid, StringToGUID(AllTypesGuidText), false);
}
