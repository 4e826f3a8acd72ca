// The record accessor's reading of records and its read-ahead: the current
// record read into the read buffer, from the records read ahead when they
// hold it; reading on in record order reads a block of the records that
// follow, and a browsing step onward on an index the next keys with their
// records, each under one read lock.  A record of the block counts only
// while the table still holds its lock (see KdbAccessor.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbTable.h"
#include "storage/KdbIndexFile.h"

namespace {

// The records read ahead in record order: at most this many, and no more
// bytes than the second.
constexpr int32_t ReadAheadRecords = 64;
constexpr int32_t ReadAheadBytes = 32768;
// The keys (with their records) a browsing step onward on an index reads
// ahead.
constexpr int32_t KeysAhead = 16;
// The keys a walk onward on an index reads ahead at first, and at most
// once it went on (each time twice as many as the time before).
constexpr int32_t WalkKeysFirst = 8;
constexpr int32_t WalkKeysMost = 64;

// A read lock taken only when it can be had at once (else the step waits
// for it as it always did); ended on every path.
class TTryReadLock {
public:
  explicit TTryReadLock(TKdbRelation& Relation) : FRelation(Relation), FHeld(Relation.TryBeginRead() >= 0) {}
  ~TTryReadLock() {
    if (!FHeld) return;
    try {
      FRelation.EndRead();
    } catch (...) {  // a destructor lets nothing escape
    }
  }
  TTryReadLock(const TTryReadLock&) = delete;
  TTryReadLock& operator=(const TTryReadLock&) = delete;
  bool Held() const { return FHeld; }

private:
  TKdbRelation& FRelation;
  bool FHeld;
};

// The slot of RecNo among the Count records of a block read ahead, -1 when
// not there.  Records are mostly taken in the block's order: the search
// starts at Hint, after the one taken last.
int32_t AheadSlotOf(const std::vector<int32_t>& RecNos, int32_t Count, int32_t Hint, int32_t RecNo) {
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t at = (Hint + i) % Count;
    if (RecNos[size_t(at)] == RecNo) return at;
  }
  return -1;
}

}  // namespace

TKdbResult TKdbAccessor::ReadRecord() {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  if (FRecNo < 1) {
    std::fill(FReadBuffer.begin(), FReadBuffer.end(), 0);
    FBufferLoaded = true;
    return 0;
  }
  // Records read ahead on an index came with their keys.
  const bool withKey = TakeReadAhead();
  if (!withKey) {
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
  if (!withKey) KeyFromReadBuffer(*relation);
  return 0;
}

TKdbConstBytes TKdbAccessor::PeekRecord(TKdbResult* Result) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) {
    if (Result) *Result = used;
    return {};
  }
  if (FRecNo < 1 || FBufferLoaded || FRecNo == FEditRecNo || FAccessMode != KdbAccessRecordOrder ||
      !ReadAheadHolds())
    return RecordBufferOfRelation(Result);
  const int32_t slot = AheadSlotOf(FAheadRecNos, FAheadCount, FAheadHint, FRecNo);
  if (slot < 0) return RecordBufferOfRelation(Result);
  // The search for this record again (the next reader of the row, or its
  // copy into the read buffer) starts at it, that for the next one next.
  FAheadHint = slot;
  // As ReadRecord would: reading on from here reads the next block.
  FLastReadRecNo = FRecNo;
  if (Result) *Result = 0;
  const size_t size = static_cast<size_t>(FTable->GetRecordSize());
  return TKdbConstBytes(FAheadStore.data() + size * size_t(slot), size);
}

void TKdbAccessor::KeyFromReadBuffer(TKdbRelation& Relation) {
  if (FAccessMode != KdbAccessIndex) return;
  // Another user, or an edit of this accessor, may have changed the key
  // since the key buffer was made: the walk goes on from the record's place.
  if (TKdbIndexFile* index = UsableIndex(Relation, FIndexNo)) {
    Relation.BuildKey(FReadBuffer, index->GetDefinition(), FKey, FRecNo);
    FKeyFromReadBuffer = true;
  }
}

bool TKdbAccessor::CanReadAhead() {
  // FTable is the relation's own table or the one beneath its alias, which
  // tells its listeners (this accessor) of every change the table hears of.
  return FTable && GetRelation() && FRecNo >= 1 && FTable->Services().RecordsReadable() &&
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
  FAheadKeysRead = 0;
  FAheadKeyNext = 1;
  FAheadKeyIndex = FIndexNo;
  NoteAheadBound();
  return read;
}

void TKdbAccessor::NoteAheadBound() {
  if (const TKdbIndexKey* upper = UpperBound())
    FAheadUpper.assign(upper->begin(), upper->end());
  else
    FAheadUpper.clear();
}

