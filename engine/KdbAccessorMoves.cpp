// The record accessor's moves: first, last, next and prior on the access
// path, moving by a number of steps, going to a record or to a position of
// the path, and the steps of each path (record order, the mark list, an
// index with its key range).  A path's steps find the record a move
// reaches; the move makes it current.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/KdbAccessor.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/KdbIndexFile.h"

// ---------------------------------------------------------------------------
// Moves on the access path

void TKdbAccessor::Arrive(int32_t RecNo, int32_t PositionNo) {
  FRecNo = RecNo;
  FPositionNo = PositionNo;
  FBufferLoaded = false;
  FRecordRemoved = false;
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

// ---------------------------------------------------------------------------
// Jumps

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

// ---------------------------------------------------------------------------
// Moves in record order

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
  // A record that cannot be read ends the walk with its error.
  if (next < 0 && next != -KdbErrorRecordNotFound) return Fail(-next, Relation.Name());
  if (next < 1 || (HasUpperBound() && next > BoundRecNo(FUpperKey))) return -KdbErrorRecordNotFound;
  return next;
}

TKdbResult TKdbAccessor::PriorInRecordOrder(TKdbRelation& Relation) {
  const int32_t prior = Relation.PriorRecNo(FRecNo);
  if (prior < 1 || (HasLowerBound() && prior < BoundRecNo(FLowerKey))) return -KdbErrorRecordNotFound;
  return prior;
}

// ---------------------------------------------------------------------------
// Moves over the mark list

TKdbResult TKdbAccessor::FirstInMarks() {
  const int32_t i = FMarks->FirstIndex();
  return i < 0 ? -KdbErrorRecordNotFound : FMarks->GetItem(i);
}

TKdbResult TKdbAccessor::LastInMarks() {
  const int32_t i = FMarks->LastIndex();
  return i < 0 ? -KdbErrorRecordNotFound : FMarks->GetItem(i);
}

namespace {

// The list index of the current record: the entry at its position when
// that holds it, else the first entry holding it; -1 when none does.
int32_t CurrentMark(const TKdbBookmarkList& Marks, int32_t RecNo, int32_t PositionNo) {
  if (PositionNo > 0 && PositionNo <= Marks.Size() && Marks.GetItem(PositionNo - 1) == RecNo) return PositionNo - 1;
  return Marks.IndexOf(RecNo);
}

}  // namespace

TKdbResult TKdbAccessor::NextInMarks() {
  const int32_t current = CurrentMark(*FMarks, FRecNo, FPositionNo);
  const int32_t i = current < 0 ? FMarks->FirstIndex() : FMarks->NextIndex(current);
  return i < 0 ? -KdbErrorRecordNotFound : FMarks->GetItem(i);
}

TKdbResult TKdbAccessor::PriorInMarks() {
  const int32_t current = CurrentMark(*FMarks, FRecNo, FPositionNo);
  const int32_t i = current < 0 ? FMarks->LastIndex() : FMarks->PriorIndex(current);
  return i < 0 ? -KdbErrorRecordNotFound : FMarks->GetItem(i);
}

// ---------------------------------------------------------------------------
// Moves over an index.  Each works on a copy of the key buffer and takes it
// over only when it reached a record, so a failed move leaves the key of
// the current record in place.

TKdbResult TKdbAccessor::FirstInIndex(TKdbRelation& Relation) {
  // A walk begins.
  FWalkChanges = false;
  TKdbIndexFile* index = UsableIndex(Relation, FIndexNo);
  if (!index) return -KdbErrorIndexMissing;
  // The step key's room takes the key found, as a step's does.
  if (HasLowerBound()) {
    FStepKey.assign(FLowerKey.begin(), FLowerKey.end());
    const TKdbResult found = index->FindKey(FStepKey);
    if (found < 0) return found;
    if (found == 1 || Relation.IsKeyOutsideRange(FIndexNo, LowerBound(), FStepKey, UpperBound()))
      return -KdbErrorRecordNotFound;
  } else {
    FStepKey.assign(FKey.begin(), FKey.end());
    const TKdbResult found = Relation.FirstKey(FIndexNo, FStepKey);
    if (found < 0) return found;
    if (found != 0 || (HasUpperBound() && Relation.IsKeyOutsideRange(FIndexNo, nullptr, FStepKey, UpperBound())))
      return -KdbErrorRecordNotFound;
  }
  std::swap(FKey, FStepKey);
  return KeyRecNo(FKey) > 0 ? KeyRecNo(FKey) : -KdbErrorRecordNotFound;
}

