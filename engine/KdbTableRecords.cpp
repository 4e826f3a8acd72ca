// The stored table's records: reading, appending, modifying and deleting,
// their keys, and the memo and blob values of their columns.
//
// Every writing operation journals its change before it makes it (the
// journal's entries are on the disk before the table's pages change; see
// KdbTableJournal.cpp), with the record as the data file holds it.
//
// Not yet here: the unique-key, check and parent-key tests, the computed
// columns, the session's integrity callbacks and the full-text upkeep of
// appends, modifies and deletes, and EmptyTable.
#include "engine/KdbTable.h"

#include "platform/classlib/CodePages.h"

namespace {

bool IsBlobType(int32_t Type) { return Type == ctMemo || Type == ctBlob || Type == ctWideMemo; }

std::string WideBytes(const std::u16string& Text) {
  std::string bytes;
  bytes.reserve(Text.size() * 2);
  for (char16_t c : Text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

TKdbResult TKdbTable::ReadRecord(int32_t RecNo, TKdbBytes Buffer) {
  if (Buffer.size() < size_t(GetRecordSize())) return -2;
  if (RecNo == 0 || !Services().RecordsReadable()) {
    std::fill(Buffer.begin(), Buffer.end(), 0);
    return 0;
  }
  const TKdbResult locked = BeginRead();
  if (locked < 0) return locked;
  TKdbResult result = 0;
  if (RecNo < 1 || RecNo > GetRecordCount()) {
    ReportError(19, "");
    result = -19;
  } else if (FDataFile->ReadRecord(RecNo, Buffer.data()) < 0) {
    ReportError(2, WideToAnsi(FFileName));
    result = -2;
  }
  EndRead();
  return result;
}

TKdbResult TKdbTable::AppendRecord(TKdbBytes Buffer, TKdbBytes) { return AppendRecord(Buffer, TKdbBlobDataList()); }

TKdbResult TKdbTable::AppendRecord(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  if (Buffer.size() < size_t(GetRecordSize())) return -3;
  TKdbResult result = BeginWrite();
  if (result < 0) return result;
  const int32_t recNo = GetRecordCount() + 1;
  if (!FDataFile->CanAppend()) {
    ReportError(171, WideToAnsi(FFileName));
    result = -171;
  }
  if (result == 0) result = JournalAppend(recNo);
  if (result == 0) result = WriteBlobItems(Buffer, Items);
  if (result == 0) result = InsertKeys(Buffer, recNo);
  if (result == 0) {
    result = FDataFile->AppendRecord(Buffer.data());
    if (result < 0) ReportError(-result, WideToAnsi(FFileName));
  }
  NotifyTableChanged();
  EndWrite();
  return result;
}

TKdbResult TKdbTable::ModifyRecord(TKdbConstBytes OldRecord, TKdbBytes NewRecord, int32_t RecNo, int32_t) {
  return ModifyRecord(NewRecord, OldRecord, RecNo, TKdbBlobDataList());
}

TKdbResult TKdbTable::ModifyRecord(TKdbBytes NewRecord, TKdbConstBytes, int32_t RecNo,
                                   const TKdbBlobDataList& Items) {
  if (!(Flags() & KdbOpenModify)) {
    ReportError(160, WideToAnsi(FFileName));
    return -160;
  }
  if (NewRecord.size() < size_t(GetRecordSize())) return -3;
  TKdbResult result = BeginWrite();
  if (result < 0) return result;
  // The record as it is stored is what an undo restores.
  std::vector<uint8_t> stored(static_cast<size_t>(GetRecordSize()));
  if (RecNo < 1 || RecNo > GetRecordCount()) {
    ReportError(19, "");
    result = -19;
  } else if (FDataFile->ReadRecord(RecNo, stored.data()) < 0) {
    ReportError(2, WideToAnsi(FFileName));
    result = -2;
  }
  TKdbBlobDataList oldTexts;
  if (result == 0 && FJournal) result = GatherBlobData(stored, false, oldTexts, Items, true);
  if (result == 0) result = JournalModify(RecNo, stored, oldTexts);
  if (result == 0) result = WriteBlobItems(NewRecord, Items);
  if (result == 0 && FDataFile->WriteRecord(RecNo, NewRecord.data()) < 0) {
    ReportError(3, WideToAnsi(FFileName));
    result = -3;
  }
  if (result == 0) {
    UpdateKeys(NewRecord, stored, RecNo);
    NotifyRecordModified(RecNo);
  }
  EndWrite();
  return result;
}

TKdbResult TKdbTable::DeleteRecord(TKdbConstBytes, int32_t RecNo) {
  TKdbResult result = LockRecord(RecNo, nullptr);
  if (result < 0) {
    ReportError(-result, WideToAnsi(FFileName));
    return result;
  }
  UnlockRecord(RecNo);
  result = BeginWrite();
  if (result < 0) {
    ReportError(-result, WideToAnsi(FFileName));
    return result;
  }
  const int32_t count = GetRecordCount();
  std::vector<uint8_t> stored(static_cast<size_t>(GetRecordSize())), last(stored.size());
  if (RecNo < 1 || RecNo > count) {
    ReportError(19, "");
    result = -19;
  } else if (FDataFile->ReadRecord(RecNo, stored.data()) < 0 || FDataFile->ReadRecord(count, last.data()) < 0) {
    ReportError(2, WideToAnsi(FFileName));
    result = -2;
  }
  TKdbBlobDataList texts;
  if (result == 0 && FJournal) result = GatherBlobData(stored, false, texts, {}, false);
  if (result == 0) result = JournalDelete(RecNo, stored, texts);
  if (result == 0) result = DeleteKeys(stored, RecNo);
  // The deleted record's values go back to the free chains; damaged files
  // do not stop the delete.
  for (int32_t column = 1; result == 0 && column <= GetColumnCount(); ++column) {
    const int16_t type = GetColumnType(column);
    if (!IsBlobType(type) || GetBlobNo(stored, column) == 0) continue;
    const TKdbResult freed = type == ctMemo ? WriteMemo(stored, column, "") : WriteBlob(stored, column, "");
    if (freed < 0 && freed != -112 && freed != -113) result = freed;
  }
  if (result == 0 && RecNo < count) {
    result = DeleteKeys(last, count);
    if (result == 0) result = InsertKeys(last, RecNo);
    if (result == 0 && FDataFile->WriteRecord(RecNo, last.data()) < 0) {
      ReportError(3, WideToAnsi(FFileName));
      result = -3;
    }
  }
  if (result == 0 && FDataFile->RemoveLastRecord() < 0) {
    ReportError(3, WideToAnsi(FFileName));
    result = -3;
  }
  if (result == 0) {
    NotifyRecordMoved(RecNo, count);
    if (RecNo < count) LogRecordMove(RecNo, count);
    WriteRecordMove(RecNo, count);
  }
  EndWrite();
  return result;
}

// ---------------------------------------------------------------------------
// Keys

TKdbResult TKdbTable::InsertKeys(TKdbConstBytes Buffer, int32_t RecNo) {
  TKdbIndexKey key;
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    const TKdbIndexDef* definition = UsableIndexDef(slot);
    if (!definition) continue;
    BuildKey(Buffer, *definition, key, RecNo);
    if (FIndexes[size_t(slot)]->InsertKeyLocked(key) >= 0) continue;
    ReportError(4, FIndexes[size_t(slot)]->GetIndexName());
    for (int32_t done = 0; done < slot; ++done) {
      if (const TKdbIndexDef* earlier = UsableIndexDef(done)) {
        BuildKey(Buffer, *earlier, key, RecNo);
        FIndexes[size_t(done)]->DeleteKey(key);
      }
    }
    return -4;
  }
  return 0;
}

TKdbResult TKdbTable::DeleteKeys(TKdbConstBytes Buffer, int32_t RecNo) {
  TKdbResult result = 0;
  TKdbIndexKey key;
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    const TKdbIndexDef* definition = UsableIndexDef(slot);
    if (!definition) continue;
    BuildKey(Buffer, *definition, key, RecNo);
    if (FIndexes[size_t(slot)]->DeleteKey(key) != 0) {
      ReportError(5, FIndexes[size_t(slot)]->GetIndexName());
      result = -5;
    }
  }
  return result;
}

TKdbResult TKdbTable::UpdateKeys(TKdbConstBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo) {
  TKdbResult inserted = 0, deleted = 0;
  TKdbIndexKey newKey, oldKey;
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    const TKdbIndexDef* definition = UsableIndexDef(slot);
    if (!definition) continue;
    BuildKey(NewRecord, *definition, newKey, RecNo);
    BuildKey(OldRecord, *definition, oldKey, RecNo);
    if (KeyValuesEqual(newKey, oldKey, *definition)) continue;
    TKdbIndexFile& index = *FIndexes[size_t(slot)];
    if (index.DeleteKey(oldKey) != 0 && deleted == 0) deleted = -5;
    if (index.InsertKeyLocked(newKey) < 0 && inserted == 0) inserted = -4;
  }
  return inserted < 0 ? inserted : deleted;
}

