// The stored table's records: reading, appending, modifying and deleting,
// with the tests a record must pass before it is written and the session's
// integrity rules around each change.
//
// Every writing operation journals its change before it makes it (the
// journal's entries are on the disk before the table's pages change; see
// KdbTableJournal.cpp), with the record as the data file holds it.
//
// All or nothing.  A write changes three kinds of files: the memo and blob
// files (new chains), the indexes (keys) and the data file.  Each step that
// fails takes back the steps before it, in reverse: a failed data-file
// write takes the keys out again and frees the new chains.  The chains a
// record gives up (its old values, or all of them when it is deleted) are
// freed only after the data file holds the change, so a record never
// points into the free chain.
//
// Full-text indexes (KdbTableFulltext.cpp) get the words a change removes
// and adds before its data-file write; a failed change drops them, a
// successful one writes them.  An append writes them before the data file
// appends, so a failed append takes back the words already written.
#include <optional>

#include "engine/KdbTable.h"

#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"

// ---------------------------------------------------------------------------
// Reading

TKdbResult TKdbTable::ReadRecord(int32_t RecNo, TKdbBytes Buffer) {
  if (Buffer.size() < size_t(GetRecordSize())) return -KdbErrorReadFile;
  if (RecNo == 0 || !Services().RecordsReadable()) {
    std::fill(Buffer.begin(), Buffer.end(), 0);
    return 0;
  }
  // The read lock's begin and end nest in one entry of the section; the
  // pause after a release and the error report come after leaving it, as
  // after EndRead.
  int16_t failure = 0;
  bool released = false;
  {
    TTableLock section(*this);
    const TKdbResult locked = BeginRead();
    if (locked < 0) return locked;
    if (RecNo < 1 || RecNo > GetRecordCount())
      failure = KdbErrorRecordNotFound;
    else if (FDataFile->ReadRecord(RecNo, Buffer.data()) < 0)
      failure = KdbErrorReadFile;
    released = EndReadInSection();
  }
  if (released) TimeSource().Sleep(KdbLockPause);
  if (failure == KdbErrorRecordNotFound) return Fail(KdbErrorRecordNotFound, "");
  if (failure != 0) return Fail(KdbErrorReadFile, WideToAnsi(FFileName));
  return 0;
}

TKdbResult TKdbTable::ReadRecords(std::span<const int32_t> RecNos, TKdbBytes Store) {
  const size_t size = size_t(GetRecordSize());
  if (RecNos.empty()) return 0;
  if (Store.size() < size * RecNos.size()) return -KdbErrorReadFile;
  if (!Services().RecordsReadable()) {
    std::fill(Store.begin(), Store.end(), 0);
    return TKdbResult(RecNos.size());
  }
  const TKdbResult locked = BeginRead();
  if (locked < 0) return locked;
  const int32_t count = GetRecordCount();
  TKdbResult read = 0;
  // Runs of following numbers come in one read; a run that fails is read
  // again record by record, which finds the failing one.
  size_t single = 0;  // records up to here are read one by one
  while (size_t(read) < RecNos.size()) {
    const size_t at = size_t(read);
    const int32_t recNo = RecNos[at];
    if (at >= single) {
      size_t run = 1;
      while (at + run < RecNos.size() && int64_t(RecNos[at + run]) == int64_t(recNo) + int64_t(run)) ++run;
      if (run >= 2 && recNo >= 1 && int64_t(recNo) + int64_t(run) - 1 <= count &&
          FDataFile->ReadRecordRun(recNo, int32_t(run), Store.data() + size * at) >= 0) {
        read += TKdbResult(run);
        continue;
      }
      single = at + run;
    }
    TKdbResult failed = 0;
    if (recNo < 1 || recNo > count)
      failed = KdbErrorRecordNotFound;
    else if (FDataFile->ReadRecord(recNo, Store.data() + size * at) < 0)
      failed = KdbErrorReadFile;
    if (failed != 0) {
      // A later record's failure is met again when it is read on its own.
      if (read == 0) read = Fail(failed, failed == KdbErrorReadFile ? WideToAnsi(FFileName) : std::string());
      break;
    }
    ++read;
  }
  EndRead();
  return read;
}

// ---------------------------------------------------------------------------
// Tests before a write

