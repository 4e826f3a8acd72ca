// The record accessor's editing: new records, edits, posting, cancelling
// and deleting through the edit buffer, the calculated columns of a record
// about to be written, and taking over another accessor's state.
//
// States: browse, insert (the new record is current with record number 0
// and lives in the edit buffer), edit (the edited record is locked and its
// changes live in the edit buffer).  A write that fails keeps the insert or
// edit pending, with its buffer and its memo and blob values, so that the
// caller can mend the record and post again, or cancel.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbFulltextResult.h"

TKdbResult TKdbAccessor::Fail(int32_t Code, std::string_view Argument) const {
  if (TKdbServices* services = GetServices()) services->SetError(Code, std::string(Argument));
  return -Code;
}

TKdbResult TKdbAccessor::CheckInsertRight(TKdbRelation& Relation) const {
  return (Relation.Flags() & KdbOpenAssignIds) ? 0 : Fail(KdbErrorNoPermission);
}

// ---------------------------------------------------------------------------
// Calculated columns

TKdbResult CalculateColumns(uint16_t SessionNo, int16_t Handle, TKdbBytes Buffer, uint8_t Moment) {
  TKdbLocalSession* session = GetLocalSession(SessionNo);
  TKdbRelation* relation = session ? session->GetRelation(Handle) : nullptr;
  if (!relation) return -KdbErrorInvalidTable;
  TKdbAccessor* accessor = session->GetAccessor(Handle);
  if (!accessor) return relation->ComputeColumns(Buffer, Moment);
  if (!relation->ComputesColumns(Moment)) {
    // Nothing to compute: the default accessor is left as the computation
    // on a foreign buffer leaves it (its null-row mark and loaded buffer
    // dropped), without computing.
    if (accessor->BufferInUse().data() != Buffer.data() || accessor->GetRecordBuffer().data() != Buffer.data())
      accessor->SetRecordBuffer(accessor->SwapRecordBuffer(Buffer));
    return 0;
  }
  // The record stands in the default accessor for the computation, which
  // gets its own buffer back afterwards.
  // Computed on the accessor's own buffer, that buffer is read first; a
  // read into another buffer would be dropped when it comes back.
  if (accessor->BufferInUse().data() == Buffer.data() && accessor->GetRecordBuffer().data() == Buffer.data())
    return relation->ComputeColumns(Buffer, Moment);
  struct TRestore {
    TKdbAccessor& Accessor;
    TKdbBytes Own;
    ~TRestore() { Accessor.SetRecordBuffer(Own); }
  } restore{*accessor, accessor->SwapRecordBuffer(Buffer)};
  return relation->ComputeColumns(Buffer, Moment);
}

// ---------------------------------------------------------------------------
// Buffers

TKdbResult TKdbAccessor::CopyRecordTo(TKdbBytes Buffer) {
  TKdbResult read = 0;
  const TKdbBytes record = GetRecordBuffer(&read);
  if (read < 0) return read;
  std::memcpy(Buffer.data(), record.data(), std::min(Buffer.size(), record.size()));
  return 0;
}

TKdbResult TKdbAccessor::LoadRecord(TKdbConstBytes Buffer) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  const bool editing = FRecNo >= 0 && FRecNo == FEditRecNo;
  const TKdbBytes record = editing ? FEditBuffer : FReadBuffer;
  std::memcpy(record.data(), Buffer.data(), std::min(Buffer.size(), record.size()));
  if (!editing) FBufferLoaded = true;
  return 0;
}

void TKdbAccessor::ClearBuffer(TKdbBytes Buffer) {
  ClearBlobDataList(FBlobData);
  std::fill(Buffer.begin(), Buffer.end(), 0);
  FBufferLoaded = true;
}

TKdbResult TKdbAccessor::InitBuffer(TKdbBytes Buffer) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  FRecNo = 0;
  ClearBuffer(Buffer);
  FBufferLoaded = false;
  relation->InitRecord(Buffer);
  const TKdbResult calculated = CalculateColumns(FSessionNo, FHandle, Buffer, KdbCalcAfterInit);
  if (calculated < 0) return calculated;
  FBufferLoaded = true;
  return 0;
}

