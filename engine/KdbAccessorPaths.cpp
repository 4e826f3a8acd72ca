// The record accessor's access paths: choosing the path, its keys and its
// range, the marks and the full-text result, and the choice of the best
// index for a condition.  The moves along a path are in
// KdbAccessorMoves.cpp.
#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFulltextResult.h"
#include "storage/KdbIndexFile.h"

namespace {

// Sets up the path the record accessor walks: record order, the mark list or an index, together
// with the key buffers, range bounds and marks it needs. SetAccessPath is the hub: it switches the
// mode, resizes the key buffers to suit, then places the current record on the new path. The moves
// share this state, stepping from FKey and FPositionNo and stopping at the bounds. Key buffers
// must have their size before a key is built or a bound is copied in. SelectBestIndex drives
// SetAccessPath through trial indexes and keeps the one that narrows a condition best.
constexpr int32_t RecNoKeySize = 4;
// SetAccessPath's index number that asks for the mark list.
constexpr uint8_t MarkListIndexNo = 254;

}  // namespace

// ---------------------------------------------------------------------------
// Indexes and keys

TKdbIndexFile* TKdbAccessor::UsableIndex(TKdbRelation& Relation, int32_t IndexNo) {
  // KdbNoAccessIndex is the exclusive upper limit for slots, so "no index" gives nullptr here,
  // which the moves and SetAccessPath turn into -KdbErrorIndexMissing.
  if (IndexNo < 0 || IndexNo >= KdbNoAccessIndex || !Relation.CheckIndexOpen(IndexNo, true)) return nullptr;
  return Relation.GetIndexFile(IndexNo);
}

// The size never falls below a record number's 4 bytes: an index with 2-byte keys gets 4, one with
// 20-byte keys gets 20. An index that cannot be used also gets 4 instead of an error.
int32_t TKdbAccessor::PathKeySize(TKdbRelation& Relation) {
  if (FAccessMode != KdbAccessIndex) return RecNoKeySize;
  TKdbIndexFile* index = UsableIndex(Relation, FIndexNo);
  return index ? std::max(index->GetKeyLength(), RecNoKeySize) : RecNoKeySize;
}

void TKdbAccessor::AllocKeyBuffers() {
  TKdbRelation* relation = GetRelation();
  ResizeKeyBuffers(relation ? PathKeySize(*relation) : RecNoKeySize);
}

// Makes FKey match the current record, so that the next index step starts from the right place.
// GotoRecord and SetAccessPath call it after they have set the record or the path. Off an index
// there is no key to build and it succeeds at once.
TKdbResult TKdbAccessor::RebuildKey(TKdbRelation& Relation) {
  if (FAccessMode != KdbAccessIndex) return 0;
  TKdbIndexFile* index = UsableIndex(Relation, FIndexNo);
  if (!index) return -KdbErrorIndexMissing;
  if (FRecNo < 0) {
    std::fill(FKey.begin(), FKey.end(), 0);
    return 0;
  }
  TKdbResult read = 0;
  // Cleared before the fetch, so that finding it set afterwards proves this very call read the
  // record and built the key.
  FKeyFromReadBuffer = false;
  const TKdbBytes buffer = GetRecordBuffer(&read);
  // The flag alone is not enough: the fetch may hand back a buffer other than FReadBuffer, and the
  // key must then be built from that one.
  if (read < 0) return read;
  // A record read just now made the key from the very buffer already.
  if (FKeyFromReadBuffer && buffer.data() == FReadBuffer.data()) return 0;
  Relation.BuildKey(buffer, index->GetDefinition(), FKey, FRecNo);
  return 0;
}

TKdbBytes TKdbAccessor::GetIndexKeyBuffer(int32_t N) {
  TKdbRelation* relation = GetRelation();
  if (!relation || FAccessMode != KdbAccessIndex || N < 0 || N > 1) return {};
  TKdbIndexFile* index = UsableIndex(*relation, FIndexNo);
  return index ? TKdbBytes(index->GetKeyBuffer(N)) : TKdbBytes();
}

// Builds a key of the current record for a definition the caller chooses, which need not belong to
// the current path. A failed read returns before Key is written.
TKdbResult TKdbAccessor::BuildKey(const TKdbIndexDef& Definition, TKdbIndexKey& Key) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult read = 0;
  const TKdbBytes buffer = GetRecordBuffer(&read);
  if (read < 0) return read;
  relation->BuildKey(buffer, Definition, Key, FRecNo);
  return 0;
}

// ---------------------------------------------------------------------------
// Ranges