TKdbResult TKdbTable::CheckUniqueKeys(TKdbConstBytes Buffer, int32_t RecNo, TKdbConstBytes Stored) {
  // As for the key changes: the searches' locks nest in the section.
  std::optional<TTableLock> section;
  TKdbIndexKey& key = FUniqueKey;
  TKdbIndexKey& found = FUniqueFound;
  const bool stored = Stored.size() >= size_t(GetRecordSize());
  FUniqueKeySlot = -1;
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    TKdbIndexFile* index = GetIndexFile(slot);
    if (!index) continue;
    const TKdbIndexDef* definition = UsableIndexDef(slot);
    if (!definition) return Fail(KdbErrorIndexDefective, index->GetIndexName());
    if (!index->IsUnique()) continue;
    FUniqueKeySlot = -1;
    BuildKey(Buffer, *definition, key, RecNo);
    if (!stored) FUniqueKeySlot = slot;
    if (stored) {
      // The index holds this very key for RecNo: no other record has it.
      BuildKey(Stored, *definition, found, RecNo);
      if (found == key) continue;
    }
    // The first key with these values, whatever its record.
    found = key;
    SetKeyRecNo(found, 0);
    if (!section) section.emplace(*this);
    const TKdbResult searched = index->FindKey(found);
    if (searched < 0) return searched;
    if (searched == 0 && KeyValuesEqual(found, key, *definition) && KeyRecNo(found) != RecNo) {
      std::u16string text;
      GetKeyText(Buffer, slot, text);
      FRefusingKeySlot = slot;
      return Fail(KdbErrorNotUnique, WideToAnsi(text));
    }
  }
  return 0;
}

TKdbResult TKdbTable::CheckConstraints(TKdbConstBytes Buffer) {
  for (int32_t i = 0; i < GetCheckCount(); ++i) {
    const TKdbCheckDef& check = *GetCheck(i);
    TKdbCondition* condition = check.Condition();
    if (!condition) return Fail(KdbErrorNotSupported, check.Name());
    try {
      if (condition->PreparedTable() != TableNo()) {
        condition->Unprepare();
        condition->Prepare(TableNo());
      }
      if (!condition->EvaluateRecord(TableNo(), Buffer.data()))
        return Fail(KdbErrorValidation, WideToAnsi(condition->Text()));
    } catch (const EKdbEngine& e) {
      if (e.ErrorCode != KdbErrorAlreadyReported) ReportError(e.ErrorCode, WideToAnsi(e.Description));
      return -e.ErrorCode;
    }
  }
  return 0;
}

TKdbResult TKdbTable::CheckParentKeys(TKdbConstBytes Buffer) {
  for (int32_t i = 0; i < GetForeignKeyCount(); ++i) {
    const TKdbForeignKeyDef& key = *GetForeignKey(i);
    // Without the session's rule nothing could say the parent is there.
    if (!OnCheckParent) return Fail(KdbErrorNotSupported, key.Name());
    const TKdbResult checked = OnCheckParent(*this, key, Buffer);
    if (checked < 0) return checked;
  }
  return 0;
}

TKdbResult TKdbTable::CheckRecord(TKdbConstBytes Buffer, int32_t RecNo, TKdbConstBytes Stored) {
  TKdbResult result = CheckUniqueKeys(Buffer, RecNo, Stored);
  if (result == 0) result = CheckConstraints(Buffer);
  if (result == 0) result = CheckParentKeys(Buffer);
  return result;
}

// ---------------------------------------------------------------------------
// Append

TKdbResult TKdbTable::AppendRecord(TKdbBytes Buffer, TKdbBytes) { return AppendRecord(Buffer, TKdbBlobDataList()); }

TKdbResult TKdbTable::AppendRecord(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  if (Buffer.size() < size_t(GetRecordSize())) return -KdbErrorWriteFile;
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  TFulltextChange fulltext(*this);
  if (fulltext.Result() < 0) return fulltext.Result();
  return RunKdbEntryPoint(Services(), [&] { return AppendLocked(Buffer, Items); });
}

