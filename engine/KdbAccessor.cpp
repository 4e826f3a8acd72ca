#include "engine/KdbAccessor.h"

#include <algorithm>
#include <cstring>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/Precondition.h"
#include "storage/KdbFulltextResult.h"

namespace {

// A range bound and the key of record order: the record number alone.
constexpr int32_t RecNoKeySize = 4;
// The records read ahead in record order: at most this many, and no more
// bytes than the second.
constexpr int32_t ReadAheadRecords = 64;
constexpr int32_t ReadAheadBytes = 32768;

int32_t ReadInt32(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < 4) return 0;
  return int32_t(uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24);
}

}  // namespace

TKdbAccessor::TKdbAccessor(uint16_t SessionNo, std::string Name, int16_t Handle)
    : FSessionNo(SessionNo),
      FName(std::move(Name)),
      FHandle(Handle),
      FMarks(std::make_unique<TKdbBookmarkList>(KdbAccessorMarkCapacity)) {
  ResizeKeyBuffers(RecNoKeySize);
  TKdbLocalSession* session = GetSession();
  TKdbRelation* relation = session ? session->GetRelation(Handle) : nullptr;
  if (!relation) return;
  FRelationId = session->GetRelationId(Handle);
  const size_t size = static_cast<size_t>(std::max(relation->GetRecordSize(), 0));
  FReadStore.assign(size, 0);
  FEditStore.assign(size, 0);
  FReadBuffer = FReadStore;
  FEditBuffer = FEditStore;
  FTable = dynamic_cast<TKdbTable*>(relation);
  relation->AddListener(this);
}

TKdbAccessor::~TKdbAccessor() {
  if (TKdbRelation* relation = GetRelation()) relation->RemoveListener(this);
}

bool ColumnMapAdd(TKdbColumnMap& Map, int16_t Source, int16_t Target) {
  const int32_t count = ColumnMapCount(Map);
  if (count >= KdbColumnMapPairs) return false;
  Map[size_t(count + 1)] = Source;
  Map[size_t(KdbColumnMapPairs + count + 1)] = Target;
  Map[0] = int16_t(count + 1);
  return true;
}

// ---------------------------------------------------------------------------
// Identity

TKdbLocalSession* TKdbAccessor::GetSession() const {
  // Every move asks for the session several times; the list's lookup
  // takes two locks.  No session found is never kept: one may come.
  const uint64_t generation = LocalSessionGeneration();
  if (FSession && FSessionGeneration == generation) return FSession;
  FSession = GetLocalSession(FSessionNo);
  FSessionGeneration = generation;
  return FSession;
}

TKdbServices* TKdbAccessor::GetServices() const {
  TKdbLocalSession* session = GetSession();
  return session && session->IsOpen() ? &session->Services() : nullptr;
}

TKdbRelation* TKdbAccessor::GetRelation() const {
  if (FRelationId == 0) return nullptr;
  TKdbLocalSession* session = GetSession();
  if (!session || session->GetRelationId(FHandle) != FRelationId) return nullptr;
  return session->GetRelation(FHandle);
}

TKdbResult TKdbAccessor::UseRelation(TKdbRelation*& Relation) const {
  Relation = GetRelation();
  if (Relation) return 0;
  if (TKdbServices* services = GetServices()) services->SetError(KdbErrorInvalidTable, FName);
  return -KdbErrorInvalidTable;
}

void TKdbAccessor::UnknownAccessMode() const {
  throw EcvPreconditionFailed("Accessor \"" + FName + "\" has access mode " + std::to_string(FAccessMode));
}

// ---------------------------------------------------------------------------
// Keys and bounds

void TKdbAccessor::ResizeKeyBuffers(int32_t Size) {
  const size_t size = static_cast<size_t>(std::max(Size, RecNoKeySize));
  FKey.assign(size, 0);
  FLowerKey.assign(size, 0);
  FUpperKey.assign(size, 0);
}

int32_t TKdbAccessor::BoundRecNo(const std::vector<uint8_t>& Bound) { return ReadInt32(Bound); }

// ---------------------------------------------------------------------------
// Moves

