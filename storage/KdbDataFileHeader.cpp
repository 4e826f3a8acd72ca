/*
 * Converts between the byte stream of a header and TKdbDataFileHeader, strictly in file order. The
 * column records come first because they steer the rest: a column's type and flags decide whether
 * enum names, a calculation text, a range pair or a RecordId definition follow, and nothing in the
 * stream announces these parts separately. Each reading step therefore has a writing step that
 * must make the same choice, or every later field would be read from the wrong offset. Reading
 * ends in ValidateHeader, which checks the assembled header as a whole.
 */
#include "storage/KdbDataFileHeader.h"

#include "foundation/CharRules.h"
#include "foundation/KdbCrypt.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"

namespace {

// Bytes 0 to 2 hold the first byte, the column number and the name length; the name fills 3 to 42,
// and size, precision and the flag and type byte end the record at 45.
constexpr int32_t kRecordSizeL12 = 46;
constexpr int32_t kRecordSizeL3 = 54;
// A link's name field stops at byte 37, because bytes 38 to 42 hold its four link values.
constexpr int32_t kLinkFieldL12 = 35;
constexpr int32_t kCalcTextLength = 255;

// Texts of level 1 are stored in the OEM code page.
std::string FromFile(std::string S, int16_t Level) {
  if (Level <= 1) OemToAnsiShort(S);
  return S;
}

std::string ToFile(std::string S, int16_t Level) {
  if (Level <= 1) AnsiToOemShort(S);
  return S;
}

// Removes one leading "@" at most, so stored texts compare equal whether or not they were entered
// with it.
std::u16string WithoutAt(std::u16string S) {
  if (S.starts_with(u'@')) S.erase(0, 1);
  return S;
}

// The stored precision of levels 1 to 3.
int32_t OldPrecision(const TColumnDefinition& Def) {
  // Only the low four bits carry the Float precision and the high four are set on disk: precision
  // 2 is stored as 0xF2. SetOldPrecision masks them off again.
  if (Def.Type == ctFloat) return (Def.Precision & 0x0F) | 0xF0;
  // Time gets a constant here, so its real precision isn't in the file and has to be derived from
  // the size on reading.
  if (Def.Type == ctTime) return 5;
  return Def.Precision;
}

// Type and Size must be set before this call. A Time column of Size 1 (2 bytes wide) gets
// precision 2, and one of Size 3 gets precision 3, whatever was stored.
void SetOldPrecision(TColumnDefinition& Def, int32_t Stored) {
  if (Def.Type == ctFloat)
    Def.Precision = int16_t(Stored & 0x0F);
  else if (Def.Type == ctTime)
    Def.Precision = Def.Size <= 2 ? 2 : 3;
  else
    Def.Precision = int16_t(Stored);
}

void SetNameField(TColumnDefinition& Def, std::string Field, int16_t Level) {
  // The code page conversion has to come before the parsing, so that the name and the linked table
  // both end up in ANSI.
  ParseNameField(FromFile(std::move(Field), Level), Def.Name, Def.LinkedTable);
  // Needs Def.Type. A parenthesised part in the name of a column that isn't a link is discarded,
  // not kept as a table.
  if (!IsLinkType(Def.Type)) Def.LinkedTable.clear();
}

TColumnDefinition ReadColumnL12(TKdbHeaderReader& Reader, int16_t Level) {
  uint8_t rec[kRecordSizeL12];
  Reader.Read(rec, kRecordSizeL12);
  TColumnDefinition def;
  def.FirstByte = rec[0];
  def.ColumnNo = rec[1];
  // The type is taken from the end of the record first, since it decides how long the name field
  // may be. 0x23 splits into type 3 and old flags 2.
  def.Type = rec[45] & 0x0F;
  const int32_t maxName = IsLinkType(def.Type) ? kLinkFieldL12 : KdbColumnNameLength;
  // Without this check a length byte above 35 on a link would pull the link values into the name,
  // and a large one would read past the record.
  Reader.Check(rec[2] <= maxName);
  SetNameField(def, std::string(reinterpret_cast<const char*>(rec) + 3, rec[2]), Level);
  if (IsLinkType(def.Type)) {
    def.LinkValue1 = rec[38];
    def.LinkValue2 = rec[39];
    def.LinkValue3 = rec[40];
    def.LinkValue4 = TcvMemory::ReadInt16(rec, 41);
  }
  // Size is the width less one, so -1 gives a Relation the width 0. The stored byte can't express
  // that, and WriteColumnL12 stores 0 instead.
  def.Size = def.Type == ctRelation ? int16_t(-1) : int16_t(rec[43]);
  SetOldPrecision(def, rec[44]);
  def.Flags = FlagsFromOldForm(rec[45] >> 4, def.Type, Level);
  return def;
}

TColumnDefinition ReadColumnL3(TKdbHeaderReader& Reader) {
  uint8_t rec[kRecordSizeL3];
  Reader.Read(rec, kRecordSizeL3);
  TColumnDefinition def;
  def.FirstByte = rec[0];
  def.ColumnNo = rec[1];
  def.Type = rec[47];
  Reader.Check(rec[2] <= KdbColumnNameLength && def.Type <= ctLastColumnType);
  SetNameField(def, std::string(reinterpret_cast<const char*>(rec) + 3, rec[2]), 3);
  // Read unsigned, so that a damaged value above 32767 fails the range check below instead of
  // turning up as a negative size.
  const int32_t size = uint16_t(TcvMemory::ReadInt16(rec, 43));
  Reader.Check(size < KdbMaxRecordSize);
  def.Size = def.Type == ctRelation ? int16_t(-1) : int16_t(size);
  SetOldPrecision(def, TcvMemory::ReadInt16(rec, 45));
  def.Flags = FlagsFromOldForm(rec[48] & 0x0F, def.Type, 3);
  return def;
}

// Shared by ReadColumnL4 and WriteColumnL4: it decides whether two more bytes belong to the
// record, so both must get the same answer.
bool HasStoredPrecision(uint8_t Type) { return Type == ctFloat || Type == ctEnum || Type == ctTime; }

TColumnDefinition ReadColumnL4(TKdbHeaderReader& Reader) {
  TColumnDefinition def;
  def.Name = ColumnName(Reader.Str16());
  def.Size = Reader.Int16();
  def.Type = Reader.Byte();
  Reader.Check(def.Type <= ctLastColumnType);
  def.Flags = Reader.Int32();
  // Flags without the current-form bit are still in the old form: 0x08 on a SmallInt becomes 0x28.
  // Flags that have the bit are kept as they are, bit included.
  if (!(def.Flags & KdbColCurrentForm)) def.Flags = FlagsFromOldForm(def.Flags, def.Type, 4);
  if (IsLinkType(def.Type)) def.LinkedTable = ColumnName(Reader.Str16());
  if (HasStoredPrecision(def.Type))
    def.Precision = Reader.Int16();
  else
    def.Precision = DefaultPrecision(def);
  return def;
}

TColumnDefinition ReadLevelColumn(TKdbHeaderReader& Reader, int16_t Level) {
  if (Level <= 2) return ReadColumnL12(Reader, Level);
  if (Level == 3) return ReadColumnL3(Reader);
  return ReadColumnL4(Reader);
}

void WriteColumnL12(TKdbHeaderWriter& Writer, const TColumnDefinition& Def, int16_t Level) {
  // Zeroed first, so bytes that a column doesn't use, such as the rest of a short name, have a
  // fixed content on disk.
  uint8_t rec[kRecordSizeL12] = {};
  rec[0] = Def.FirstByte;
  rec[1] = Def.ColumnNo;
  if (IsLinkType(Def.Type)) {
    TcvMemory::WriteStr8(rec, 2, kLinkFieldL12, ToFile(ComposeNameField(Def, kLinkFieldL12), Level));
    rec[38] = uint8_t(Def.LinkValue1);
    rec[39] = uint8_t(Def.LinkValue2);
    rec[40] = Def.LinkValue3;
    TcvMemory::WriteInt16(rec, 41, Def.LinkValue4);
  } else {
    TcvMemory::WriteStr8(rec, 2, KdbColumnNameLength, ToFile(Def.Name, Level));
  }
  rec[43] = Def.Type == ctRelation ? 0 : uint8_t(Def.Size);
  rec[44] = uint8_t(OldPrecision(Def));
  // The inverse of the split in ReadColumnL12: flags 0x2A become 0xA in the old form, which with
  // type 2 gives 0xA2.
  rec[45] = uint8_t((FlagsToOldForm(Def.Flags) << 4) | (Def.Type & 0x0F));
  Writer.Write(rec, kRecordSizeL12);
}

void WriteColumnL3(TKdbHeaderWriter& Writer, const TColumnDefinition& Def) {
  uint8_t rec[kRecordSizeL3] = {};
  rec[0] = Def.FirstByte;
  rec[1] = Def.ColumnNo;
  TcvMemory::WriteStr8(rec, 2, KdbColumnNameLength, ComposeNameField(Def, KdbColumnNameLength));
  TcvMemory::WriteInt16(rec, 43, Def.Type == ctRelation ? 0 : Def.Size);
  TcvMemory::WriteInt16(rec, 45, int16_t(OldPrecision(Def)));
  rec[47] = Def.Type;
  rec[48] = uint8_t(FlagsToOldForm(Def.Flags));
  Writer.Write(rec, kRecordSizeL3);
}

void WriteColumnL4(TKdbHeaderWriter& Writer, const TColumnDefinition& Def) {
  Writer.Str16(ColumnName(Def.Name));
  Writer.Int16(Def.Size);
  Writer.Byte(Def.Type);
  // The mark tells ReadColumnL4 to take the flags literally; without it they would be converted a
  // second time.
  Writer.Int32(Def.Flags | KdbColCurrentForm);
  if (IsLinkType(Def.Type)) Writer.Str16(ColumnName(Def.LinkedTable));
  if (HasStoredPrecision(Def.Type)) Writer.Int16(Def.Precision);
}

void WriteLevelColumn(TKdbHeaderWriter& Writer, const TColumnDefinition& Def, int16_t Level) {
  // Only four bits are stored for the type at these levels. A LongInt, type 16, would be written
  // as 0, so the column is refused by name.
  if (Level <= 2 && Def.Type > ctHLine) RaiseKdbEngineError(KdbErrorLevelFeature, AnsiToWide(Def.Name));
  if (Level <= 2)
    WriteColumnL12(Writer, Def, Level);
  else if (Level == 3)
    WriteColumnL3(Writer, Def);
  else
    WriteColumnL4(Writer, Def);
}

// The line Index (0-based) of a line-feed separated text.
std::u16string LineAt(std::u16string_view Text, int32_t Index) {
  // For "rot\ngruen\nblau" and index 1, the search moves start to 4 and finds the end at 9, which
  // gives "gruen". An index past the last line gives an empty text.
  size_t start = 0;
  for (int32_t i = 0; i < Index; ++i) {
    const size_t lf = Text.find(u'\n', start);
    if (lf == Text.npos) return {};
    start = lf + 1;
  }
  const size_t end = Text.find(u'\n', start);
  return std::u16string(Text.substr(start, end == Text.npos ? Text.npos : end - start));
}

// Reads the columns and returns, per stored column, its index in the kept
// list (-1 for a dropped one).
std::vector<int32_t> ReadColumns(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, const std::string& OwnTable) {
  std::vector<int32_t> kept;
  for (int32_t i = 0; i < Header.StoredColumnCount; ++i) {
    TColumnDefinition def = ReadLevelColumn(Reader, Header.Level);
    if (def.Type == ctMemo && def.Size != 3) RaiseKdbEngineError(KdbErrorOldTableVersion, Reader.FileName());
    // A table linked to itself is stored as "@", so the link is resolved with the name the caller
    // supplies.
    if (IsLinkType(def.Type) && def.LinkedTable == "@") def.LinkedTable = OwnTable;
    // Dropped columns still get an entry in the returned list, because level-4 calculations name
    // columns by their stored position.
    if (def.Type == ctDirect || def.Type == ctHLine) {
      kept.push_back(-1);
      continue;
    }
    // The number is the count of columns kept so far plus 2, so an unnamed first column is called
    // "Column2".
    if (def.Name.empty()) def.Name = "Column" + IntToStr(int64_t(Header.Columns.size()) + 2);
    kept.push_back(int32_t(Header.Columns.size()));
    Header.Columns.push_back(std::move(def));
  }
  // A header whose columns were all dropped counts as damaged.
  Reader.Check(!Header.Columns.empty());
  return kept;
}

void ReadEnumValues(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header) {
  for (TColumnDefinition& def : Header.Columns) {
    if (def.Type != ctEnum) continue;
    // For an Enum, Precision is the number of names stored. It is checked before the loop, so a
    // damaged count can't consume the fields that follow.
    Reader.Check(def.Precision >= 0 && def.Precision <= KdbMaxEnumValues);
    std::u16string values;
    for (int32_t i = 0; i < def.Precision; ++i) {
      if (i > 0) values += u'\n';
      values += AnsiToWide(FromFile(Reader.ShortStr(KdbEnumValueLength), Header.Level));
    }
    def.EnumValues = std::move(values);
  }
}

void ReadCalculations(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, const std::vector<int32_t>& Kept) {
  if (Header.Level < 4) {
    // The texts carry no column number at these levels. They are matched to the flagged columns
    // purely by order, so the loop must visit the columns as the writer did.
    for (TColumnDefinition& def : Header.Columns)
      if (def.Flags & KdbColCalculated) def.CalcText = AnsiToWide(FromFile(Reader.ShortStr(kCalcTextLength), Header.Level));
    return;
  }
  // An entry takes at least 4 bytes: a column number and a text length. The arguments 5, 4 and 11
  // for keys, constraints and foreign keys add up in the same way.
  const int32_t count = Reader.Count(4);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t column = Reader.Int16();
    std::u16string text = Reader.Str16W();
    Reader.Check(column >= 1 && column <= int32_t(Kept.size()));
    // Column is a 1-based stored position that Kept translates into an index. With columns 1, 2
    // and 3 and the second one dropped, 3 leads to index 1. The text of a dropped column has been
    // read by now, so the stream stays in step.
    if (Kept[size_t(column) - 1] >= 0) Header.Columns[size_t(Kept[size_t(column) - 1])].CalcText = WithoutAt(std::move(text));
  }
}