TKdbResult TKdbAccessor::ReadKeysAhead() {
  // Only under a lock the table holds: the keys count while it does, and
  // every change the table hears of drops them.
  if (!FTable || FRecNo < 1 || FAccessMode != KdbAccessIndex || FTable->LockState() == KdbLockNone ||
      !GetRelation() || !UsableIndex(*FTable, FIndexNo))
    return 0;
  // Keys dropped before they served: the walk changes what it walks.
  if (FAheadKeyCount == 0 && FAheadKeyNext < FAheadKeysRead) FWalkChanges = true;
  FAheadKeysRead = 0;
  if (FWalkChanges) return 0;
  const size_t size = FKey.size();
  // A walk served to the end of the keys read last goes on with more.
  const bool goesOn = FAheadKeyCount > 1 && FAheadKeyNext >= FAheadKeyCount && FAheadKeyIndex == FIndexNo &&
                      FAheadKeys.size() >= size * size_t(FAheadKeyCount) &&
                      std::memcmp(FAheadKeys.data() + size * size_t(FAheadKeyCount - 1), FKey.data(), size) == 0;
  const int32_t count = goesOn ? std::min(2 * (FAheadKeyCount - 1), WalkKeysMost) : WalkKeysFirst;
  DropReadAhead();
  // The current key first: the keys after it follow.
  FAheadKeys.reserve(size * size_t(count + 1));
  FAheadKeys.assign(FKey.begin(), FKey.end());
  FStepKey.assign(FKey.begin(), FKey.end());
  const TKdbIndexKey* upper = UpperBound();
  int32_t taken = 0;
  bool left = false;
  const TKdbResult stepped = FTable->NextKeys(FIndexNo, FStepKey, [&](std::span<const uint8_t> Key) {
    if (KeyRecNo(Key) < 1 || FTable->IsKeyOutsideRange(FIndexNo, nullptr, Key, upper)) {
      left = true;
      return false;
    }
    FAheadKeys.insert(FAheadKeys.end(), Key.begin(), Key.begin() + ptrdiff_t(size));
    return ++taken < count;
  });
  if (taken == 0) {
    // The first step left the range, as the plain step would find; any
    // other answer is the plain step's to give.
    FAheadKeys.clear();
    return stepped == 0 && left ? -KdbErrorRecordNotFound : 0;
  }
  FAheadKeyCount = taken + 1;
  FAheadKeysRead = FAheadKeyCount;
  FAheadKeyNext = 1;
  FAheadKeyIndex = FIndexNo;
  NoteAheadBound();
  return NextKeyAhead();
}

TKdbResult TKdbAccessor::ReadBlock() {
  const size_t size = static_cast<size_t>(FTable->GetRecordSize());
  const int32_t count = int32_t(FAheadRecNos.size());
  if (FAheadStore.size() < size * size_t(count)) FAheadStore.resize(size * size_t(count));
  // Only the current record's failure is the caller's; the block stops
  // short of a later one, which is met (and reported) when reached.
  const TKdbResult read = FTable->ReadRecords(std::span<const int32_t>(FAheadRecNos.data(), size_t(count)),
                                              TKdbBytes(FAheadStore).first(size * size_t(count)));
  if (read < 0) return read;
  FAheadCount = read;
  FAheadHint = 0;
  return read;
}

bool TKdbAccessor::ReadAheadHolds() {
  if (FAheadCount == 0 && FAheadKeyCount == 0) return false;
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
  const int32_t slot = AheadSlotOf(FAheadRecNos, FAheadCount, FAheadHint, FRecNo);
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
  // A range set since the block was read still ends the path; the range
  // they were read within ends it already.
  const TKdbIndexKey* upper = UpperBound();
  const bool sameRange = upper ? *upper == FAheadUpper : FAheadUpper.empty();
  if (!sameRange && FTable->IsKeyOutsideRange(FIndexNo, nullptr, next, upper)) return 0;
  std::memcpy(FKey.data(), next.data(), size);
  ++FAheadKeyNext;
  return KeyRecNo(FKey);
}

// ---------------------------------------------------------------------------
// The browsing step

TKdbResult TKdbAccessor::MoveByReadingAhead(int32_t N) {
  // A step on an index takes the read lock for its key; the record it
  // reaches is read ahead under the same lock, so that reading it takes
  // none, and onward so are the next keys and their records, so that the
  // next steps take none either.  (A step from a record: the only one that
  // takes the lock.)
  TKdbRelation* relation = GetRelation();
  if (N != 0 && relation && FAccessMode == KdbAccessIndex && FRecNo > 0 && !(N == 1 && HasKeyAhead())) {
    TTryReadLock lock(*relation);
    if (lock.Held()) {
      // The keys are read ahead below, with their records.
      struct TNoKeysAhead {
        bool& Flag;
        ~TNoKeysAhead() { Flag = false; }
      } noKeysAhead{FNoKeysAhead = true};
      const TKdbResult moved = MoveBy(N);
      if (moved < 0 || IsEditedRecord()) return moved;
      // Onward the keys after the record are read ahead with their records.
      if (N > 0)
        ReadAheadOnIndex(KeysAhead);
      else
        ReadAhead(1);
      return 0;
    }
  }
  return MoveBy(N);
}
