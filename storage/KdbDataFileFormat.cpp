/*
 * Turns the differences between table levels 1 to 5 into numbers and answers that header readers
 * and writers can share. The level and type functions are pure lookups or arithmetic, and several
 * come in pairs that must stay inverse: widths and text lengths, old and current flags, name
 * fields and RecordId definitions. TKdbHeaderReader and TKdbHeaderWriter hold no state beyond the
 * stream and, for the reader, a file name. Each call works at the current stream position, so
 * fields have to be read in the order they were written.
 */
#include "storage/KdbDataFileFormat.h"

#include <algorithm>

#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/KdbError.h"
#include "foundation/Memory.h"
#include "foundation/Tokens.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"

namespace {

// Per level 1 to 5.
constexpr int32_t kRecordCountOffset[] = {0, 6, 10, 10, 7};
// Offset plus size of the index area gives the place where the next part starts: 8 + 67 = 75, 14 +
// 677 = 691, and so on in kColumnRecordsOffset. For level 5, 23 + 4502 = 4525, which is
// KdbL5DefinitionSizeOffset. Change one table and the others must follow.
constexpr int32_t kIndexAreaOffset[] = {8, 14, 18, 22, 23};
// Each area is two bytes larger than its entries: 5 * 13 + 2 = 67 at level 1, 15 * 45 + 2 = 677 at
// levels 2 and 3, 50 * 90 + 2 = 4502 at level 5.
constexpr int32_t kIndexAreaSize[] = {67, 677, 677, 2252, 4502};
constexpr int32_t kIndexEntrySize[] = {13, 45, 45, 45, 90};
constexpr int32_t kIndexNameCapacity[] = {15, 15, 15, 50, 50};
// Level 5 has 0 because its columns are not found at a fixed record offset but through the
// definition block at KdbL5DefinitionOffset.
constexpr int32_t kColumnRecordsOffset[] = {75, 691, 695, 2274, 0};

// Levels outside the range take the nearest entry, so 0 reads as level 1 and 9 as level 5; an
// invalid level has to be rejected by the caller. The array reference makes a table without
// exactly five entries fail to compile.
int32_t ByLevel(const int32_t (&Table)[5], int16_t Level) { return Table[std::clamp<int16_t>(Level, 1, 5) - 1]; }

}  // namespace

int32_t RecordCountOffset(int16_t Level) { return ByLevel(kRecordCountOffset, Level); }
int32_t IndexAreaOffset(int16_t Level) { return ByLevel(kIndexAreaOffset, Level); }
int32_t IndexAreaSize(int16_t Level) { return ByLevel(kIndexAreaSize, Level); }
int32_t IndexEntrySize(int16_t Level) { return ByLevel(kIndexEntrySize, Level); }
int32_t IndexNameCapacity(int16_t Level) { return ByLevel(kIndexNameCapacity, Level); }
int32_t ColumnRecordsOffset(int16_t Level) { return ByLevel(kColumnRecordsOffset, Level); }

// ---------------------------------------------------------------------------
// Types and flags

bool IsLinkType(uint8_t Type) { return Type == ctLink || Type == ctRelation; }

bool IsStringType(uint8_t Type) { return Type == ctString || Type == ctWideString; }

// Below level 4 character and string columns have no NULL; a RecordId has none at any level.
bool TypeCanBeNull(uint8_t Type, int16_t Level) {
  if (Type == ctRecordId) return false;
  if (Level >= 4) return true;
  return Type != ctChar && Type != ctString && Type != ctWideString;
}

// The types listed first have no null byte even where TypeCanBeNull is true, so for them
// nullability must come from the flags, not from the storage width.
bool TypeHasNullByte(uint8_t Type, int16_t Level) {
  switch (Type) {
    case ctDate:
    case ctMemo:
    case ctEnum:
    case ctLink:
    case ctBlob:
    case ctRelation:
    case ctWideMemo:
      return false;
    default:
      return TypeCanBeNull(Type, Level);
  }
}

// Depends on the type codes from ctLongInt to ctGuid being contiguous; a code inserted between
// them is taken as needing level 3.
bool TypeNeedsLevel3(uint8_t Type) { return Type >= ctLongInt && Type <= ctGuid; }

// From level 4 on, the limits keep the width within KdbMaxRecordSize before a null byte is added:
// 32765 + 2 = 32767 and 2 * 16382 + 2 = 32766.
int32_t MaxStringLength(uint8_t Type, int16_t Level) {
  if (Level < 4) return 255;
  return Type == ctWideString ? 16382 : 32765;
}