void TKdbAccessor::SetRange(int32_t, TKdbConstBytes Lower, TKdbConstBytes Upper) {
  const size_t size = FKey.size();
  // Bytes past a short key become zero and a longer key is cut: with 10-byte buffers, a 4-byte key
  // fills the first 4 and leaves 6 zeros. The limit comes from FKey, so the bounds must be at
  // least as long as it.
  auto put = [size](std::vector<uint8_t>& Bound, TKdbConstBytes Key) {
    std::fill(Bound.begin(), Bound.end(), 0);
    if (!Key.empty()) std::memcpy(Bound.data(), Key.data(), std::min(size, Key.size()));
  };
  put(FLowerKey, Lower);
  put(FUpperKey, Upper);
}

TKdbResult TKdbAccessor::SetRangeText(int32_t IndexNo, std::u16string_view Lower, char16_t Separator,
                                      std::u16string_view Upper) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // On an index path the current index decides and IndexNo is ignored; it counts only in the other
  // modes.
  const int32_t kind = FAccessMode == KdbAccessIndex ? KdbIndexOrder : int32_t(FAccessMode);
  const int32_t slot = FAccessMode == KdbAccessIndex ? FIndexNo : IndexNo;
  auto make = [&](std::vector<uint8_t>& Bound, bool IsLower, std::u16string_view Text) -> TKdbResult {
    // An empty text leaves its bound as it was, unlike an empty key in SetRange, which zeroes it.
    if (Text.empty()) return 0;
    TKdbIndexKey key(FKey.size(), 0);
    const TKdbResult made = relation->RangeTextToKey(kind, slot, IsLower, Separator, key, Text);
    if (made < 0) return made;
    if (made > 0) {
      // A record number that is no number.
      if (TKdbServices* services = GetServices()) services->SetError(KdbErrorNotANumber, WideToAnsi(Text));
      return -KdbErrorNotANumber;
    }
    std::fill(Bound.begin(), Bound.end(), 0);
    std::memcpy(Bound.data(), key.data(), std::min(Bound.size(), key.size()));
    return 0;
  };
  // The lower bound is stored before the upper text is converted, so an error from the upper one
  // leaves the new lower bound in place.
  if (const TKdbResult lower = make(FLowerKey, true, Lower); lower < 0) return lower;
  return make(FUpperKey, false, Upper);
}

void TKdbAccessor::ClearRange() {
  std::fill(FLowerKey.begin(), FLowerKey.end(), 0);
  std::fill(FUpperKey.begin(), FUpperKey.end(), 0);
}

void TKdbAccessor::GetRange(std::vector<uint8_t>& Lower, std::vector<uint8_t>& Upper) const {
  Lower = FLowerKey;
  Upper = FUpperKey;
}

bool TKdbAccessor::IsKeyOutsideRange(int32_t IndexNo, TKdbConstBytes Key, bool Upper, bool Lower) {
  const TKdbIndexKey* lower = Lower ? LowerBound() : nullptr;
  const TKdbIndexKey* upper = Upper ? UpperBound() : nullptr;
  // No key lies beyond a bound that is not set.
  if (!lower && !upper) return false;
  TKdbRelation* relation = GetRelation();
  if (!relation) return false;
  return relation->IsKeyOutsideRange(IndexNo, lower, Key, upper) != 0;
}

// ---------------------------------------------------------------------------
// Choosing the path

TKdbResult TKdbAccessor::SetAccessPath(uint8_t Mode, uint8_t IndexNo) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // Tested first, so the mark list number wins over whatever mode comes with it.
  if (IndexNo == MarkListIndexNo || Mode == KdbAccessMarkList) {
    FAccessMode = KdbAccessMarkList;
    FIndexNo = KdbNoAccessIndex;
    ResizeKeyBuffers(RecNoKeySize);
    // A current record that is in the list stays current, and ordinal 2 becomes position 3.
    // Otherwise First moves to the first mark, which needs the mode set above; with no mark to
    // reach, the position is reset and the call still succeeds.
    const int32_t ordinal = FRecNo > 0 ? FMarks->OrdinalOf(FRecNo) : -1;
    if (ordinal >= 0) {
      FPositionNo = ordinal + 1;
    } else if (First() < 0) {
      ResetPosition();
    }
    return 0;
  }
  if (Mode != KdbAccessRecordOrder && IndexNo != KdbNoAccessIndex) {
    TKdbIndexFile* index = UsableIndex(*relation, IndexNo);
    // Returning before any field changes keeps the old path when the index cannot be used. A
    // failure in RebuildKey below comes after the switch.
    if (!index) return -KdbErrorIndexMissing;
    FAccessMode = KdbAccessIndex;
    FIndexNo = IndexNo;
    ResizeKeyBuffers(std::max(index->GetKeyLength(), RecNoKeySize));
    FPositionNo = KdbPositionUnknown;
    return RebuildKey(*relation);
  }
  FAccessMode = KdbAccessRecordOrder;
  FIndexNo = KdbNoAccessIndex;
  ResizeKeyBuffers(RecNoKeySize);
  FPositionNo = FRecNo > 0 ? FRecNo : KdbPositionUnknown;
  return 0;
}

