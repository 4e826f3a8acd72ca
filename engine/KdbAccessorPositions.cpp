// The record accessor's jumps and positions: going to a record, to a
// position of the access path and by a key, counting the path and the
// current record's place on it.  Multi-step reads of an index run under the
// relation's read lock, released on every path.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbIndexFile.h"

TKdbResult TKdbAccessor::MoveBy(int32_t N) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (N == 0) {
    if (FRecNo < 0) return -KdbErrorRecordNotFound;
    if (FRecNo > relation->GetRecordCount()) ResetPosition();
    return 0;
  }
  for (int32_t i = 0; i < std::abs(N); ++i) {
    const TKdbResult moved = N > 0 ? Next() : Prior();
    if (moved < 0) return moved;
  }
  return 0;
}

TKdbResult TKdbAccessor::GotoRecord(int32_t N) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (N < -1 || N > relation->GetRecordCount()) return -KdbErrorRecordNotFound;
  if (N == -1) {
    ResetPosition();
    return 0;
  }
  if (N == FRecNo) return 0;
  if (N == 0) {
    if (FEditRecNo != 0) return -KdbErrorRecordNotFound;
    Arrive(0, KdbPositionNone);
    return 0;
  }
  Arrive(N, KdbPositionUnknown);
  if (FAccessMode == KdbAccessIndex) return RebuildKey(*relation);
  return 0;
}

TKdbResult TKdbAccessor::GotoPosition(int32_t N) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  switch (FAccessMode) {
    case KdbAccessRecordOrder: {
      const TKdbResult went = GotoRecord(N);
      if (went < 0) return went;
      if (N > 0) FPositionNo = N;
      return N > 0 ? N : -KdbErrorRecordNotFound;
    }
    case KdbAccessMarkList: {
      int32_t i = FMarks->FirstIndex();
      for (int32_t step = 1; step < N && i >= 0; ++step) i = FMarks->NextIndex(i);
      // Positions of 1 or less are the first mark.
      if (i < 0) return -KdbErrorRecordNotFound;
      const TKdbResult went = GotoRecord(FMarks->GetItem(i));
      if (went < 0) return went;
      FPositionNo = std::max(N, 1);
      return FRecNo;
    }
    case KdbAccessIndex:
      break;
    default:
      UnknownAccessMode();
  }
  TKdbRelationLock lock(*relation, false);
  if (lock.Result() < 0) return lock.Result();
  const TKdbResult count = GetRecordCount();
  if (count < 0) return count;
  TKdbResult result = 0;
  if (N <= 1) {
    result = First();
  } else if (N >= count) {
    result = Last();
  } else {
    // The shortest walk: from the start, from the end, or from the known
    // position.
    int32_t walk = N - 1;
    int32_t start = 0;  // 0 first, 1 last, 2 here
    if (count - N < walk) {
      walk = N - count;
      start = 1;
    }
    if (FPositionNo > 0 && FRecNo > 0 && std::abs(N - FPositionNo) < std::abs(walk)) {
      walk = N - FPositionNo;
      start = 2;
    }
    if (start == 0) result = First();
    if (start == 1) result = Last();
    if (result == 0) result = MoveBy(walk);
  }
  return result < 0 ? result : FRecNo;
}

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
      return relation->IsKeyOutsideRange(FIndexNo, LowerBound(), FKey, UpperBound()) == 0;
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
  struct TRestore {
    TKdbAccessor& A;
    int32_t RecNo, PositionNo;
    bool Loaded, Removed;
    TKdbIndexKey Key;
    bool Keep = false;
    ~TRestore() {
      if (Keep) return;
      A.FRecNo = RecNo;
      A.FPositionNo = PositionNo;
      A.FBufferLoaded = Loaded;
      A.FRecordRemoved = Removed;
      A.FKey = std::move(Key);
    }
  } restore{*this, FRecNo, FPositionNo, FBufferLoaded, FRecordRemoved, FKey};
  const TKdbResult result = FindKeyLocked(*relation, IndexNo, *index, Key, Exact);
  restore.Keep = result > 0;
  return result;
}

TKdbResult TKdbAccessor::FindKeyLocked(TKdbRelation& Relation, int32_t IndexNo, TKdbIndexFile& Index,
                                       TKdbConstBytes Key, bool& Exact) {
  TKdbIndexKey& found = Index.GetKeyBuffer(1);
  std::fill(found.begin(), found.end(), 0);
  std::memcpy(found.data(), Key.data(), std::min(found.size(), Key.size()));
  const TKdbIndexKey wanted = found;
  TKdbResult searched = Index.FindKey(found);
  if (searched < 0) return searched;
  const TKdbIndexDef& definition = Index.GetDefinition();
  while (searched == 0) {
    const bool equal = Relation.KeyValuesEqual(wanted, found, definition);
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
