// The conversions of a dataset's field values between a column of the
// engine record (as the field codec stores it at the table's level) and
// the class library's buffer format of the field (platform/data/Fields.h).
//
// The routines here need no cursor: they serve every data type whose value
// lies wholly in the record.  Link and relation values, which the engine
// must resolve, and enumeration names written by the user, which the
// engine looks up, are converted by TKdbDataSet itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "access/KdbDataSetDefs.h"
#include "access/KdbEngineInterface.h"
#include "foundation/KdbDateTime.h"
#include "storage/KdbFieldCodec.h"

namespace KdbDataSet {

class TKdbDataSet;

// The longest display text of a linked record.
constexpr int16_t MaxLinkText = 255;

// The definition of a data field of DataSet, found by its field number;
// nil for a calculated field and a number without definition.
TKdbFieldDef* FieldDefOfField(TKdbDataSet& DataSet, const TField& Field);
// The TKdbDataSet of a field; nil for a field of another dataset or none.
TKdbDataSet* KdbDataSetOfField(const TField& Field);
// The engine data type of a data field of a TKdbDataSet; dtUnknown for any
// other field.
TKdbDataType FieldDataTypeKdb(const TField& Field);
// The display text of record RecordId of the table that the link or
// relation column FieldNo of Cursor leads to, with KdbGetLinkText's result:
// "(" + id + ")" when the record has no text (-10), empty for another
// failure.
std::string LinkDisplayText(TKdbCursorHandle Cursor, int16_t FieldNo, int32_t RecordId, TKdbResult& Result);

// Bit of a field definition's flags: the column ends with a null byte.
constexpr uint16_t KdbFieldFlagNullByte = 0x08;

// The days between the engine's day 1 (1 January of year 0) and the class
// library's day 1 (1 January of year 1).
constexpr int32_t KdbDayNoToDayCountDelta = 366;

// Where the column of Def lies in a record of a table of TableLevel.
TKdbFieldPlace ColumnPlaceOf(const TKdbFieldDef& Def, int32_t TableLevel);

// The K-th name (from 1) of the comma-separated Names; empty for K not above
// 0 and for K beyond the names.
std::string EnumValueName(std::string_view Names, int32_t K);

// Milliseconds of the day as ticks rounded to the unit of a time column's
// precision (2 minutes, 3 seconds, 4 milliseconds) and taken modulo one
// day.  Any other precision raises EDatabaseError "This precision is not
// allowed for a KestrelDB time field".
TKdbTicks RoundTimeToPrecision(int64_t MSec, int32_t Precision);

// Reads the column at Place of a field of DataType from Record into Buffer
// (nil: only asks) in the class library's format; true when it holds a
// value.  FieldSize is the field's Size (the most characters given for a
// text), Names the comma-separated names of an enumeration.  Link and
// relation fields are not read here (false).
bool ReadColumnValue(TKdbDataType DataType, const TKdbFieldPlace& Place, TKdbConstBytes Record, int32_t FieldSize,
                     std::string_view Names, void* Buffer);

// Writes Buffer (the class library's format; nil: empty) into the column at
// Place of a field of DataType.  Precision is the field's (times);
// FieldSize the most characters read from a text buffer.  Enumeration,
// link and relation fields, and the blob types, are not written here.
void WriteColumnValue(TKdbDataType DataType, const TKdbFieldPlace& Place, TKdbBytes Record, int32_t FieldSize,
                      int32_t Precision, const void* Buffer);

// Copies Text, cut to MaxChars, with a zero byte into Buffer.
void PutZeroTerminated(void* Buffer, std::string_view Text, int32_t MaxChars);
// The text of a zero-terminated buffer of at most MaxChars characters.
std::string GetZeroTerminated(const void* Buffer, int32_t MaxChars);

}  // namespace KdbDataSet
