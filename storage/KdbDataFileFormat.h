// The table data file's format: its levels, fixed offsets and areas, the
// column definition every level is read into, the type rules of each level,
// the storage widths of columns, the old 4-bit column flags, the name fields
// of the older levels, the encryption marker and the check text.
//
// The readers and writers of the header live in KdbDataFileHeader (levels 1
// to 4) and KdbDataFileDefinitionBlock (level 5); both read through
// TKdbHeaderReader, which turns every length or count that the file cannot
// hold into engine error KdbErrorBadTableHeader, and write through
// TKdbHeaderWriter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/EasyTypes.h"
#include "foundation/KdbServices.h"
#include "foundation/KdbTypes.h"

class TStream;

// ---------------------------------------------------------------------------
// Levels, offsets and limits

constexpr int32_t KdbDataFileSignature = int32_t(0xFF57AA64);
constexpr int16_t KdbMaxTableLevel = 5;
// Data files are paged in 4096-byte pages.
constexpr int32_t KdbDataFilePageSize = 4096;
// The capacity of levels 1 to 3, and of newer tables unless set.
constexpr int32_t KdbDefaultCapacity = 10000000;
constexpr int32_t KdbMaxColumns = 1000;
constexpr int32_t KdbMaxRecordSize = 32767;
constexpr int32_t KdbMaxRecordCount = 2147483647;
// Names of columns and linked tables.
constexpr int32_t KdbColumnNameLength = 40;
// Value texts of an Enum column.
constexpr int32_t KdbMaxEnumValues = 15;
constexpr int32_t KdbEnumValueLength = 20;
// The RecordId definition: 10 five-byte key parts.
constexpr int32_t KdbIdDefinitionSize = KdbShortKeyParts * KdbKeyPartSize;
constexpr int32_t KdbMarkerLength = 10;
constexpr int32_t KdbCheckTextLength = 40;
constexpr int32_t KdbProtectionPasswordLength = 40;

// Level 5: fixed part of the header.
constexpr int32_t KdbL5MethodOffset = 6;
constexpr int32_t KdbL5NextRecordIdOffset = 15;
constexpr int32_t KdbL5DefinitionSizeOffset = 4525;
constexpr int32_t KdbL5DefinitionOffset = 4529;

// Offset of the int32 record count.
int32_t RecordCountOffset(int16_t Level);
// Offset and size of the index name area.
int32_t IndexAreaOffset(int16_t Level);
int32_t IndexAreaSize(int16_t Level);
// Bytes of one index name entry and the names a level can list (level 1
// counts the five of the header and the ten of the ".cin" file).
int32_t IndexEntrySize(int16_t Level);
int32_t IndexNameCapacity(int16_t Level);
constexpr int32_t KdbL1HeaderIndexNames = 5;
constexpr int32_t KdbL1IndexNameLength = 12;
constexpr int32_t KdbIndexNameLength = 44;
// The ".cin" companion of level 1: names 6 to 15, 130 bytes.
constexpr int32_t KdbL1CompanionSize = 130;
// Where the column records of levels 1 to 4 begin.
int32_t ColumnRecordsOffset(int16_t Level);

// ---------------------------------------------------------------------------
// Column types and flags

// Column type codes: ctChar to ctGuid (EasyTypes.h).

// Column flags.
constexpr int32_t KdbColCalculated = 1;       // has a calculation text
constexpr int32_t KdbColRangeCheck = 2;       // two bounds in the header
constexpr int32_t KdbColCalculation2 = 4;     // second kind of calculation
constexpr int32_t KdbColNullByte = 8;         // storage ends with a null byte
constexpr int32_t KdbColNullable = 0x20;      // may hold NULL
constexpr int32_t KdbColSpecial = 0x40;       // user-given RecordIds; a Link outside the limit
constexpr int32_t KdbColCurrentForm = 0x80;   // level-4 record in the current form

