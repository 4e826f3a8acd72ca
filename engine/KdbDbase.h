// dBase tables: a ".dbf" file of fixed-width text fields and, with memo
// fields, a memo file beside it; the routines that read and write them
// field by field as text, and the whole-table export and import.
//
// ".dbf" layout (little-endian):
//    0  byte     version: 3 without memo, 0x83 with a dBase III memo file;
//                read also 0x8B (dBase IV memo) and 0xF5 (FoxPro memo)
//    1  3 bytes  date of the last change: year - 1900, month, day
//    4  int32    record count
//    8  uint16   header size: 32 * (fields + 1) + 1
//   10  uint16   record size: 1 + the field lengths
//   12  20 bytes zero, but for byte 29: the code-page mark (1 code page
//                437, 2 code page 850, 3 Windows-1252)
//   32  32 bytes per field: name (11 bytes, zero-padded), type letter,
//                offset in the record (int32, written only), length,
//                decimals, 14 zero bytes
//   header size - 1: 0x0D
// Records follow the header: a deletion byte (blank, or "*" for a deleted
// record), then each field as text of exactly its length.  Every record
// write puts 0x1A behind the last record; finishing adds one more.
//
// Memo files are read and written in blocks (512 bytes by default); block 0
// of a written ".dbt" holds the next free block number.  A memo of a
// dBase III file runs to its first 0x1A (or 0); dBase IV and FoxPro memos
// start with an 8-byte header giving their length.
//
// Everything read from a file is checked before it is used: a header that
// does not add up fails the open, and a memo is never read beyond its file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "foundation/LineList.h"

class TcvFileSystem;
class TcvFileSystemStream;
class TKdbAccessor;
class TKdbRelation;

// DBaseOpenFile's answer for a version it does not read (no engine message
// number).
constexpr TKdbResult KdbDbaseUnknownVersion = -200;
// DBaseOpenFile's answer for field lengths that do not add up to the
// record length (DBaseFieldLengthsText names the field).
constexpr TKdbResult KdbDbaseFieldLengths = -201;
// The size of the header and of a field descriptor.
constexpr int32_t KdbDbaseHeaderSize = 32;
// The default memo block.
constexpr int32_t KdbDbaseMemoBlock = 512;

enum class TDBaseMemoFormat : uint8_t { DBase3, DBase4, FoxPro };

struct TDBaseField {
  std::array<char, 11> Name{};
  char Type = 'C';
  // Up to 255; a character field of a file of the Clipper kind up to 65,535.
  uint16_t Length = 0;
  uint8_t Decimals = 0;
  // The field's place in the record (1 for the first).
  int32_t Offset = 0;
};

// One open dBase file.  Its streams work on the file system it was opened
// or created with, which must outlive it.
class TDBaseFile {
public:
  TDBaseFile();
  ~TDBaseFile();
  TDBaseFile(const TDBaseFile&) = delete;
  TDBaseFile& operator=(const TDBaseFile&) = delete;

  uint8_t Version() const { return Header[0]; }
  int32_t RecordCount() const;
  void SetRecordCount(int32_t Count);
  int32_t HeaderSize() const;
  int32_t RecordSize() const;
  bool HasMemoFields() const;

  std::string FileName;
  std::unique_ptr<TcvFileSystemStream> Stream;
  std::unique_ptr<TcvFileSystemStream> Memo;
  bool MemoOpen = false;
  TDBaseMemoFormat MemoFormat = TDBaseMemoFormat::DBase3;
  int32_t NextMemoBlock = 1;
  int32_t MemoBlockSize = KdbDbaseMemoBlock;
  std::array<uint8_t, KdbDbaseHeaderSize> Header{};
  std::vector<TDBaseField> Fields;
  std::vector<uint8_t> Record;
  // The field whose length does not fit the record (KdbDbaseFieldLengths).
  std::string MisfitField;
};

// The code page header byte 29 names: 437 (mark 1), 850 (mark 2), 1252
// (mark 3), or 0 for any other mark.
int32_t DBaseCodePage(const TDBaseFile& File);
// Sets header byte 29 to the mark of CodePage (437, 850 or 1252).
void DBaseSetCodePage(TDBaseFile& File, int32_t CodePage);
// Text of the file as Windows-1252: converted from the code page of the
// header's mark, taken as it is without one.
std::string DBaseTextToAnsi(const TDBaseFile& File, const std::string& Text);

// Name with its extension replaced by Extension (or, without one, followed
// by it).
std::string DBaseChangeExtension(const std::string& Name, const std::string& Extension);

