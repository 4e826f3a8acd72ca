// The cursor object: its accessor and events, the view (order and access
// path) rebuilt after changes, and the mark lists with the mark filter.
#include "engine/KdbCursor.h"

#include <algorithm>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFulltextResult.h"
#include "storage/RelationList.h"

// Both mark lists are made at once, because SetMarkFilter only passes lists between the cursor and
// the accessor and counts on each place holding one.
TKdbCursor::TKdbCursor(int32_t CursorHandle, const std::string& Name, int16_t Handle, TKdbLocalSession& Session)
    : FSession(Session),
      FHandle(Handle),
      FGlobalRelationId(Session.GetGlobalRelationId(Handle)),
      FAccessor(std::make_unique<TKdbAccessor>(uint16_t(Session.GetSessionNo()), Name, Handle)),
      FMarks(std::make_unique<TKdbBookmarkList>(KdbCursorMarkCapacity)),
      FSavedMarks(std::make_unique<TKdbBookmarkList>(KdbCursorMarkCapacity)),
      FCursorHandle(CursorHandle) {
  // The handlers capture this, so the cursor must stay at its address while the accessor lives.
  FAccessor->OnRecordMoved = [this](TKdbAccessor&, int32_t NewRecNo, int32_t OldRecNo) {
    RecordMoved(NewRecNo, OldRecNo);
  };
  FAccessor->OnChange = [this] { InvalidateView(); };
  FAccessor->OnEmptied = [this] { TableEmptied(); };
}

TKdbCursor::~TKdbCursor() {
  // The accessor goes first: its relation may still call its events.
  FAccessor.reset();
}

TKdbRelation* TKdbCursor::GetRelation() const {
  // Looked up in the session at each call and not kept, so callers must expect nil when the handle
  // no longer has an accessor.
  TKdbAccessor* accessor = FSession.GetAccessor(FHandle);
  return accessor ? accessor->GetRelation() : nullptr;
}

TKdbResult TKdbCursor::Fail(int32_t Code, const std::string& Arg) const {
  // The error is recorded only while the session is open; the negative code is returned either
  // way.
  if (FSession.IsOpen()) FSession.Services().SetError(Code, Arg);
  return -Code;
}

bool TKdbCursor::IsColumn(int32_t Column) const {
  TKdbRelation* relation = GetRelation();
  return relation && Column >= 1 && Column <= relation->GetColumnCount();
}

// While the mark filter is on, the cursor's marks sit in the accessor and FMarks is an empty list,
// so callers should come through here to reach the marks in use.
TKdbBookmarkList& TKdbCursor::Marks() const { return FMarkFilter ? FAccessor->Marks() : *FMarks; }

// ---------------------------------------------------------------------------
// The accessor's events

void TKdbCursor::RecordMoved(int32_t NewRecNo, int32_t OldRecNo) {
  // Both lists follow the move before the client's handler runs, so it already finds them
  // adjusted.
  for (TKdbBookmarkList* list : {FMarks.get(), FSavedMarks.get()}) list->FollowDelete(NewRecNo, OldRecNo);
  if (OnRecordMoved) OnRecordMoved(FSession.GetSessionNo(), FCursorHandle, NewRecNo, OldRecNo);
}

void TKdbCursor::TableEmptied() {
  // The accessor has forgotten its position, marks and full-text result.
  // The saved list goes too: its numbers name no record any more.
  FMarks->Clear();
  FSavedMarks->Clear();
}

// ---------------------------------------------------------------------------
// State

int32_t TKdbCursor::CountlessIdIndex() {
  TKdbRelation* relation = GetRelation();
  // A negative record count means the relation cannot count its records. Only then is the Id index
  // the answer; a countable relation gives -1 even if it has one.
  if (!relation || relation->GetRecordCount() >= 0 || relation->SysIdSlot() == KdbNoIndexSlot) return -1;
  return relation->SysIdSlot();
}

int32_t TKdbCursor::OrderIndex() {
  TKdbRelation* relation = GetRelation();
  return relation && !FOrderText.empty() ? relation->FindIndexByDefText(FOrderText) : -1;
}

