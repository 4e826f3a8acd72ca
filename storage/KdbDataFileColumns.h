// Columns of a new table and the values of a stored record: the checks a
// column must pass before a data file takes it, the definition it then gets
// at the table's level, the names a level accepts, and whether a record's
// stored values are ones the engine can have written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/KdbDataFileFormat.h"

// True when Name may name a column at Level.
bool IsValidColumnName(const std::string& Name, int16_t Level);

// The engine message number (positive) that refuses the column before it is
// added to Columns, 0 when it may be added.  CalcText holds the bounds "lower;upper" when
// Flags has a range check.
int32_t NewColumnError(const TTableDefinition& Columns, int16_t Level, const std::string& Name, uint8_t Type,
                       int32_t Size, int32_t Flags, const std::u16string& CalcText);

// A column as AddColumn appends it.
struct TKdbNewColumn {
  TColumnDefinition Def;
  // The width in the record, null byte included.
  int32_t Width = 0;
  // More than 15 Enum values were given; the first 15 are kept.
  bool TooManyValues = false;
  // RecordId columns: the first RecordId; IsRecordIdColumn false when a
  // negative start defers it to the next open.
  int32_t RecordIdStart = 0;
  bool IsRecordIdColumn = false;
};
TKdbNewColumn MakeNewColumn(int32_t Number, int16_t Level, const std::string& Name, uint8_t Type, int32_t Size,
                            int32_t Flags, const std::string& LinkOrEnumText, const std::u16string& CalcText);

// The bounds of a range text "lower;upper": decimal numbers with "." as
// separator that the level can store.
bool ParseRangeText(std::u16string_view Text, int16_t Level, double& Lower, double& Upper);

// False when a stored value of Record is one that no right key can have
// produced: a String length beyond its size, a WideString count beyond its
// width, an Enum above 15, a negative Time, time of a TimeStamp, Link or
// RecordId.  Offsets are the columns' offsets in the record.
bool IsPlausibleRecord(const TTableDefinition& Columns, const std::vector<int32_t>& Offsets, const uint8_t* Record,
                       int16_t Level);
