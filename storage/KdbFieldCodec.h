// The field value codec: one column's value in a record buffer (or a key
// built from records), in the storage form of its type at the table's
// format level, with its null byte; the conversions between a stored column
// and an engine value; and the check whether a value fits a column.
//
// Storage forms, little-endian, at the field's offset; "data" is the size
// without the null byte, which is the field's last byte when present (1 a
// value, 0 NULL):
//   Char                one byte; 0 for an empty or NULL value
//   String              data 1: one character (0 for empty); data up to
//                       256: a length byte and the characters; more: an
//                       int16 length and the characters
//   SmallInt            int16
//   Float               double from level 2; below it the 6-byte real
//   Byte, Boolean, Enum one byte; an Enum of 0 is NULL
//   Date                int32 packed date; 0 is NULL
//   Memo, Blob, WideMemo int32 first block; 0 is empty
//   RecordId, LongInt   int32
//   Link                int32 RecordId of the linked record; 0 no link
//   Relation            nothing (size 0)
//   Time                by data size: 2 int16 minutes, 4 int32 milliseconds,
//                       8 int64 ticks of the day
//   TimeStamp           int32 packed date, int32 milliseconds
//   WideString          int16 count, UTF-16 units
//   HugeInt             int64
//   Guid                16 bytes
// Below level 2 texts are in the OEM code page.  A value is written also
// for NULL (0, the empty text, the null GUID); the null byte alone says
// NULL where there is one.
//
// Safety: every routine checks that its field lies inside the buffer and is
// wide enough for the form it reads or writes, and raises
// EcvPreconditionFailed otherwise, before it touches a byte.  Lengths and
// counts stored in a field never reach beyond the field: a read clamps them
// to what the field holds.
//
// Readers return True when the value is not NULL: always without a null
// byte, else when the null byte is not 0.  They always fill their
// out-parameter.  Writers take the value and an is-null flag and end by
// writing the null byte (1 - IsNull) when there is one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbVariant.h"
#include "platform/classlib/Guid.h"
#include "storage/KdbColumnDef.h"

// Where a field lies and how it is stored.
struct TKdbFieldPlace {
  int32_t Offset = 0;
  int32_t Size = 0;  // bytes, null byte included
  int16_t Level = KdbAnyTableLevel;
  bool HasNullByte = false;
};

// The place of Def's column in a record of a table of Level.
TKdbFieldPlace FieldPlaceOf(const TKdbColumnDef& Def, int16_t Level);

using TKdbConstBytes = std::span<const uint8_t>;
using TKdbBytes = std::span<uint8_t>;

// ---------------------------------------------------------------------------
// Typed routines

// One byte, OEM below level 2.
bool FieldGetChar(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, char& Value);
void FieldPutChar(TKdbBytes Buffer, const TKdbFieldPlace& Field, char Value, bool IsNull);
// A field of one data byte holds one character (0 reads as the empty
// text); else the length-prefixed form.  The write cuts the text to what
// the field holds.
bool FieldGetString(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, std::string& Value);
void FieldPutString(TKdbBytes Buffer, const TKdbFieldPlace& Field, std::string_view Value, bool IsNull);
// NULL reads 0.
bool FieldGetSmallInt(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int16_t& Value);
void FieldPutSmallInt(TKdbBytes Buffer, const TKdbFieldPlace& Field, int16_t Value, bool IsNull);
// NULL reads 0.  Below level 2 the write raises EConvertError for a value
// the 6-byte real cannot hold.
bool FieldGetFloat(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, double& Value);
void FieldPutFloat(TKdbBytes Buffer, const TKdbFieldPlace& Field, double Value, bool IsNull);
// Byte, Boolean and Enum; NULL reads 0.
bool FieldGetByte(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, uint8_t& Value);
void FieldPutByte(TKdbBytes Buffer, const TKdbFieldPlace& Field, uint8_t Value, bool IsNull);
// As FieldGetByte, and NULL also for the value 0.
bool FieldGetEnum(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, uint8_t& Value);
// RecordId, LongInt, Link, Date, Memo and Blob numbers; NULL reads 0.
bool FieldGetLongInt(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int32_t& Value);
void FieldPutLongInt(TKdbBytes Buffer, const TKdbFieldPlace& Field, int32_t Value, bool IsNull);
bool FieldGetHugeInt(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int64_t& Value);
void FieldPutHugeInt(TKdbBytes Buffer, const TKdbFieldPlace& Field, int64_t Value, bool IsNull);
// A block or link number: int32 over the whole field, no null byte.  Here
// HasNullByte asks for null semantics: the read is NULL only then and when
// the number is 0.  The write stores 0 for NULL.
bool FieldGetBlobNo(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, int32_t& Value);
void FieldPutBlobNo(TKdbBytes Buffer, const TKdbFieldPlace& Field, int32_t Value, bool IsNull);
// The time of day in ticks, stored as minutes, milliseconds or ticks by the
// field's data size.  The write cuts to whole minutes or milliseconds and
// raises EConvertError for a value the form cannot hold (TimeFitsField).
bool FieldGetTime(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, TKdbTicks& Value);
void FieldPutTime(TKdbBytes Buffer, const TKdbFieldPlace& Field, TKdbTicks Value, bool IsNull);
// True when Ticks fits the time form of Field without wrapping.
bool TimeFitsField(const TKdbFieldPlace& Field, TKdbTicks Ticks);
// The one NULL rule of time stamps: the null byte where the field has one;
// without it, NULL only when date and time are both 0.
bool FieldGetTimeStamp(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, TKdbTimeStamp& Value);
void FieldPutTimeStamp(TKdbBytes Buffer, const TKdbFieldPlace& Field, const TKdbTimeStamp& Value, bool IsNull);
// The write cuts to (data - 2) div 2 characters.
bool FieldGetWideString(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, std::u16string& Value);
void FieldPutWideString(TKdbBytes Buffer, const TKdbFieldPlace& Field, std::u16string_view Value, bool IsNull);
// NULL reads the null GUID.
bool FieldGetGuid(TKdbConstBytes Buffer, const TKdbFieldPlace& Field, TGUID& Value);
void FieldPutGuid(TKdbBytes Buffer, const TKdbFieldPlace& Field, const TGUID& Value, bool IsNull);