void ReadRangeChecks(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header) {
  for (size_t i = 0; i < Header.Columns.size(); ++i) {
    // The pairs have no column number in the file; the flag alone tells that one follows. Level 1
    // stores each bound as a 6-byte real, later levels as an 8-byte double.
    if (!(Header.Columns[i].Flags & KdbColRangeCheck)) continue;
    TKdbRangeCheck check;
    check.ColumnNo = int16_t(i + 1);
    check.Lower = Header.Level <= 1 ? Reader.Real48() : Reader.Double();
    check.Upper = Header.Level <= 1 ? Reader.Real48() : Reader.Double();
    Header.RangeChecks.push_back(check);
  }
}

// The candidate keys, constraints and foreign keys of a level-4 header:
// names and key texts as single-byte counted strings, conditions and
// foreign key columns as UTF-16 ones; a foreign key's parent table and
// parent columns come before its own columns, and its update action twice.
void ReadKeysAndConstraintsLevel4(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header) {
  const int32_t keys = Reader.Count(5);
  for (int32_t i = 0; i < keys; ++i) {
    // Just the value 1 marks a primary key; any other byte reads as an ordinary candidate key.
    const bool primary = Reader.Byte() == 1;
    const std::string name = Reader.Str16();
    const std::string columns = Reader.Str16();
    Header.CandidateKeys.push_back(std::make_unique<TKdbCandidateKeyDef>(name, primary, columns));
  }
  const int32_t constraints = Reader.Count(4);
  for (int32_t i = 0; i < constraints; ++i) {
    TConstraint c;
    c.Name = Reader.Str16();
    c.Condition = WithoutAt(Reader.Str16W());
    Header.Constraints.push_back(std::move(c));
  }
  const int32_t foreignKeys = Reader.Count(11);
  for (int32_t i = 0; i < foreignKeys; ++i) {
    const std::string name = Reader.Str16();
    const std::string parent = Reader.Str16();
    const std::u16string parentColumns = Reader.Str16W();
    const std::u16string columns = Reader.Str16W();
    Reader.Byte();  // the update action once more; the next byte counts
    const uint8_t update = Reader.Byte();
    const uint8_t remove = Reader.Byte();
    Header.ForeignKeys.push_back(std::make_unique<TKdbForeignKeyDef>(name, WideToAnsi(columns), parent,
                                                                     WideToAnsi(parentColumns), update, remove));
  }
}