int32_t FlagsFromOldForm(int32_t Value, uint8_t Type, int16_t Level) {
  int32_t flags = Value;
  const bool nullByte = (Value & KdbColNullByte) != 0;
  // The old form has no nullable bit. A null byte implies it, and a type that can be NULL without
  // a null byte, such as a Date, gets it unconditionally: 0 becomes 0x20.
  if (nullByte || (TypeCanBeNull(Type, Level) && !TypeHasNullByte(Type, Level))) flags |= KdbColNullable;
  // On a RecordId or Link the old bit 8 does not mean a null byte, so it moves to KdbColSpecial.
  // Left in place, it would make the width functions subtract a byte that is not there. A Link
  // stored as 8 becomes 0x60.
  if (nullByte && (Type == ctRecordId || Type == ctLink)) flags = (flags | KdbColSpecial) & ~KdbColNullByte;
  return flags;
}

// Reverses FlagsFromOldForm: 0x60 loses the nullable bit, then 0x40 turns back into 8. The final
// mask drops flags the four bits cannot hold, such as KdbColCurrentForm.
int32_t FlagsToOldForm(int32_t Flags) {
  int32_t f = Flags & ~KdbColNullable;
  if (f & KdbColSpecial) f = (f & ~KdbColSpecial) | KdbColNullByte;
  return f & 0x0F;
}

// ---------------------------------------------------------------------------
// Widths and precisions

int32_t NewColumnWidth(uint8_t Type, int32_t Length, int32_t Precision, int16_t Level) {
  switch (Type) {
    case ctChar:
    case ctByte:
    case ctBoolean:
    case ctEnum:
      return 1;
    case ctString:
      // The length prefix grows from one byte to two at 256 characters: 255 gives width 256, 256
      // gives 258. Width 257 is not produced, which lets TextLengthOfWidth tell the two forms
      // apart by width alone.
      return Length < 256 ? Length + 1 : Length + 2;
    case ctWideString:
      return 2 * Length + 2;
    case ctSmallInt:
      return 2;
    case ctFloat:
      return Level <= 1 ? 6 : 8;
    case ctTime:
      return Precision <= 2 ? 2 : 4;
    case ctDate:
    case ctMemo:
    case ctRecordId:
    case ctLink:
    case ctBlob:
    case ctLongInt:
    case ctWideMemo:
      return 4;
    case ctTimeStamp:
    case ctHugeInt:
      return 8;
    case ctGuid:
      return 16;
    default:
      return 0;
  }
}

// String types need only their length prefix here, and Time its shorter form, since stored columns
// may be narrower than new ones.
int32_t MinimumColumnWidth(uint8_t Type, int32_t Flags, int16_t Level) {
  int32_t w;
  switch (Type) {
    case ctString:
      w = 1;
      break;
    case ctWideString:
    case ctTime:
      w = 2;
      break;
    case ctRelation:
    case ctDirect:
    case ctHLine:
      // Returns before the null byte is added, so these types stay at 0 whatever Flags holds.
      return 0;
    default:
      w = NewColumnWidth(Type, 0, 1, Level);
  }
  return w + ((Flags & KdbColNullByte) ? 1 : 0);
}

// The null byte comes off first, because TextLengthOfWidth expects data bytes only. A 20-character
// String with a null byte has width 22, so 21 is passed on and 20 comes back.
int32_t ColumnDefinitionLength(const TColumnDefinition& Def) {
  return TextLengthOfWidth(Def.Type, ColumnWidth(Def) - ((Def.Flags & KdbColNullByte) ? 1 : 0));
}

int32_t TextLengthOfWidth(uint8_t Type, int32_t DataWidth) {
  int32_t n;
  if (Type == ctWideString)
    n = (DataWidth - 2) / 2;
  else
    n = DataWidth > 256 ? DataWidth - 2 : DataWidth - 1;
  // A width too small for the prefix, such as 0, would otherwise give a negative length.
  return std::max(n, 0);
}

int32_t DefaultColumnSize(int32_t Type, int16_t Level) {
  switch (Type) {
    case ctString:
    case ctWideString:
      return 512;
    case ctFloat:
      return Level < 2 ? 6 : 8;
    case ctTime:
      return 4;
    case ctRelation:
      return 0;
    default:
      // The range test comes before the cast, as a Type above 255 would wrap to some other valid
      // code.
      return Type >= 0 && Type <= ctLastColumnType ? NewColumnWidth(uint8_t(Type), 0, 0, Level) : 0;
  }
}

// Counts separators plus one, so a trailing line feed adds an empty last value: "A\nB\n" counts as
// 3.
int32_t EnumValueCount(std::u16string_view Values) {
  if (Values.empty()) return 0;
  return int32_t(std::count(Values.begin(), Values.end(), u'\n')) + 1;
}

