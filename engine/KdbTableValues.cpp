// The stored table's memo and blob values: Memo columns keep theirs in the
// memo file, Blob and WideMemo columns in the blob file; a record holds the
// first block of each chain.
//
// A record being written never loses the chains it stands on before the
// write has succeeded: new values go into new chains (StoreNewValues), and
// the chains they replace are freed afterwards (FreeValues).  A write that
// fails frees its new chains again (DiscardNewValues).
#include <algorithm>

#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

// Splits each UTF-16 unit into two bytes, low byte first whatever the machine's own order: 0x0141
// becomes 41 01. ReadWideMemo puts them together in the same order, so the two must change
// together.
std::string WideBytes(const std::u16string& Text) {
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  for (char16_t c : Text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

// Damaged memo and blob files: the chain cannot be freed, and the record
// is written all the same.
bool IsDamageCode(TKdbResult Result) { return Result == -KdbErrorMemoDefective || Result == -KdbErrorBlobDefective; }

}  // namespace

// ---------------------------------------------------------------------------
// Reading

TKdbResult TKdbTable::ReadMemo(int32_t, int32_t BlockNo, std::string& Text, bool OneLine, int32_t MaxLength) {
  // Cleared before the first check, so a failing call leaves an empty text and not the caller's
  // old one.
  Text.clear();
  // Block 0 stands for a value without a chain: it reads as empty even with the memo file closed.
  // Another block number cannot be followed then and gives the error.
  if (!FMemoFile->IsOpen()) return BlockNo == 0 ? 0 : -KdbErrorMemoFileOpen;
  return FMemoFile->ReadMemo(BlockNo, Text, OneLine, MaxLength);
}

TKdbResult TKdbTable::ReadBlob(int32_t, int32_t BlockNo, std::string& Data) {
  Data.clear();
  if (!FBlobFile->IsOpen()) return BlockNo == 0 ? 0 : -KdbErrorBlobFileOpen;
  return FBlobFile->ReadString(BlockNo, Data);
}

// Reads the bytes through ReadBlob, since wide memos lie in the blob file, and so shares its
// handling of block 0 and of a closed file.
TKdbResult TKdbTable::ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) {
  Text.clear();
  std::string bytes;
  const TKdbResult result = ReadBlob(Column, BlockNo, bytes);
  if (result < 0) return result;
  // Testing i + 1 leaves out an odd last byte (5 bytes give 2 characters) and holds for an empty
  // value, where size() - 1 would wrap around. The uint8_t casts keep bytes from 0x80 up from
  // spilling their sign into the other half.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    Text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  return 0;
}

// Takes the read lock itself, which ReadMemo does not. A negative result is an error code, not a
// length.
int32_t TKdbTable::GetMemoSize(int32_t, int32_t BlockNo) {
  if (!FMemoFile->IsOpen()) return BlockNo == 0 ? 0 : -KdbErrorMemoFileOpen;
  const TKdbResult locked = BeginRead();
  if (locked < 0) return locked;
  const int32_t size = FMemoFile->GetLength(BlockNo);
  EndRead();
  return size;
}

int32_t TKdbTable::GetBlobSize(int32_t, int32_t BlockNo) {
  if (!FBlobFile->IsOpen()) return BlockNo == 0 ? 0 : -KdbErrorBlobFileOpen;
  const TKdbResult locked = BeginRead();
  if (locked < 0) return locked;
  const int32_t size = FBlobFile->GetSize(BlockNo);
  EndRead();
  return size;
}

// Gives 0 for a closed file, a refused lock and a failed read alike, so a caller cannot tell these
// from a header of 0. EndRead runs only after a BeginRead that succeeded.
uint16_t TKdbTable::GetBlobHeader(int32_t, int32_t BlockNo) {
  if (!FBlobFile->IsOpen() || BeginRead() < 0) return 0;
  const TKdbResult header = FBlobFile->GetHeader(BlockNo);
  EndRead();
  return header < 0 ? 0 : uint16_t(header);
}

