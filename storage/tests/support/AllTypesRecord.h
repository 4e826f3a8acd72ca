// A relation at level 4 with a column of every type and a record buffer
// holding a value in each: the fixture of the tests of values as text and
// in caller buffers.
#pragma once

#include <cstdint>

#include "foundation/KdbDateTime.h"
#include "storage/tests/support/TestRelation.h"

// The columns and what MakeAllTypesRecord puts into them.
enum TAllTypesColumn : int32_t {
  cChar = 1,     // "x"
  cString,       // 10 characters: "Hallo"
  cSmallInt,     // nullable: -12
  cFloat,        // 2 decimals: 2.5
  cByte,         // 200
  cBoolean,      // 1
  cDate,         // 24.12.2023
  cDateZero,     // 0
  cDateBad,      // 31.04.2023, which the calendar rejects
  cMemo,         // block 7
  cEnum,         // values "rot", "gelb": 2
  cRecordId,     // 42
  cLink,         // to "Orte": 9
  cBlob,         // block 0
  cRelation,     // "R.rel"
  cTime,         // milliseconds: 10:30:00.250
  cLongIntNull,  // nullable: NULL
  cTimeStamp,    // 24.12.2023 18:05
  cWideString,   // 10 characters: "Grüße"
  cWideMemo,     // block 0
  cHugeInt,      // 5000000000
  cHugeSmall,    // -5
  cGuid          // AllTypesGuidText
};

constexpr TKdbDate AllTypesChristmas = (2023 << 9) | (12 << 5) | 24;
// 24 December 2023 as the class library's date-time value.
constexpr double AllTypesChristmasDateTime = 45284.0;
constexpr const char* AllTypesGuidText = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// Adds the columns to R (a level-4 relation without columns), opens it and
// fills its record buffer.
void MakeAllTypesRecord(TTestRelation& R);
