// The cursor's columns and whole records, and the transfer of memo, blob
// and wide-memo values in pieces.
#include <vector>

#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"

int32_t TKdbCursor::GetFieldCount() const {
  TKdbRelation* relation = GetRelation();
  return relation ? relation->GetColumnCount() : 0;
}

// GetRelation() is used without a check here and in the methods below, so IsColumn has to refuse
// every number when the cursor has no relation.
TKdbResult TKdbCursor::GetFieldType(int32_t Column) const {
  return IsColumn(Column) ? GetRelation()->GetColumnType(Column) : KdbCursorBadColumn;
}

TKdbResult TKdbCursor::GetFieldSpec(int32_t Column, TKdbFieldSpec& Info) const {
  if (!IsColumn(Column)) return KdbCursorBadColumn;
  GetRelation()->GetColumnInfo(Column, Info);
  return 0;
}

// A bad column gives 0 here and not KdbCursorBadColumn, so the caller gets no error code to test
// for.
int32_t TKdbCursor::GetEnumValue(int32_t Column, std::string_view Text) const {
  return IsColumn(Column) ? GetRelation()->EnumValueOf(Column, Text) : 0;
}

int32_t TKdbCursor::GetRecordSize() const {
  TKdbRelation* relation = GetRelation();
  return relation ? relation->GetRecordSize() : 0;
}

bool TKdbCursor::IsWritable() const {
  TKdbRelation* relation = GetRelation();
  // One of the flags is enough to make the cursor writable.
  return relation && (relation->Flags() & (KdbOpenAssignIds | KdbOpenModify | 4)) != 0;
}

// ---------------------------------------------------------------------------
// Whole records

TKdbResult TKdbCursor::GetRecord(std::span<uint8_t> Buffer) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  if (const TKdbResult copied = FAccessor->CopyRecordTo(Buffer); copied < 0) return copied;
  // A value waiting to be written shows as block -1 until it is stored;
  // only the record being edited has such values.
  if (!FAccessor->IsEditedRecord() || !relation->HasBlobColumns()) return 0;
  for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
    if (!IsBlobColumnType(relation->GetColumnType(column)) || !FAccessor->HasBlobData(column)) continue;
    // A block number takes four bytes at the column's offset: at offset 30 the buffer needs at
    // least 34. Columns that a shorter buffer does not hold are passed over.
    if (size_t(relation->GetColumnOffset(column)) + 4 > Buffer.size()) continue;
    // A number of 1 or more names a stored block and is kept, even when a newer value is waiting.
    if (relation->GetBlobNo(Buffer, column) < 1) relation->SetBlobNo(Buffer, column, -1);
  }
  return 0;
}

// Loads Buffer into the current record but keeps the record's own block numbers: they are noted
// first, overwritten by the load and then put back.
TKdbResult TKdbCursor::PutRecord(std::span<const uint8_t> Buffer) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  // The blocks the record owns: a block number handed in would make two
  // records share one chain, and deleting either would free the other's.
  TKdbResult read = 0;
  TKdbBytes record = FAccessor->GetRecordBuffer(&read);
  if (read < 0) return read;
  // Without memo and blob columns a record owns no blocks.
  if (!relation->HasBlobColumns()) return FAccessor->LoadRecord(Buffer);
  // Record number 0 means a new record. It owns no blocks yet, so each of its block fields goes
  // back to 0 whatever Buffer holds.
  const bool newRecord = FAccessor->RecNo() == 0;
  std::vector<std::pair<int32_t, int32_t>> owned;
  for (int32_t column = 1; column <= relation->GetColumnCount(); ++column)
    if (IsBlobColumnType(relation->GetColumnType(column)))
      owned.emplace_back(column, newRecord ? 0 : relation->GetBlobNo(record, column));
  if (const TKdbResult loaded = FAccessor->LoadRecord(Buffer); loaded < 0) return loaded;
  if (owned.empty()) return 0;
  // The buffer is asked for again, so the numbers go into the record as it stands after the load.
  record = FAccessor->GetRecordBuffer(&read);
  if (read < 0) return read;
  for (const auto& [column, block] : owned) relation->SetBlobNo(record, column, block);
  return 0;
}

TKdbResult TKdbCursor::GetLinkText(int32_t Column, int32_t RecordId, std::u16string& Text) {
  if (!IsColumn(Column)) return KdbCursorBadColumn;
  const TKdbResult result = GetRelation()->GetLinkText(Column, RecordId, Text);
  // The relation's own error code is not passed on: a failed lookup looks like a bad column to the
  // caller.
  return result < 0 ? KdbCursorBadColumn : result;
}

