// The cursor's records: new records (plain, copied, linked to a master
// cursor's record, preset from a key), posting and cancelling, deleting,
// and the search marks kept true after a post.
#include <algorithm>
#include <vector>

#include "engine/KdbAdlModel.h"
#include "engine/KdbCursor.h"
#include "engine/KdbCursorTable.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "storage/KdbIndexFile.h"

TKdbResult TKdbCursor::NewRecord() { return FAccessor->NewRecord() < 0 ? KdbCursorWriteFailed : 0; }

TKdbResult TKdbCursor::NewRecordAsCopy() { return FAccessor->NewRecordAsCopy() < 0 ? KdbCursorWriteFailed : 0; }

TKdbResult TKdbCursor::NewLinkedRecord(int32_t MasterCursorHandle) {
  if (FAccessor->NewRecord() < 0) return KdbCursorWriteFailed;
  TKdbCursor* master = GetCursor(MasterCursorHandle);
  TKdbRelation* relation = GetRelation();
  if (master && relation && &master->Session() == &FSession) {
    // The link item and the primary table serve this record only: the
    // model is left as it was found.
    TKdbAdlModel& model = FSession.LinkModel();
    const int32_t counted = model.GetLinkItemCount(true);
    const int32_t primary = model.PrimaryTable();
    if (!FLinkText.empty()) model.AddLinkItemCounted(FLinkText);
    model.SetPrimaryTable(master->Handle());
    const int32_t index = model.GetLinkIndex(FHandle);
    if (index >= 0 && relation->CheckIndexOpen(index, false) && model.GetMasterTable(FHandle) == master->Handle()) {
      TKdbKeyPartList ownParts{}, masterParts{};
      model.GetOwnKeyDef(FHandle, ownParts);
      model.GetMasterKeyDef(FHandle, masterParts);
      TKdbIndexDef own{}, other{};
      ExpandKeyPartList(own, ownParts);
      ExpandKeyPartList(other, masterParts);
      TKdbRelation* masterRelation = master->GetRelation();
      for (int32_t part = 0; part < KdbShortKeyParts && masterRelation; ++part) {
        const int32_t ownColumn = IndexDefField(own, part).Column();
        const int32_t masterColumn = IndexDefField(other, part).Column();
        if (ownColumn <= 0 || masterColumn <= 0 || masterColumn > masterRelation->GetColumnCount()) break;
        std::vector<uint8_t> raw(size_t(std::max<int16_t>(masterRelation->GetColumnSize(masterColumn), 0)));
        int32_t length = 0;
        if (master->Accessor().GetRawField(masterColumn, raw, length) < 0) break;
        FAccessor->SetFieldData(ownColumn, raw, length == 0);
      }
    }
    model.RemoveItemsAbove(counted);
    model.SetPrimaryTable(primary);
  }
  CalculateColumns(FAccessor->SessionNo(), FHandle, FAccessor->GetRecordBuffer(), KdbCalcBeforeWrite);
  return 0;
}

TKdbResult TKdbCursor::NewRecordWithKey(const std::u16string& KeyText) {
  if (FAccessor->NewRecord() < 0) return KdbCursorWriteFailed;
  TKdbRelation* relation = GetRelation();
  if (!relation) return Fail(KdbErrorInvalidTable, FAccessor->Name());
  const int32_t slot = relation->SysIdSlot();
  if (slot == KdbNoIndexSlot || !relation->CheckIndexOpen(slot, true)) return -KdbErrorIndexMissing;
  TKdbIndexKey key(size_t(GetKeyLength(relation->GetIndexFile(slot)->GetDefinition())), 0);
  if (const TKdbResult made = relation->TextToKey(slot, KeyText, key, u',', 0); made < 0) return made;
  relation->KeyToRecord(slot, key, FAccessor->GetRecordBuffer());
  CalculateColumns(FAccessor->SessionNo(), FHandle, FAccessor->GetRecordBuffer(), KdbCalcBeforeWrite);
  return 0;
}