TKdbResult TKdbAccessor::LastInIndex(TKdbRelation& Relation) {
  TKdbIndexFile* index = UsableIndex(Relation, FIndexNo);
  if (!index) return -KdbErrorIndexMissing;
  TKdbIndexKey key = FKey;
  TKdbResult found = 0;
  if (HasUpperBound()) {
    key = FUpperKey;
    found = index->FindKey(key);
    if (found < 0) return found;
    // No key at or after the bound: the last key is the candidate.
    if (found == 1) found = Relation.LastKey(FIndexNo, key);
    else if (Relation.IsKeyOutsideRange(FIndexNo, nullptr, key, UpperBound())) found = index->PriorKey(key);
  } else {
    found = Relation.LastKey(FIndexNo, key);
  }
  if (found < 0) return found;
  if (found != 0 || Relation.IsKeyOutsideRange(FIndexNo, LowerBound(), key, UpperBound()))
    return -KdbErrorRecordNotFound;
  FKey = std::move(key);
  return KeyRecNo(FKey) > 0 ? KeyRecNo(FKey) : -KdbErrorRecordNotFound;
}

TKdbResult TKdbAccessor::NextInIndex(TKdbRelation& Relation) {
  TKdbIndexFile* index = UsableIndex(Relation, FIndexNo);
  if (!index) return -KdbErrorIndexMissing;
  TKdbResult found = NextKeyAhead();
  // The second step of a walk onward reads the keys ahead.
  if (found == 0 && FRecNo == FSteppedRecNo && !FNoKeysAhead) found = ReadKeysAhead();
  if (found == 0) found = StepInIndex(Relation, *index, true);
  FSteppedRecNo = found > 0 ? found : 0;
  return found;
}

TKdbResult TKdbAccessor::PriorInIndex(TKdbRelation& Relation) {
  TKdbIndexFile* index = UsableIndex(Relation, FIndexNo);
  if (!index) return -KdbErrorIndexMissing;
  return StepInIndex(Relation, *index, false);
}

TKdbResult TKdbAccessor::StepInIndex(TKdbRelation& Relation, TKdbIndexFile& Index, bool Forward) {
  // Under a delete's write lock on the stored table itself the step goes
  // to the open index straight: the relation's read lock around it would
  // only count up and down.
  const bool straight = FStepsWriteLocked && FTable && &Relation == static_cast<TKdbRelation*>(FTable) &&
                        FKey.size() >= size_t(Index.GetKeyLength());
  // The step works on a copy in a buffer kept for it: no allocation per
  // step.
  auto step = [&] {
    FStepKey.assign(FKey.begin(), FKey.end());
    if (straight) return Forward ? Index.NextKey(FStepKey) : Index.PriorKey(FStepKey);
    return Forward ? Relation.NextKey(FIndexNo, FStepKey) : Relation.PriorKey(FIndexNo, FStepKey);
  };
  TKdbResult found = step();
  // No step from a key the index no longer holds: the current record's key
  // changed since the key buffer was made.  From its place now.
  if (found > 0 && FollowChangedKey()) found = step();
  if (found < 0) return found;
  if (found != 0) return -KdbErrorRecordNotFound;
  // Only the bound ahead can end the step; without one the key is on the
  // path.
  const TKdbIndexKey* lower = Forward ? nullptr : LowerBound();
  const TKdbIndexKey* upper = Forward ? UpperBound() : nullptr;
  if ((lower || upper) && Relation.IsKeyOutsideRange(FIndexNo, lower, FStepKey, upper))
    return -KdbErrorRecordNotFound;
  std::swap(FKey, FStepKey);
  return KeyRecNo(FKey) > 0 ? KeyRecNo(FKey) : -KdbErrorRecordNotFound;
}

bool TKdbAccessor::FollowChangedKey() {
  if (FRecNo < 1) return false;
  const TKdbIndexKey before = FKey;
  DropReadAhead();
  const bool loaded = FBufferLoaded;
  FBufferLoaded = false;
  if (ReadRecord() < 0) {
    FBufferLoaded = loaded;
    return false;
  }
  return FKey != before;
}

TKdbResult TKdbAccessor::FollowDeletedKey() {
  TKdbRelation* relation = GetRelation();
  TKdbIndexFile* index = relation ? UsableIndex(*relation, FIndexNo) : nullptr;
  if (!index) return -KdbErrorIndexMissing;
  // The deleted key is gone from the index: the first key after it is the
  // next record.
  TKdbIndexKey key = FKey;
  const TKdbResult found = index->FindKey(key);
  if (found != 0 || KeyRecNo(key) < 1 || relation->IsKeyOutsideRange(FIndexNo, LowerBound(), key, UpperBound()))
    return -KdbErrorRecordNotFound;
  FKey = std::move(key);
  Arrive(KeyRecNo(FKey), KdbPositionUnknown);
  return 0;
}
