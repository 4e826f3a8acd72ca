// dBase files: header, fields, records, memos and field texts.
#include "engine/KdbDbase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/KdbAccessor.h"
#include "foundation/CharRules.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStream.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"

namespace {

// Open modes of the class library: read or read and write, shared.
constexpr uint8_t KReadShared = 0x40;
constexpr uint8_t KReadWriteShared = 0x42;
constexpr uint8_t KEndOfHeader = 0x0D;
constexpr uint8_t KEndOfFile = 0x1A;
// The four version bytes that DBaseOpenFile accepts. DBaseDefineFields gives a new file one of the
// first two, depending on whether it has memo fields.
constexpr uint8_t KVersionPlain = 0x03;
constexpr uint8_t KVersionMemo = 0x83;
constexpr uint8_t KVersionDBase4Memo = 0x8B;
constexpr uint8_t KVersionFoxProMemo = 0xF5;
// The longest field name a ".dbf" holds (the eleventh byte stays zero).
constexpr size_t KFieldNameLength = 10;
// Memo lines are wrapped beyond this many characters.
constexpr size_t KMemoLineWidth = 78;
// The header of a dBase IV or FoxPro memo.
constexpr int32_t KMemoHeader = 8;
// Header byte 29: the code page of the texts.
constexpr size_t KCodePageMark = 29;
constexpr uint8_t KMark437 = 0x01;
constexpr uint8_t KMark850 = 0x02;
constexpr uint8_t KMark1252 = 0x03;
// FoxPro's own memo block when its header gives none that can be used.
constexpr int32_t KFoxProBlock = 64;

// Only blanks are trimmed; a text of nothing but blanks gives an empty one.
std::string TrimText(const std::string& S) {
  const size_t first = S.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return S.substr(first, S.find_last_not_of(' ') - first + 1);
}

// A text that is already too long comes back uncut, so that callers can see the excess: "5" in
// width 3 becomes "  5", "1234" stays "1234".
std::string RightAligned(const std::string& Text, int32_t Width) {
  return int32_t(Text.size()) >= Width ? Text : std::string(size_t(Width) - Text.size(), ' ') + Text;
}

std::string FieldBytes(const TDBaseFile& File, const TDBaseField& Field) {
  return std::string(reinterpret_cast<const char*>(File.Record.data()) + Field.Offset, Field.Length);
}

// Cuts or pads to exactly the field's length, so the neighbouring fields are never touched. The
// record buffer must already have its full size.
void PutField(TDBaseFile& File, const TDBaseField& Field, const std::string& Text) {
  std::string value = Text.substr(0, Field.Length);
  value.resize(Field.Length, ' ');
  std::copy(value.begin(), value.end(), File.Record.begin() + Field.Offset);
}

// A number formatted with the field's width and decimals; false when it
// needs more room than the field has.
bool FormatNumber(double Value, const TDBaseField& Field, std::string& Text) {
  // Infinities and NaN have no digits that a number field could hold.
  if (!std::isfinite(Value)) return false;
  // With length 6 and 2 decimals, 1.5 becomes "  1.50" and fits, while 1234.5 becomes "1234.50",
  // seven characters, and is refused.
  Text = RightAligned(FloatToFixed(Value, std::min<int>(Field.Decimals, 18)), Field.Length);
  return int32_t(Text.size()) <= Field.Length;
}

// The field type of a column: letter, length and decimals.
bool ExportField(TKdbRelation& Relation, int32_t Column, char& Type, int32_t& Length, int32_t& Decimals) {
  const TKdbColumnDef& def = Relation.GetColumnDef(Column);
  Decimals = 0;
  switch (def.Type()) {
    case ctChar: Type = 'C'; Length = 1; break;
    case ctString:
    case ctWideString: Type = 'C'; Length = TextColumnLength(def); break;
    // The integer lengths leave room for the longest value with its sign: -32768 takes 6
    // characters, -2147483648 takes 11 and -9223372036854775808 takes 20.
    case ctSmallInt: Type = 'N'; Length = 6; break;
    case ctFloat: {
      const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&def);
      Type = 'N';
      // A width of 10 gives a length of 12; a width of 14 is held at 15, which is also the length
      // without a number definition.
      Length = std::min((number ? number->Width() : 13) + 2, 15);
      Decimals = number ? number->Decimals() : 0;
      break;
    }
    case ctByte: Type = 'N'; Length = 3; break;
    case ctBoolean: Type = 'L'; Length = 1; break;
    case ctDate:
    case ctTimeStamp: Type = 'D'; Length = 8; break;
    case ctMemo:
    // The field holds no text but the number of the memo's first block, right-aligned in ten
    // characters; both places that write it use the same width.
    case ctWideMemo: Type = 'M'; Length = 10; break;
    case ctEnum: Type = 'C'; Length = 40; break;
    case ctRecordId:
    case ctLink: Type = 'N'; Length = 10; break;
    case ctBlob: Type = 'C'; Length = 9; break;
    case ctRelation: Type = 'C'; Length = 255; break;
    case ctTime: Type = 'C'; Length = 5; break;
    case ctLongInt: Type = 'N'; Length = 11; break;
    case ctHugeInt: Type = 'N'; Length = 20; break;
    case ctGuid: Type = 'C'; Length = 38; break;
    default: return false;
  }
  return true;
}