TKdbResult TKdbAccessor::InitRecordBuffer(bool WithDefaults) {
  if (WithDefaults) return InitBuffer(FReadBuffer);
  ClearBuffer(FReadBuffer);
  FRecNo = 0;
  return 0;
}

void TKdbAccessor::ClearBlobData() {
  ClearBlobDataList(FBlobData);
  FEditRecNo = -1;
}

// ---------------------------------------------------------------------------
// Inserting

TKdbResult TKdbAccessor::NewRecord() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (const TKdbResult right = CheckInsertRight(*relation); right < 0) return right;
  if (FState != KdbStateBrowse) Cancel();
  FSavedRecNo = FRecNo;
  const TKdbResult initialised = InitBuffer(FEditBuffer);
  if (initialised < 0) {
    FRecNo = FSavedRecNo;
    FBufferLoaded = false;
    return initialised;
  }
  FEditRecNo = 0;
  FState = KdbStateInsert;
  Arrive(0, KdbPositionNone);
  return 0;
}

TKdbResult TKdbAccessor::NewRecordAsCopy() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (const TKdbResult right = CheckInsertRight(*relation); right < 0) return right;
  TKdbResult read = 0;
  const TKdbBytes current = GetRecordBuffer(&read);
  if (read < 0) return read;
  const std::vector<uint8_t> old(current.begin(), current.end());
  if (const TKdbResult created = NewRecord(); created < 0) return created;
  std::unique_ptr<TKdbRelationLock> lock;
  for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
    const int16_t type = relation->GetColumnType(column);
    if (type == ctMemo || type == ctBlob || type == ctWideMemo) {
      // Memo and blob contents come from the files, all under one lock.
      if (!lock) {
        lock = std::make_unique<TKdbRelationLock>(*relation, false);
        if (lock->Result() < 0) return lock->Result();
      }
      if (type == ctWideMemo) {
        std::u16string text;
        const TKdbResult got = relation->GetWideMemoText(old, column, text);
        if (got < 0) return got;
        if (const TKdbResult set = SetWideMemo(column, text); set < 0) return set;
        continue;
      }
      std::string data;
      const TKdbResult got = type == ctMemo ? relation->GetMemoText(old, column, data, false, -1)
                                            : relation->GetBlobAsString(old, column, data);
      if (got < 0) return got;
      const TKdbResult set = SetMemo(column, data);
      if (set < 0) return set;
      continue;
    }
    if (type == ctRecordId) continue;
    TKdbVariant value;
    const TKdbFieldPlace place = relation->ColumnPlace(column);
    FieldGetVariant(old, type, place, value);
    const TKdbResult put = FieldPutVariant(FEditBuffer, type, place, value);
    KdbVarClear(value);
    if (put < 0) return put;
  }
  return 0;
}

TKdbResult TKdbAccessor::AppendRecord() {
  bool kept = false;
  return AppendBuffer(kept);
}

TKdbResult TKdbAccessor::AppendBuffer(bool& Kept) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (const TKdbResult right = CheckInsertRight(*relation); right < 0) return right;
  TKdbResult read = 0;
  const TKdbBytes buffer = RecordBufferOfRelation(&read);
  if (read < 0) return read;
  DropStrayBlobData();
  const TKdbResult calculated = CalculateColumns(FSessionNo, FHandle, buffer, KdbCalcBeforeWrite);
  if (calculated < 0) return calculated;
  const TKdbResult appended = relation->AppendRecordItems(buffer, FBlobData);
  if (appended <= 0) return appended;
  FRecNo = appended;
  FPositionNo = KdbPositionUnknown;
  Kept = KeepWrittenRecord(buffer);
  FBufferLoaded = Kept;
  FRecordRemoved = false;
  if (FAccessMode == KdbAccessIndex) RebuildKey(*relation);
  return 0;
}