TKdbResult TKdbCursor::InitAccess() {
  FOwnTables = ByteSetOf(FHandle);
  ByteSetClear(FDependencies);
  if (TKdbRelation* relation = GetRelation()) FDependencies = relation->TableSet();
  // The cursor's own handle is added in any case, whether or not the relation's table set names
  // it.
  ByteSetInclude(FDependencies, FHandle);
  // Must be off before RefreshView, which would otherwise choose the mark list as the path.
  FMarkFilter = false;
  // A definite path is set first because RefreshView, given no order text, keeps the mode the
  // accessor already has.
  const int32_t countless = CountlessIdIndex();
  if (countless >= 0)
    FAccessor->SetAccessPath(KdbAccessIndex, uint8_t(countless));
  else
    FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  return RefreshView();
}

void TKdbCursor::ClearState() {
  if (FAccessor->State() != KdbStateBrowse) FAccessor->Cancel();
  // With the filter on this is the accessor's list, which the two calls below do not reach; with
  // it off it is FMarks.
  Marks().Clear();
  FMarks->Clear();
  FSavedMarks->Clear();
}

// ---------------------------------------------------------------------------
// The view

void TKdbCursor::CheckForChanges() {
  const TKdbByteSet tables = ByteSetUnion(FOwnTables, FDependencies);
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle)
    if (ByteSetContains(tables, handle))
      if (TKdbRelation* relation = FSession.GetRelation(handle)) relation->CheckForChanges();
}

TKdbResult TKdbCursor::Refresh(bool CheckChanges) {
  // Comes first, since a change noticed here can mark the view out of date through the accessor's
  // OnChange, and the test below then sees it.
  if (CheckChanges) CheckForChanges();
  FAccessor->InvalidateBuffer();
  if (!FViewOutOfDate) return 0;
  RefreshView();
  // 1 tells the caller that the view was rebuilt, 0 that only the record buffer was dropped.
  return 1;
}

TKdbResult TKdbCursor::RefreshView() {
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  // A cursor linked to a master gets its view from LinkFilter with the stored master record; the
  // search, order and path steps below are not for it.
  if (FMasterCursor != 0) {
    LinkFilter(FMasterCursor, FMasterRecNo, FOrderText, FLinkText);
    FViewOutOfDate = false;
    return 0;
  }
  TKdbResult result = 0;
  if (!FRelationCursor) {
    std::vector<uint8_t> lower, upper;
    // Read before the path is set anew, so that the range can be put back afterwards.
    FAccessor->GetRange(lower, upper);
    if (!FSearchCode.empty()) {
      // Emptied first, so that marks from an earlier run do not mix with the hits of this search.
      Marks().Clear();
      result = MarkRecords(FSearchCode, FSearchFlags, nullptr, Marks(), {});
    }
    // Works on the marks the search has just filled, so it has to come after it.
    if (result >= 0 && !FFulltextText.empty()) {
      TKdbFulltextResult hits(FFulltextIndex, FFulltextText, relation->GetRecordCount());
      result = relation->SearchFulltext(FFulltextIndex, FFulltextText, 1, hits);
      if (result >= 0) hits.ApplyToBookmarks(Marks(), KdbHitsKeepInList);
    }
    if (result >= 0 && !FOrderText.empty()) {
      // The accessor's list and FMarks are both sorted, since turning the filter on or off
      // exchanges them.
      result = FAccessor->SortMarks(FOrderText);
      if (result >= 0) result = relation->SortBookmarks(FOrderText, *FMarks);
    }
    const int32_t countless = CountlessIdIndex();
    const int32_t ordered = OrderIndex();
    if (FMarkFilter) {
      result = FAccessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
    } else {
      // A relation that cannot count its records is read through its Id
      // index whatever the order.  Without an order text the path the
      // client chose (SetIndex) stays.
      uint8_t mode = KdbAccessRecordOrder;
      // The Id index of a countless relation wins over the order's index. With an order text that
      // no index serves, slot stays negative and the path remains record order.
      int32_t slot = countless >= 0 ? countless : ordered;
      if (slot >= 0) {
        mode = KdbAccessIndex;
      } else if (FOrderText.empty()) {
        mode = FAccessor->AccessMode();
        slot = mode == KdbAccessIndex ? FAccessor->IndexNo() : KdbNoAccessIndex;
        // The index the client chose may have become unusable since; the records are then read in
        // record order.
        if (mode == KdbAccessIndex && !relation->CheckIndexOpen(slot, false)) mode = KdbAccessRecordOrder;
      }
      result = mode == KdbAccessRecordOrder ? FAccessor->SetAccessPath(mode, KdbNoAccessIndex)
                                            : FAccessor->SetAccessPath(mode, uint8_t(slot));
      // The client's range stays, where it fits the path.
      if (result >= 0 && mode != KdbAccessMarkList && int32_t(lower.size()) == FAccessor->GetKeySize())
        FAccessor->SetRange(slot, lower, upper);
    }
    // If the old position no longer fits the view, the next record is taken, or the one before
    // when none follows. When neither exists the view is empty, which counts as success with no
    // position.
    if (result >= 0 && !FAccessor->IsPositionValid()) {
      result = FAccessor->Next();
      if (result == -KdbErrorRecordNotFound) result = FAccessor->Prior();
      if (result == -KdbErrorRecordNotFound) {
        FAccessor->ResetPosition();
        result = 0;
      }
    }
  }
  FViewOutOfDate = false;
  return result;
}