// The field name of a column: German letters spelled in ASCII, capitals,
// at most 10 characters.  Where an earlier field has that name already,
// its end gives way to a number, so that names that agree in their first
// 10 characters stay apart.
std::string UniqueFieldName(const std::vector<TDBaseField>& Earlier, const std::string& Column) {
  std::string base = GermanLettersToAscii(Column).substr(0, KFieldNameLength);
  for (char& c : base) c = char(UpCaseAsciiW(char16_t(uint8_t(c))));
  const auto taken = [&Earlier](const std::string& Name) {
    return std::any_of(Earlier.begin(), Earlier.end(), [&Name](const TDBaseField& F) {
      return std::string(F.Name.data(), strnlen(F.Name.data(), F.Name.size())) == Name;
    });
  };
  std::string name = base;
  // Each try starts from the base again, so numbers replace its end and do not pile up. For the
  // base "STRASSENNA" the second field becomes "STRASSENN1" and the eleventh "STRASSEN10"; a short
  // base such as "AMOUNT" only grows to "AMOUNT1".
  for (size_t n = 1; taken(name); ++n) {
    const std::string number = std::to_string(n);
    name = base.substr(0, KFieldNameLength - number.size()) + number;
  }
  return name;
}

// Turns the number of bytes written into 0 and passes a negative error code on, so callers can
// return the result as it is.
TKdbResult WriteAll(TcvFileSystemStream& Stream, const void* Data, int32_t Count, int64_t Position) {
  const int32_t written = Stream.WritePlain(Count, Data, Position);
  return written < 0 ? written : 0;
}

// Block 0 holds no text: its first four bytes are the number of the next free block, the rest is
// zero.
TKdbResult WriteMemoBlockZero(TDBaseFile& File) {
  std::vector<uint8_t> block(KdbDbaseMemoBlock, 0);
  TcvMemory::WriteInt32(block.data(), 0, File.NextMemoBlock);
  return WriteAll(*File.Memo, block.data(), KdbDbaseMemoBlock, 0);
}

// Opens the memo file beside the ".dbf": its last three letters "DBT"
// (or "dbt"), else "FPT" (or "fpt") in FoxPro format, whose block size
// comes from its header when that is sane.
void OpenMemoFile(TcvFileSystem& FileSystem, TDBaseFile& File) {
  // Only the letters go, the dot stays: "KUNDEN.DBF" leaves "KUNDEN.", to which the memo's letters
  // are added.
  const std::string base = File.FileName.size() >= 3 ? File.FileName.substr(0, File.FileName.size() - 3) : "";
  auto memo = std::make_unique<TcvFileSystemStream>(FileSystem);
  for (const char* letters : {"DBT", "dbt"}) {
    if (memo->Open(base + letters, KReadShared) == 0) {
      File.Memo = std::move(memo);
      File.MemoOpen = true;
      // The name alone does not tell the two ".dbt" layouts apart; the version byte of the ".dbf"
      // does, and with it whether each memo begins with a header.
      File.MemoFormat = File.Version() == KVersionDBase4Memo ? TDBaseMemoFormat::DBase4 : TDBaseMemoFormat::DBase3;
      return;
    }
  }
  for (const char* letters : {"FPT", "fpt"}) {
    if (memo->Open(base + letters, KReadShared) != 0) continue;
    uint8_t header[8] = {};
    const int64_t size = memo->GetSize();
    File.MemoFormat = TDBaseMemoFormat::FoxPro;
    File.MemoBlockSize = KFoxProBlock;
    if (memo->Read(8, header, 0, false) == 0) {
      // The block size stands high byte first: the bytes 2 and 0 mean 512.
      const int32_t block = header[6] * 256 + header[7];
      if (block > 0 && block <= size) File.MemoBlockSize = block;
    }
    File.Memo = std::move(memo);
    File.MemoOpen = true;
    return;
  }
}

// The record length that the fields make up, a character field's decimals
// byte read as the high byte of its length when Wide.
int32_t RecordLengthOf(const std::vector<TDBaseField>& Fields, bool Wide) {
  // The count starts at 1 because each record begins with its deletion mark, ahead of the first
  // field.
  int32_t length = 1;
  for (const TDBaseField& field : Fields) length += field.Length + (Wide && field.Type == 'C' ? field.Decimals * 256 : 0);
  return length;
}

