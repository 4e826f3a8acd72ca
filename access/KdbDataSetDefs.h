// The dataset unit's description of a KestrelDB table: the published data
// type of its fields with the maps to engine column types and to the class
// library's field types, the conversions the dataset, database and table
// components share (filter literals, table file paths), and the field,
// foreign-key and full-text index definitions.
//
// A TKdbFieldDef keeps no copy of what the class library knows about a
// field.  It mirrors one TFieldDef of a class-library TFieldDefs, found by
// its ID each time, and forwards name, size, precision, required flag and
// data type to it; beside it it keeps only what the engine adds (engine
// data type, field number, calculation, specification, flags).  Count and
// order of a TKdbFieldDefs are those of the mirrored collection; an item
// exists only for the mirrored definitions that were asked for.
#pragma once

#include <cstdint>
#include <string>

#include "platform/classlib/Variants.h"
#include "platform/data/Fields.h"

namespace KdbDataSet {

// The data type of a field as the components publish it; the order is fixed.
enum TKdbDataType : uint8_t {
  dtUnknown,
  dtString,
  dtInteger,
  dtSmallInt,
  dtFloat,
  dtByte,
  dtBoolean,
  dtDate,
  dtMemo,
  dtEnum,
  dtAutoInc,
  dtLink,
  dtBlob,
  dtTime,
  dtRelation,
  dtDateTime,
  dtWideString,
  dtWideMemo,
  dtLargeInt,
  dtGuid,
};

// The engine column type of a data type; -1 for dtUnknown and for a value
// beyond dtGuid.
int16_t DataTypeToColumnType(TKdbDataType DataType);
// The class-library field type of a data type; ftUnknown for dtUnknown and
// for a value beyond dtGuid.
TFieldType DataTypeToFieldType(TKdbDataType DataType);
// The data type of an engine column type.  Column types that no field shows
// (Char, Direct, HLine) and codes outside -1 to 21 give dtUnknown.
TKdbDataType ColumnTypeToDataType(int32_t ColumnType);
// The data type that holds a class-library field type; dtUnknown for types
// the engine has no column for.
TKdbDataType FieldTypeToDataType(TFieldType FieldType);

// A field value as a literal of a condition text, by the field's data type:
// texts and GUIDs quoted with "'" (inner quotes doubled), floats with 15
// decimals and ".", Booleans "True" or "False", dates "dd.mm.yyyy", times
// "hh:nn:ss.zzz" cut to the field's precision (1 hours, 2 minutes, 3
// seconds), date-times "dd.mm.yyyy_hh:nn:ss.zzz", every other type the
// value's plain text.
std::u16string FilterLiteral(const TVariant& Value, TKdbDataType DataType, int32_t Precision);

// The file of a table: an absolute TableName (leading "/" or "\", or a
// drive) as it is, otherwise joined to Directory with one delimiter (an
// empty Directory leaves the name as it is); ".dat" added to a name
// without extension.
void TableFilePath(const std::string& Directory, const std::string& TableName, std::string& Path);

}  // namespace KdbDataSet