TKdbResult TKdbCursor::PostInsert() {
  if (FAccessor->State() != KdbStateInsert) return KdbCursorNotEditing;
  if (FAccessor->Post() < 0) return KdbCursorWriteFailed;
  // A posted record that stayed loaded has its key in the key buffer.
  const bool keyed = FAccessor->BufferLoaded();
  const int32_t posted = FAccessor->RecNo();
  UpdateMarks(false);
  Reposition(nullptr, keyed && FAccessor->RecNo() == posted);
  return 0;
}

TKdbResult TKdbCursor::CancelInsert() {
  if (FAccessor->State() != KdbStateInsert) return KdbCursorNotEditing;
  FAccessor->Cancel();
  return 0;
}

TKdbResult TKdbCursor::ModifyRecord() { return FAccessor->ModifyRecord() < 0 ? KdbCursorNotLockable : 0; }

TKdbResult TKdbCursor::PostModify() {
  if (FAccessor->State() != KdbStateEdit) return KdbCursorNotEditing;
  // Reading the posted record makes its new key: the moves start from the
  // old one, kept in the cursor's room (a post inside this one takes its
  // own).
  TKdbIndexKey own;
  const TKdbBufferClaim claim(FKeyBeforeInUse);
  TKdbIndexKey& before = claim.Was ? own : FKeyBefore;
  const TKdbBytes key = FAccessor->GetKeyBuffer();
  before.assign(key.begin(), key.end());
  if (FAccessor->Post() < 0) return KdbCursorWriteFailed;
  // A posted record that stayed loaded has its key in the key buffer.
  const bool keyed = FAccessor->BufferLoaded();
  const int32_t posted = FAccessor->RecNo();
  UpdateMarks(true);
  Reposition(&before, keyed && FAccessor->RecNo() == posted);
  return 0;
}

TKdbResult TKdbCursor::CancelModify() {
  FAccessor->Cancel();
  return 0;
}

TKdbResult TKdbCursor::DeleteRecord() { return FAccessor->DeleteRecord() < 0 ? KdbCursorDeleteFailed : 0; }

void TKdbCursor::Reposition(const TKdbIndexKey* Before, bool KeyMade) {
  TKdbRelation* relation = GetRelation();
  if (!relation) return;
  // A move from outside a key range may land outside it too: that counts
  // as the end of the path.
  auto onPath = [this](TKdbResult Moved) {
    return Moved == 0 && !FAccessor->IsPositionValid() ? -KdbErrorRecordNotFound : Moved;
  };
  TKdbResult moved = 0;
  if (FAccessor->AccessMode() == KdbAccessIndex) {
    // The record's key now; the key it had before an edit, which the
    // index no longer holds, is where the moves start.
    const uint8_t slot = FAccessor->IndexNo();
    if (!relation->CheckIndexOpen(slot, false)) return;
    const TKdbBytes buffer = FAccessor->GetKeyBuffer();
    TKdbIndexKey ownCopy, ownKey;
    const TKdbBufferClaim claim(FRepositionRoomsInUse);
    TKdbIndexKey& copy = claim.Was ? ownCopy : FRepositionCopy;
    TKdbIndexKey& key = claim.Was ? ownKey : FRepositionKey;
    const bool fromBefore = Before && Before->size() == buffer.size();
    if (!fromBefore) copy.assign(buffer.begin(), buffer.end());
    const TKdbIndexKey& previous = fromBefore ? *Before : copy;
    if (KeyMade && previous.size() == buffer.size()) {
      key.assign(buffer.begin(), buffer.end());
    } else {
      key.assign(previous.size(), 0);
      if (FAccessor->BuildKey(relation->GetIndexFile(slot)->GetDefinition(), key) < 0) return;
    }
    // The position number waits until it is asked for: counting the keys
    // before the record walks the index's pages.
    if (!FAccessor->IsKeyOutsideRange(slot, key, true, true)) {
      std::copy(key.begin(), key.end(), buffer.begin());
      FAccessor->ForgetPositionNo();
      return;
    }
    std::copy(previous.begin(), previous.end(), buffer.begin());
    bool exact = false;
    const TKdbResult next = FAccessor->FindKey(slot, previous, exact);
    if (next > 0) {
      FAccessor->ForgetPositionNo();
      return;
    }
    moved = next < 0 ? next : onPath(PriorKeyOnPath(*relation, slot, previous));
  } else {
    if (FAccessor->IsPositionValid()) return;
    moved = onPath(FAccessor->Next());
    if (moved == -KdbErrorRecordNotFound) moved = onPath(FAccessor->Prior());
  }
  if (moved == -KdbErrorRecordNotFound) moved = onPath(FAccessor->First());
  if (moved == -KdbErrorRecordNotFound) FAccessor->ResetPosition();
}

