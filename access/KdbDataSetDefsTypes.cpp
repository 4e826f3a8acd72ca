// The data-type maps and the conversions the components share.
#include "access/KdbDataSetDefs.h"

#include <array>

#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace KdbDataSet {

namespace {

// Pairs the engine column type with the field type that shows it. A row carries no data type of
// its own: its position in DataTypeRows is the data type, so inserting or moving a row shifts the
// meaning of those after it.
struct TDataTypeRow {
  int16_t ColumnType;
  TFieldType FieldType;
};

// One row per data type, in its order.
constexpr std::array<TDataTypeRow, dtGuid + 1> DataTypeRows = {{
    {-1, ftUnknown},             // dtUnknown
    {ctString, ftString},        // dtString
    {ctLongInt, ftInteger},      // dtInteger
    {ctSmallInt, ftSmallint},    // dtSmallInt
    {ctFloat, ftFloat},          // dtFloat
    {ctByte, ftSmallint},        // dtByte
    {ctBoolean, ftBoolean},      // dtBoolean
    {ctDate, ftDate},            // dtDate
    {ctMemo, ftMemo},            // dtMemo
    {ctEnum, ftString},          // dtEnum
    {ctRecordId, ftAutoInc},     // dtAutoInc
    {ctLink, ftString},          // dtLink
    {ctBlob, ftBlob},            // dtBlob
    {ctTime, ftTime},            // dtTime
    {ctRelation, ftString},      // dtRelation
    {ctTimeStamp, ftDateTime},   // dtDateTime
    {ctWideString, ftWideString},// dtWideString
    {ctWideMemo, ftBlob},        // dtWideMemo
    {ctHugeInt, ftLargeint},     // dtLargeInt
    {ctGuid, ftGuid},            // dtGuid
}};

// The row of a data type: only its low seven bits count, and a value beyond
// the table reads as dtUnknown.
const TDataTypeRow& RowOf(TKdbDataType DataType) {
  // The mask drops the high bit before the lookup, so 0x80 | dtFloat finds the dtFloat row. What
  // is left can still be as high as 127, far past the table, which is why the next step tests the
  // bound.
  const unsigned index = DataType & 0x7F;
  return DataTypeRows[index < DataTypeRows.size() ? index : 0u];
}

// Wraps the text in single quotes and doubles each quote inside it, so a quote in the value cannot
// end the literal early: O'Neil becomes 'O''Neil'. Empty text gives just the two outer quotes.
std::u16string Quoted(const std::u16string& Text) {
  std::u16string out = u"'";
  for (const char16_t ch : Text) {
    out += ch;
    if (ch == u'\'') out += u'\'';
  }
  return out + u"'";
}

// The time of day cut to a field's precision: hours, minutes or seconds.
std::u16string TimeLiteral(TDateTime Value, int32_t Precision) {
  // The format has fixed widths, so a precision is simply a prefix length: of 13:45:10.250, 2
  // characters give the hour, 5 add the minutes and 8 the seconds. The value is cut, not rounded;
  // other precisions keep the milliseconds.
  const std::u16string text = AnsiToWide(FormatDateTime("hh:nn:ss.zzz", Value));
  switch (Precision) {
    case 1: return text.substr(0, 2);
    case 2: return text.substr(0, 5);
    case 3: return text.substr(0, 8);
    default: return text;
  }
}

bool IsPathDelimiter(char Ch) { return Ch == '/' || Ch == '\\'; }

bool IsAbsolutePath(const std::string& Name) {
  if (!Name.empty() && IsPathDelimiter(Name[0])) return true;
  // A drive letter counts even without a slash after the colon, so D:Kunde is not joined to a
  // folder.
  const bool letter = Name.size() >= 2 && ((Name[0] >= 'A' && Name[0] <= 'Z') || (Name[0] >= 'a' && Name[0] <= 'z'));
  return letter && Name[1] == ':';
}

bool HasExtension(const std::string& Path) {
  const size_t dot = Path.find_last_of('.');
  if (dot == std::string::npos) return false;
  // Only a dot behind the last delimiter belongs to the file name. In /data/v1.2/Kunde the dot
  // sits in a folder, so the path has no extension.
  const size_t delimiter = Path.find_last_of("/\\:");
  return delimiter == std::string::npos || dot > delimiter;
}

}  // namespace