std::string FieldNameText(const TDBaseField& Field) {
  return std::string(Field.Name.data(), strnlen(Field.Name.data(), Field.Name.size()));
}

// Gives the fields, read with one-byte lengths, their lengths and places
// in the record.  False, with the field named, when neither reading of the
// lengths makes up the header's record length: values read out of step
// are never taken.
bool PlaceFields(TDBaseFile& File) {
  const int32_t recordSize = File.RecordSize();
  // The plain reading has precedence: when the one-byte lengths already add up, a character
  // field's decimals byte is left alone. Only a mismatch leads to the wide reading.
  if (RecordLengthOf(File.Fields, false) != recordSize) {
    if (RecordLengthOf(File.Fields, true) != recordSize) {
      // The field that may hold a long length, else the one that leaves
      // the record, else the last.
      const auto wide = std::find_if(File.Fields.begin(), File.Fields.end(),
                                     [](const TDBaseField& F) { return F.Type == 'C' && F.Decimals > 0; });
      const TDBaseField* misfit = wide != File.Fields.end() ? &*wide : nullptr;
      int32_t end = 1;
      for (const TDBaseField& field : File.Fields) {
        end += field.Length;
        if (!misfit && end > recordSize) misfit = &field;
      }
      if (!misfit && !File.Fields.empty()) misfit = &File.Fields.back();
      File.MisfitField = misfit ? FieldNameText(*misfit) : std::string();
      return false;
    }
    for (TDBaseField& field : File.Fields) {
      if (field.Type != 'C') continue;
      // A length byte of 44 with a decimals byte of 1 gives 44 + 256 = 300. The decimals byte is
      // then cleared, as it has become part of the length.
      field.Length = uint16_t(field.Length + field.Decimals * 256);
      field.Decimals = 0;
    }
  }
  // Offset 0 is the deletion mark. Fields of 10 and 8 bytes get the offsets 1 and 11 in a record
  // of 19 bytes.
  int32_t offset = 1;
  for (TDBaseField& field : File.Fields) {
    field.Offset = offset;
    offset += field.Length;
  }
  return true;
}

}  // namespace

std::string DBaseFieldLengthsText(const TDBaseFile& File) {
  // The umlauts are written as ANSI bytes. An escape takes in every hex digit that follows, so a
  // letter from a to f directly after \xE4 would need a split string.
  return "Die L\xE4nge des Feldes " + File.MisfitField + " passt nicht zur Satzl\xE4nge der dBase-Datei.";
}

std::string DBaseChangeExtension(const std::string& Name, const std::string& Extension) {
  const size_t slash = Name.find_last_of("/\\");
  const size_t dot = Name.find_last_of('.');
  // A dot counts only behind the last slash: "a.b/kunden" with ".dbt" becomes "a.b/kunden.dbt",
  // not "a.dbt".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return Name.substr(0, dot) + Extension;
  return Name + Extension;
}

// ---------------------------------------------------------------------------
// The file object

TDBaseFile::TDBaseFile() = default;
TDBaseFile::~TDBaseFile() = default;

int32_t TDBaseFile::RecordCount() const { return TcvMemory::ReadInt32(Header.data(), 4); }
void TDBaseFile::SetRecordCount(int32_t Count) { TcvMemory::WriteInt32(Header.data(), 4, Count); }
// Header and record size are unsigned 16-bit values; without the cast, sizes above 32767 would
// turn negative.
int32_t TDBaseFile::HeaderSize() const { return uint16_t(TcvMemory::ReadInt16(Header.data(), 8)); }
int32_t TDBaseFile::RecordSize() const { return uint16_t(TcvMemory::ReadInt16(Header.data(), 10)); }

bool TDBaseFile::HasMemoFields() const {
  return std::any_of(Fields.begin(), Fields.end(), [](const TDBaseField& F) { return F.Type == 'M'; });
}

// ---------------------------------------------------------------------------
// Code pages

int32_t DBaseCodePage(const TDBaseFile& File) {
  switch (File.Header[KCodePageMark]) {
    case KMark437: return 437;
    case KMark850: return 850;
    case KMark1252: return 1252;
    // An unknown mark gives 0, and DBaseTextToAnsi then leaves the text as it is, just as for
    // 1252.
    default: return 0;
  }
}

void DBaseSetCodePage(TDBaseFile& File, int32_t CodePage) {
  // Any page other than 437 and 850 is marked as 1252.
  File.Header[KCodePageMark] = CodePage == 437 ? KMark437 : CodePage == 850 ? KMark850 : KMark1252;
}

