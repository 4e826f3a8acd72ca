// The record accessor's positions: counting the access path, the current
// record's place on it and whether it lies on it, and finding a record by a
// key.  Multi-step reads of an index run under the relation's read lock,
// released on every path.
#include <algorithm>
#include <cstring>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Precondition.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeyLayout.h"

namespace {

// KeyValuesEqual by the relation's decoded layout of Definition, which
// reads no definition bytes per key.  The layout is fetched for each
// compare: a call between two compares may decode another one.
bool SameKeyValues(TKdbRelation& Relation, const TKdbIndexDef& Definition, TKdbConstBytes A, TKdbConstBytes B) {
  const TKdbKeyLayout& layout = Relation.KeyLayoutOf(Definition);
  const size_t length = size_t(layout.KeyLength());
  CheckPrecondition(A.size() >= length && B.size() >= length, "A key is shorter than its index's keys");
  return layout.SameValues(A.data(), B.data());
}

}  // namespace

TKdbResult TKdbAccessor::GetRecordCount() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      return relation->GetRecordCount();
    case KdbAccessMarkList:
      return FMarks->Count();
    case KdbAccessIndex:
      return HasRange() ? CountByWalking() : relation->GetRecordCount();
    default:
      UnknownAccessMode();
  }
}

TKdbResult TKdbAccessor::CountByWalking() {
  TKdbRelation* relation = GetRelation();
  TKdbRelationLock lock(*relation, false);
  if (lock.Result() < 0) return lock.Result();
  if (const TKdbResult pushed = PushPosition(); pushed < 0) return pushed;
  // The saved position comes back also when a move raises.
  struct TRestore {
    TKdbAccessor& Accessor;
    int32_t EditRecNo;
    bool Removed;
    ~TRestore() {
      Accessor.PopPosition();
      Accessor.FEditRecNo = EditRecNo;
      Accessor.FRecordRemoved = Removed;
    }
  } restore{*this, FEditRecNo, FRecordRemoved};
  // A pending insert must not stop the walk at its new record.
  FEditRecNo = -1;
  int32_t count = 0;
  for (TKdbResult moved = First(); moved == 0; moved = Next()) ++count;
  return count;
}

int32_t TKdbAccessor::GetPositionNo() {
  if (FPositionNo == KdbPositionUnknown) UpdatePosition();
  return FPositionNo;
}

void TKdbAccessor::UpdatePosition() {
  TKdbRelation* relation = GetRelation();
  if (!relation || FRecNo < 1) {
    FPositionNo = FRecNo == 0 ? KdbPositionNone : KdbPositionUnknown;
    return;
  }
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      FPositionNo = FRecNo;
      return;
    case KdbAccessMarkList: {
      const int32_t ordinal = FMarks->OrdinalOf(FRecNo);
      FPositionNo = ordinal >= 0 ? ordinal + 1 : KdbPositionNone;
      return;
    }
    case KdbAccessIndex:
      break;
    default:
      UnknownAccessMode();
  }
  FPositionNo = KdbPositionNone;
  TKdbIndexFile* index = UsableIndex(*relation, FIndexNo);
  if (!index) return;
  TKdbRelationLock lock(*relation, false);
  if (lock.Result() < 0) return;
  int32_t position = index->Tree().GetKeyPosition(FKey.data());
  if (position > 0 && HasLowerBound()) {
    // On a range the path starts at the first key of the range, not at
    // the first key of the index.
    TKdbIndexKey first = FLowerKey;
    if (index->FindKey(first) != 0) return;
    const int32_t before = index->Tree().GetKeyPosition(first.data());
    if (before <= 0) return;
    position -= before - 1;
  }
  if (position > 0) FPositionNo = position;
}

bool TKdbAccessor::IsPositionValid() {
  TKdbRelation* relation = GetRelation();
  if (!relation || FRecNo < 0 || FRecNo > relation->GetRecordCount()) return false;
  switch (FAccessMode) {
    case KdbAccessRecordOrder:
      return true;
    case KdbAccessMarkList:
      return FRecNo == 0 || FMarks->IndexOf(FRecNo) >= 0;
    case KdbAccessIndex:
      // Without a range every key lies on the path.
      return !HasRange() || relation->IsKeyOutsideRange(FIndexNo, LowerBound(), FKey, UpperBound()) == 0;
    default:
      return false;
  }
}

TKdbResult TKdbAccessor::FindKey(int32_t IndexNo, TKdbConstBytes Key, bool& Exact) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbIndexFile* index = UsableIndex(*relation, IndexNo);
  if (!index) return -KdbErrorIndexMissing;
  TKdbRelationLock lock(*relation, false);
  if (lock.Result() < 0) return lock.Result();
  // A search that finds nothing, or raises, leaves the position as it was.
  // The key before it and the key wanted live in kept rooms; a search
  // inside this one (none is known) would take rooms of its own.
  TKdbIndexKey ownSaved, ownWanted;
  const TKdbBufferClaim claim(FFindRoomsInUse);
  TKdbIndexKey& saved = claim.Was ? ownSaved : FFindSavedKey;
  TKdbIndexKey& wanted = claim.Was ? ownWanted : FFindWanted;
  saved.assign(FKey.begin(), FKey.end());
  struct TRestore {
    TKdbAccessor& A;
    int32_t RecNo, PositionNo;
    bool Loaded, Removed;
    TKdbIndexKey& Key;
    bool Keep = false;
    ~TRestore() {
      if (Keep) return;
      A.FRecNo = RecNo;
      A.FPositionNo = PositionNo;
      A.FBufferLoaded = Loaded;
      A.FRecordRemoved = Removed;
      A.FKey.swap(Key);
    }
  } restore{*this, FRecNo, FPositionNo, FBufferLoaded, FRecordRemoved, saved};
  const TKdbResult result = FindKeyLocked(*relation, IndexNo, *index, Key, Exact, wanted);
  restore.Keep = result > 0;
  return result;
}

TKdbResult TKdbAccessor::FindKeyLocked(TKdbRelation& Relation, int32_t IndexNo, TKdbIndexFile& Index,
                                       TKdbConstBytes Key, bool& Exact, TKdbIndexKey& Wanted) {
  TKdbIndexKey& found = Index.GetKeyBuffer(1);
  std::fill(found.begin(), found.end(), 0);
  std::memcpy(found.data(), Key.data(), std::min(found.size(), Key.size()));
  Wanted.assign(found.begin(), found.end());
  TKdbResult searched = Index.FindKey(found);
  if (searched < 0) return searched;
  const TKdbIndexDef& definition = Index.GetDefinition();
  while (searched == 0) {
    const bool equal = SameKeyValues(Relation, definition, Wanted, found);
    if (Exact && !equal) return 0;
    const int32_t recNo = KeyRecNo(found);
    if (recNo > 0 && GotoRecord(recNo) == 0 && IsPositionValid()) {
      if (!Exact) Exact = equal;
      return recNo;
    }
    searched = Relation.NextKey(IndexNo, found);
    if (searched < 0) return searched;
  }
  return 0;
}