void WriteEnumValues(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header) {
  for (const TColumnDefinition& def : Header.Columns) {
    if (def.Type != ctEnum) continue;
    // Writes exactly Precision names, the number the reader will expect. If EnumValues has fewer
    // lines, LineAt supplies empty ones.
    for (int32_t i = 0; i < def.Precision; ++i)
      Writer.ShortStr(KdbEnumValueLength, ToFile(WideToAnsi(LineAt(def.EnumValues, i)), Header.Level));
  }
}

void WriteCalculations(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header) {
  if (Header.Level < 4) {
    // One text for every column with flag 1, so that the reader, which goes
    // by the flag, always finds it.
    for (const TColumnDefinition& def : Header.Columns)
      if (def.Flags & KdbColCalculated) Writer.ShortStr(kCalcTextLength, ToFile(WideToAnsi(def.CalcText), Header.Level));
    return;
  }
  int16_t count = 0;
  // Level 4 goes by the text, not by the flag, and each entry names its column, so columns without
  // a text take no space.
  for (const TColumnDefinition& def : Header.Columns) count += def.CalcText.empty() ? 0 : 1;
  Writer.Int16(count);
  for (size_t i = 0; i < Header.Columns.size(); ++i) {
    if (Header.Columns[i].CalcText.empty()) continue;
    Writer.Int16(int16_t(i + 1));
    Writer.Str16W(Header.Columns[i].CalcText);
  }
}