bool TKdbAccessor::KeepWrittenRecord(TKdbConstBytes Written) {
  if (!FTable || !FTable->Services().RecordsReadable() || FRecNo < 1) return false;
  const size_t size = size_t(std::max(FTable->GetRecordSize(), 0));
  if (size == 0 || Written.size() < size || FReadBuffer.size() < size) return false;
  if (Written.data() != FReadBuffer.data()) std::memcpy(FReadBuffer.data(), Written.data(), size);
  // As a read of it would: reading on in record order goes on from here.
  FLastReadRecNo = FRecNo;
  return true;
}

// ---------------------------------------------------------------------------
// Editing

TKdbResult TKdbAccessor::ModifyRecord() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (!(relation->Flags() & KdbOpenModify)) return Fail(KdbErrorNoTableWriteRight, relation->Name());
  // An edit starts without pending values: those of another record or an
  // earlier edit never reach this one.
  Cancel();
  if (FRecNo < 1) return -KdbErrorRecordNotFound;
  const TKdbResult locked = relation->LockRecord(FRecNo, this);
  if (locked < 0) return Fail(-locked, relation->Name());
  const TKdbResult read = ReadRecord();
  if (read < 0) {
    relation->UnlockRecord(FRecNo);
    return Fail(-read, relation->Name());
  }
  std::copy(FReadBuffer.begin(), FReadBuffer.end(), FEditBuffer.begin());
  FEditRecNo = FRecNo;
  FState = KdbStateEdit;
  return 0;
}

TKdbResult TKdbAccessor::Post() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (FState == KdbStateInsert) {
    // A refused append keeps the new record pending.
    bool kept = false;
    const TKdbResult appended = AppendBuffer(kept);
    if (appended < 0) return appended;
    ClearBlobData();
    FState = KdbStateBrowse;
    // A record not kept is read when it is next asked for.
    if (!kept) FBufferLoaded = false;
    return 0;
  }
  if (FState != KdbStateEdit) return -KdbErrorRecordNotFound;
  if (FEditRecNo < 1 || FEditRecNo > relation->GetRecordCount() || FEditRecNo != FRecNo)
    return Fail(KdbErrorRecordNotFound, relation->Name());
  if (!FBufferLoaded) {
    if (const TKdbResult read = ReadRecord(); read < 0) return read;
  }
  TKdbResult modified = 0;
  {
    TKdbRelationLock lock(*relation, true);
    if (lock.Result() < 0) return lock.Result();
    modified = relation->ModifyRecordItems(FEditBuffer, FReadBuffer, FEditRecNo, FBlobData);
    // A failure after the change was written (a cascade of the integrity
    // rules) ends the edit as a success does, and is returned.
    if (modified < 0 && !IsRecordStored(*relation)) return modified;
  }
  relation->UnlockRecord(FEditRecNo);
  ClearBlobData();
  FState = KdbStateBrowse;
  // The record as written stays loaded, with its key, as a read of it
  // would leave them; after a failure it is read when next asked for.
  FBufferLoaded = modified == 0 && KeepWrittenRecord(FEditBuffer);
  if (FBufferLoaded) KeyFromReadBuffer(*relation);
  return modified < 0 ? modified : 0;
}

bool TKdbAccessor::IsRecordStored(TKdbRelation& Relation) {
  std::vector<uint8_t> stored(FEditBuffer.size());
  return Relation.ReadRecord(FEditRecNo, stored) >= 0 && std::equal(stored.begin(), stored.end(), FEditBuffer.begin());
}

TKdbResult TKdbAccessor::Cancel() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (FState == KdbStateEdit) {
    if (FEditRecNo > 0) relation->UnlockRecord(FEditRecNo);
    ClearBlobData();
  } else if (FState == KdbStateInsert) {
    int32_t id = 0;
    if (relation->HasRecordId() && relation->GetRecordId(FEditBuffer, id) >= 0 && id > 0)
      relation->ReleaseRecordId(id);
    ClearBlobData();
    const int32_t saved = FSavedRecNo <= relation->GetRecordCount() ? FSavedRecNo : -1;
    if (saved < 0) {
      ResetPosition();
    } else {
      FRecNo = saved;
      FPositionNo = KdbPositionUnknown;
      FBufferLoaded = false;
      if (FAccessMode == KdbAccessIndex) RebuildKey(*relation);
    }
  } else {
    ClearBlobData();
  }
  FState = KdbStateBrowse;
  return 0;
}