TKdbResult TKdbTable::AppendLocked(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  const int32_t recNo = GetRecordCount() + 1;
  if (recNo > GetMaxRecords() || !FDataFile->CanAppend()) return Fail(KdbErrorCapacity, WideToAnsi(FFileName));
  TKdbResult result = FIntegritySuspended ? 0 : CheckRecord(Buffer, recNo);
  if (result == 0) result = JournalAppend(recNo);
  std::vector<TNewValue> values;
  if (result == 0) result = StoreNewValues(Buffer, Items, values);
  if (result < 0) return result;
  // The check built the key of its last unique index for this very record;
  // new values stored into the record may have changed it.
  const int32_t built = FIntegritySuspended || !values.empty() ? -1 : FUniqueKeySlot;
  FUniqueKeySlot = -1;
  const TKdbConstBytes record = Buffer;
  result = ChangeKeys(nullptr, 0, &record, recNo, built);
  if (result < 0) {
    DiscardNewValues(Buffer, values);
    return result;
  }
  SetFulltextRecordNo(recNo);
  result = AddFulltextEntries(Buffer, Items, recNo);
  if (result == 0) result = FlushFulltextIndexes();
  if (result < 0) {
    TakeBackFulltextWords(Buffer, Items, recNo);
    DeleteKeys(Buffer, recNo);
    DiscardNewValues(Buffer, values);
    return result;
  }
  const TKdbResult appended = FDataFile->AppendRecord(Buffer.data());
  if (appended < 0) {
    TakeBackFulltextWords(Buffer, Items, recNo);
    DeleteKeys(Buffer, recNo);
    DiscardNewValues(Buffer, values);
    return Fail(-appended, WideToAnsi(FFileName));
  }
  NotifyTableChanged();
  return appended;
}

// ---------------------------------------------------------------------------
// Modify

TKdbResult TKdbTable::ModifyRecord(TKdbConstBytes OldRecord, TKdbBytes NewRecord, int32_t RecNo, int32_t) {
  return ModifyRecord(NewRecord, OldRecord, RecNo, TKdbBlobDataList());
}

TKdbResult TKdbTable::ModifyRecord(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                                   const TKdbBlobDataList& Items) {
  if (!(Flags() & KdbOpenModify)) return Fail(KdbErrorNoTableWriteRight, WideToAnsi(FFileName));
  if (NewRecord.size() < size_t(GetRecordSize())) return -KdbErrorWriteFile;
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  TFulltextChange fulltext(*this);
  if (fulltext.Result() < 0) return fulltext.Result();
  const TKdbResult result =
      RunKdbEntryPoint(Services(), [&] { return ModifyLocked(NewRecord, OldRecord, RecNo, Items); });
  DiscardFulltextChanges();
  return result;
}

TKdbResult TKdbTable::ModifyLocked(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                                   const TKdbBlobDataList& Items) {
  if (RecNo < 1 || RecNo > GetRecordCount()) return Fail(KdbErrorRecordNotFound, "");
  // The record as it is stored is what an undo restores and what the keys
  // and chains to replace belong to; in the table's kept buffer, unless a
  // modify inside this one (a cascade into this very table) finds it in use.
  std::vector<uint8_t> own;
  const TBufferClaim claim(FModifyBufferInUse);
  std::vector<uint8_t>& stored = claim.Was ? own : FModifiedRecord;
  stored.resize(static_cast<size_t>(GetRecordSize()));
  if (FDataFile->ReadRecord(RecNo, stored.data()) < 0) return Fail(KdbErrorReadFile, WideToAnsi(FFileName));
  const TKdbConstBytes old = OldRecord.size() >= stored.size() ? OldRecord : TKdbConstBytes(stored);
  TKdbResult result = 0;
  if (!FIntegritySuspended) {
    result = ComputeColumns(NewRecord, 4);
    if (result == 0) result = CheckRecord(NewRecord, RecNo, stored);
    if (result == 0 && OnCascadeUpdate) result = OnCascadeUpdate(*this, NewRecord, 1, old);
    if (result < 0) return result;
  }
  // Old texts: all of the items' columns for the journal, else those of the
  // full-text indexes.
  TKdbBlobDataList oldTexts;
  if (FJournal || HasOpenFulltextIndexes()) result = GatherBlobData(stored, !FJournal, oldTexts, Items, true);
  if (result == 0) result = JournalModify(RecNo, stored, oldTexts);
  SetFulltextRecordNo(RecNo);
  if (result == 0) result = RemoveFulltextEntries(stored, oldTexts, RecNo);
  if (result == 0) result = AddFulltextEntries(NewRecord, Items, RecNo);
  std::vector<TNewValue> values;
  if (result == 0) result = StoreNewValues(NewRecord, Items, values);
  if (result < 0) return result;
  if (FDataFile->WriteRecord(RecNo, NewRecord.data()) < 0) {
    DiscardNewValues(NewRecord, values);
    return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  }
  result = UpdateKeys(NewRecord, stored, RecNo);
  if (result < 0) {
    FDataFile->WriteRecord(RecNo, stored.data());
    DiscardNewValues(NewRecord, values);
    return result;
  }
  FreeValues(stored, &values);
  const TKdbResult indexed = FlushFulltextIndexes();
  NotifyRecordModified(RecNo);
  if (indexed < 0) return indexed;
  // The change stands; a cascade that fails is the caller's to hear.
  if (!FIntegritySuspended && OnCascadeUpdate) result = OnCascadeUpdate(*this, NewRecord, 0, old);
  return result < 0 ? result : 0;
}