TKdbResult TKdbCursor::PriorKeyOnPath(TKdbRelation& Relation, uint8_t Slot, const TKdbIndexKey& Key) {
  TKdbIndexKey after = Key;
  TKdbResult found = 0;
  {
    TKdbRelationLock lock(Relation, false);
    if (lock.Result() < 0) return lock.Result();
    found = Relation.GetIndexFile(Slot)->FindKey(after);
  }
  if (found < 0) return found;
  // No key after it: the previous record is the path's last.
  if (found == 1) return FAccessor->Last();
  const int32_t recNo = int32_t(uint32_t(after[0]) | uint32_t(after[1]) << 8 | uint32_t(after[2]) << 16 |
                                uint32_t(after[3]) << 24);
  if (FAccessor->GotoRecord(recNo) < 0) return -KdbErrorRecordNotFound;
  return FAccessor->Prior();
}

// ---------------------------------------------------------------------------
// Search marks

void TKdbCursor::AddToMarks(TKdbBookmarkList& List, int32_t RecNo, bool AfterEdit) {
  TKdbRelation* relation = GetRelation();
  const int32_t slot = OrderIndex();
  if (relation && slot >= 0) {
    if (AfterEdit) List.Remove(RecNo);
    relation->InsertSortedBookmark(RecNo, List, slot);
  } else if (!AfterEdit || List.IndexOf(RecNo) < 0) {
    List.Add(RecNo);
  }
}

void TKdbCursor::UpdateMarks(bool AfterEdit) {
  // The condition is evaluated on the posted record, through the session's
  // accessor of the table.
  if (TKdbAccessor* view = FSession.GetAccessor(FHandle)) view->Assign(*FAccessor, KdbAssignRecord);
  const int32_t recNo = FAccessor->RecNo();
  if (recNo <= 0) return;
  IKdbSolverServices* solver = FSession.GetSolver();
  if (!FSearchCode.empty() && solver) {
    TKdbServices& services = FSession.Services();
    const TKdbCollateFlags collate = services.CollateFlags();
    services.SetCollateFlags(TKdbAccessor::SearchCollateFlags(FSearchFlags));
    const bool strict = solver->SetStrictTyping(true);
    TKdbBookmarkList& hits = Marks();
    TKdbCode code = FSearchCode;
    int32_t position = 0, error = 0;
    if (solver->AnalyseCondition(0, code, position, error, 3)) {
      AddToMarks(hits, recNo, AfterEdit);
    } else if (AfterEdit) {
      if (const int32_t at = hits.IndexOf(recNo); at >= 0) {
        const int32_t next = hits.NextIndex(at), prior = hits.PriorIndex(at);
        hits.Delete(at);
        // The list the cursor shows moves on to the next mark.
        if (FMarkFilter) {
          if (next >= 0)
            FAccessor->GotoRecord(hits.GetItem(next));
          else if (prior >= 0)
            FAccessor->GotoRecord(hits.GetItem(prior));
          else
            FAccessor->ResetPosition();
        }
      }
    }
    solver->SetStrictTyping(strict);
    services.SetCollateFlags(collate);
  }
  if (FMarkFilter && FSavedAccessMode == KdbAccessMarkList)
    AddToMarks(*FSavedMarks, recNo, AfterEdit);
  else if (!FMarkFilter && FAccessor->AccessMode() == KdbAccessMarkList)
    AddToMarks(FAccessor->Marks(), recNo, AfterEdit);
}