std::string DBaseTextToAnsi(const TDBaseFile& File, const std::string& Text) {
  const int32_t page = DBaseCodePage(File);
  if (page != 437 && page != 850) return Text;
  return WideToAnsi(OemToWide(Text, page == 437 ? TOemCodePage::Cp437 : TOemCodePage::Cp850));
}

// ---------------------------------------------------------------------------
// Defining, creating and opening

TKdbResult DBaseDefineFields(TDBaseFile& File, TKdbRelation& Relation, int32_t Count) {
  const int32_t columns = Relation.GetColumnCount();
  // A count of zero or less, or one beyond the columns, means all columns. Field i always comes
  // from column i, counted from 1, which DBaseRecordFromAccessor relies on.
  const int32_t n = Count <= 0 || Count > columns ? columns : Count;
  File.Fields.clear();
  int32_t offset = 1;
  for (int32_t column = 1; column <= n; ++column) {
    TDBaseField field;
    int32_t length = 0, decimals = 0;
    // A descriptor keeps the length in one byte and the header keeps the record size in 16 bits,
    // hence the limits 255 and 65535. A column beyond them ends the definition with an error that
    // names it.
    if (!ExportField(Relation, column, field.Type, length, decimals) || length > 255 ||
        offset + length > 65535) {
      Relation.ReportError(KdbErrorDbaseStructure, Relation.GetColumnName(column));
      return -KdbErrorDbaseStructure;
    }
    const std::string name = UniqueFieldName(File.Fields, Relation.GetColumnName(column));
    std::copy(name.begin(), name.end(), field.Name.begin());
    field.Length = uint8_t(length);
    field.Decimals = uint8_t(decimals);
    field.Offset = offset;
    offset += length;
    File.Fields.push_back(field);
  }
  File.Header.fill(0);
  // Must follow the loop, since the version depends on whether any field defined there is a memo.
  File.Header[0] = File.HasMemoFields() ? KVersionMemo : KVersionPlain;
  File.Header[1] = 90;
  File.Header[2] = 6;
  File.Header[3] = 26;
  // One block for the header itself, one for each field, and one byte for the end-of-header mark.
  TcvMemory::WriteInt16(File.Header.data(), 8, int16_t(KdbDbaseHeaderSize * (n + 1) + 1));
  TcvMemory::WriteInt16(File.Header.data(), 10, int16_t(offset));
  return 0;
}

TKdbResult DBaseCreateFile(TcvFileSystem& FileSystem, const std::string& Name, TDBaseFile& File) {
  File.FileName = Name;
  File.Stream = std::make_unique<TcvFileSystemStream>(FileSystem);
  if (const int32_t created = File.Stream->CreateFile(Name, KReadWriteShared); created < 0) return created;
  // One byte more than the header, for the end-of-file mark, so that a file without records is
  // already complete. The header and fields must have been set by DBaseDefineFields before.
  std::vector<uint8_t> head(size_t(File.HeaderSize()) + 1, 0);
  std::copy(File.Header.begin(), File.Header.end(), head.begin());
  for (size_t i = 0; i < File.Fields.size(); ++i) {
    const TDBaseField& field = File.Fields[i];
    // The first block is the header itself, so the descriptor of field i lies one block further
    // on.
    uint8_t* at = head.data() + KdbDbaseHeaderSize * (i + 1);
    std::copy(field.Name.begin(), field.Name.end(), at);
    at[11] = uint8_t(field.Type);
    TcvMemory::WriteInt32(at, 12, field.Offset);
    at[16] = uint8_t(field.Length);
    at[17] = field.Decimals;
  }
  head[head.size() - 2] = KEndOfHeader;
  head[head.size() - 1] = KEndOfFile;
  if (const TKdbResult written = WriteAll(*File.Stream, head.data(), int32_t(head.size()), 0); written < 0)
    return written;
  if (File.HasMemoFields()) {
    File.Memo = std::make_unique<TcvFileSystemStream>(FileSystem);
    const int32_t created = File.Memo->CreateFile(DBaseChangeExtension(Name, ".dbt"), KReadWriteShared);
    if (created < 0) return created;
    File.MemoOpen = true;
    File.MemoFormat = TDBaseMemoFormat::DBase3;
    File.MemoBlockSize = KdbDbaseMemoBlock;
    // Block 0 is the memo file's header, so texts start at block 1. This also leaves 0 free to
    // mean "no memo" in a field.
    File.NextMemoBlock = 1;
    if (const TKdbResult written = WriteMemoBlockZero(File); written < 0) return written;
  }
  File.Record.assign(size_t(File.RecordSize()), uint8_t(' '));
  return 0;
}