// ---------------------------------------------------------------------------
// Marks

TKdbResult TKdbCursor::SetMarkFilter(bool On) {
  TKdbRelation* relation = GetRelation();
  if (On) {
    // On twice would take the hits for the accessor's own list.
    if (FMarkFilter) return 0;
    // Puts the marks in the order of the current index, so that the filtered view shows the
    // records in the sequence seen before. This has to happen while the accessor is still on that
    // index.
    const uint8_t index = FAccessor->IndexNo();
    if (relation && FAccessor->AccessMode() == KdbAccessIndex && relation->CheckIndexOpen(index, false))
      relation->SortBookmarks(AnsiToWide(relation->GetIndexDefText(index, true, 1, false)), *FMarks);
    FSavedAccessMode = FAccessor->AccessMode();
    FSavedIndexNo = index;
    // The three lists change places: the cursor's marks go to the accessor and become the view,
    // the emptied saved list takes new marks, and the accessor's former list waits in FSavedMarks
    // until the filter goes off.
    std::unique_ptr<TKdbBookmarkList> former = FAccessor->SwapMarkList(std::move(FMarks));
    FMarks = std::move(FSavedMarks);
    FMarks->Clear();
    FSavedMarks = std::move(former);
    FAccessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
    FMarkFilter = true;
    return 0;
  }
  if (!FMarkFilter) return KdbCursorBadOrder;
  // Undoes the exchange: the accessor gets its former list back and the filtered marks return to
  // FMarks. Marks set in the cursor's spare list meanwhile are dropped.
  std::unique_ptr<TKdbBookmarkList> hits = FAccessor->SwapMarkList(std::move(FSavedMarks));
  FSavedMarks = std::move(FMarks);
  FSavedMarks->Clear();
  FMarks = std::move(hits);
  FMarkFilter = false;
  // An index for the order text goes before the saved index, as the order may have changed while
  // the filter was on. The saved index is used only if it still opens.
  const int32_t ordered = OrderIndex();
  if (FSavedAccessMode == KdbAccessMarkList)
    FAccessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
  else if (ordered >= 0)
    FAccessor->SetAccessPath(KdbAccessIndex, uint8_t(ordered));
  else if (FSavedAccessMode == KdbAccessIndex && relation && relation->CheckIndexOpen(FSavedIndexNo, false))
    FAccessor->SetAccessPath(KdbAccessIndex, FSavedIndexNo);
  else
    FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  return 0;
}

int32_t TKdbCursor::GetMarks(std::span<int32_t> Buffer) const {
  const TKdbBookmarkList& marks = Marks();
  std::vector<int32_t> valid(size_t(marks.Count()));
  const int32_t count = valid.empty() ? 0 : marks.CopyTo(valid.data());
  // Copies no more than fits but returns the full count: with 5 marks and room for 2, two are
  // written and 5 is returned, so the caller can tell that the buffer was too small.
  std::copy_n(valid.begin(), std::min(size_t(count), Buffer.size()), Buffer.begin());
  return count;
}

TKdbResult TKdbCursor::ClearMarks() {
  // The filter itself stays as it is; if it is on, the view now reads an empty list.
  Marks().Clear();
  return 0;
}