void WriteRangeChecks(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header) {
  for (size_t i = 0; i < Header.Columns.size(); ++i) {
    if (!(Header.Columns[i].Flags & KdbColRangeCheck)) continue;
    // A flagged column without an entry in RangeChecks still gets a pair, written from the default
    // bounds, since the reader expects one. Of several entries for one column, the last one
    // counts.
    TKdbRangeCheck bounds;
    for (const TKdbRangeCheck& c : Header.RangeChecks)
      if (c.ColumnNo == int16_t(i + 1)) bounds = c;
    if (Header.Level <= 1) {
      Writer.Real48(bounds.Lower);
      Writer.Real48(bounds.Upper);
    } else {
      Writer.Double(bounds.Lower);
      Writer.Double(bounds.Upper);
    }
  }
}

void WriteKeysAndConstraintsLevel4(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header,
                                   const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  const auto keys = DefsOfType<TKdbCandidateKeyDef>(CandidateKeys);
  Writer.Int16(int16_t(keys.size()));
  for (const TKdbCandidateKeyDef* key : keys) {
    Writer.Byte(key->IsPrimary() ? 1 : 0);
    Writer.Str16(key->Name());
    Writer.Str16(key->GetKeyExpression());
  }
  Writer.Int16(int16_t(Header.Constraints.size()));
  for (const TConstraint& c : Header.Constraints) {
    Writer.Str16(c.Name);
    Writer.Str16W(c.Condition);
  }
  const auto foreignKeys = DefsOfType<TKdbForeignKeyDef>(ForeignKeys);
  Writer.Int16(int16_t(foreignKeys.size()));
  for (const TKdbForeignKeyDef* key : foreignKeys) {
    Writer.Str16(key->Name());
    Writer.Str16(key->ParentTable());
    Writer.Str16W(AnsiToWide(key->GetParentColumnsText()));
    Writer.Str16W(AnsiToWide(key->GetColumnsText()));
    // The update action goes out twice because ReadKeysAndConstraintsLevel4 skips the first byte
    // and uses the second.
    Writer.Byte(key->UpdateAction());
    Writer.Byte(key->UpdateAction());
    Writer.Byte(key->DeleteAction());
  }
}

}  // namespace