TKdbResult DBaseOpenFile(TcvFileSystem& FileSystem, const std::string& Name, TDBaseFile& File) {
  File.FileName = Name;
  File.MemoBlockSize = KdbDbaseMemoBlock;
  File.MemoFormat = TDBaseMemoFormat::DBase3;
  File.MemoOpen = false;
  File.Stream = std::make_unique<TcvFileSystemStream>(FileSystem);
  if (File.Stream->Open(Name, KReadShared) < 0) {
    File.Stream.reset();
    return -KdbStreamOpenError;
  }
  // Every failure from here on drops the stream, so a file that did not open cannot be read:
  // DBaseReadRecord checks for it.
  const auto fail = [&File](TKdbResult Result) {
    File.Stream.reset();
    return Result;
  };
  File.Header.fill(0);
  if (File.Stream->Read(KdbDbaseHeaderSize, File.Header.data(), 0, false) < 0) return fail(-KdbStreamReadError);
  const uint8_t version = File.Version();
  if (version != KVersionPlain && version != KVersionMemo && version != KVersionDBase4Memo &&
      version != KVersionFoxProMemo)
    return fail(KdbDbaseUnknownVersion);
  // What reading needs: the descriptors inside the header, the header inside
  // the file, the fields inside the record.
  const int32_t headerSize = File.HeaderSize();
  const int64_t fileSize = File.Stream->GetSize();
  // The division drops the end mark's byte: with blocks of 32 bytes, a header of 97 gives (97 -
  // 32) / 32 = 2 descriptors.
  const int32_t count = (headerSize - KdbDbaseHeaderSize) / KdbDbaseHeaderSize;
  // These checks must come before the buffer is sized, since the count comes straight from the
  // file.
  if (headerSize < KdbDbaseHeaderSize || headerSize > fileSize || count < 0) return fail(-KdbStreamReadError);
  std::vector<uint8_t> descriptors(size_t(count) * KdbDbaseHeaderSize);
  if (count > 0 && File.Stream->Read(int32_t(descriptors.size()), descriptors.data(), KdbDbaseHeaderSize, false) < 0)
    return fail(-KdbStreamReadError);
  File.Fields.clear();
  File.MisfitField.clear();
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* at = descriptors.data() + size_t(i) * KdbDbaseHeaderSize;
    // A descriptor beginning with the end mark ends the list early.
    if (at[0] == KEndOfHeader) break;
    TDBaseField field;
    std::copy(at, at + 11, field.Name.begin());
    field.Type = char(at[11]);
    field.Length = at[16];
    field.Decimals = at[17];
    File.Fields.push_back(field);
  }
  if (!PlaceFields(File)) return fail(KdbDbaseFieldLengths);
  // A memo file that cannot be opened is no error here. The records stay readable, and without a
  // memo stream DBaseReadMemo gives no lines.
  if (File.HasMemoFields()) OpenMemoFile(FileSystem, File);
  File.Record.assign(size_t(File.RecordSize()), uint8_t(' '));
  return 0;
}

void DBaseCloseFile(TDBaseFile& File) {
  File.Fields.clear();
  File.Record.clear();
  File.Stream.reset();
  // The memo is closed without updating its block 0; after writing, DBaseCloseMemo does that and
  // has to be called first.
  File.Memo.reset();
  File.MemoOpen = false;
}

// ---------------------------------------------------------------------------
// Records

TKdbResult DBaseReadRecord(TDBaseFile& File, int32_t N) {
  if (!File.Stream || N < 1 || File.Record.empty()) return -KdbStreamReadError;
  // Records count from 1 and the product is taken in 64 bits, as large files exceed 32. With a
  // header of 97 bytes and records of 20, record 3 starts at 97 + 2 * 20 = 137.
  const int64_t at = File.HeaderSize() + int64_t(N - 1) * File.RecordSize();
  const int32_t read = File.Stream->Read(File.RecordSize(), File.Record.data(), at, false);
  return read < 0 ? read : 0;
}

void DBaseNewRecord(TDBaseFile& File) {
  // Only the deletion mark is reset. The fields keep the bytes of the previous record until
  // PutField overwrites them.
  if (!File.Record.empty()) File.Record[0] = ' ';
}

bool DBaseIsDeleted(const TDBaseFile& File) { return !File.Record.empty() && File.Record[0] == '*'; }