bool IsLinkType(uint8_t Type);  // Link or Relation
bool IsStringType(uint8_t Type);  // String or WideString
bool TypeCanBeNull(uint8_t Type, int16_t Level);
bool TypeHasNullByte(uint8_t Type, int16_t Level);
// LongInt, TimeStamp, WideString, WideMemo, HugeInt and Guid.
bool TypeNeedsLevel3(uint8_t Type);
// The longest String or WideString of the level.
int32_t MaxStringLength(uint8_t Type, int16_t Level);

// The flags of a column stored in the old 4-bit form.
int32_t FlagsFromOldForm(int32_t Value, uint8_t Type, int16_t Level);
int32_t FlagsToOldForm(int32_t Flags);

// ---------------------------------------------------------------------------
// Column definitions

// One column as the data file keeps it, whatever the level.
struct TColumnDefinition {
  uint8_t FirstByte = 1;
  uint8_t ColumnNo = 0;  // 1-based, modulo 256
  std::string Name;  // at most 40 characters
  std::string LinkedTable;  // base name of a Link or Relation column's table
  int16_t Size = 0;  // storage width - 1; -1 for a Relation
  int16_t Precision = 0;
  uint8_t Type = 0;
  int32_t Flags = 0;
  std::u16string CalcText;
  std::string ColumnText;  // level 5 String, WideString, Memo, WideMemo
  // Kept as read from levels 1 and 2 (Link and Relation columns).
  int16_t LinkValue1 = 0;
  int16_t LinkValue2 = 0;
  uint8_t LinkValue3 = 0;
  int16_t LinkValue4 = 0;
  std::u16string EnumValues;  // value texts separated by line feeds
};
using TTableDefinition = std::vector<TColumnDefinition>;

// The lower and upper bound of a column's range check.
struct TKdbRangeCheck {
  int16_t ColumnNo = 0;  // 1-based
  double Lower = 0;
  double Upper = 0;
};

// A table constraint: its name, condition and a third text kept as read.
struct TConstraint {
  std::string Name;
  std::u16string Condition;
  std::u16string ThirdText;
};

// The width of a column in the record, null byte included.
inline int32_t ColumnWidth(const TColumnDefinition& Def) { return Def.Size + 1; }
// The width of a new column of Length characters (String, WideString) or of
// the given Time precision, before the null byte is added.
int32_t NewColumnWidth(uint8_t Type, int32_t Length, int32_t Precision, int16_t Level);
// The least width a stored column of Type needs for its value (null byte
// included when Flags has one); 0 for Relation, Direct and HLine.
int32_t MinimumColumnWidth(uint8_t Type, int32_t Flags, int16_t Level);
// The character length of a String or WideString column.
int32_t ColumnDefinitionLength(const TColumnDefinition& Def);
// The characters a String or WideString value of DataWidth bytes (null byte
// not counted) holds after its length prefix: a String has a one-byte length
// up to 256 bytes and a two-byte length above, a WideString a 16-bit count;
// never below 0.
int32_t TextLengthOfWidth(uint8_t Type, int32_t DataWidth);
// The storage size that column definitions and value conversions start from.
int32_t DefaultColumnSize(int32_t Type, int16_t Level);
// The precision of a column whose record does not carry it.
int16_t DefaultPrecision(const TColumnDefinition& Def);
// The number of lines of an Enum column's value text (0 for none).
int32_t EnumValueCount(std::u16string_view Values);

// The first N characters of S.
std::string FirstChars(std::string_view S, size_t N);
// A column or linked table name cut to 40 characters.
inline std::string ColumnName(std::string_view S) { return FirstChars(S, KdbColumnNameLength); }

// Name fields of levels 1 to 3: "name" or "name(table)", the name its
// leading run of name characters and "." without trailing "_".
void ParseNameField(std::string_view Field, std::string& Name, std::string& LinkedTable);
std::string ComposeNameField(const TColumnDefinition& Def, int32_t MaxLength);
// Old plus "_2", "_3", ... until no column of Columns but the one at
// Except has it; cut so that it stays within 40 characters.
std::string MakeUniqueColumnName(const TTableDefinition& Columns, size_t Except, const std::string& Old);
// The index of the first column named Name (case-insensitive), or -1.
int32_t FindColumn(const TTableDefinition& Columns, std::string_view Name);

