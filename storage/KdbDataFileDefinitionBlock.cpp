/*
 * Converts the level-5 table header between TKdbDataFileHeader and its bytes: a fixed part, then a
 * definition block of counted texts and numbers. For writing, BuildDefinitionBlock yields the
 * content, DefinitionBlockSize derives the padded size from its length, and WriteFixedPartLevel5
 * stores that size. For reading, ReadFixedPartLevel5 must come first, because ReadDefinitionBlock
 * needs the method it puts into the header. The items carry no tags, so each write routine and its
 * reader must keep the same order and widths.
 */
#include "storage/KdbDataFileDefinitionBlock.h"

#include <algorithm>

#include "foundation/KdbCrypt.h"
#include "foundation/MemoryStream.h"
#include "foundation/RandomText.h"
#include "platform/classlib/CodePages.h"

namespace {

// The protection password as stored: scrambled bytes widened one by one.
std::u16string ScrambledPassword(std::string Password) {
  // Password is a copy and is changed in place. UnscrambledPassword calls the same routine to get
  // the text back, so the two rely on it undoing itself.
  ReverseComplementStr(Password);
  std::u16string wide;
  // The cast to uint8_t keeps bytes above 127 from being widened as negative numbers.
  for (char c : Password) wide.push_back(AnsiCharToWide(uint8_t(c)));
  return wide;
}

std::string UnscrambledPassword(std::u16string_view Stored) {
  std::string password;
  for (char16_t c : Stored) password.push_back(char(WideCharToAnsi(c)));
  ReverseComplementStr(password);
  return password;
}

// Every column begins with type, name, flags, width and calculation text; what follows depends on
// the type. A new item for a type has to be added to ReadColumn at the same place, or all later
// columns are read out of step.
void WriteColumn(TKdbHeaderWriter& Writer, const TColumnDefinition& Def) {
  Writer.Byte(Def.Type);
  Writer.Str16W(AnsiToWide(ColumnName(Def.Name)));
  Writer.Int32(Def.Flags);
  Writer.Int16(int16_t(ColumnWidth(Def)));
  Writer.Str16W(Def.CalcText);
  switch (Def.Type) {
    case ctString:
    case ctWideString:
      Writer.Str16W(AnsiToWide(Def.ColumnText));
      Writer.Int16(int16_t(ColumnDefinitionLength(Def)));
      break;
    case ctFloat:
    case ctTime:
      Writer.Byte(uint8_t(Def.Precision));
      break;
    case ctMemo:
    case ctWideMemo:
      Writer.Str16W(AnsiToWide(Def.ColumnText));
      break;
    case ctEnum:
      Writer.Str16W(Def.EnumValues);
      break;
    case ctLink:
    case ctRelation:
      Writer.Str16W(AnsiToWide(ColumnName(Def.LinkedTable)));
      break;
    default:
      break;
  }
}

TColumnDefinition ReadColumn(TKdbHeaderReader& Reader, int32_t Index) {
  TColumnDefinition def;
  def.ColumnNo = uint8_t(Index + 1);
  def.Type = Reader.Byte();
  // The type decides which items follow, so it is checked before anything depends on it.
  Reader.Check(def.Type <= ctLastColumnType);
  def.Name = ColumnName(WideToAnsi(Reader.Str16W()));
  def.Flags = Reader.Int32();
  const int32_t width = Reader.Int16();
  Reader.Check(width >= 0);
  // Reverses the width that WriteColumn stores: 63 gives Size 62, and 0, as for a Relation, gives
  // -1.
  def.Size = int16_t(width - 1);
  def.CalcText = Reader.Str16W();
  switch (def.Type) {
    case ctString:
    case ctWideString: {
      def.ColumnText = WideToAnsi(Reader.Str16W());
      const int32_t length = Reader.Int16();
      Reader.Check(length >= 0);
      // The same cap of 40 as in MakeNewColumn: a length of 30 stays 30, 200 becomes 40.
      def.Precision = int16_t(std::min(length, 40));
      break;
    }
    case ctFloat:
    case ctTime:
      def.Precision = Reader.Byte();
      break;
    case ctMemo:
    case ctWideMemo:
      def.ColumnText = WideToAnsi(Reader.Str16W());
      def.Precision = DefaultPrecision(def);
      break;
    case ctEnum:
      def.EnumValues = Reader.Str16W();
      Reader.Check(EnumValueCount(def.EnumValues) <= KdbMaxEnumValues);
      // The number of values is not stored but counted again from the text, so "offen\nbezahlt"
      // gives 2.
      def.Precision = int16_t(EnumValueCount(def.EnumValues));
      break;
    case ctLink:
    case ctRelation:
      def.LinkedTable = ColumnName(WideToAnsi(Reader.Str16W()));
      def.Precision = DefaultPrecision(def);
      break;
    default:
      def.Precision = DefaultPrecision(def);
  }
  return def;
}

// The candidate keys, constraints and foreign keys of the level-5
// definition block: every text a counted UTF-16 string, a constraint with a
// third text, a foreign key's columns before its parent table.
void ReadKeysAndConstraintsLevel5(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header) {
  // 5 bytes is the smallest possible entry: the primary byte and two empty texts of 2 bytes each.
  // The 6 and 10 below follow the same rule with three texts, and with four texts plus two action
  // bytes. They must change with the layout.
  const int32_t keys = Reader.Count(5);
  for (int32_t i = 0; i < keys; ++i) {
    const bool primary = Reader.Byte() == 1;
    const std::string name = WideToAnsi(Reader.Str16W());
    const std::u16string columns = Reader.Str16W();
    Header.CandidateKeys.push_back(TKdbCandidateKeyDef::CreateW(name, primary, columns));
  }
  const int32_t constraints = Reader.Count(6);
  for (int32_t i = 0; i < constraints; ++i) {
    TConstraint c;
    c.Name = WideToAnsi(Reader.Str16W());
    c.Condition = Reader.Str16W();
    c.ThirdText = Reader.Str16W();
    Header.Constraints.push_back(std::move(c));
  }
  const int32_t foreignKeys = Reader.Count(10);
  for (int32_t i = 0; i < foreignKeys; ++i) {
    const std::string name = WideToAnsi(Reader.Str16W());
    const std::u16string columns = Reader.Str16W();
    const std::string parent = WideToAnsi(Reader.Str16W());
    const std::u16string parentColumns = Reader.Str16W();
    const uint8_t update = Reader.Byte();
    const uint8_t remove = Reader.Byte();
    Header.ForeignKeys.push_back(TKdbForeignKeyDef::CreateW(name, columns, parent, parentColumns, update, remove));
  }
}

// Keys and foreign keys come from the two lists passed in, not from Header, although reading puts
// them into Header. An empty list still writes its count of 0, because the reader expects all
// three counts.
void WriteKeysAndConstraintsLevel5(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header,
                                   const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  const auto keys = DefsOfType<TKdbCandidateKeyDef>(CandidateKeys);
  Writer.Int16(int16_t(keys.size()));
  for (const TKdbCandidateKeyDef* key : keys) {
    Writer.Byte(key->IsPrimary() ? 1 : 0);
    Writer.Str16W(AnsiToWide(key->Name()));
    Writer.Str16W(key->GetColumnNames());
  }
  Writer.Int16(int16_t(Header.Constraints.size()));
  for (const TConstraint& c : Header.Constraints) {
    Writer.Str16W(AnsiToWide(c.Name));
    Writer.Str16W(c.Condition);
    Writer.Str16W(c.ThirdText);
  }
  const auto foreignKeys = DefsOfType<TKdbForeignKeyDef>(ForeignKeys);
  Writer.Int16(int16_t(foreignKeys.size()));
  for (const TKdbForeignKeyDef* key : foreignKeys) {
    Writer.Str16W(AnsiToWide(key->Name()));
    Writer.Str16W(key->GetColumnNames());
    Writer.Str16W(AnsiToWide(key->ParentTable()));
    Writer.Str16W(key->GetParentColumnNames());
    Writer.Byte(key->UpdateAction());
    Writer.Byte(key->DeleteAction());
  }
}

}  // namespace