TKdbResult DBaseWriteRecord(TDBaseFile& File, int32_t N) {
  if (!File.Stream) return -KdbStreamWriteError;
  // -1 appends: the count in the header goes up first, and the new count is the record's number.
  // Any other number overwrites that record and leaves the count alone.
  if (N == -1) {
    N = File.RecordCount() + 1;
    File.SetRecordCount(N);
  }
  const int64_t at = File.HeaderSize() + int64_t(N - 1) * File.RecordSize();
  if (const TKdbResult written = WriteAll(*File.Stream, File.Record.data(), File.RecordSize(), at); written < 0)
    return written;
  // Only the four bytes of the record count are brought up to date in the file, not the whole
  // header.
  if (const TKdbResult written = WriteAll(*File.Stream, File.Header.data() + 4, 4, 4); written < 0) return written;
  const uint8_t end = KEndOfFile;
  // The end mark goes behind the last record by count, not behind record N, so rewriting an
  // earlier record does not damage the one after it.
  return WriteAll(*File.Stream, &end, 1, File.HeaderSize() + int64_t(File.RecordCount()) * File.RecordSize());
}

TKdbResult DBaseFinishWrite(TDBaseFile& File) {
  TKdbResult result = -KdbStreamWriteError;
  if (File.Stream) {
    result = WriteAll(*File.Stream, File.Header.data() + 4, 4, 4);
    const uint8_t end = KEndOfFile;
    const int64_t size = File.Stream->GetSize();
    if (result == 0) result = size < 0 ? int32_t(size) : WriteAll(*File.Stream, &end, 1, size);
  }
  // Fields, record and stream are released even when a write failed. An open memo is left for
  // DBaseCloseMemo.
  File.Fields.clear();
  File.Record.clear();
  File.Stream.reset();
  return result;
}

TKdbResult DBaseCloseMemo(TDBaseFile& File) {
  if (!File.Memo) return 0;
  // Block 0 has to be written while the stream is still open, so that the file ends up with the
  // current next free block.
  const TKdbResult result = WriteMemoBlockZero(File);
  File.Memo.reset();
  File.MemoOpen = false;
  return result;
}

// ---------------------------------------------------------------------------
// Memos

TKdbResult DBaseWriteMemo(TDBaseFile& File, const TLineList& Lines, int32_t& Block) {
  if (!File.Memo) return -KdbStreamWriteError;
  const int32_t size = KdbDbaseMemoBlock;
  // The caller stores this number in the memo field. It must be taken now, because put moves
  // NextMemoBlock on with each full block.
  Block = File.NextMemoBlock;
  // Two blocks full of end marks: text goes into the first, while the second supplies fresh
  // filling when the first has been written.
  std::vector<uint8_t> buffer(size_t(2 * size), KEndOfFile);
  int32_t fill = 0;
  const auto put = [&](char C) -> TKdbResult {
    buffer[size_t(fill++)] = uint8_t(C);
    if (fill < size) return 0;
    const TKdbResult written = WriteAll(*File.Memo, buffer.data(), size, int64_t(File.NextMemoBlock) * size);
    if (written < 0) return written;
    ++File.NextMemoBlock;
    // Brings end marks into the first block again; otherwise a shorter last block would end in
    // leftovers of the one before.
    std::copy(buffer.begin() + size, buffer.end(), buffer.begin());
    std::fill(buffer.begin() + size, buffer.end(), KEndOfFile);
    fill -= size;
    return 0;
  };
  for (const TLineListNode* node = Lines.get(); node; node = node->Next.get()) {
    std::string text = node->Line;
    // A hard break becomes CR LF, a soft one the blank it stood for, and any other kind adds
    // nothing, so a word that was cut is joined again.
    if (node->Kind == LineHardBreak) text += "\r\n";
    else if (node->Kind == LineSoftBreak) text += ' ';
    for (char c : text)
      if (const TKdbResult put_ = put(c); put_ < 0) return put_;
  }
  // Written even when nothing is left over: a text that fills its block exactly gets another block
  // of end marks, so a reader finds its end. An empty text takes one block too.
  if (const TKdbResult written = WriteAll(*File.Memo, buffer.data(), size, int64_t(File.NextMemoBlock) * size);
      written < 0)
    return written;
  ++File.NextMemoBlock;
  return WriteMemoBlockZero(File);
}