int16_t DefaultPrecision(const TColumnDefinition& Def) {
  switch (Def.Type) {
    case ctString:
    case ctWideString:
      return int16_t(std::clamp(ColumnDefinitionLength(Def), 0, 40));
    case ctEnum:
      return int16_t(EnumValueCount(Def.EnumValues));
    case ctTime:
      // Size is the width less one: a two-byte Time has Size 1, or 2 with a null byte, and a
      // four-byte one at least 3.
      return Def.Size <= 2 ? 2 : 3;
    case ctRecordId:
      return 10;
    case ctLink:
      return 1;
    case ctRelation:
      return 0;
    default:
      return 2;
  }
}

// ---------------------------------------------------------------------------
// Names

std::string FirstChars(std::string_view S, size_t N) { return std::string(S.substr(0, std::min(S.size(), N))); }

void ParseNameField(std::string_view Field, std::string& Name, std::string& LinkedTable) {
  size_t n = 0;
  while (n < Field.size() && (IsNameChar(Field[n]) || Field[n] == '.')) ++n;
  while (n > 0 && Field[n - 1] == '_') --n;
  Name.assign(Field.substr(0, n));
  LinkedTable.clear();
  const size_t open = Field.find('(');
  if (open == Field.npos) return;
  const size_t close = Field.find(')', open + 1);
  // A missing ")" is accepted and the rest of the field taken, since ComposeNameField may have cut
  // it off.
  LinkedTable.assign(Field.substr(open + 1, close == Field.npos ? Field.npos : close - open - 1));
  LinkedTable = ColumnName(LinkedTable);
}

std::string ComposeNameField(const TColumnDefinition& Def, int32_t MaxLength) {
  std::string field = Def.Name;
  if (IsLinkType(Def.Type)) field += "(" + Def.LinkedTable + ")";
  // The cut falls on the end, so the linked table suffers before the column name:
  // "Order(Customer)" at 10 characters becomes "Order(Cust", which ParseNameField reads back as
  // "Cust".
  if (field.size() > size_t(MaxLength)) field.resize(size_t(MaxLength));
  return field;
}

// The result is 0-based, while ColumnNo and the key parts count from 1.
int32_t FindColumn(const TTableDefinition& Columns, std::string_view Name) {
  for (size_t i = 0; i < Columns.size(); ++i)
    if (CollateCompareShort(Columns[i].Name, Name) == 0) return int32_t(i);
  return -1;
}

std::string MakeUniqueColumnName(const TTableDefinition& Columns, size_t Except, const std::string& Old) {
  for (int32_t n = 2;; ++n) {
    const std::string suffix = std::string("_").append(IntToStr(n));
    // Old is shortened to make room, not the suffix: a 40-character name keeps 38 characters
    // before "_2" and 37 before "_10". Old itself is not tried, so the result has a suffix even if
    // Old was free.
    const size_t room = size_t(KdbColumnNameLength) - suffix.size();
    const std::string candidate = Old.substr(0, std::min(Old.size(), room)) + suffix;
    bool taken = false;
    for (size_t i = 0; i < Columns.size() && !taken; ++i)
      taken = i != Except && CollateCompareShort(Columns[i].Name, candidate) == 0;
    if (!taken) return candidate;
  }
}

std::u16string IdDefinitionToText(const TKdbKeyPartList& Definition, const TTableDefinition& Columns) {
  std::u16string text;
  for (int32_t i = 0; i < KdbShortKeyParts; ++i) {
    const int32_t column = TcvMemory::ReadInt16(Definition.data(), size_t(i) * KdbKeyPartSize);
    // Column number 0 ends the list, while a number beyond the table's columns is merely skipped.
    if (column == 0) break;
    if (column < 1 || column > int32_t(Columns.size())) continue;
    std::u16string name = AnsiToWide(Columns[size_t(column) - 1].Name);
    // Names with a comma or outer spaces are quoted so that the tokenizer in IdDefinitionFromText
    // can take them as one item.
    const bool quote = name.find(u',') != name.npos || (!name.empty() && (name.front() == u' ' || name.back() == u' '));
    if (quote) name = u"\"" + name + u"\"";
    if (!text.empty()) text += u',';
    text += name;
  }
  return text;
}

