// Column definitions: how every relation describes its columns, one object
// per column with its name, type, storage size, flags, offset in the record
// buffer and, for a computed column, its calculation; the owning list of
// them, the check constraint, the column information record of the flat
// engine interface's field queries, and the type rules: which types hold
// NULL, which carry a null byte, which are scalar and which accept values of
// which other types.
//
// The stored table builds its definitions from the column records of its
// data file (KdbDataFileFormat.h), a query result from its source tables, a
// virtual relation copies its base relation's.  Sizes count the null byte;
// the owning relation assigns the offsets.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Tokens.h"
#include "foundation/EasyTypes.h"
#include "foundation/NamedDefs.h"
#include "foundation/ObjectList.h"
#include "storage/KdbCalculation.h"
#include "storage/KdbDataFileFormat.h"

class TStream;
class TStringList;

// The table level at which the default storage sizes and the null-byte rule
// of new definitions are taken: above every real level.
constexpr int16_t KdbAnyTableLevel = 9999;
// The pseudo type of a link-order key field; never a column type.
constexpr int16_t ctLinkOrder = 25;
// The longest short string: names, value texts, Id and link texts.
constexpr int32_t KdbShortStringLength = 255;

// The data file's rules for the column types 0 to 21; other codes are
// neither.  Nullable: every type but RecordId from level 4; below it also
// not Char, String and WideString.
inline bool IsNullableType(int32_t Type, int16_t Level) {
  return Type >= 0 && Type <= ctLastColumnType && TypeCanBeNull(uint8_t(Type), Level);
}
// Nullable and not one of the types that mark NULL by the value 0 (Date,
// Memo, Enum, Link, Blob, Relation, WideMemo).
inline bool NeedsNullByte(int32_t Type, int16_t Level) {
  return Type >= 0 && Type <= ctLastColumnType && TypeHasNullByte(uint8_t(Type), Level);
}
// False for the types whose values live outside the record: Memo, Blob,
// Relation, WideMemo.  Index definitions take only scalar types.
bool IsScalarType(int32_t Type);
// Values of type B may be copied into a column of type A.
bool ColumnTypesCompatible(int32_t A, int32_t B);
// True when the solver accepts a value of the language type ValueType for the
// language type of ColumnType; also for Enum, Link and Relation columns given
// a string.  Raises EKdbEngine KdbErrorNotSupported while the session has no
// solver.
bool IsAssignable(TKdbServices& Services, int32_t ColumnType, int32_t ValueType);
// The engine's name of a column type as messages show it ("Int16",
// "DateTime", ...); empty for Direct, HLine and unknown codes.
std::string ColumnTypeName(int32_t Type);

// ---------------------------------------------------------------------------
// Column definitions

class TKdbColumnDef : public TObject {
public:
  // A definition of the default storage size of Type (+ 1 with flag 8).
  // The name is cut to 255 characters.
  TKdbColumnDef(std::string_view Name, int32_t Flags, int16_t Type);
  ~TKdbColumnDef() override;
  TKdbColumnDef& operator=(const TKdbColumnDef&) = delete;

  // The definition class for TypeCode: Char a String definition of length
  // 1, String and WideString of 80, Float with 2 decimals, Enum without
  // values, RecordId with an empty Id text, Link and Relation with no linked
  // table, Time of precision 4, any other type a plain definition.  Flag
  // 0x20 adds flag 8 where the type needs a null byte.  Direct, HLine and
  // codes outside 0 to 21 give nullptr.
  static std::unique_ptr<TKdbColumnDef> CreateColumnDef(int32_t TypeCode, std::string_view Name, int32_t Flags);
  // Reads a definition in the stream form SaveToStream writes: its type,
  // then LoadFromStream of the definition CreateColumnDef makes for it.  A
  // short stream, an unknown type or a negative size or count raises
  // EReadError.
  static std::unique_ptr<TKdbColumnDef> ReadColumnDef(TStream& Stream);