// ---------------------------------------------------------------------------
// Memo and blob values

TKdbResult TKdbTable::ReadMemo(int32_t, int32_t BlockNo, std::string& Text, bool OneLine, int32_t MaxLength) {
  Text.clear();
  if (!FMemoFile->IsOpen()) return BlockNo == 0 ? 0 : -31;
  return FMemoFile->ReadMemo(BlockNo, Text, OneLine, MaxLength);
}

TKdbResult TKdbTable::ReadBlob(int32_t, int32_t BlockNo, std::string& Data) {
  Data.clear();
  if (!FBlobFile->IsOpen()) return BlockNo == 0 ? 0 : -111;
  return FBlobFile->ReadString(BlockNo, Data);
}

TKdbResult TKdbTable::ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) {
  Text.clear();
  std::string bytes;
  const TKdbResult result = ReadBlob(Column, BlockNo, bytes);
  if (result < 0) return result;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    Text.push_back(char16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
  return 0;
}

int32_t TKdbTable::GetMemoSize(int32_t, int32_t BlockNo) {
  if (!FMemoFile->IsOpen()) return BlockNo == 0 ? 0 : -31;
  const TKdbResult locked = BeginRead();
  if (locked < 0) return locked;
  const int32_t size = FMemoFile->GetLength(BlockNo);
  EndRead();
  return size;
}

int32_t TKdbTable::GetBlobSize(int32_t, int32_t BlockNo) {
  if (!FBlobFile->IsOpen()) return BlockNo == 0 ? 0 : -111;
  const TKdbResult locked = BeginRead();
  if (locked < 0) return locked;
  const int32_t size = FBlobFile->GetSize(BlockNo);
  EndRead();
  return size;
}

uint16_t TKdbTable::GetBlobHeader(int32_t, int32_t BlockNo) {
  if (!FBlobFile->IsOpen() || BeginRead() < 0) return 0;
  const TKdbResult header = FBlobFile->GetHeader(BlockNo);
  EndRead();
  return header < 0 ? 0 : uint16_t(header);
}

TKdbResult TKdbTable::StoreValue(TKdbBlockedBinaryFile& File, int32_t Missing, TKdbBytes Buffer, int32_t Column,
                                 const std::string& Value) {
  const TKdbResult result = File.IsOpen() ? File.WriteString(GetBlobNo(Buffer, Column), Value) : -Missing;
  if (result < 0) {
    ReportError(-result, GetTableName());
    return result;
  }
  SetBlobNo(Buffer, Column, result);
  return result;
}

TKdbResult TKdbTable::WriteMemo(TKdbBytes Buffer, int32_t Column, const std::string& Text) {
  return StoreValue(*FMemoFile, 31, Buffer, Column, Text);
}

TKdbResult TKdbTable::WriteBlob(TKdbBytes Buffer, int32_t Column, const std::string& Data) {
  return StoreValue(*FBlobFile, 111, Buffer, Column, Data);
}

TKdbResult TKdbTable::WriteWideMemo(TKdbBytes Buffer, int32_t Column, const std::u16string& Text) {
  return WriteBlob(Buffer, Column, WideBytes(Text));
}

TKdbResult TKdbTable::WriteBlobItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  for (const TKdbBlobData& item : Items) {
    if (item.FieldNo <= 0 || item.FieldNo > GetColumnCount()) continue;
    TKdbResult result = 0;
    switch (GetColumnType(item.FieldNo)) {
      case ctMemo:
        result = WriteMemo(Buffer, item.FieldNo, item.Data);
        break;
      case ctBlob:
        result = WriteBlob(Buffer, item.FieldNo, item.Data);
        break;
      case ctWideMemo:
        result = WriteWideMemo(Buffer, item.FieldNo, item.WideData);
        break;
      default:
        break;
    }
    if (result < 0) return result;
  }
  return 0;
}