// ---------------------------------------------------------------------------
// Delete

TKdbResult TKdbTable::DeleteRecord(TKdbConstBytes, int32_t RecNo) {
  // A delete changes the table as a modify does and needs the same right.
  if (!(Flags() & KdbOpenModify)) return Fail(KdbErrorNoTableWriteRight, WideToAnsi(FFileName));
  // No record has such a number, and the lock file keeps none for it.
  if (RecNo < 1) return Fail(KdbErrorRecordNotFound, "");
  // Under a write lock already held, the probe waits until the check of
  // the children is done and shares a turn of the lock file's header with
  // the record's move (DeleteLocked); a table with full-text indexes writes
  // their dictionaries, other tables, in between.
  const bool probeLater = FLockState == KdbLockWrite && !HasOpenFulltextIndexes();
  TKdbResult result = probeLater ? 0 : ProbeRecordLock(RecNo);
  if (result < 0) return Fail(-result, WideToAnsi(FFileName));
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) {
    ReportError(-lock.Result(), WideToAnsi(FFileName));
    return lock.Result();
  }
  TFulltextChange fulltext(*this);
  if (fulltext.Result() < 0) return fulltext.Result();
  result = RunKdbEntryPoint(Services(), [&] { return DeleteLocked(RecNo, probeLater); });
  DiscardFulltextChanges();
  return result < 0 ? result : 0;
}