// The RecordId definition as a comma list of column names, and back.
std::u16string IdDefinitionToText(const TKdbKeyPartList& Definition, const TTableDefinition& Columns);
// Fills Definition from the named columns (unknown names skipped, at most
// 10); false when Text names more than 10 columns.
bool IdDefinitionFromText(std::u16string_view Text, const TTableDefinition& Columns, TKdbKeyPartList& Definition);

// ---------------------------------------------------------------------------
// Encryption marker and check text

extern const char* const KdbMarkerFast;  // "_en:kd_"
extern const char* const KdbMarkerBlowfish;  // "_en:bf_"
extern const char* const KdbMarkerRijndael;  // "_en:rj_"
// The marker of a table created with Method and Password at Level, not yet
// upper-cased or cut; false when a classic password below level 4 has no
// ";".
bool MarkerText(TKdbEncryptionMethod Method, int16_t Level, std::u16string_view Password, std::string& Marker);
// The password as single-byte text, at most its first 255 characters.
std::string PasswordShort(std::u16string_view Password);

// The letters every level-5 check text carries at its 8th, 25th and 38th
// character.
struct TKdbCheckLetter {
  int32_t Position;  // 1-based
  char16_t Letter;
};
extern const TKdbCheckLetter KdbLevel5CheckLetters[3];
// Positions of the record size and the column count in a level-4 check text.
constexpr int32_t KdbCheckRecordSizePos = 8;
constexpr int32_t KdbCheckColumnCountPos = 32;

// ---------------------------------------------------------------------------
// Header streams

// Reads the fields of a header from a stream.  A short stream, a length or
// count beyond what the field or the stream holds raise engine error
// KdbErrorBadTableHeader with the file name.
class TKdbHeaderReader {
public:
  TKdbHeaderReader(TStream& Stream, std::u16string FileName) : FStream(Stream), FFileName(std::move(FileName)) {}

  const std::u16string& FileName() const { return FFileName; }
  [[noreturn]] void RaiseDamaged() const;
  void Check(bool Condition) const {
    if (!Condition) RaiseDamaged();
  }
  int64_t Position();
  int64_t Remaining();
  void Skip(int64_t Count);
  void Read(void* Buffer, int32_t Count);
  uint8_t Byte();
  int16_t Int16();
  uint16_t UInt16();
  int32_t Int32();
  double Double();
  double Real48();
  // N + 1 bytes: a length byte of at most N and the characters.
  std::string ShortStr(int32_t N);
  std::string Str16();
  std::u16string Str16W();
  // 2 + 2F bytes.
  std::u16string FixedStrW(int32_t F);
  // An int16 count of entries of at least MinEntrySize bytes each: negative
  // or beyond the rest of the stream is damage.
  int32_t Count(int32_t MinEntrySize);

private:
  TStream& FStream;
  std::u16string FFileName;
};

// Writes the fields of a header to a stream.
class TKdbHeaderWriter {
public:
  explicit TKdbHeaderWriter(TStream& Stream) : FStream(Stream) {}

  void Write(const void* Buffer, int32_t Count);
  void Zeros(int32_t Count);
  void Byte(uint8_t Value);
  void Int16(int16_t Value);
  void Int32(int32_t Value);
  void Double(double Value);
  void Real48(double Value);
  // N + 1 bytes: the text cut to N characters, zero-padded.
  void ShortStr(int32_t N, std::string_view Text);
  void Str16(std::string_view Text);
  void Str16W(std::u16string_view Text);
  void FixedStrW(int32_t F, std::u16string_view Text);

private:
  // The low Bytes bytes of Value, least significant first.
  void Little(uint64_t Value, int32_t Bytes);

  TStream& FStream;
};