void TKdbAccessor::Arrive(int32_t RecNo, int32_t PositionNo) {
  FRecNo = RecNo;
  FPositionNo = PositionNo;
  FBufferLoaded = false;
  FRecordRemoved = false;
}

void TKdbAccessor::ResetPosition() {
  FRecNo = -1;
  FPositionNo = KdbPositionUnknown;
  FBufferLoaded = false;
}

TKdbResult TKdbAccessor::FirstInRecordOrder(TKdbRelation& Relation) {
  const int32_t start = HasLowerBound() ? BoundRecNo(FLowerKey) : Relation.FirstRecNo();
  return start > 0 ? start : -KdbErrorRecordNotFound;
}

TKdbResult TKdbAccessor::LastInRecordOrder(TKdbRelation& Relation) {
  const int32_t last = HasUpperBound() ? BoundRecNo(FUpperKey) : Relation.LastRecNo();
  return last > 0 ? last : -KdbErrorRecordNotFound;
}

TKdbResult TKdbAccessor::NextInRecordOrder(TKdbRelation& Relation) {
  const int32_t next = Relation.NextRecNo(FRecNo);
  if (next < 1 || (HasUpperBound() && next > BoundRecNo(FUpperKey))) return -KdbErrorRecordNotFound;
  return next;
}

TKdbResult TKdbAccessor::PriorInRecordOrder(TKdbRelation& Relation) {
  const int32_t prior = Relation.PriorRecNo(FRecNo);
  if (prior < 1 || (HasLowerBound() && prior < BoundRecNo(FLowerKey))) return -KdbErrorRecordNotFound;
  return prior;
}

TKdbResult TKdbAccessor::First() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult found = 0;
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      found = FirstInRecordOrder(*relation);
      break;
    case KdbAccessMarkList:
      found = FirstInMarks();
      break;
    case KdbAccessIndex:
      found = FirstInIndex(*relation);
      break;
    default:
      UnknownAccessMode();
  }
  if (found < 0) return found;
  // Positions are record numbers in record order.
  Arrive(found, FAccessMode == KdbAccessRecordOrder ? found : 1);
  return 0;
}

TKdbResult TKdbAccessor::Last() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult found = 0;
  int32_t position = KdbPositionUnknown;
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      found = LastInRecordOrder(*relation);
      // Positions are record numbers in record order.
      position = found;
      break;
    case KdbAccessMarkList:
      found = LastInMarks();
      position = FMarks->Count();
      break;
    case KdbAccessIndex:
      found = LastInIndex(*relation);
      break;
    default:
      UnknownAccessMode();
  }
  if (found < 0) return found;
  if (FAccessMode == KdbAccessIndex) {
    const TKdbResult count = GetRecordCount();
    position = count > 0 ? count : KdbPositionUnknown;
  }
  Arrive(found, position);
  return 0;
}

TKdbResult TKdbAccessor::Next() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (FRecNo == -1) return First();
  if (FRecNo == 0) return -KdbErrorRecordNotFound;
  TKdbResult found = 0;
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      found = NextInRecordOrder(*relation);
      break;
    case KdbAccessMarkList:
      found = NextInMarks();
      break;
    case KdbAccessIndex:
      found = NextInIndex(*relation);
      break;
    default:
      UnknownAccessMode();
  }
  if (found < 0) {
    // At the end of the path a pending insert is current again.
    if (FEditRecNo == 0) {
      FRecNo = 0;
      FBufferLoaded = false;
    }
    return found;
  }
  Arrive(found, FPositionNo > 0 ? FPositionNo + 1 : FPositionNo);
  return 0;
}

TKdbResult TKdbAccessor::Prior() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (FRecNo <= 0) return Last();
  TKdbResult found = 0;
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      found = PriorInRecordOrder(*relation);
      break;
    case KdbAccessMarkList:
      found = PriorInMarks();
      break;
    case KdbAccessIndex:
      found = PriorInIndex(*relation);
      break;
    default:
      UnknownAccessMode();
  }
  if (found < 0) return found;
  Arrive(found, FPositionNo > 0 ? FPositionNo - 1 : FPositionNo);
  return 0;
}

// ---------------------------------------------------------------------------
// Saved positions