TKdbResult TKdbTable::DeleteLocked(int32_t RecNo, bool Probe) {
  const int32_t count = GetRecordCount();
  if (RecNo < 1 || RecNo > count) return Fail(KdbErrorRecordNotFound, "");
  // The deleted record and the last one, which moves into its place, in
  // the table's kept buffers; a delete inside this one (a cascade into
  // this very table) takes its own, as the cascade still reads ours.
  std::vector<uint8_t> ownStored, ownLast;
  const TBufferClaim claim(FDeleteBuffersInUse);
  std::vector<uint8_t>& stored = claim.Was ? ownStored : FDeletedRecord;
  std::vector<uint8_t>& last = claim.Was ? ownLast : FMovedRecord;
  stored.resize(static_cast<size_t>(GetRecordSize()));
  last.resize(stored.size());
  if (FDataFile->ReadRecord(RecNo, stored.data()) < 0 || FDataFile->ReadRecord(count, last.data()) < 0)
    return Fail(KdbErrorReadFile, WideToAnsi(FFileName));
  const bool moves = RecNo < count;
  const TKdbConstBytes moved(last);
  TKdbResult result = 0;
  if (!FIntegritySuspended && OnCheckChildren) result = OnCheckChildren(*this, 0, 1, stored);
  if (result < 0) {
    // A record another session holds is refused for that before its
    // children count, as where the probe comes first.
    if (Probe)
      if (const TKdbResult held = ProbeRecordLock(RecNo); held < 0) return Fail(-held, WideToAnsi(FFileName));
    return result;
  }
  // Nothing from here to the cascade waits for another table: the probe
  // and the record's move share one turn of the lock file's header.  A
  // record another session holds is waited for outside it.
  THeaderTurn turn(*this, Probe);
  if (Probe) {
    result = turn.Held() ? TakeRecordLock(RecNo, nullptr, false, false) : -KdbErrorRecordInEdit;
    if (result < 0) {
      turn.End();
      result = ProbeRecordLock(RecNo);
    }
    if (result < 0) return Fail(-result, WideToAnsi(FFileName));
  }
  TKdbBlobDataList texts;
  const bool fulltext = HasOpenFulltextIndexes();
  if (result == 0 && (FJournal || fulltext)) result = GatherBlobData(stored, !FJournal, texts, {}, false);
  if (result == 0) result = JournalDelete(RecNo, stored, texts, last);
  if (result == 0) result = DeleteKeys(stored, RecNo);
  if (result < 0) return result;
  // The deleted record's words go; the last record's move from count to
  // RecNo.
  SetFulltextRecordNo(RecNo);
  result = RemoveFulltextEntries(stored, texts, RecNo);
  if (result == 0 && moves && fulltext) {
    TKdbBlobDataList lastTexts;
    result = GatherBlobData(last, true, lastTexts, {}, false);
    if (result == 0) result = RemoveFulltextEntries(last, lastTexts, count);
    if (result == 0) result = AddFulltextEntries(last, lastTexts, RecNo);
  }
  if (result < 0) {
    InsertKeys(stored, RecNo);
    return result;
  }
  if (moves) {
    result = ChangeKeys(&moved, count, &moved, RecNo);
    if (result == 0 && FDataFile->WriteRecord(RecNo, last.data()) < 0) {
      ChangeKeys(&moved, RecNo, &moved, count);
      result = Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
    }
  }
  if (result == 0) {
    result = FDataFile->RemoveLastRecord();
    if (result < 0) {
      if (moves) {
        FDataFile->WriteRecord(RecNo, stored.data());
        ChangeKeys(&moved, RecNo, &moved, count);
      }
      ReportError(-result, WideToAnsi(FFileName));
    }
  }
  if (result < 0) {
    InsertKeys(stored, RecNo);
    return result;
  }
  // The record is gone: its chains go back to the free chains.
  FreeValues(stored, nullptr);
  const TKdbResult indexed = FlushFulltextIndexes();
  // The listeners and other sessions learn of the move before the cascade
  // runs: its deletes (in this table, for a key into its own table) move
  // records of their own, and whoever follows the moves must get them in
  // the order they happened, with the record locks where the records are.
  WriteRecordMove(RecNo, count, moves);
  // The listeners may reach other tables.
  turn.End();
  NotifyRecordMoved(RecNo, count);
  // The delete stands whatever the cascade does; its failure is the result.
  const TKdbResult cascaded = !FIntegritySuspended && OnCheckChildren ? OnCheckChildren(*this, 0, 0, stored) : 0;
  return cascaded < 0 ? cascaded : indexed;
}

// ---------------------------------------------------------------------------
// Empty

TKdbResult TKdbTable::EmptyTable() {
  // No journal entry can undo it.
  if (Services().GetTransactionState() != 0) return Fail(KdbErrorTransactionRunning, "");
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  return RunKdbEntryPoint(Services(), [&] { return EmptyLocked(); });
}

TKdbResult TKdbTable::EmptyLocked() {
  if (FDataFile->Truncate() < 0) return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  TKdbResult result = 0;
  if (HasRecordId() && FDataFile->SetNextRecordId(1) < 0) result = -KdbErrorWriteFile;
  for (TKdbBlockedBinaryFile* file : {static_cast<TKdbBlockedBinaryFile*>(FMemoFile.get()),
                                      static_cast<TKdbBlockedBinaryFile*>(FBlobFile.get())})
    if (file->IsOpen() && file->Clear() < 0) result = -KdbErrorWriteFile;
  if (result < 0) ReportError(KdbErrorWriteFile, GetTableName());
  if (const TKdbResult flushed = FlushBuffers(); result == 0) result = flushed;
  // Every index loses its keys, whatever the rights: none may name a
  // record that is gone.
  for (int32_t slot = GetFirstIndexNo(); slot <= GetLastIndexNo(); ++slot) {
    if (!GetIndexFile(slot)) continue;
    const TKdbResult built = BuildIndex(slot, GetMaxRecords(), nullptr, true);
    if (result == 0) result = built;
  }
  if (const TKdbResult cleared = RebuildFulltextIndexes(); result == 0) result = cleared;
  if (const TKdbResult flushed = FlushBuffers(); result == 0) result = flushed;
  NotifyTableEmptied();
  return result;
}