int16_t DataTypeToColumnType(TKdbDataType DataType) { return RowOf(DataType).ColumnType; }

TFieldType DataTypeToFieldType(TKdbDataType DataType) { return RowOf(DataType).FieldType; }

// Searches the table backwards by column type. This is unambiguous because no column type appears
// in two rows; -1 hits row 0 and so also gives dtUnknown.
TKdbDataType ColumnTypeToDataType(int32_t ColumnType) {
  for (size_t i = 0; i < DataTypeRows.size(); ++i)
    if (DataTypeRows[i].ColumnType == ColumnType) return static_cast<TKdbDataType>(i);
  // Char, Direct and HLine columns and unknown codes: no field can show them.
  return dtUnknown;
}

// Not the inverse of DataTypeToFieldType, since several data types share a field type. ftString
// gives dtString although dtEnum, dtLink and dtRelation show as it too, and ftSmallint gives
// dtSmallInt, not dtByte.
TKdbDataType FieldTypeToDataType(TFieldType FieldType) {
  switch (FieldType) {
    case ftString: return dtString;
    case ftSmallint: return dtSmallInt;
    case ftInteger:
    case ftWord: return dtInteger;
    case ftBoolean: return dtBoolean;
    case ftFloat:
    case ftCurrency:
    case ftBCD: return dtFloat;
    case ftDate: return dtDate;
    case ftTime: return dtTime;
    case ftDateTime: return dtDateTime;
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary: return dtBlob;
    case ftAutoInc: return dtAutoInc;
    case ftMemo:
    case ftFmtMemo: return dtMemo;
    case ftWideString: return dtWideString;
    case ftLargeint: return dtLargeInt;
    case ftGuid: return dtGuid;
    case ftWideMemo: return dtWideMemo;
    default: return dtUnknown;
  }
}

// Precision matters only for dtTime. Types without a case of their own, such as integers and
// dtEnum, come out as bare text without quotes.
std::u16string FilterLiteral(const TVariant& Value, TKdbDataType DataType, int32_t Precision) {
  switch (DataType) {
    case dtString:
    case dtWideString:
    case dtGuid: return Quoted(VarToWideStr(Value));
    case dtFloat: return AnsiToWide(FloatToFixed(Value.AsDouble(), 15));
    case dtBoolean: return Value.AsBoolean() ? u"True" : u"False";
    case dtDate: return AnsiToWide(FormatDateTime("dd.mm.yyyy", Value.AsDateTime()));
    case dtTime: return TimeLiteral(Value.AsDateTime(), Precision);
    // An underscore joins date and time, so the literal holds no blank: 03.11.2009_13:45:10.250.
    case dtDateTime: return AnsiToWide(FormatDateTime("dd.mm.yyyy_hh:nn:ss.zzz", Value.AsDateTime()));
    default: return VarToWideStr(Value);
  }
}

void TableFilePath(const std::string& Directory, const std::string& TableName, std::string& Path) {
  // Testing for an empty directory here also keeps the later call of back() off an empty string,
  // where it is undefined.
  if (IsAbsolutePath(TableName) || Directory.empty())
    Path = TableName;
  else if (IsPathDelimiter(Directory.back()))
    Path = Directory + TableName;
  else
    Path = Directory + "/" + TableName;
  // The test runs on the joined path and adds the extension only where none is present, so
  // Kunde.tab stays as it is.
  if (!HasExtension(Path)) Path += ".dat";
}

}  // namespace KdbDataSet