TKdbResult TKdbAccessor::PushPosition() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbServices& services = *GetServices();
  TKdbStack& stack = services.Stack();
  const int32_t keySize = KeySize();
  stack.Push(FUpperKey.data(), keySize);
  stack.Push(FLowerKey.data(), keySize);
  stack.Push(FKey.data(), keySize);
  stack.Push(&FIndexNo, 1);
  stack.Push(&FAccessMode, 1);
  const uint8_t loaded = FBufferLoaded ? 1 : 0;
  stack.Push(&loaded, 1);
  stack.Push(&FPositionNo, 4);
  stack.Push(&FRecNo, 4);
  return 0;
}

TKdbResult TKdbAccessor::PopPosition() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbStack& stack = GetServices()->Stack();
  stack.Pop(&FRecNo, 4);
  stack.Pop(&FPositionNo, 4);
  uint8_t loaded = 0;
  stack.Pop(&loaded, 1);
  stack.Pop(&FAccessMode, 1);
  stack.Pop(&FIndexNo, 1);
  // The keys come back in the size they were pushed with, which is the
  // restored path's key size.
  const int32_t keySize = stack.TopSize();
  if (KeySize() != keySize) ResizeKeyBuffers(keySize);
  stack.Pop(FKey.data(), keySize);
  stack.Pop(FLowerKey.data(), keySize);
  stack.Pop(FUpperKey.data(), keySize);
  FBufferLoaded = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Record buffers

TKdbResult TKdbAccessor::ReadRecord() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (FRecNo < 1) {
    std::fill(FReadBuffer.begin(), FReadBuffer.end(), 0);
    FBufferLoaded = true;
    return 0;
  }
  if (!TakeReadAhead()) {
    const int32_t size = relation->GetRecordSize();
    const bool onward = FAccessMode == KdbAccessRecordOrder && FRecNo == FLastReadRecNo + 1 && size > 0;
    const TKdbResult ahead = onward ? ReadAhead(std::clamp(ReadAheadBytes / size, 1, ReadAheadRecords)) : 0;
    if (ahead < 0) return ahead;
    if (ahead == 0 || !TakeReadAhead()) {
      const TKdbResult read = relation->ReadRecord(FRecNo, FReadBuffer);
      if (read < 0) return read;
    }
  }
  FLastReadRecNo = FRecNo;
  FBufferLoaded = true;
  return 0;
}

bool TKdbAccessor::CanReadAhead() {
  return FTable && GetRelation() == FTable && FRecNo >= 1 && FTable->Services().RecordsReadable() &&
         FTable->GetRecordSize() > 0 && size_t(FTable->GetRecordSize()) <= FReadBuffer.size();
}

TKdbResult TKdbAccessor::ReadAhead(int32_t Count) {
  DropReadAhead();
  if (Count < 1 || !CanReadAhead()) return 0;
  TKdbRelationLock lock(*FTable, false);
  if (lock.Result() < 0) return 0;
  const int32_t count = std::min(Count, FTable->GetRecordCount() - FRecNo + 1);
  FAheadRecNos.clear();
  for (int32_t i = 0; i < count; ++i) FAheadRecNos.push_back(FRecNo + i);
  return ReadBlock();
}

TKdbResult TKdbAccessor::ReadAheadOnIndex(int32_t Count) {
  DropReadAhead();
  if (Count < 1 || FAccessMode != KdbAccessIndex || !CanReadAhead() || !UsableIndex(*FTable, FIndexNo)) return 0;
  TKdbRelationLock lock(*FTable, false);
  if (lock.Result() < 0) return 0;
  // The current key first: the keys after it follow it in the block.
  FAheadKeys.assign(FKey.begin(), FKey.end());
  FAheadRecNos.assign(1, FRecNo);
  FStepKey.assign(FKey.begin(), FKey.end());
  while (int32_t(FAheadRecNos.size()) < Count) {
    // The end of the index, a failure (met again when reached) or the
    // range's end stop the block.
    if (FTable->NextKey(FIndexNo, FStepKey) != 0 || KeyRecNo(FStepKey) < 1 ||
        FTable->IsKeyOutsideRange(FIndexNo, nullptr, FStepKey, UpperBound()))
      break;
    FAheadKeys.insert(FAheadKeys.end(), FStepKey.begin(), FStepKey.end());
    FAheadRecNos.push_back(KeyRecNo(FStepKey));
  }
  const TKdbResult read = ReadBlock();
  // Keys only as far as their records were read.
  FAheadKeyCount = std::max(read, 0);
  FAheadKeyNext = 1;
  FAheadKeyIndex = FIndexNo;
  return read;
}