TKdbResult TKdbCursor::ResolveLink(int32_t Column, const std::u16string& IdText, int32_t& Exactness) {
  // Set before the first check, so each refusal below leaves 0 and no value from an earlier call.
  Exactness = 0;
  if (!IsColumn(Column)) return KdbCursorBadColumn;
  TKdbRelation& relation = *GetRelation();
  const int16_t type = relation.GetColumnType(Column);
  // The cast gives null for a definition of another class. Such a column is refused like one that
  // is no link.
  auto* def = dynamic_cast<TKdbAdlColumnDef*>(&relation.GetColumnDef(Column));
  if ((type != ctLink && type != ctRelation) || !def) {
    Fail(KdbErrorInvalidParameter, std::string("#").append(std::to_string(Column)));
    return KdbCursorBadColumn;
  }
  // A Relation column's Id texts name records of its partner.
  const int32_t target = type == ctLink ? def->LinkedTableNo() : def->PartnerTableNo();
  // Without a positive table number the session is not asked, and the column counts as linked to a
  // table that is not open.
  TKdbRelation* other = target > 0 ? FSession.GetRelation(target) : nullptr;
  if (!other || !other->IsOpen()) {
    Fail(KdbErrorTableNotFound, def->LinkedTable());
    return KdbCursorLinkTableClosed;
  }
  const TKdbResult found = other->FindRecordByIdText(IdText, Exactness);
  return found < 0 ? KdbCursorNoRecord : found;
}

// ---------------------------------------------------------------------------
// Memo and blob transfer

TKdbResult TKdbCursor::OpenBlob(int32_t Column, int32_t MaxLength, uint16_t& TypeWord) {
  if (!IsColumn(Column)) return KdbCursorBadColumn;
  const TKdbResult length = FAccessor->OpenBlob(Column, MaxLength, TypeWord);
  return length < 0 ? KdbCursorBlobFailed : length;
}

TKdbResult TKdbCursor::ReadBlob(std::span<uint8_t> Buffer, int32_t ByteCount) {
  // A negative count becomes 0 and one beyond the buffer is cut: 10 bytes into a buffer of 4 reads
  // 4. The inner limit keeps the cast to int32_t in range.
  const int32_t count = std::clamp<int32_t>(ByteCount, 0, int32_t(std::min<size_t>(Buffer.size(), INT32_MAX)));
  const TKdbResult copied = FAccessor->ReadBlobData(0, count, Buffer);
  // Released before the result is looked at, so a failed read lets go of the value too.
  FAccessor->ReleaseBlobRead();
  return copied < 0 ? KdbCursorBlobFailed : copied;
}

// First step of a write: it fixes the value's size, WriteBlobChunk fills it and EndBlobWrite
// closes it. The cursor must already be inserting or editing.
TKdbResult TKdbCursor::BeginBlobWrite(int32_t Column, int32_t ByteCount) {
  if (!IsColumn(Column)) return KdbCursorBadColumn;
  if (FAccessor->State() == KdbStateBrowse) return KdbCursorNotEditing;
  const int16_t type = GetRelation()->GetColumnType(Column);
  // Wide characters take two bytes, so an odd count such as 3 would cut the last one in half.
  if (!IsBlobColumnType(type) || (type == ctWideMemo && ByteCount % 2 != 0)) return KdbCursorBadColumn;
  const TKdbResult sized = FAccessor->SetBlobSize(Column, ByteCount);
  return sized < 0 ? KdbCursorBlobFailed : sized;
}

TKdbResult TKdbCursor::WriteBlobChunk(int32_t Offset, int32_t ByteCount, std::span<const uint8_t> Data) {
  // A count larger than Data is refused here, before the accessor could read past its end.
  if (ByteCount < 0 || size_t(ByteCount) > Data.size()) return KdbCursorBlobFailed;
  return FAccessor->WriteBlobData(Offset, ByteCount, Data) < 0 ? KdbCursorBlobFailed : 0;
}

TKdbResult TKdbCursor::EndBlobWrite() {
  FAccessor->EndBlobWrite();
  return 0;
}

// Does the three steps in one call and gives the first error it meets.
TKdbResult TKdbCursor::WriteBlob(int32_t Column, std::span<const uint8_t> Data, int32_t ByteCount) {
  const TKdbResult begun = BeginBlobWrite(Column, ByteCount);
  if (begun < 0) return begun;
  // An empty value is set by the begin alone; the transfer still ends, so
  // no later chunk can reach it.
  if (ByteCount < 1) {
    EndBlobWrite();
    return begun;
  }
  const TKdbResult written = WriteBlobChunk(0, ByteCount, Data);
  // Runs even when the chunk failed, so no transfer stays open. The chunk's error still takes
  // precedence in the result.
  const TKdbResult ended = EndBlobWrite();
  return written < 0 ? written : ended;
}