// Header and fields for the first Count columns of Relation (all of them
// for 0 or more than there are).  0, or -152 (reported) for a field longer
// than 255 characters or records longer than 65,535 bytes.
TKdbResult DBaseDefineFields(TDBaseFile& File, TKdbRelation& Relation, int32_t Count);
// Writes the header, the fields and the end bytes 0x0D 0x1A, and with memo
// fields a ".dbt" whose block 0 names block 1 as the next free one.  0 or
// a negated stream error.
TKdbResult DBaseCreateFile(TcvFileSystem& FileSystem, const std::string& Name, TDBaseFile& File);
// Opens a ".dbf" for reading: 0; KdbDbaseUnknownVersion; -1 when it cannot
// be opened; -2 when its header cannot be read or does not add up (fields
// outside the header, a header beyond the file); KdbDbaseFieldLengths when
// the field lengths do not make up the record length.  A character field's
// length is its length byte, or, where only that makes up the record (files
// of the Clipper kind), the length byte with the decimals byte as its high
// byte.
TKdbResult DBaseOpenFile(TcvFileSystem& FileSystem, const std::string& Name, TDBaseFile& File);
// The refusal of KdbDbaseFieldLengths, naming the field (Windows-1252).
std::string DBaseFieldLengthsText(const TDBaseFile& File);
void DBaseCloseFile(TDBaseFile& File);
// Record N (from 1) into the record buffer: 0, or -2.
TKdbResult DBaseReadRecord(TDBaseFile& File, int32_t N);
void DBaseNewRecord(TDBaseFile& File);
bool DBaseIsDeleted(const TDBaseFile& File);
// The record buffer as record N, or with -1 behind the last one (the
// count grows); then the count into the header and 0x1A behind the last
// record.  0 or a negated stream error.
TKdbResult DBaseWriteRecord(TDBaseFile& File, int32_t N);
// The count into the header, one more 0x1A, the stream closed.  0 or a
// negated stream error.
TKdbResult DBaseFinishWrite(TDBaseFile& File);
// Block 0 of the memo file written and the memo file closed.
TKdbResult DBaseCloseMemo(TDBaseFile& File);
// The 11 name bytes of field N (from 1).
std::string DBaseFieldName(const TDBaseFile& File, int32_t N);
// Field N of the record buffer as text (see the routines' descriptions in
// the source).
std::string DBaseGetFieldText(TDBaseFile& File, int32_t N);
// Stores Text into field N.  0; -81 for a number wider than its field; a
// negated stream error of writing a memo.
TKdbResult DBaseSetFieldText(TDBaseFile& File, int32_t N, const std::string& Text);
// Writes Lines as a new memo; Block its first block.  0 or a negated
// stream error.
TKdbResult DBaseWriteMemo(TDBaseFile& File, const TLineList& Lines, int32_t& Block);
// The memo at Block as lines (wrapped beyond 78 characters at a blank);
// none for block 0.
void DBaseReadMemo(TDBaseFile& File, int32_t Block, TLineList& Lines);
// The current record of Accessor as the record buffer (texts converted to
// the OEM code page when ToOem).  0, -81 for a number wider than its field,
// or a failure of reading a value or writing a memo.
TKdbResult DBaseRecordFromAccessor(TKdbAccessor& Accessor, TDBaseFile& File, bool ToOem);

// Called with (position, total); a non-zero answer cancels.
using TDBaseProgress = std::function<int32_t(int32_t Position, int32_t Total)>;

// Exports the table TableName of the session into a new dBase file (".dbf"
// given).  0, or the engine message number (positive, reported): 3 a file
// not written, 81 a number wider than its field, 114 cancelled, 152 a
// structure dBase cannot hold; a negative result of opening the table.
// After a failure the partly written files are deleted.
TKdbResult ExportTableToDbf(int32_t SessionNo, const std::string& TableName, const std::string& DbaseName,
                            int32_t ColumnCount, const TDBaseProgress& Progress);
// Imports a dBase file into a new table of Level.  0, or the engine
// message number (positive, reported): 1 the dBase file unreadable, 2 a
// record unreadable, 3 the table not written, 72 the table exists, 81 a
// value its column cannot hold, 114 cancelled, 129 an unknown version, 135
// an unknown field type; or the negated result of opening the new table.
// After a failure past the table's creation the table is dropped.
TKdbResult ImportTableFromDbf(int32_t SessionNo, const std::string& DbaseName, const std::string& TableName,
                              const TDBaseProgress& Progress, int16_t Level);