// Decides whether the RecordId definition and the next id are present in the file. The reader can
// ask only after the columns are in; the writer asks the same question.
bool TKdbDataFileHeader::HasRecordIdColumn() const {
  for (const TColumnDefinition& def : Columns)
    if (def.Type == ctRecordId) return true;
  return false;
}

void ReadHeaderLevel1To4(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, const std::string& OwnTable) {
  const int16_t level = Header.Level;
  if (level >= 3) Header.LanguageDriver = Reader.ShortStr(3);
  if (level >= 2) Header.RecordCount = Reader.Int32();
  Header.RecordSize = Reader.UInt16();
  // The top bit isn't part of the count and is masked off.
  Header.StoredColumnCount = Reader.UInt16() & 0x7FFF;
  Header.Capacity = level == 4 ? Reader.Int32() : KdbDefaultCapacity;
  // These checks precede the column loop, so a damaged count is refused before it can drive the
  // reading. The record count is included because level 1 gets it from the caller.
  Reader.Check(Header.StoredColumnCount >= 1 && Header.StoredColumnCount <= KdbMaxColumns);
  Reader.Check(Header.RecordSize >= 1 && Header.RecordSize <= KdbMaxRecordSize);
  Reader.Check(Header.Capacity >= 1 && Header.RecordCount >= 0);
  Reader.Skip(IndexAreaSize(level));

  const std::vector<int32_t> kept = ReadColumns(Reader, Header, OwnTable);
  Header.Marker = Reader.ShortStr(KdbMarkerLength);
  // The same call both unscrambles the marker here and scrambles it in WriteHeaderLevel1To4.
  ReverseComplementStr(Header.Marker);
  if (level == 4) {
    Reader.Check(Reader.Int16() == KdbCheckTextLength);
    Header.CheckText.resize(KdbCheckTextLength);
    // Taken unit by unit without interpretation, since the text may still be encrypted at this
    // point.
    for (char16_t& c : Header.CheckText) c = char16_t(Reader.UInt16());
  }
  for (TColumnDefinition& def : Header.Columns) {
    // Limits a String's display width only where it equals the size. With first byte 1, the name
    // "Name" and size 100, the precision becomes 77 - 1 - 4 = 72; at size 20 it stays 20.
    const int32_t display = 77 - def.FirstByte - int32_t(def.Name.size());
    if (def.Type == ctString && def.Precision == def.Size && def.Precision > display) def.Precision = int16_t(display);
  }
  ReadEnumValues(Reader, Header);
  ReadCalculations(Reader, Header, kept);
  ReadRangeChecks(Reader, Header);
  if (level == 4) ReadKeysAndConstraintsLevel4(Reader, Header);
  if (Header.HasRecordIdColumn()) {
    Reader.Read(Header.IdDefinition.data(), KdbIdDefinitionSize);
    Header.NextRecordId = Reader.Int32();
  } else {
    Header.NextRecordId = 0;
  }
  // At these levels record 1 follows directly after the last header field, so the position reached
  // is the data start.
  Header.DataStart = Reader.Position();
  ValidateHeader(Header, Reader.FileName());
}