bool IdDefinitionFromText(std::u16string_view Text, const TTableDefinition& Columns, TKdbKeyPartList& Definition) {
  ClearKeyPartList(Definition);
  std::u16string item;
  int32_t pos = 1;
  int32_t count = 0;
  while (NextTokenW(Text, u',', u'"', item, pos)) {
    const int32_t i = FindColumn(Columns, WideToAnsi(item));
    if (i < 0) continue;
    // Tested after the lookup, so unknown names use up no part and only an eleventh known one
    // fails. Definition then still holds the first ten. A name given twice fills two parts.
    if (count == KdbShortKeyParts) return false;
    const size_t at = size_t(count) * KdbKeyPartSize;
    // A key part is five bytes: the 1-based column number at 0, the width with its null byte at 2
    // and the type at 4.
    TcvMemory::WriteInt16(Definition.data(), at, int16_t(i + 1));
    TcvMemory::WriteInt16(Definition.data(), at + 2, int16_t(ColumnWidth(Columns[size_t(i)])));
    TcvMemory::WriteUInt8(Definition.data(), at + 4, Columns[size_t(i)].Type);
    ++count;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Marker and check text

const char* const KdbMarkerFast = "_en:kd_";
const char* const KdbMarkerBlowfish = "_en:bf_";
const char* const KdbMarkerRijndael = "_en:rj_";

// The fixed letters of the level-5 check text: once chosen they are part of
// the format, as every program that opens the table checks them.
const TKdbCheckLetter KdbLevel5CheckLetters[3] = {{8, u'k'}, {25, u'd'}, {38, u'b'}};

std::string PasswordShort(std::u16string_view Password) { return WideToAnsi(Password.substr(0, 255)); }

// Methods without a case succeed with an empty marker. From level 4 on, temClassic and
// temFastEncrypt share one marker, so it cannot tell these two apart.
bool MarkerText(TKdbEncryptionMethod Method, int16_t Level, std::u16string_view Password, std::string& Marker) {
  Marker.clear();
  switch (Method) {
    case temProtection:
      Marker = WideToAnsi(Password);
      return true;
    case temClassic:
      if (Level >= 4) {
        Marker = KdbMarkerFast;
        return true;
      } else {
        const std::string password = PasswordShort(Password);
        // The last ";" counts, so "a;b;c" gives "a;b". PasswordShort has already cut the text, so
        // a ";" after the first 255 characters is not found.
        const size_t p = password.rfind(';');
        if (p == password.npos) return false;
        Marker = password.substr(0, p);
        return true;
      }
    case temFastEncrypt:
      Marker = KdbMarkerFast;
      return true;
    case temBlowfish:
      Marker = KdbMarkerBlowfish;
      return true;
    case temRijndael:
      Marker = KdbMarkerRijndael;
      return true;
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// Header reader

void TKdbHeaderReader::RaiseDamaged() const { RaiseKdbEngineError(KdbErrorBadTableHeader, FFileName); }

int64_t TKdbHeaderReader::Position() { return FStream.GetPosition(); }

int64_t TKdbHeaderReader::Remaining() { return FStream.GetSize() - FStream.GetPosition(); }

void TKdbHeaderReader::Skip(int64_t Count) {
  // A negative count is damage too, so a bad length cannot move the stream backwards and have
  // fields read twice.
  Check(Count >= 0 && Count <= Remaining());
  FStream.Seek(Count, TSeekOrigin::soCurrent);
}

void TKdbHeaderReader::Read(void* Buffer, int32_t Count) {
  Check(Count >= 0 && Count <= Remaining());
  // The stream may still fail after the size check; its read error is turned into the same engine
  // error callers get for a short file.
  try {
    FStream.ReadBuffer(Buffer, Count);
  } catch (const EReadError&) {
    RaiseDamaged();
  }
}

uint8_t TKdbHeaderReader::Byte() {
  uint8_t b;
  Read(&b, 1);
  return b;
}

int16_t TKdbHeaderReader::Int16() {
  uint8_t b[2];
  Read(b, 2);
  return TcvMemory::ReadInt16(b, 0);
}

uint16_t TKdbHeaderReader::UInt16() { return uint16_t(Int16()); }

int32_t TKdbHeaderReader::Int32() {
  uint8_t b[4];
  Read(b, 4);
  return TcvMemory::ReadInt32(b, 0);
}

double TKdbHeaderReader::Double() {
  uint8_t b[8];
  Read(b, 8);
  return TcvMemory::ReadDouble(b, 0);
}

double TKdbHeaderReader::Real48() {
  uint8_t b[6];
  Read(b, 6);
  return TcvMemory::ReadReal48(b, 0);
}

std::string TKdbHeaderReader::ShortStr(int32_t N) {
  std::string field(size_t(N) + 1, '\0');
  // Reads the whole field whatever its length byte says, which leaves the stream at the next
  // field; bytes after the text are dropped.
  Read(field.data(), N + 1);
  const uint8_t length = uint8_t(field[0]);
  Check(length <= N);
  return field.substr(1, length);
}

std::string TKdbHeaderReader::Str16() {
  // Count checks the length against the rest of the stream before the buffer is allocated.
  const int32_t n = Count(1);
  std::string text(size_t(n), '\0');
  Read(text.data(), n);
  return text;
}

std::u16string TKdbHeaderReader::Str16W() {
  const int32_t n = Count(2);
  std::string bytes(size_t(n) * 2, '\0');
  Read(bytes.data(), n * 2);
  std::u16string text(size_t(n), u'\0');
  for (int32_t i = 0; i < n; ++i) text[size_t(i)] = char16_t(TcvMemory::ReadInt16(bytes.data(), size_t(i) * 2));
  return text;
}

std::u16string TKdbHeaderReader::FixedStrW(int32_t F) {
  // The full field must be present, even if the text in it is short.
  Check(2 + 2 * int64_t(F) <= Remaining());
  const int64_t start = Position();
  std::u16string text = Str16W();
  // Str16W knows only the stream's end, so a length above F would have run into the following
  // fields. This also keeps the Skip count from going negative.
  Check(int32_t(text.size()) <= F);
  // Passes over the unused tail: with F = 10 and 3 characters, 8 of 22 bytes are read and 14
  // skipped.
  Skip(start + 2 + 2 * int64_t(F) - Position());
  return text;
}

int32_t TKdbHeaderReader::Count(int32_t MinEntrySize) {
  const int32_t n = Int16();
  // The product is taken in 64 bits so that a large entry size cannot overflow and pass. The
  // count's own two bytes are already read and not part of Remaining.
  Check(n >= 0 && int64_t(n) * MinEntrySize <= Remaining());
  return n;
}

// ---------------------------------------------------------------------------
// Header writer

void TKdbHeaderWriter::Write(const void* Buffer, int32_t Count) { FStream.WriteBuffer(Buffer, Count); }

void TKdbHeaderWriter::Zeros(int32_t Count) {
  const std::string zeros(size_t(std::max(Count, 0)), '\0');
  Write(zeros.data(), int32_t(zeros.size()));
}

void TKdbHeaderWriter::Byte(uint8_t Value) { Write(&Value, 1); }

// Shifts the bytes out one at a time, so the file order does not depend on the machine: 0x1234 is
// written as 34 12. Bytes must not exceed 8, the size of the buffer.
void TKdbHeaderWriter::Little(uint64_t Value, int32_t Bytes) {
  uint8_t b[8];
  for (int32_t i = 0; i < Bytes; ++i) b[i] = uint8_t(Value >> (8 * i));
  Write(b, Bytes);
}

void TKdbHeaderWriter::Int16(int16_t Value) { Little(uint16_t(Value), 2); }

void TKdbHeaderWriter::Int32(int32_t Value) { Little(uint32_t(Value), 4); }

void TKdbHeaderWriter::Double(double Value) {
  uint8_t b[8];
  TcvMemory::WriteDouble(b, 0, Value);
  Write(b, 8);
}

void TKdbHeaderWriter::Real48(double Value) {
  uint8_t b[6];
  TcvMemory::WriteReal48(b, 0, Value);
  Write(b, 6);
}

// Text that is too long is cut silently here, whereas Str16, Str16W and FixedStrW throw.
void TKdbHeaderWriter::ShortStr(int32_t N, std::string_view Text) {
  std::string field(size_t(N) + 1, '\0');
  TcvMemory::WriteStr8(field.data(), 0, N, Text);
  Write(field.data(), N + 1);
}

void TKdbHeaderWriter::Str16(std::string_view Text) {
  // A longer text would wrap to a negative int16, which the reader's Count treats as damage.
  if (Text.size() > 32767) throw EWriteError(std::string("Text too long for its header field"));
  Int16(int16_t(Text.size()));
  Write(Text.data(), int32_t(Text.size()));
}

void TKdbHeaderWriter::Str16W(std::u16string_view Text) {
  if (Text.size() > 32767) throw EWriteError(std::string("Text too long for its header field"));
  Int16(int16_t(Text.size()));
  for (char16_t c : Text) Int16(int16_t(c));
}

void TKdbHeaderWriter::FixedStrW(int32_t F, std::u16string_view Text) {
  // Checked before the first write, so a text that does not fit leaves no partial field in the
  // stream.
  if (Text.size() > size_t(F)) throw EWriteError(std::string("Text too long for its header field"));
  Str16W(Text);
  // Pads to 2 + 2F bytes in all, the size the reader's FixedStrW steps over.
  Zeros(2 * (F - int32_t(Text.size())));
}