  // A new definition of the same class with name, type, flags, size and
  // offset and the class's own parameter; not the calculation, the source
  // numbers or what an open table fills in.
  virtual std::unique_ptr<TKdbColumnDef> Clone() const;
  // Type, name, flags, size, then what the class adds; little-endian, wide
  // texts as an int32 count and UTF-16 units.
  virtual void SaveToStream(TStream& Stream) const;
  // Everything after the type.
  virtual void LoadFromStream(TStream& Stream);

  TKdbCalculation* Calculation() const { return FCalculation.get(); }
  // Frees the old calculation and takes C.
  void SetCalculation(std::unique_ptr<TKdbCalculation> C);
  const std::string& Name() const { return FName; }
  void SetName(std::string_view Name);
  // CollateNameKey of the name, kept with it for name searches.
  uint32_t NameKey() const { return FNameKey; }
  int16_t Type() const { return FType; }
  // Bytes in the record buffer, null byte included.
  int16_t Size() const { return FSize; }
  // Negative sizes are EcvPreconditionFailed.
  void SetSize(int32_t Size);
  int32_t Flags() const { return FFlags; }
  void SetFlags(int32_t Flags) { FFlags = Flags; }
  bool HasFlag(int32_t Mask) const { return (FFlags & Mask) != 0; }
  int32_t Offset() const { return FOffset; }
  // Negative offsets are EcvPreconditionFailed.
  void SetOffset(int32_t Offset);
  // The session table and column a query result's column comes from; 0
  // elsewhere.
  int16_t SourceTable() const { return FSourceTable; }
  int16_t SourceColumn() const { return FSourceColumn; }
  void SetSource(int16_t Table, int16_t Column) {
    FSourceTable = Table;
    FSourceColumn = Column;
  }

  // 0 without a calculation; else 1 when flag 1 is clear, 2 with flags 1
  // and 4, 4 with flag 1 alone.  Bits: a relation ORs them.
  uint8_t CalculationKind() const;
  bool HasNullByte() const { return HasFlag(KdbColNullByte); }
  bool IsNullable() const { return HasFlag(KdbColNullable); }
  // Nullable: sets 0x20 and, where the type needs a null byte at Level and
  // has none, flag 8 and one more byte.  Not nullable: clears 0x20 and a
  // null byte with its byte.  Returns whether the type needs a null byte.
  bool SetNullable(bool Nullable, int16_t Level);

protected:
  // The copy Clone starts from.
  TKdbColumnDef(const TKdbColumnDef& Other);

private:
  std::unique_ptr<TKdbCalculation> FCalculation;
  std::string FName;
  uint32_t FNameKey = 0;
  int16_t FType;
  int16_t FSize = 0;
  int32_t FFlags;
  int32_t FOffset = 0;
  int16_t FSourceTable = 0;
  int16_t FSourceColumn = 0;
};

// The characters a Char (1), String or WideString column holds: what its
// size holds after the length prefix and the null byte.
int32_t TextColumnLength(const TKdbColumnDef& Def);

// Char, String and WideString.
class TKdbStringColumnDef : public TKdbColumnDef {
public:
  // The size holds Length characters: Char 1 byte; String Length + 1 below
  // 256 characters and Length + 2 from 256 on; WideString 2 x Length + 2;
  // then + 1 with flag 8.  Length is kept within what a record can hold.
  TKdbStringColumnDef(std::string_view Name, int32_t Flags, int16_t Type, int32_t Length);

  // TextColumnLength.
  int32_t GetLength() const;
  std::unique_ptr<TKdbColumnDef> Clone() const override;
};

// Float: width and decimals for display.
class TKdbNumberColumnDef : public TKdbColumnDef {
public:
  TKdbNumberColumnDef(std::string_view Name, int32_t Flags, int16_t Type, int16_t Decimals);

  int16_t Width() const { return FWidth; }
  int16_t Decimals() const { return FDecimals; }
  std::unique_ptr<TKdbColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

private:
  int16_t FWidth = 15;
  int16_t FDecimals;
};