int32_t DefinitionBlockSize(int32_t ContentSize) {
  // Rounding down after adding 16384 leaves between 8193 and 16384 bytes of padding. Content of
  // 466 bytes gives 21379, rounded to 16384, so D is 11855; from 3663 bytes on the records start
  // at 24576. The sum is taken in 64 bits so that it cannot overflow.
  const int64_t start = (int64_t(KdbL5DefinitionOffset) + ContentSize + 16384) / 8192 * 8192;
  return int32_t(start - KdbL5DefinitionOffset);
}

// The method lands at offset 6, the record count at 7, the next RecordId at 15, the index area at
// 23 and D at 4525. Writing this over an existing header clears the index names stored in that
// area.
void WriteFixedPartLevel5(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header, int32_t DefinitionSize) {
  Writer.Int32(KdbDataFileSignature);
  Writer.Int16(5);
  Writer.Byte(Header.Method);
  Writer.Int32(Header.RecordCount);
  Writer.Int32(0);
  Writer.Int32(Header.NextRecordId);
  Writer.Int32(0);
  Writer.Zeros(IndexAreaSize(5));
  Writer.Int32(DefinitionSize);
}

int32_t ReadFixedPartLevel5(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header) {
  const uint8_t method = Reader.Byte();
  Reader.Check(method >= temNone && method <= temRijndael);
  Header.Method = TKdbEncryptionMethod(method);
  Header.RecordCount = Reader.Int32();
  Reader.Int32();
  Header.NextRecordId = Reader.Int32();
  Reader.Int32();
  Reader.Skip(IndexAreaSize(5));
  const int32_t size = Reader.Int32();
  // D may not exceed the bytes left, so a caller can take the whole block once this returns.
  Reader.Check(Header.RecordCount >= 0 && size >= 0 && size <= Reader.Remaining());
  return size;
}