void WriteHeaderLevel1To4(TKdbHeaderWriter& Writer, const TKdbDataFileHeader& Header,
                          const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  const int16_t level = Header.Level;
  // Level 1 has neither signature nor level word, so its file begins with the record count.
  if (level >= 2) {
    Writer.Int32(KdbDataFileSignature);
    Writer.Int16(level);
  }
  if (level >= 3) Writer.ShortStr(3, Header.LanguageDriver);
  Writer.Int32(Header.RecordCount);
  Writer.Int16(int16_t(Header.RecordSize));
  // Counts the columns being written, not StoredColumnCount, which may include columns dropped on
  // reading.
  Writer.Int16(int16_t(Header.Columns.size()));
  if (level == 4) Writer.Int32(Header.Capacity);
  Writer.Zeros(IndexAreaSize(level));
  for (const TColumnDefinition& def : Header.Columns) WriteLevelColumn(Writer, def, level);

  // Works on a copy, so the caller's header keeps its readable marker.
  std::string marker = Header.Marker;
  ReverseComplementStr(marker);
  Writer.ShortStr(KdbMarkerLength, marker);
  if (level == 4) Writer.Str16W(Header.CheckText);
  WriteEnumValues(Writer, Header);
  WriteCalculations(Writer, Header);
  WriteRangeChecks(Writer, Header);
  if (level == 4) WriteKeysAndConstraintsLevel4(Writer, Header, CandidateKeys, ForeignKeys);
  if (Header.HasRecordIdColumn()) {
    Writer.Write(Header.IdDefinition.data(), KdbIdDefinitionSize);
    Writer.Int32(Header.NextRecordId);
  }
}