void DBaseReadMemo(TDBaseFile& File, int32_t Block, TLineList& Lines) {
  Lines.reset();
  // Block 0 is what a blank memo field gives; like a missing memo file it leaves the lines empty.
  if (Block <= 0 || !File.Memo || File.MemoBlockSize <= 0) return;
  TLineListBuilder builder(Lines);
  const int64_t fileSize = File.Memo->GetSize();
  int64_t at = int64_t(Block) * File.MemoBlockSize;
  // A memo is read no further than its file, and no further than the
  // length its header gives.
  int64_t end = fileSize;
  if (File.MemoFormat != TDBaseMemoFormat::DBase3) {
    uint8_t header[KMemoHeader] = {};
    // The header must lie wholly within the file, or else the memo is left empty.
    if (at + KMemoHeader > fileSize || File.Memo->Read(KMemoHeader, header, at, false) < 0) return;
    // FoxPro keeps the length in 32 bits, high byte first.
    const int64_t length = File.MemoFormat == TDBaseMemoFormat::DBase4
                               ? int64_t(uint32_t(TcvMemory::ReadInt32(header, 4)))
                               : (int64_t(header[4]) << 24) | (header[5] << 16) | (header[6] << 8) | header[7];
    at += KMemoHeader;
    end = std::min(fileSize, at + length);
  }
  std::string line;
  const auto flushLine = [&](uint8_t Kind) {
    builder.Add(line, Kind);
    line.clear();
  };
  std::vector<uint8_t> chunk(size_t(File.MemoBlockSize));
  bool done = false;
  // A line ends at CR, at CR LF, and at a LF alone.
  bool afterCr = false;
  // Reads one block at a time until an end mark, a zero byte or the end worked out above. The last
  // chunk may be shorter than a block.
  while (!done && at < end) {
    const int32_t count = int32_t(std::min<int64_t>(int64_t(chunk.size()), end - at));
    if (File.Memo->Read(count, chunk.data(), at, false) < 0) break;
    at += count;
    for (int32_t i = 0; i < count && !done; ++i) {
      const uint8_t c = chunk[size_t(i)];
      const bool lfOfCrLf = afterCr && c == '\n';
      // Kept outside the chunk loop, so that a CR LF split between two chunks still ends one line
      // and not two.
      afterCr = c == '\r';
      if (c == 0 || c == KEndOfFile) {
        done = true;
      } else if (c == '\r' || (c == '\n' && !lfOfCrLf)) {
        flushLine(LineHardBreak);
      } else if (c != '\n') {
        line += char(c);
        // The 79th character triggers the wrap: the line ends before its last blank, and what
        // follows that blank starts the next line. The soft break stands for the blank, which
        // DBaseWriteMemo puts back.
        if (line.size() > KMemoLineWidth) {
          const size_t blank = line.find_last_of(' ');
          if (blank != std::string::npos) {
            std::string rest = line.substr(blank + 1);
            line.erase(blank);
            flushLine(LineSoftBreak);
            line = rest;
          } else if (int32_t(line.size()) >= LineListMaxLine) {
            // A word longer than a line goes on in the next one, joined
            // with nothing.
            flushLine(LineCut);
          }
        }
      }
    }
  }
  // A rest without a line end is added as a cut line, so no break appears that the memo did not
  // have. After a final CR the line is empty and nothing is added.
  if (!line.empty()) flushLine(LineCut);
}

// ---------------------------------------------------------------------------
// Field texts

std::string DBaseFieldName(const TDBaseFile& File, int32_t N) {
  if (N < 1 || N > int32_t(File.Fields.size())) return {};
  const auto& name = File.Fields[size_t(N - 1)].Name;
  return std::string(name.begin(), name.end());
}

std::string DBaseGetFieldText(TDBaseFile& File, int32_t N) {
  if (N < 1 || N > int32_t(File.Fields.size())) return {};
  const TDBaseField& field = File.Fields[size_t(N - 1)];
  // FieldBytes does not check its range, so this must come first; it also covers a closed file,
  // whose record is empty.
  if (field.Offset + field.Length > int32_t(File.Record.size())) return {};
  const std::string raw = FieldBytes(File, field);
  switch (field.Type) {
    case 'D': {
      if (TrimText(raw).empty() || raw.size() < 8) return {};
      // The record holds YYYYMMDD, the text shows DD.MM.YYYY. Blank or short fields give an empty
      // text.
      return raw.substr(6, 2) + "." + raw.substr(4, 2) + "." + raw.substr(0, 4);
    }
    case 'L': {
      const char c = raw.empty() ? ' ' : raw[0];
      // The J stands beside the T for the German "Ja"; anything else, a blank too, reads as
      // "False".
      return c == 'T' || c == 't' || c == 'J' || c == 'j' ? "True" : "False";
    }
    case 'M': {
      const std::string number = TrimText(raw);
      // A blank field gives block 0, for which DBaseReadMemo returns no lines, and so an empty
      // text.
      const int32_t block = number.empty() ? 0 : std::atoi(number.c_str());
      TLineList lines;
      DBaseReadMemo(File, block, lines);
      std::string text;
      LineListToStr(lines, text);
      return text;
    }
    default:
      return TrimText(raw);
  }
}