// Time: precision 1 and 2 store minutes (2 bytes), 3 and 4 milliseconds
// (4 bytes).
class TKdbTimeColumnDef : public TKdbColumnDef {
public:
  // A precision outside 1 to 4 becomes 2.
  TKdbTimeColumnDef(std::string_view Name, int32_t Flags, int16_t Type, int32_t Precision);

  int16_t Precision() const { return FPrecision; }
  std::unique_ptr<TKdbColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

private:
  void ApplyPrecision(int32_t Precision);

  int16_t FPrecision = 2;
};

// Enum: value n is the n-th value text.
class TKdbEnumColumnDef : public TKdbColumnDef {
public:
  // The values of Values in order, each cut to 255 characters.
  TKdbEnumColumnDef(std::string_view Name, int32_t Flags, int16_t Type, const TStringList& Values);

  const std::vector<std::string>& Values() const { return FValues; }
  int32_t ValueCount() const { return int32_t(FValues.size()); }
  // The text of value N (1-based); empty outside 1 to the count.
  std::string GetValue(int32_t N) const;
  // The value texts joined by Separator.
  std::string JoinValues(char Separator) const;
  // A text of one character whose code is 1 to 15 stands for that value;
  // otherwise the number of the first value text equal to Text (case
  // counts), 0 when none.
  int32_t ValueOf(std::string_view Text) const;
  std::unique_ptr<TKdbColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

private:
  std::vector<std::string> FValues;
};

// RecordId: the index-definition text of the record id display.
class TKdbRecordIdColumnDef : public TKdbColumnDef {
public:
  TKdbRecordIdColumnDef(std::string_view Name, int32_t Flags, int16_t Type, std::string_view IdDefinition);

  const std::string& IdDefinition() const { return FIdDefinition; }
  // Cut to 255 characters.
  void SetIdDefinition(std::string_view Text);
  std::unique_ptr<TKdbColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

private:
  std::string FIdDefinition;
};

// Link and Relation.  The link model fills the table numbers and the index
// slot once the tables are open; for a Relation column the linked table is
// its link table and the partner the table reached through it.
class TKdbAdlColumnDef : public TKdbColumnDef {
public:
  TKdbAdlColumnDef(std::string_view Name, int32_t Flags, int16_t Type, std::string_view LinkedTable);

  const std::string& LinkedTable() const { return FLinkedTable; }
  // Cut to 255 characters.
  void SetLinkedTable(std::string_view Name);
  int16_t LinkedTableNo() const { return FLinkedTableNo; }
  void SetLinkedTableNo(int16_t TableNo) { FLinkedTableNo = TableNo; }
  int16_t PartnerTableNo() const { return FPartnerTableNo; }
  void SetPartnerTableNo(int16_t TableNo) { FPartnerTableNo = TableNo; }
  uint8_t IndexSlot() const { return FIndexSlot; }
  void SetIndexSlot(uint8_t Slot) { FIndexSlot = Slot; }
  int16_t Reserved() const { return FReserved; }
  void SetReserved(int16_t Value) { FReserved = Value; }
  // Copies the linked table name; the numbers and the slot start at 0.
  std::unique_ptr<TKdbColumnDef> Clone() const override;
  void SaveToStream(TStream& Stream) const override;
  void LoadFromStream(TStream& Stream) override;

private:
  std::string FLinkedTable;
  int16_t FLinkedTableNo = 0;
  int16_t FPartnerTableNo = 0;
  uint8_t FIndexSlot = 0;
  int16_t FReserved = 0;
};

// The column definitions of a relation, owned; item i (0-based) is column
// i + 1.
class TKdbColumnDefs : public TObject {
public:
  TKdbColumnDefs() = default;
  TKdbColumnDefs(const TKdbColumnDefs&) = delete;
  TKdbColumnDefs& operator=(const TKdbColumnDefs&) = delete;