TKdbResult TKdbAccessor::ReadBlock() {
  const size_t size = static_cast<size_t>(FTable->GetRecordSize());
  const int32_t count = int32_t(FAheadRecNos.size());
  if (FAheadStore.size() < size * size_t(count)) FAheadStore.resize(size * size_t(count));
  int32_t read = 0;
  for (; read < count; ++read) {
    const TKdbResult result =
        FTable->ReadRecord(FAheadRecNos[size_t(read)], TKdbBytes(FAheadStore).subspan(size * size_t(read), size));
    // Only the current record's failure is the caller's; the block stops
    // short of a later one, which is met (and reported) when reached.
    if (result < 0) {
      if (read == 0) return result;
      break;
    }
  }
  FAheadCount = read;
  FAheadHint = 0;
  return read;
}

bool TKdbAccessor::ReadAheadHolds() {
  if (FAheadCount == 0) return false;
  // Without the table lock the block may be out of date, and records of a
  // table that are not readable read as zeros.
  if (FTable->LockState() == KdbLockNone || !FTable->Services().RecordsReadable()) {
    DropReadAhead();
    return false;
  }
  return true;
}

bool TKdbAccessor::TakeReadAhead() {
  if (!ReadAheadHolds()) return false;
  // Records are mostly taken in the block's order: the search starts after
  // the one taken last.
  int32_t slot = -1;
  for (int32_t i = 0; i < FAheadCount && slot < 0; ++i) {
    const int32_t at = (FAheadHint + i) % FAheadCount;
    if (FAheadRecNos[size_t(at)] == FRecNo) slot = at;
  }
  if (slot < 0) return false;
  FAheadHint = slot + 1;
  const size_t size = static_cast<size_t>(FTable->GetRecordSize());
  std::memcpy(FReadBuffer.data(), FAheadStore.data() + size * size_t(slot), std::min(size, FReadBuffer.size()));
  return true;
}

bool TKdbAccessor::HasKeyAhead() {
  if (FAheadKeyNext >= FAheadKeyCount || FAheadKeyIndex != FIndexNo || FAccessMode != KdbAccessIndex) return false;
  if (!ReadAheadHolds()) return false;
  const size_t size = FKey.size();
  if (FAheadKeys.size() < size * size_t(FAheadKeyNext + 1)) return false;
  return std::memcmp(FAheadKeys.data() + size * size_t(FAheadKeyNext - 1), FKey.data(), size) == 0;
}

int32_t TKdbAccessor::NextKeyAhead() {
  if (!HasKeyAhead()) return 0;
  const size_t size = FKey.size();
  const TKdbConstBytes next(FAheadKeys.data() + size * size_t(FAheadKeyNext), size);
  // A range set since the block was read still ends the path.
  if (FTable->IsKeyOutsideRange(FIndexNo, nullptr, next, UpperBound())) return 0;
  std::memcpy(FKey.data(), next.data(), size);
  ++FAheadKeyNext;
  return KeyRecNo(FKey);
}

TKdbBytes TKdbAccessor::GetRecordBuffer(TKdbResult* Result) {
  if (Result) *Result = 0;
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) {
    if (Result) *Result = used;
    return {};
  }
  if (FRecNo >= 0 && FRecNo == FEditRecNo) return FEditBuffer;
  if (!FBufferLoaded) {
    const TKdbResult read = ReadRecord();
    if (read < 0) {
      if (Result) *Result = read;
      return {};
    }
  }
  return FReadBuffer;
}

TKdbBytes TKdbAccessor::SwapRecordBuffer(TKdbBytes Buffer) {
  if (FRecNo >= 0 && FRecNo == FEditRecNo) {
    const TKdbBytes old = FEditBuffer;
    FEditBuffer = Buffer;
    return old;
  }
  const TKdbBytes old = FReadBuffer;
  FReadBuffer = Buffer;
  FBufferLoaded = true;
  return old;
}

