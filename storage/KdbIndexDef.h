// Index definitions: which fields, in which order and size, make up the
// keys of an index; their limits by table level; and the plain routines on
// a definition that the index file, the relation and the language share.
//
// A definition is 256 entries of 5 bytes, little-endian:
//   0  int16  column word: bits 0-13 the column number (1-based), bit 14 a
//             program variable whose number is bits 0-13 (search keys
//             only), bit 15 descending; 0 ends the list
//   2  int16  size of the field in the key, in bytes
//   4  byte   type code of the field's value, or 25 (link order)
// An expression index has the column word 0xFFFF in entry 0 (with the size
// and type of the expression's value), a zero entry 1 and the expression
// text as a short string (length byte, characters) from byte 10.
//
// A key (TKdbIndexKey, KdbKeys.h) is an int32 record number followed by the
// fields in definition order, each in its size; an expression index keeps
// 256 data bytes, its value at their start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KdbServices.h"

using TKdbIndexDef = TKdbKeyPartArray;

constexpr uint16_t KdbIndexDescending = 0x8000;
constexpr uint16_t KdbIndexVariable = 0x4000;
constexpr uint16_t KdbIndexNumberMask = 0x3FFF;
constexpr uint16_t KdbIndexExpression = 0xFFFF;
constexpr int32_t KdbIndexDefEntries = KdbLongKeyParts;
constexpr int32_t KdbIndexExpressionTextOffset = 10;
// The data bytes of an expression index's key.
constexpr int32_t KdbExpressionKeyData = 256;
// The record number in front of every key.
constexpr int32_t KdbKeyRecNoSize = 4;

// One entry of a definition.
struct TKdbIndexField {
  uint16_t ColumnWord = 0;
  int32_t Size = 0;
  uint8_t Type = 0;

  bool IsEnd() const { return ColumnWord == 0; }
  bool IsExpression() const { return ColumnWord == KdbIndexExpression; }
  bool IsDescending() const { return !IsExpression() && (ColumnWord & KdbIndexDescending) != 0; }
  bool IsVariable() const { return !IsExpression() && (ColumnWord & KdbIndexVariable) != 0; }
  // The column (or variable) number: bits 0-13.
  int32_t Number() const { return ColumnWord & KdbIndexNumberMask; }
  // The column of a column field; 0 for an expression or a variable.
  int32_t Column() const { return IsExpression() || IsVariable() ? 0 : Number(); }
};

// Entry Index (0 to 255); EcvPreconditionFailed outside.
TKdbIndexField IndexDefField(const TKdbIndexDef& Definition, int32_t Index);
void SetIndexDefField(TKdbIndexDef& Definition, int32_t Index, uint16_t ColumnWord, int32_t Size, uint8_t Type);
// Entry 0 holds the expression mark.
bool IsExpressionIndexDef(const TKdbIndexDef& Definition);
// The expression text of an expression definition (single-byte text).
std::string IndexDefExpression(const TKdbIndexDef& Definition);
// Makes Definition an expression definition of Text (cut to 255 characters)
// whose value has Type and Size.
void SetIndexDefExpression(TKdbIndexDef& Definition, std::string_view Text, int32_t Size, uint8_t Type);

// 1 for an expression definition; else the entries before the first zero
// column word, counting at most MaxIndex + 1 (255 for a whole definition,
// 9 for a key-part list of 10).
int32_t IndexDefFieldCount(const TKdbIndexDef& Definition, int32_t MaxIndex = KdbIndexDefEntries - 1);
// 256 for an expression definition; else the sum of the sizes of those
// entries.
int32_t IndexDefDataSize(const TKdbIndexDef& Definition, int32_t MaxIndex = KdbIndexDefEntries - 1);
// IndexDefDataSize + 4: the bytes of a key.
int32_t GetKeyLength(const TKdbIndexDef& Definition, int32_t MaxIndex = KdbIndexDefEntries - 1);
// The byte offset of field Index (0-based) in a key.
int32_t IndexDefFieldOffset(const TKdbIndexDef& Definition, int32_t Index);
// The column of field N (1-based), descending bit masked off; 0 outside
// 1 to 256.
int32_t IndexDefFieldColumn(const TKdbIndexDef& Definition, int32_t N);
// True when a field before the end names Column.
bool IndexDefHasColumn(const TKdbIndexDef& Definition, int32_t Column);
// Sets or clears the descending bit of field N (1-based); nothing outside
// 1 to 256.
void IndexDefSetDescending(TKdbIndexDef& Definition, int32_t N, bool Descending);

// A definition decoded once for building keys: the key length and each
// entry before the end with the offset of its field in a key, so that a
// key is built without walking the definition's bytes again.
struct TKdbKeyPlan {
  struct TField {
    TKdbIndexField Entry;
    int32_t Offset = 0;
  };
  int32_t KeyLength = KdbKeyRecNoSize;
  std::vector<TField> Fields;
};
TKdbKeyPlan MakeKeyPlan(const TKdbIndexDef& Definition);

// Limits by table level: from level 4 256 fields, 32767 key data bytes and
// expressions of 255 characters; below it 10 fields, 512 bytes, 40
// characters.
int32_t GetMaxIndexFields(int16_t Level);
int32_t MaxKeySizeOfLevel(int16_t Level);
int32_t MaxIndexExprLengthOfLevel(int16_t Level);

// The bytes a field of Type needs for its value at Level (Float: 6 below
// level 2); 0 for types a key cannot hold.
int32_t KeyFieldValueSize(int32_t Type, int16_t Level);