// Items counts only when Selected is set, and then only by its column numbers. It must not be the
// same list as List, which is emptied first. After a failure List still holds the entries begun so
// far, so go by the result.
TKdbResult TKdbTable::GatherBlobData(TKdbConstBytes Buffer, bool FulltextOnly, TKdbBlobDataList& List,
                                     const TKdbBlobDataList& Items, bool Selected) {
  // One entry per column gathered: a table without memo and blob columns
  // (or none wanted) gives an empty list and allocates nothing.
  List.clear();
  if (!HasBlobColumns()) return 0;
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    const int16_t type = GetColumnType(column);
    if (!IsBlobColumnType(type)) continue;
    const bool selected = !Selected || std::any_of(Items.begin(), Items.end(), [&](const TKdbBlobData& item) {
      return item.FieldNo == column;
    });
    // With FulltextOnly a column counts only if an open full-text index covers it; empty places in
    // FFulltext are passed over.
    const bool wanted = !FulltextOnly || std::any_of(FFulltext.begin(), FFulltext.end(), [&](const auto& index) {
      return index && index->IsOpen() && index->IndexesColumn(column);
    });
    if (!selected || !wanted) continue;
    TKdbBlobData& entry = List.emplace_back();
    const int32_t block = GetBlobNo(Buffer, column);
    TKdbResult result = 0;
    if (type == ctMemo)
      result = ReadMemo(column, block, entry.Data, false, -1);
    else if (type == ctBlob)
      result = ReadBlob(column, block, entry.Data);
    else
      result = ReadWideMemo(column, block, entry.WideData);
    if (result < 0) return Fail(-result, GetTableName());
    entry.FieldNo = column;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Writing

TKdbBlockedBinaryFile* TKdbTable::ValueFile(int32_t Column) {
  // The table keeps ownership of the file. Null means the column has no value file, which
  // StoreValue and FreeValues test for.
  const int16_t type = GetColumnType(Column);
  if (type == ctMemo) return FMemoFile.get();
  return type == ctBlob || type == ctWideMemo ? FBlobFile.get() : nullptr;
}

// Returns the first block of the stored chain or a negative code. The record is left alone:
// entering the block is up to the caller, which also chooses by OldFirst which chain the value
// replaces, 0 for none.
TKdbResult TKdbTable::StoreValue(int32_t Column, int32_t OldFirst, const std::string& Value) {
  TKdbBlockedBinaryFile* file = ValueFile(Column);
  const int32_t missing = GetColumnType(Column) == ctMemo ? 31 : 111;
  const TKdbResult result = file && file->IsOpen() ? file->WriteString(OldFirst, Value) : -missing;
  if (result < 0) ReportError(-result, GetTableName());
  return result;
}

// Replaces the chain the record stands on directly, without the way back that StoreNewValues
// keeps. The block number in the record changes only on success.
TKdbResult TKdbTable::PutValue(TKdbBytes Buffer, int32_t Column, const std::string& Value) {
  const TKdbResult result = StoreValue(Column, GetBlobNo(Buffer, Column), Value);
  if (result >= 0) SetBlobNo(Buffer, Column, result);
  return result;
}

TKdbResult TKdbTable::WriteMemo(TKdbBytes Buffer, int32_t Column, const std::string& Text) {
  if (GetColumnType(Column) != ctMemo) return Fail(KdbErrorMemoExpected, GetColumnName(Column));
  return PutValue(Buffer, Column, Text);
}

TKdbResult TKdbTable::WriteBlob(TKdbBytes Buffer, int32_t Column, const std::string& Data) {
  const int16_t type = GetColumnType(Column);
  // WideMemo is let through because WriteWideMemo comes this way; Data must then be in the byte
  // order of WideBytes.
  if (type != ctBlob && type != ctWideMemo) return Fail(KdbErrorBlobExpected, GetColumnName(Column));
  return PutValue(Buffer, Column, Data);
}

// A wide memo item without WideData falls back to Data, whose bytes are stored unchanged.
std::string TKdbTable::ItemValue(const TKdbBlobData& Item, int32_t Type) {
  return Type == ctWideMemo && !Item.WideData.empty() ? WideBytes(Item.WideData) : Item.Data;
}

TKdbResult TKdbTable::WriteWideMemo(TKdbBytes Buffer, int32_t Column, const std::u16string& Text) {
  return WriteBlob(Buffer, Column, WideBytes(Text));
}

// Items naming no column of the table, or one without blob values, are skipped without an error.
// The first failure ends the loop, and the items before it stay written.
TKdbResult TKdbTable::WriteBlobItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  for (const TKdbBlobData& item : Items) {
    if (item.FieldNo <= 0 || item.FieldNo > GetColumnCount()) continue;
    const int16_t type = GetColumnType(item.FieldNo);
    if (!IsBlobColumnType(type)) continue;
    const TKdbResult result = PutValue(Buffer, item.FieldNo, ItemValue(item, type));
    if (result < 0) return result;
  }
  return 0;
}