void ValidateHeader(const TKdbDataFileHeader& Header, const std::u16string& FileName) {
  auto check = [&](bool Condition) {
    if (!Condition) RaiseKdbEngineError(KdbErrorBadTableHeader, FileName);
  };
  check(Header.RecordSize >= 1 && Header.RecordSize <= KdbMaxRecordSize);
  check(!Header.Columns.empty() && Header.Columns.size() <= size_t(KdbMaxColumns));
  check(Header.Capacity >= 1 && Header.RecordCount >= 0);
  // Summed in 64 bits, so that many wide columns can't overflow the total before it is compared.
  int64_t widths = 0;
  for (const TColumnDefinition& def : Header.Columns) {
    check(def.Type <= ctLastColumnType);
    check(ColumnWidth(def) >= MinimumColumnWidth(def.Type, def.Flags, Header.Level));
    check(def.Type != ctEnum || EnumValueCount(def.EnumValues) <= KdbMaxEnumValues);
    widths += ColumnWidth(def);
  }
  // The record may be wider than its columns: the bytes of dropped columns still count in
  // RecordSize.
  check(widths <= Header.RecordSize);
  for (int32_t i = 0; i < KdbShortKeyParts; ++i) {
    const int32_t word = uint16_t(TcvMemory::ReadInt16(Header.IdDefinition.data(), size_t(i) * KdbKeyPartSize));
    // A zero word ends the list, so what lies behind it isn't checked. The top bit of a word is
    // separate from the column number and is masked off.
    if (word == 0) break;
    const int32_t column = word & 0x7FFF;
    check(column >= 1 && column <= int32_t(Header.Columns.size()));
  }
}
