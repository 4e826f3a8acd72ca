// The record accessor itself: making it, its identity and the relation it
// looks its handle up for, its key buffers, its position with the saved
// positions, its record buffers, and what it does when its relation tells
// of a change.
#include "engine/KdbAccessor.h"

#include <algorithm>
#include <atomic>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/KdbVirtualRelation.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbStack.h"
#include "foundation/Precondition.h"
#include "storage/KdbFulltextResult.h"

namespace {

// A range bound and the key of record order: the record number alone.
constexpr int32_t RecordOrderKeySize = 4;

int32_t ReadInt32(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < 4) return 0;
  return int32_t(uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24);
}

// Every session's placings of relations into handles, from 1.
std::atomic<uint64_t> RelationPlacings{1};

}  // namespace

void NoteRelationPlacing() { RelationPlacings.fetch_add(1, std::memory_order_acq_rel); }

TKdbAccessor::TKdbAccessor(uint16_t SessionNo, std::string Name, int16_t Handle)
    : FSessionNo(SessionNo),
      FName(std::move(Name)),
      FHandle(Handle),
      // Without slots: most accessors (a statement makes several) never
      // mark, and the first mark brings the list its slots.
      FMarks(std::make_unique<TKdbBookmarkList>(0)) {
  ResizeKeyBuffers(RecordOrderKeySize);
  TKdbLocalSession* session = GetSession();
  TKdbRelation* relation = session ? session->GetRelation(Handle) : nullptr;
  if (!relation) return;
  FRelationId = session->GetRelationId(Handle);
  const size_t size = static_cast<size_t>(std::max(relation->GetRecordSize(), 0));
  FReadStore.assign(size, 0);
  FEditStore.assign(size, 0);
  FReadBuffer = FReadStore;
  FEditBuffer = FEditStore;
  // The stored table beneath, also through the second names of a table
  // (aliases forward every read and lock to it): the read-ahead reads it.
  TKdbRelation* beneath = relation;
  while (auto* alias = dynamic_cast<TKdbVirtualRelation*>(beneath)) beneath = &alias->GetBase();
  FTable = dynamic_cast<TKdbTable*>(beneath);
  relation->AddListener(this);
}

TKdbAccessor::~TKdbAccessor() {
  if (TKdbRelation* relation = GetRelation()) relation->RemoveListener(this);
}

bool TKdbAccessor::IsAtRest(const TKdbRelation& Relation) const {
  return FState == KdbStateBrowse && !FFindRoomsInUse && !FDeletedCopyInUse && FMarks->Count() == 0 &&
         !FFulltextResult && !OnRecordMoved && !OnChange && !OnEmptied && FReadBuffer.data() == FReadStore.data() &&
         FEditBuffer.data() == FEditStore.data() &&
         FReadStore.size() == static_cast<size_t>(std::max(Relation.GetRecordSize(), 0)) &&
         std::none_of(FBlobData.begin(), FBlobData.end(), [](const TKdbBlobData& d) { return d.FieldNo != 0; });
}

bool TKdbAccessor::StopListening() {
  TKdbRelation* relation = GetRelation();
  if (!relation || !IsAtRest(*relation)) return false;
  relation->RemoveListener(this);
  return true;
}

bool TKdbAccessor::Restart(bool Listen) {
  TKdbRelation* relation = GetRelation();
  if (!relation || !IsAtRest(*relation)) return false;
  std::fill(FReadStore.begin(), FReadStore.end(), 0);
  std::fill(FEditStore.begin(), FEditStore.end(), 0);
  ResizeKeyBuffers(RecordOrderKeySize);
  FStepKey.clear();
  FAheadUpper.clear();
  FTransfer = {};
  FRecNo = FEditRecNo = FBlobRecNo = FSavedRecNo = -1;
  FPositionNo = KdbPositionUnknown;
  FNullRow = FBufferLoaded = FRecordRemoved = FBlobWritten = FBlobLoaded = false;
  FNoKeysAhead = FWalkChanges = FKeyFromReadBuffer = false;
  FIndexNo = FAheadKeyIndex = KdbNoAccessIndex;
  FAccessMode = KdbAccessRecordOrder;
  FBlobColumn = 0;
  FAheadCount = FAheadHint = FAheadKeyCount = FAheadKeysRead = FSteppedRecNo = FLastReadRecNo = 0;
  FAheadKeyNext = 1;
  if (Listen)
    relation->AddListener(this);
  else
    relation->RemoveListener(this);
  return true;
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
  // Read before the lookup: a placing during it makes the next call look
  // again.  Starts at 1, so a relation never found is never taken as found.
  const uint64_t placings = RelationPlacings.load(std::memory_order_acquire);
  if (FRelationFoundAt == placings) return FRelationFound;
  TKdbLocalSession* session = GetSession();
  if (!session || session->GetRelationId(FHandle) != FRelationId) return nullptr;
  FRelationFound = session->GetRelation(FHandle);
  FRelationFoundAt = FRelationFound ? placings : 0;
  return FRelationFound;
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
  const size_t size = static_cast<size_t>(std::max(Size, RecordOrderKeySize));
  FKey.assign(size, 0);
  FLowerKey.assign(size, 0);
  FUpperKey.assign(size, 0);
}

int32_t TKdbAccessor::BoundRecNo(const std::vector<uint8_t>& Bound) { return ReadInt32(Bound); }

// ---------------------------------------------------------------------------
// Position and saved positions

void TKdbAccessor::ResetPosition() {
  FRecNo = -1;
  FNullRow = false;
  FPositionNo = KdbPositionUnknown;
  FBufferLoaded = false;
}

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
  FNullRow = false;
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

TKdbBytes TKdbAccessor::GetRecordBuffer(TKdbResult* Result) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) {
    if (Result) *Result = used;
    return {};
  }
  return RecordBufferOfRelation(Result);
}

TKdbBytes TKdbAccessor::RecordBufferOfRelation(TKdbResult* Result) {
  if (Result) *Result = 0;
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
  // A buffer put in place is read as it stands.
  FNullRow = false;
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
  FMarks->FollowDelete(NewRecNo, OldRecNo);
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
    ResizeKeyBuffers(RecordOrderKeySize);
    FPositionNo = FRecNo;
  } else if (Slot < FIndexNo) {
    --FIndexNo;
  }
}

bool TKdbAccessor::IsRecordInUse(int32_t RecNo) { return FState == KdbStateEdit && FEditRecNo == RecNo; }
