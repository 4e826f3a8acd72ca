// The cursor's moves and positions, and its order: the access path a
// client names and the order text that marks and path follow.
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"

namespace {

// The cursor code of a move's failure: the end of the path or another.
TKdbResult MoveFailure(TKdbResult Result) {
  // Moves report failure as a negated error code, so the comparison is with the negative value.
  return Result == -KdbErrorRecordNotFound ? KdbCursorNoRecord : KdbCursorMoveFailed;
}

}  // namespace

TKdbResult TKdbCursor::MoveFirst() {
  Refresh(true);
  const TKdbResult moved = FAccessor->First();
  return moved < 0 ? MoveFailure(moved) : KdbCursorOnRecord;
}

// Unlike MoveFirst, a failure is also recorded through Fail, under the relation's name or else the
// accessor's. The return value still comes from MoveFailure, so running off the path gives
// KdbCursorNoRecord here too.
TKdbResult TKdbCursor::MoveLast() {
  Refresh(true);
  const TKdbResult moved = FAccessor->Last();
  if (moved >= 0) return KdbCursorOnRecord;
  TKdbRelation* relation = GetRelation();
  Fail(-moved, relation ? relation->Name() : FAccessor->Name());
  return MoveFailure(moved);
}

// Success gives 0 here, not KdbCursorOnRecord as for the first and last moves.
TKdbResult TKdbCursor::MoveBy(int32_t N) {
  const TKdbResult moved = FAccessor->MoveByReadingAhead(N);
  return moved < 0 ? MoveFailure(moved) : 0;
}

TKdbResult TKdbCursor::GotoRecNo(int32_t N) {
  if (N < 0) return KdbCursorNoRecord;
  // Kept because GotoRecord can succeed on a record whose position is not valid; the cursor then
  // goes back to this one.
  const int32_t previous = FAccessor->RecNo();
  if (FAccessor->GotoRecord(N) < 0) return KdbCursorNoRecord;
  if (FAccessor->IsPositionValid()) return N;
  FAccessor->GotoRecord(previous);
  return KdbCursorNoRecord;
}

// A result of 0 from GotoPosition counts as a failure, like a negative one.
TKdbResult TKdbCursor::SetSequenceNo(int32_t N) { return FAccessor->GotoPosition(N) > 0 ? N : KdbCursorNoRecord; }

TKdbResult TKdbCursor::GetTotalRecordCount() {
  TKdbRelation* relation = GetRelation();
  if (!relation) return 0;
  const int32_t count = relation->GetRecordCount();
  if (count >= 0) return count;
  // A relation that cannot count its records has as many as its Id index
  // has keys.
  const int32_t slot = relation->SysIdSlot();
  if (relation->GetLastIndexNo() > 0 && slot != KdbNoIndexSlot && relation->CheckIndexOpen(slot, false))
    return relation->GetIndexFile(slot)->GetKeyCount();
  return 0;
}

// ---------------------------------------------------------------------------
// Order

TKdbResult TKdbCursor::SetIndex(const std::string& Name, bool SwapMarks) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  // When CountlessIdIndex gives a slot, that index is always the path: Name and SwapMarks are
  // ignored and the answer is 0.
  if (const int32_t countless = CountlessIdIndex(); countless >= 0) {
    FAccessor->SetAccessPath(KdbAccessIndex, uint8_t(countless));
    return 0;
  }
  uint8_t mode = KdbAccessIndex;
  int32_t slot = KdbNoAccessIndex;
  if (Name.empty() || SameText(Name, "Nummer")) {
    mode = KdbAccessRecordOrder;
  } else if (SameText(Name, "Markierung")) {
    mode = KdbAccessMarkList;
  } else {
    slot = relation->GetIndexNo(Name);
    if (slot < 0) return KdbCursorBadOrder;
  }
  const bool showsMarks = FAccessor->AccessMode() == KdbAccessMarkList;
  if (mode == KdbAccessMarkList) {
    // Refused before anything is swapped, so the path and both lists stay as they were.
    if (!SwapMarks) return KdbCursorBadOrder;
    // Installed once: a second swap would put the emptied list in place.
    if (!showsMarks) {
      // The accessor now holds the cursor's marks, and FMarks holds the accessor's former list,
      // emptied.
      FMarks = FAccessor->SwapMarkList(std::move(FMarks));
      FMarks->Clear();
    }
  } else if (SwapMarks && showsMarks) {
    // Leaving the mark list reverses the swap: the accessor gets the spare list back empty, and
    // the marks return to FMarks.
    std::unique_ptr<TKdbBookmarkList> emptied = std::move(FMarks);
    emptied->Clear();
    FMarks = FAccessor->SwapMarkList(std::move(emptied));
  }
  const TKdbResult set = FAccessor->SetAccessPath(mode, uint8_t(slot));
  return set < 0 ? set : 0;
}

TKdbResult TKdbCursor::SetSortIndex(const std::string& IndexName) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  std::u16string text;
  int32_t slot = -1;
  if (!IndexName.empty()) {
    slot = relation->GetIndexNo(IndexName);
    if (slot < 0 || !relation->CheckIndexOpen(slot, false)) return KdbCursorNoIndex;
    text = AnsiToWide(relation->GetIndexDefText(slot, true, 1, false));
  }
  if (text == FOrderText) return 0;
  // A path already on an index without an order text keeps that index; only the text is stored and
  // the view refreshed.
  if (FAccessor->AccessMode() == KdbAccessIndex && FOrderText.empty()) {
    FOrderText = text;
    RefreshView();
    return 0;
  }
  FOrderText = text;
  // The accessor's list, FMarks and FSavedMarks are all sorted by the same order. On the mark list
  // path this sorting is itself the new order, so the path is left alone.
  FAccessor->SortMarks(text);
  if (slot >= 0) {
    relation->SortBookmarks(text, *FMarks);
    relation->SortBookmarks(text, *FSavedMarks);
    if (FAccessor->AccessMode() != KdbAccessMarkList) FAccessor->SetAccessPath(KdbAccessIndex, uint8_t(slot));
  } else {
    // No index name: the lists return to their own sort order, and an index path falls back to
    // record order.
    FMarks->Sort();
    FSavedMarks->Sort();
    if (FAccessor->AccessMode() == KdbAccessIndex) FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  }
  return 0;
}