TKdbResult TKdbAccessor::DeleteRecord() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbRelationLock lock(*relation, true);
  if (lock.Result() < 0) return lock.Result();
  if (FRecordRemoved) return Fail(KdbErrorRecordNotFound, relation->Name());
  if (FRecNo < 1) return -KdbErrorRecordNotFound;
  const int32_t saved = FRecNo;
  TKdbResult read = 0;
  const TKdbBytes record = GetRecordBuffer(&read);
  if (read < 0) return read;
  // A scratch copy: a pending insert or edit keeps its own buffer.  In a
  // kept room, unless a delete inside this one (a cascade) holds it.
  std::vector<uint8_t> own;
  const TKdbBufferClaim claim(FDeletedCopyInUse);
  std::vector<uint8_t>& deleted = claim.Was ? own : FDeletedCopy;
  deleted.assign(record.begin(), record.end());
  const int32_t count = relation->GetRecordCount();
  {
    const TKdbBufferClaim stepsWriteLocked(FStepsWriteLocked);
    if (Next() < 0 && Prior() < 0) ResetPosition();
  }
  const TKdbResult result = relation->DeleteRecord(deleted, saved);
  // A failure after the record went (a cascade of the integrity rules)
  // leaves the position where the delete put it: saved holds another
  // record now.
  if (result < 0 && relation->GetRecordCount() == count) GotoRecord(saved);
  return result;
}

TKdbResult TKdbAccessor::WriteRecord(int32_t N) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  DropStrayBlobData();
  TKdbResult result = 0;
  if (N < 0 || N > relation->GetRecordCount()) {
    result = -KdbErrorRecordNotFound;
  } else if (N == 0) {
    result = AppendRecord();
  } else {
    std::vector<uint8_t> old(FReadStore.size());
    TKdbResult read = 0;
    const TKdbBytes buffer = GetRecordBuffer(&read);
    result = read < 0 ? read : relation->ReadRecord(N, old);
    if (result >= 0) result = relation->ModifyRecordItems(buffer, old, N, FBlobData);
  }
  ClearBlobDataList(FBlobData);
  return result;
}

// ---------------------------------------------------------------------------
// Taking over another accessor

TKdbResult TKdbAccessor::Assign(TKdbAccessor& Other, int32_t Mode) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult read = 0;
  Other.GetRecordBuffer(&read);
  if (read < 0) return read;
  FRecNo = Other.FRecNo;
  FNullRow = false;
  FPositionNo = Other.FPositionNo;
  FBufferLoaded = Other.FBufferLoaded;
  std::memcpy(FReadBuffer.data(), Other.FReadBuffer.data(), std::min(FReadBuffer.size(), Other.FReadBuffer.size()));
  FBlobData = Other.FBlobData;
  FEditRecNo = Other.FEditRecNo;
  std::memcpy(FEditBuffer.data(), Other.FEditBuffer.data(), std::min(FEditBuffer.size(), Other.FEditBuffer.size()));
  FState = Other.FState;
  if (Mode == KdbAssignTakeMarks || Mode == KdbAssignCopyMarks) {
    FAccessMode = Other.FAccessMode;
    FIndexNo = Other.FIndexNo;
    FKey = Other.FKey;
    FLowerKey = Other.FLowerKey;
    FUpperKey = Other.FUpperKey;
    if (Mode == KdbAssignCopyMarks) {
      FMarks->Clear();
      FMarks->Assign(*Other.FMarks);
    } else {
      FMarks = std::exchange(Other.FMarks, std::make_unique<TKdbBookmarkList>(KdbAccessorMarkCapacity));
    }
  }
  return 0;
}