// Example: a column stands on block 12 and its new value goes to block 30. Stored notes 12 and the
// record gets 30. If the column is named again and goes to block 41, only 30 is replaced; the
// noted block stays 12, so DiscardNewValues can still return to it.
TKdbResult TKdbTable::StoreNewValues(TKdbBytes Buffer, const TKdbBlobDataList& Items,
                                     std::vector<TNewValue>& Stored) {
  Stored.clear();
  for (const TKdbBlobData& item : Items) {
    if (item.FieldNo <= 0 || item.FieldNo > GetColumnCount()) continue;
    const int16_t type = GetColumnType(item.FieldNo);
    if (!IsBlobColumnType(type)) continue;
    // A column named twice keeps the later value; the earlier new chain goes.
    auto done = std::find_if(Stored.begin(), Stored.end(), [&](const TNewValue& v) { return v.Column == item.FieldNo; });
    const int32_t replaced = done == Stored.end() ? 0 : GetBlobNo(Buffer, item.FieldNo);
    const TKdbResult first = StoreValue(item.FieldNo, replaced, ItemValue(item, type));
    if (first < 0) {
      // The earlier new chain was already handed to StoreValue for replacement; with 0 in the
      // record, DiscardNewValues does not free that block number again. It still restores the
      // previous one.
      if (done != Stored.end()) SetBlobNo(Buffer, item.FieldNo, 0);
      DiscardNewValues(Buffer, Stored);
      Stored.clear();
      return first;
    }
    // The previous block must be noted before SetBlobNo overwrites it in the record.
    if (done == Stored.end()) Stored.push_back({item.FieldNo, GetBlobNo(Buffer, item.FieldNo)});
    SetBlobNo(Buffer, item.FieldNo, first);
  }
  return 0;
}

// Finds the new chains through the block numbers in Buffer, so these must still be the ones
// StoreNewValues entered. Run it once only: afterwards Buffer names the old chains, and a second
// run would free those.
void TKdbTable::DiscardNewValues(TKdbBytes Buffer, const std::vector<TNewValue>& Stored) {
  for (const TNewValue& value : Stored) {
    if (TKdbBlockedBinaryFile* file = ValueFile(value.Column); file && file->IsOpen())
      file->FreeChain(GetBlobNo(Buffer, value.Column));
    SetBlobNo(Buffer, value.Column, value.Previous);
  }
}

// Record must be the image that still names the chains to be freed, not the one with the new
// blocks. From Columns only the column numbers are used; null means every blob column. Failures
// are reported but not returned, and the remaining columns are still freed.
void TKdbTable::FreeValues(TKdbConstBytes Record, const std::vector<TNewValue>* Columns) {
  auto free = [&](int32_t Column) {
    const int32_t first = GetBlobNo(Record, Column);
    TKdbBlockedBinaryFile* file = ValueFile(Column);
    if (first == 0 || !file) return;
    const TKdbResult closed = file == FMemoFile.get() ? -KdbErrorMemoFileOpen : -KdbErrorBlobFileOpen;
    const TKdbResult result = file->IsOpen() ? file->FreeChain(first) : closed;
    if (result < 0 && !IsDamageCode(result)) ReportError(-result, GetTableName());
  };
  if (Columns) {
    for (const TNewValue& value : *Columns) free(value.Column);
    return;
  }
  if (!HasBlobColumns()) return;
  for (int32_t column = 1; column <= GetColumnCount(); ++column)
    if (IsBlobColumnType(GetColumnType(column))) free(column);
}