// The number of a field of an integer column type: SmallInt, Byte, Boolean,
// Enum and HugeInt in their widths, every other type as an int32.  NULL
// reads 0.
bool FieldGetInteger(TKdbConstBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, int64_t& Value);

// ---------------------------------------------------------------------------
// Engine values

// The value of a field of column type Type: Char (empty for 0) and String as
// strings; SmallInt, Byte, Boolean, Enum, RecordId, LongInt, Link, HugeInt
// and link order (25) as integers; Float as a real; Date as a date (NULL for
// 0); Time as a time; TimeStamp as a date-time; WideString as a string; Guid
// as its braced text; Relation the integer 0.  NULL gives the null value.
// Memo, Blob, WideMemo, Direct, HLine and unknown types leave Value as it is.
// 0, or -KdbErrorValueNotAllowed with the null value for a stored Date or
// TimeStamp whose date no calendar holds (a damaged value).
TKdbResult FieldGetVariant(TKdbConstBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, TKdbVariant& Value);
// Stores Value into a field of column type Type; the null value writes
// NULL.  0, or nothing written and:
// - -KdbErrorValueNotAllowed for a value outside what the type holds
//   (integers beyond the type's range, a date beyond the calendar, a time or
//   real the form cannot hold);
// - -KdbErrorTypeMismatch for a value of a kind the type does not take.
// A text given for a Guid that is not one raises EConvertError.  Relation,
// WideMemo, Direct and HLine write nothing and give 0.
TKdbResult FieldPutVariant(TKdbBytes Buffer, int32_t Type, const TKdbFieldPlace& Field, const TKdbVariant& Value);
// True when an integer column of Type (SmallInt, Byte, Boolean, Enum,
// HugeInt; every other type as int32) holds Value.
bool IntegerFitsType(int32_t Type, int64_t Value);
// True when Value can be stored into Def's column unchanged.  The null value
// fits nullable columns only.  Texts that do not parse give False.
bool VariantFitsColumn(const TKdbColumnDef& Def, const TKdbVariant& Value);

// ---------------------------------------------------------------------------
// Columns of two relations

// The stored bytes of Def's column without the null byte into Dest (Size -
// null byte bytes); True when the value is not NULL.
bool GetRawColumn(TKdbConstBytes Buffer, const TKdbColumnDef& Def, uint8_t* Dest);
// The stored bytes of Def's column without the null byte from Source (Size
// - null byte bytes); the null byte is left as it is.
void PutRawColumn(TKdbBytes Buffer, const TKdbColumnDef& Def, const uint8_t* Source);
// Writes the null byte of Field (1 - IsNull) when it has one.
void FieldPutNullByte(TKdbBytes Buffer, const TKdbFieldPlace& Field, bool IsNull);
// Copies a column value between records of two relations: the bytes when
// the types and data sizes are equal and the stored form is the same at
// both levels (the target's null byte from the source's, 1 when the source
// has none), else through an engine value.  The result of FieldPutVariant.
TKdbResult CopyColumnValue(TKdbConstBytes SourceBuffer, const TKdbColumnDef& SourceDef, int16_t SourceLevel,
                           TKdbBytes TargetBuffer, const TKdbColumnDef& TargetDef, int16_t TargetLevel);