TKdbResult TKdbTable::GatherBlobData(TKdbConstBytes Buffer, bool FulltextOnly, TKdbBlobDataList& List,
                                     const TKdbBlobDataList& Items, bool Selected) {
  List.assign(size_t(GetColumnCount()), TKdbBlobData());
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    const int16_t type = GetColumnType(column);
    if (!IsBlobType(type)) continue;
    const bool selected = !Selected || std::any_of(Items.begin(), Items.end(), [&](const TKdbBlobData& item) {
      return item.FieldNo == column;
    });
    // No full-text index is kept up yet, so none wants a column.
    if (!selected || FulltextOnly) continue;
    TKdbBlobData& entry = List[size_t(column) - 1];
    const int32_t block = GetBlobNo(Buffer, column);
    TKdbResult result = 0;
    if (type == ctMemo)
      result = ReadMemo(column, block, entry.Data, false, -1);
    else if (type == ctBlob)
      result = ReadBlob(column, block, entry.Data);
    else
      result = ReadWideMemo(column, block, entry.WideData);
    if (result < 0) {
      ReportError(-result, GetTableName());
      return result;
    }
    entry.FieldNo = column;
  }
  return 0;
}

TKdbResult TKdbTable::EmptyTable() {
  ReportError(187, "EmptyTable");
  return -187;
}