void TKdbAccessor::SetRecordBuffer(TKdbBytes Buffer) {
  if (FRecNo >= 0 && FRecNo == FEditRecNo) {
    FEditBuffer = Buffer;
    return;
  }
  if (Buffer.data() != FReadBuffer.data()) FBufferLoaded = false;
  FReadBuffer = Buffer;
}

// ---------------------------------------------------------------------------
// Listener operations

void TKdbAccessor::RecordMoved(int32_t NewRecNo, int32_t OldRecNo) {
  DropReadAhead();
  if (FRecNo == NewRecNo && FRecNo > 0) {
    // The current record was deleted: its number now holds the moved
    // record, or lies beyond the end.
    switch (FAccessMode) {
      case KdbAccessRecordOrder: {
        TKdbRelation* relation = GetRelation();
        const int32_t count = relation ? relation->GetRecordCount() : 0;
        if (count <= 0) {
          ResetPosition();
        } else if (FRecNo > count) {
          FRecNo = count;
          FPositionNo = count;
        }
        FBufferLoaded = false;
        break;
      }
      case KdbAccessIndex:
        if (FollowDeletedKey() < 0 && Last() < 0) ResetPosition();
        FPositionNo = FRecNo > 0 ? KdbPositionUnknown : FPositionNo;
        break;
      case KdbAccessMarkList:
        if (Next() < 0 && Prior() < 0) ResetPosition();
        // The mark of the moved record is renumbered below.
        if (FRecNo == OldRecNo && FAccessMode == KdbAccessMarkList) FRecNo = NewRecNo;
        FPositionNo = FRecNo > 0 ? KdbPositionUnknown : FPositionNo;
        break;
      default:
        UnknownAccessMode();
    }
    FRecordRemoved = true;
  } else if (FRecNo == OldRecNo) {
    FRecNo = NewRecNo;
    if (FAccessMode == KdbAccessRecordOrder) FPositionNo = NewRecNo;
  }
  if (FEditRecNo == OldRecNo && FEditRecNo > 0) FEditRecNo = NewRecNo;
  // The marks lose the deleted record and follow the moved one.
  FMarks->Remove(NewRecNo);
  if (const int32_t moved = NewRecNo != OldRecNo ? FMarks->IndexOf(OldRecNo) : -1; moved >= 0)
    FMarks->SetItem(moved, NewRecNo);
  if (OnRecordMoved) OnRecordMoved(*this, NewRecNo, OldRecNo);
}

void TKdbAccessor::RecordModified(int32_t RecNo) {
  DropReadAhead();
  if (RecNo == FRecNo) FBufferLoaded = false;
  if (OnChange) OnChange();
}

void TKdbAccessor::TableChanged() {
  DropReadAhead();
  FBufferLoaded = false;
  if (OnChange) OnChange();
}

void TKdbAccessor::TableEmptied() {
  DropReadAhead();
  ResetPosition();
  FMarks->Clear();
  FFulltextResult.reset();
  if (OnEmptied) OnEmptied();
}

void TKdbAccessor::CanRemoveIndex(int32_t Slot, bool& Allowed) {
  if (FAccessMode != KdbAccessIndex || FIndexNo != Slot) return;
  TKdbLocalSession* session = GetSession();
  if (session && session->GetAccessor(FHandle) == this) return;
  Allowed = false;
}

void TKdbAccessor::IndexRemoved(int32_t Slot) {
  DropReadAhead();
  if (FAccessMode != KdbAccessIndex || FIndexNo == KdbNoAccessIndex) return;
  if (FIndexNo == Slot) {
    FAccessMode = KdbAccessRecordOrder;
    FIndexNo = KdbNoAccessIndex;
    ResizeKeyBuffers(RecNoKeySize);
    FPositionNo = FRecNo;
  } else if (Slot < FIndexNo) {
    --FIndexNo;
  }
}

bool TKdbAccessor::IsRecordInUse(int32_t RecNo) { return FState == KdbStateEdit && FEditRecNo == RecNo; }