// Header.CheckText must already hold a valid text, for instance from NewLevel5CheckText, or
// ReadDefinitionBlock will refuse the block.
std::string BuildDefinitionBlock(const TKdbDataFileHeader& Header, const TKdbNamedDefs* CandidateKeys,
                                 const TKdbNamedDefs* ForeignKeys) {
  TcvMemoryStream stream;
  TKdbHeaderWriter writer(stream);
  writer.Str16W(Header.CheckText);
  // The field has a fixed length, so the items after it start at the same offset with or without a
  // password. Methods other than temProtection leave it empty.
  writer.FixedStrW(KdbProtectionPasswordLength,
                   Header.Method == temProtection ? ScrambledPassword(Header.ProtectionPassword) : std::u16string());
  writer.Str16W(AnsiToWide(Header.LanguageDriver));
  writer.Int32(Header.Capacity);
  writer.Int32(0);
  // The reader takes this word as unsigned, so a size above 32767 survives the cast: 40000 is
  // written as -25536 and read as 40000.
  writer.Int16(int16_t(Header.RecordSize));
  writer.Int16(0);
  const std::u16string idText = IdDefinitionToText(Header.IdDefinition, Header.Columns);
  writer.Str16W(idText);
  // This byte exists only after a non-empty text; the reader repeats the condition.
  if (!idText.empty()) writer.Byte(0);
  writer.Int16(int16_t(Header.Columns.size()));
  for (const TColumnDefinition& def : Header.Columns) WriteColumn(writer, def);
  WriteKeysAndConstraintsLevel5(writer, Header, CandidateKeys, ForeignKeys);
  // The length is passed explicitly because the content contains zero bytes.
  return std::string(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

// Columns and keys are appended, so Header must arrive without any. It is filled as reading
// proceeds and stays partly filled when an error is raised.
void ReadDefinitionBlock(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, const std::string& Password) {
  // Under a wrong key every byte is noise, the count of the check text too:
  // it must not pass for damage.
  if (Reader.Remaining() < 2 + 2 * KdbCheckTextLength || Reader.Int16() != KdbCheckTextLength)
    RaiseKdbEngineError(KdbErrorInvalidCredentials);
  Header.CheckText.resize(KdbCheckTextLength);
  for (char16_t& c : Header.CheckText) c = char16_t(Reader.UInt16());
  if (!IsLevel5CheckText(Header.CheckText)) RaiseKdbEngineError(KdbErrorInvalidCredentials);
  Header.ProtectionPassword = UnscrambledPassword(Reader.FixedStrW(KdbProtectionPasswordLength));
  // The comparison is exact, including case. For other methods the field is still read, to move
  // past it, but not compared.
  if (Header.Method == temProtection && Header.ProtectionPassword != Password)
    RaiseKdbEngineError(KdbErrorInvalidCredentials);

  Header.LanguageDriver = WideToAnsi(Reader.Str16W());
  Header.Capacity = Reader.Int32();
  Reader.Int32();
  Header.RecordSize = Reader.UInt16();
  Reader.Int16();
  const std::u16string idText = Reader.Str16W();
  if (!idText.empty()) Reader.Byte();
  Header.StoredColumnCount = Reader.Int16();
  Reader.Check(Header.StoredColumnCount >= 1 && Header.StoredColumnCount <= KdbMaxColumns);
  Reader.Check(Header.RecordSize >= 1 && Header.RecordSize <= KdbMaxRecordSize && Header.Capacity >= 1);
  for (int32_t i = 0; i < Header.StoredColumnCount; ++i) Header.Columns.push_back(ReadColumn(Reader, i));
  ReadKeysAndConstraintsLevel5(Reader, Header);
  // The text is resolved against the columns, so it is held back until they have been read, though
  // it is stored before them.
  IdDefinitionFromText(idText, Header.Columns, Header.IdDefinition);
  ValidateHeader(Header, Reader.FileName());
}

std::u16string NewLevel5CheckText() {
  std::u16string text = RandomLowerStrW(KdbCheckTextLength, KdbCheckTextLength);
  // Positions count from 1. The other letters stay random, so two files with the same definition
  // differ in this text.
  for (const TKdbCheckLetter& l : KdbLevel5CheckLetters) text[size_t(l.Position) - 1] = l.Letter;
  return text;
}

bool IsLevel5CheckText(std::u16string_view Text) {
  // The length test comes first because the positions below index into Text unchecked.
  if (Text.size() != size_t(KdbCheckTextLength)) return false;
  for (const TKdbCheckLetter& l : KdbLevel5CheckLetters)
    if (Text[size_t(l.Position) - 1] != l.Letter) return false;
  return true;
}
