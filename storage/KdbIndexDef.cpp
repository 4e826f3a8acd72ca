/*
 * Reads and writes index definitions in their packed byte form and derives key sizes and field
 * offsets from them. Access to entries goes through IndexDefField and SetIndexDefField, which
 * check the entry number, while the routines that take a field number from 1 ignore numbers out of
 * range. Expression definitions are told apart by the mark in entry 0 and handled before any
 * counting or summing, because their text lies where later entries would be. MakeKeyPlan decodes a
 * definition once for code that builds many keys.
 */
#include "storage/KdbIndexDef.h"

#include <algorithm>

#include "foundation/EasyTypes.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "storage/KdbColumnDef.h"

namespace {

// Entry 2 begins at byte 10, the same place as an expression's text, so in an expression
// definition just entries 0 and 1 can be read as entries.
size_t EntryOffset(int32_t Index) { return size_t(Index) * KdbKeyPartSize; }

}  // namespace

TKdbIndexField IndexDefField(const TKdbIndexDef& Definition, int32_t Index) {
  CheckPrecondition(Index >= 0 && Index < KdbIndexDefEntries, "An index definition has 256 entries");
  const size_t at = EntryOffset(Index);
  TKdbIndexField field;
  // The cast to unsigned keeps the descending bit a plain bit: 0x8001 stays 0x8001 and does not
  // turn negative.
  field.ColumnWord = uint16_t(TcvMemory::ReadInt16(Definition.data(), at));
  // Read as unsigned for the same reason: a size of 32768 must stay 32768 so that a limit check
  // can see it.
  field.Size = uint16_t(TcvMemory::ReadInt16(Definition.data(), at + 2));
  field.Type = TcvMemory::ReadUInt8(Definition.data(), at + 4);
  return field;
}

void SetIndexDefField(TKdbIndexDef& Definition, int32_t Index, uint16_t ColumnWord, int32_t Size, uint8_t Type) {
  CheckPrecondition(Index >= 0 && Index < KdbIndexDefEntries, "An index definition has 256 entries");
  // A larger size would be cut to its low 16 bits by the cast below and stored as a different,
  // smaller one.
  CheckPrecondition(Size >= 0 && Size <= 0xFFFF, "An index field size is a 16-bit number");
  const size_t at = EntryOffset(Index);
  TcvMemory::WriteInt16(Definition.data(), at, int16_t(ColumnWord));
  TcvMemory::WriteInt16(Definition.data(), at + 2, int16_t(uint16_t(Size)));
  TcvMemory::WriteUInt8(Definition.data(), at + 4, Type);
}

bool IsExpressionIndexDef(const TKdbIndexDef& Definition) { return IndexDefField(Definition, 0).IsExpression(); }

std::string IndexDefExpression(const TKdbIndexDef& Definition) {
  return TcvMemory::ReadStr8(Definition.data(), KdbIndexExpressionTextOffset);
}

void SetIndexDefExpression(TKdbIndexDef& Definition, std::string_view Text, int32_t Size, uint8_t Type) {
  // Clears entries of an earlier definition first; entry 1 has to be zero in an expression
  // definition.
  Definition.fill(0);
  SetIndexDefField(Definition, 0, KdbIndexExpression, Size, Type);
  TcvMemory::WriteStr8(Definition.data(), KdbIndexExpressionTextOffset, KdbShortStringLength, Text);
}

int32_t IndexDefFieldCount(const TKdbIndexDef& Definition, int32_t MaxIndex) {
  if (IsExpressionIndexDef(Definition)) return 1;
  // Keeps the loop from asking for entry 256, which would throw, when all 256 entries are in use.
  const int32_t last = std::min(MaxIndex, KdbIndexDefEntries - 1);
  int32_t count = 0;
  while (count <= last && !IndexDefField(Definition, count).IsEnd()) ++count;
  return count;
}