TKdbResult DBaseSetFieldText(TDBaseFile& File, int32_t N, const std::string& Text) {
  // A field number out of range is ignored and counts as success; nothing is written.
  if (N < 1 || N > int32_t(File.Fields.size())) return 0;
  const TDBaseField& field = File.Fields[size_t(N - 1)];
  switch (field.Type) {
    case 'D':
      // The reverse of DBaseGetFieldText: DD.MM.YYYY becomes YYYYMMDD. A text shorter than 10
      // characters clears the field.
      PutField(File, field, Text.size() >= 10 ? Text.substr(6, 4) + Text.substr(3, 2) + Text.substr(0, 2) : "");
      break;
    case 'L': {
      const char c = Text.empty() ? ' ' : Text[0];
      PutField(File, field, c == 'T' || c == 't' || c == 'J' || c == 'j' ? "T" : "F");
      break;
    }
    case 'M': {
      int32_t block = 0;
      // Each call appends a new memo; the blocks of the field's former text stay in the file, and
      // the field then points to the new ones.
      if (const TKdbResult written = DBaseWriteMemo(File, StrToLineList(Text), block); written < 0) return written;
      PutField(File, field, RightAligned(std::to_string(block), 10));
      break;
    }
    case 'N':
    case 'F': {
      // An empty text leaves the field blank, which keeps "no value" apart from 0.
      if (TrimText(Text).empty()) {
        PutField(File, field, "");
        break;
      }
      std::string text;
      if (!FormatNumber(std::strtod(Text.c_str(), nullptr), field, text)) return -KdbErrorValueNotAllowed;
      PutField(File, field, text);
      break;
    }
    default:
      PutField(File, field, Text);
      break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// A record of the export

TKdbResult DBaseRecordFromAccessor(TKdbAccessor& Accessor, TDBaseFile& File, bool ToOem) {
  TKdbRelation* relation = Accessor.GetRelation();
  if (!relation) return -KdbErrorInvalidTable;
  DBaseNewRecord(File);
  for (size_t i = 0; i < File.Fields.size(); ++i) {
    const TDBaseField& field = File.Fields[i];
    const int32_t column = int32_t(i + 1);
    const int16_t type = relation->GetColumnType(column);
    std::string text;
    // Floats are fetched as numbers, not as text, so that the field's own decimals decide the
    // format. A null leaves the text empty and the field blank.
    if (type == ctFloat) {
      bool isNull = false;
      std::array<uint8_t, 8> value{};
      if (const TKdbResult got = Accessor.GetFieldData(column, KdbDataDouble, isNull, value); got < 0) return got;
      const double number = TcvMemory::ReadDouble(value.data(), 0);
      if (!isNull && !FormatNumber(number, field, text)) {
        relation->ReportError(KdbErrorValueNotAllowed, relation->GetColumnName(column));
        return -KdbErrorValueNotAllowed;
      }
    } else if (type == ctMemo || type == ctWideMemo) {
      std::string memo;
      if (type == ctMemo) {
        if (const TKdbResult got = Accessor.GetMemo(column, memo); got < 0) return got;
      } else {
        std::u16string wide;
        if (const TKdbResult got = Accessor.GetWideMemo(column, wide); got < 0) return got;
        // A wide memo goes straight to the target code page, since a detour through ANSI could
        // lose characters. That is why the conversion below is for ctMemo only.
        memo = ToOem ? WideToOem(wide) : WideToAnsi(wide);
      }
      // A memo is written in the code page of the text fields.
      if (ToOem && type == ctMemo) AnsiToOemStr(memo);
      int32_t block = 0;
      if (const TKdbResult written = DBaseWriteMemo(File, StrToLineList(memo), block); written < 0) return written;
      text = RightAligned(std::to_string(block), 10);
    } else {
      if (const TKdbResult got = Accessor.GetFieldAsString(column, text); got < 0) return got;
      if (ToOem) AnsiToOemStr(text);
      switch (type) {
        case ctSmallInt:
        case ctByte:
        case ctRecordId:
        case ctLink:
        case ctLongInt:
        case ctHugeInt:
          // PutField would cut a number that is too long and so store a different one; the record
          // is refused instead, and the error names the column.
          if (int32_t(text.size()) > field.Length) {
            relation->ReportError(KdbErrorValueNotAllowed, relation->GetColumnName(column));
            return -KdbErrorValueNotAllowed;
          }
          text = RightAligned(text, field.Length);
          break;
        case ctBoolean:
          text.assign(1, text == "Nein" || text == "False" ? 'F' : 'T');
          break;
        case ctDate:
        case ctTimeStamp:
          // Only the first ten characters, DD.MM.YYYY, are used, so a time that follows is
          // dropped. A shorter text, such as an empty one, leaves the field blank.
          text = text.size() >= 10 ? text.substr(6, 4) + text.substr(3, 2) + text.substr(0, 2) : "";
          break;
        default:
          break;
      }
    }
    // The only place where this function fills a field's bytes; texts that are still too long are
    // cut here without an error, as with long enum names.
    PutField(File, field, text);
  }
  return 0;
}