  // The index of the new definition.
  int32_t Add(std::unique_ptr<TKdbColumnDef> Def);
  // Frees all definitions.
  void Clear() {
    FItems.Clear();
    FBlobColumns = 0;
  }
  // EListError outside the list.
  TKdbColumnDef* GetItem(int32_t Index) const { return FItems.GetItemAs<TKdbColumnDef>(Index); }
  int32_t GetCount() const { return FItems.GetCount(); }
  // True when a Memo, Blob or WideMemo column is among the definitions.
  bool HasBlobColumns() const { return FBlobColumns > 0; }

private:
  TcvObjectList FItems{true};
  // Kept by Add and Clear: a definition's type never changes.
  int32_t FBlobColumns = 0;
};

// A check constraint: its name and its condition, owned.
class TKdbCheckDef : public TKdbNamedDef {
public:
  TKdbCheckDef(std::string_view Name, std::unique_ptr<TKdbCondition> Condition);

  TKdbCondition* Condition() const { return FCondition.get(); }
  // The same name and a clone of the condition (not prepared).
  std::unique_ptr<TKdbNamedDef> Clone() const override;

private:
  std::unique_ptr<TKdbCondition> FCondition;
};

// ---------------------------------------------------------------------------
// The column information record of the field queries

// 568 bytes, little-endian:
//   0  int16   column number
//   2  41      name, zero-terminated, at most 40 characters
//  43  byte    low byte of the column flags
//  44  256     calculation text, zero-terminated, at most 255 characters
// 300  256     Enum value texts joined by ","; RecordId Id text; Link and
//              Relation linked table; zero-terminated, at most 255
// 556  int16   type code (Char reported as String)
// 558  2       unused
// 560  int32   String, WideString: capacity; Float: decimals; Time:
//              precision; Char and RecordId: 1
// 564  uint16  offset in the record buffer (low 16 bits)
// 566  int16   storage size
class TKdbFieldSpec {
public:
  static constexpr size_t RecordSize = 568;
  static constexpr size_t NameOffset = 2;
  static constexpr size_t NameField = 41;
  static constexpr size_t FlagsOffset = 43;
  static constexpr size_t CalcTextOffset = 44;
  static constexpr size_t TextField = 256;
  static constexpr size_t ExtraTextOffset = 300;
  static constexpr size_t TypeOffset = 556;
  static constexpr size_t LengthOffset = 560;
  static constexpr size_t RecordOffsetOffset = 564;
  static constexpr size_t SizeOffset = 566;

  std::array<uint8_t, RecordSize> Bytes{};

  int16_t ColumnNo() const;
  std::string Name() const;
  uint8_t Flags() const { return Bytes[FlagsOffset]; }
  std::string CalcText() const;
  std::string ExtraText() const;
  int16_t Type() const;
  int32_t Length() const;
  uint16_t RecordOffset() const;
  int16_t Size() const;
  // The texts cut to their field less one (name 40, the others 255); the
  // rest of the field zero-filled.  The readers stop at the first zero and
  // after that many characters, so a record without its zero is never read
  // past the field.
  void SetName(std::string_view Name);
  void SetCalcText(std::string_view Text);
  void SetExtraText(std::string_view Text);
  void SetColumnNo(int16_t ColumnNo);
  void SetFlags(uint8_t Flags) { Bytes[FlagsOffset] = Flags; }
  void SetType(int16_t Type);
  void SetLength(int32_t Length);
  void SetRecordOffset(uint16_t Offset);
  void SetSize(int16_t Size);
};

// Fills Info for column Number (1-based) of a table of Level from Def; the
// length field is left as it was for types that report none.  At level 5
// and above a calculation that is not SQL is reported with "@" in front.
// Afterwards flag 2 of Def is cleared.
void ColumnDefToInfo(int16_t Number, TKdbColumnDef& Def, TKdbFieldSpec& Info, int16_t Level);