int32_t IndexDefDataSize(const TKdbIndexDef& Definition, int32_t MaxIndex) {
  // An expression key has a fixed data length, whatever size entry 0 gives for the value.
  if (IsExpressionIndexDef(Definition)) return KdbExpressionKeyData;
  const int32_t count = IndexDefFieldCount(Definition, MaxIndex);
  int32_t size = 0;
  for (int32_t i = 0; i < count; ++i) size += IndexDefField(Definition, i).Size;
  return size;
}

int32_t GetKeyLength(const TKdbIndexDef& Definition, int32_t MaxIndex) {
  return IndexDefDataSize(Definition, MaxIndex) + KdbKeyRecNoSize;
}

int32_t IndexDefFieldOffset(const TKdbIndexDef& Definition, int32_t Index) {
  // Fields start behind the record number: after a first field of 21 bytes, field 1 is at 4 + 21 =
  // 25. The loop does not look for the end entry, so Index should be below the field count.
  int32_t offset = KdbKeyRecNoSize;
  for (int32_t i = 0; i < Index; ++i) offset += IndexDefField(Definition, i).Size;
  return offset;
}

TKdbKeyPlan MakeKeyPlan(const TKdbIndexDef& Definition) {
  TKdbKeyPlan plan;
  plan.KeyLength = GetKeyLength(Definition);
  const int32_t count = IndexDefFieldCount(Definition);
  plan.Fields.reserve(size_t(count));
  // The running offset gives the same values as IndexDefFieldOffset without summing again for each
  // field. An expression gets one field at offset 4 and a key length of 260.
  int32_t offset = KdbKeyRecNoSize;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField entry = IndexDefField(Definition, i);
    plan.Fields.push_back({entry, offset});
    offset += entry.Size;
  }
  return plan;
}

int32_t IndexDefFieldColumn(const TKdbIndexDef& Definition, int32_t N) {
  if (N < 1 || N > KdbIndexDefEntries) return 0;
  // Masks off the descending bit alone. The variable bit stays, so variable 12 gives 0x400C, and
  // an expression gives 0x7FFF; neither is taken for a low column number.
  return IndexDefField(Definition, N - 1).ColumnWord & 0x7FFF;
}

bool IndexDefHasColumn(const TKdbIndexDef& Definition, int32_t Column) {
  const int32_t count = IndexDefFieldCount(Definition);
  for (int32_t i = 0; i < count; ++i)
    if ((IndexDefField(Definition, i).ColumnWord & 0x7FFF) == Column) return true;
  return false;
}

void IndexDefSetDescending(TKdbIndexDef& Definition, int32_t N, bool Descending) {
  if (N < 1 || N > KdbIndexDefEntries) return;
  const TKdbIndexField field = IndexDefField(Definition, N - 1);
  const uint16_t word =
      uint16_t(Descending ? field.ColumnWord | KdbIndexDescending : field.ColumnWord & ~KdbIndexDescending);
  // Size and type are written back as read, so only the top bit of the column word changes: 0x8001
  // becomes 0x0001 when the bit is cleared.
  SetIndexDefField(Definition, N - 1, word, field.Size, field.Type);
}

int32_t GetMaxIndexFields(int16_t Level) { return Level >= 4 ? 256 : 10; }

int32_t MaxKeySizeOfLevel(int16_t Level) { return Level >= 4 ? 32767 : 512; }

int32_t MaxIndexExprLengthOfLevel(int16_t Level) { return Level >= 4 ? 255 : 40; }

int32_t KeyFieldValueSize(int32_t Type, int16_t Level) {
  // Link order is a type of key fields, not of columns, so it is answered before the checks on
  // column types.
  if (Type == ctLinkOrder) return 4;
  if (Type < 0 || Type > ctLastColumnType || !IsScalarType(Type)) return 0;
  // A String field needs its length byte and room for a character, or the
  // codec takes it for a single character.
  return Type == ctString ? 2 : MinimumColumnWidth(uint8_t(Type), 0, Level);
}