// ---------------------------------------------------------------------------
// Marks and full-text results

std::unique_ptr<TKdbBookmarkList> TKdbAccessor::SwapMarkList(std::unique_ptr<TKdbBookmarkList> List) {
  std::swap(FMarks, List);
  // FMarks must never be null, since the moves use it unchecked; passing null therefore installs
  // an empty list. The caller owns the list returned.
  if (!FMarks) FMarks = std::make_unique<TKdbBookmarkList>(KdbAccessorMarkCapacity);
  return List;
}

void TKdbAccessor::SetMarkList(std::unique_ptr<TKdbBookmarkList> List) {
  FMarks = List ? std::move(List) : std::make_unique<TKdbBookmarkList>(KdbAccessorMarkCapacity);
}

TKdbResult TKdbAccessor::SortMarks(const std::u16string& Text) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  TKdbResult sorted = 0;
  if (Text.empty()) FMarks->Sort();
  else sorted = relation->SortBookmarks(Text, *FMarks);
  // Sorting can shift the current record's place, so the old position no longer holds; the next
  // step finds the record by searching the list.
  if (FAccessMode == KdbAccessMarkList) FPositionNo = KdbPositionUnknown;
  return sorted;
}

void TKdbAccessor::SetFulltextResult(std::unique_ptr<TKdbFulltextResult> Result) { FFulltextResult = std::move(Result); }

void TKdbAccessor::ClearFulltextResult() { FFulltextResult.reset(); }

// ---------------------------------------------------------------------------
// The best index for a condition

namespace {

// Keeps the solver's index selection on for a scope.
class TIndexSelection {
public:
  explicit TIndexSelection(IKdbSolverServices& Solver) : FSolver(Solver) { FSolver.SetIndexSelection(true); }
  // Turns selection off on every way out of the scope, early returns included. It does not restore
  // an earlier setting, so scopes must not be nested.
  ~TIndexSelection() { FSolver.SetIndexSelection(false); }
  TIndexSelection(const TIndexSelection&) = delete;
  TIndexSelection& operator=(const TIndexSelection&) = delete;

private:
  IKdbSolverServices& FSolver;
};

}  // namespace

TKdbResult TKdbAccessor::SelectBestIndex(TKdbCode& Condition) {
  TKdbRelation* relation = nullptr;
  if (const TKdbResult used = UseRelation(relation); used < 0) return used;
  // A range already set, or the mark list, is left alone and counts as success.
  if (FAccessMode == KdbAccessMarkList || HasRange()) return 0;
  TKdbLocalSession* session = GetSession();
  IKdbSolverServices* solver = session->GetSolver();
  if (!solver) return 0;
  int32_t first = FIndexNo;
  int32_t last = FIndexNo;
  // From record order or index 0 every slot of the relation competes; from another index only that
  // one is tried.
  if (FAccessMode == KdbAccessRecordOrder || FIndexNo == 0) {
    first = relation->GetFirstIndexNo();
    last = relation->GetLastIndexNo();
  }
  const uint8_t oldMode = FAccessMode;
  const uint8_t oldIndex = FIndexNo;
  session->Context().SetCurrentTable(FHandle);
  TIndexSelection selection(*solver);
  uint16_t level = 0;
  int32_t best = -1;
  int32_t bestScore = 0;
  for (int32_t slot = std::max(first, 0); slot <= last && slot < KdbNoAccessIndex; ++slot) {
    if (!relation->CheckIndexOpen(slot, false)) continue;
    if (SetAccessPath(KdbAccessIndex, uint8_t(slot)) < 0) continue;
    solver->ClearRangeQuality();
    solver->ValidateCondition(level, Condition, 0);
    const int32_t score = solver->GetRangeQuality();
    // No range existed on entry, so one found here stems from the trials. A tie keeps the earlier
    // slot: scores 3, 5, 5 for slots 0, 1, 2 choose slot 1.
    if (HasRange() && score > bestScore) {
      best = slot;
      bestScore = score;
    }
  }
  if (best >= 0 && bestScore >= 1) {
    // Later trials may have left another index selected, so the winner is set again and the
    // condition validated once more on its path.
    if (const TKdbResult set = SetAccessPath(KdbAccessIndex, uint8_t(best)); set < 0) return set;
    solver->ClearRangeQuality();
    const TKdbResult validated = solver->ValidateCondition(level, Condition, 0);
    return validated < 0 ? validated : 0;
  }
  // Without a winner the trials are undone by going back to the mode and index saved before the
  // loop.
  return SetAccessPath(oldMode, oldIndex);
}
