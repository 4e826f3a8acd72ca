// The stored table's transactions: journal, commit, rollback and the
// recovery of a journal whose program died.
//
// What it guarantees
// - Every journal entry reaches the disk before the change it undoes
//   reaches the table's files: the record operations journal first, and
//   the page cache syncs the journal before it writes any of the table's
//   files, whoever flushes them (TJournalWriteAhead; one sync for all the
//   entries written since the last, and with the first one a sync of the
//   folder, so that the journal's name survives a power loss too).  A commit syncs the journal, writes
//   the table's pages, brings every file written to the disk and then
//   removes the journal.  So while a journal exists, whatever of
//   the transaction reached the files is described in it.
// - A program can die between any two writes, and a flush of the page
//   cache writes its pages in any order.  After a crash every page of the
//   data, memo, blob and index files holds one of the versions it went
//   through during the transaction, independently of the others.  Undoing
//   therefore never trusts what the files hold:
//   * The engine journals three kinds of record entries, each about one
//     record number: an append (the number the new record got), a modify
//     (the image before) and a delete of the last record (its image).  A
//     delete that moves the last record into the gap is journaled as a
//     modify of the gap followed by the delete of the last record, so that
//     every entry names the place it changed.  Another program following
//     the format may journal it as one delete entry of the gap; both are
//     undone.
//   * Read backwards, each entry sets the table to what it was before that
//     change.  An append cuts the records to its number - 1; an append of a
//     record the table does not hold was never carried out (or its count
//     never reached the file) and is passed over.  A modify writes its
//     image (a record beyond the count is not there to restore).  A delete
//     of a record beyond the count sets the count to its number - 1 and
//     puts its image at the end: set, not stepped, so it is right whatever
//     count the header holds.  A delete of a record within the count is a
//     delete from the middle: the record now there moved in from the end;
//     it goes back to the end and the image takes its place.
//   * The count is what tells the two deletes apart, and after a crash the
//     header may hold an older count than the one the delete left (its own
//     lowering of it, or earlier appends and deletes, never written).  The
//     count is sure in the running program and, after a crash, once an
//     append or delete has set it.  Before that a delete of record n within
//     the count is the engine's delete of the last record whose count did
//     not reach the file when record n still holds a version the journal
//     knows of it (the delete never reached it); otherwise the record at n
//     is one that moved in.
//   * The last entry to touch a record is the oldest, and its image is the
//     record as it was before the transaction.
//   * Memo and blob values are never freed during the undo: their chains
//     may be torn.  The contents the journal holds are written anew at the
//     end; a column without journaled content keeps its block, whose chain
//     the transaction never wrote.  The free chains are then rebuilt from
//     the chains the records use.
//   * Indexes: after a crash every index is rebuilt from the records; a
//     rollback in the running program takes out and puts in the keys of
//     every record it writes.
//   Undoing is idempotent: a crash during it leaves the journal, and the
//   next attempt gets the same result.
// - A journal is read whole before anything is undone.  Every count the table
//   had during the transaction lies within as many appends and deletes as the
//   journal holds of the count it has now (the header holds one of them), so
//   a modify or delete naming a record beyond that, or beyond the capacity,
//   cannot belong to this table: the journal is damaged and stays as it is,
//   and so does the table, which cannot be opened (engine error
//   KdbErrorReadFile with the journal's name) nor written.
// - A crash leaves torn at most the entries written since the journal's
//   last sync (a killed program only the one it was writing); the changes
//   they undo never reached the table's files.  A memo or blob entry keeps
//   its length only at its end, and a value inside its data can read like
//   it: the journal alone cannot tell such a cut from a whole entry.  The
//   table can: the old value the entry holds is still in the chain the old
//   image names, whole, since the change never freed it (or, when it did,
//   nothing used the blocks again).  When an entry of the newest change
//   holds only the beginning of that value, the change is cut off the
//   journal before anything is undone.
// - A commit that fails (a page that cannot be written or synced) keeps
//   the journal attached and the table's write lock: the transaction is
//   not committed, Rollback undoes it, and any other write lock rolls it
//   back first, so no later transaction commits it.
// - A rollback that fails keeps the journal; the table finishes it before
//   its next write (and refuses the write while it cannot), and any later
//   opener does so too.
//
// Who recovers.  A journal belongs to the transaction of the session that
// holds the table's write lock in the lock file; it keeps that lock until
// the transaction ends.  A journal whose owner is dead by the lock file is
// rolled back by the session that finds it, under the table's write lock
// and before the lock file's header lock (held since the dead session was
// found) is released, so no other session reads the table in between.  An
// exclusively opened table has no other owner.
#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "engine/KdbTable.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"

namespace {

// The journaled content of Column among Items, or nil.
const TKdbBlobData* ItemOf(const TKdbBlobDataList& Items, int32_t Column) {
  if (Column < 1 || size_t(Column) > Items.size()) return nullptr;
  const TKdbBlobData& item = Items[size_t(Column) - 1];
  return item.FieldNo == Column ? &item : nullptr;
}

}  // namespace

std::string TKdbTable::JournalFileName() { return JournalBaseName() + (FRelationTable ? ".rtr" : ".tra"); }

bool TKdbTable::JournalFileExists() {
  TcvFileSystem* fs = DataFileSystem();
  return fs && fs->FileExists(JournalFileName());
}

// ---------------------------------------------------------------------------
// Journal entries

void TKdbTable::TJournalWriteAhead::BeforePageWrite() {
  if (!FTable.FJournal) return;
  try {
    FTable.FJournal->Sync();
  } catch (const EKdbEngine&) {
    GetPageManager().RaiseError("Syncing journal", FTable.FJournal->FileName());
  }
}

TKdbResult TKdbTable::SyncJournal() {
  if (!FJournal) return 0;
  try {
    FJournal->Sync();
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::StartJournal() {
  if (Services().GetTransactionState() == 0 || FJournal || FRecovering) return 0;
  auto journal = std::make_unique<TKdbRedoLog>(*DataFileSystem(), GetRecordSize(), FRelationTable, JournalBaseName());
  journal->SetVolatile(IsVolatile());
  try {
    journal->CreateJournal();
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  FJournal = std::move(journal);
  return 0;
}

TKdbResult TKdbTable::JournalAppend(int32_t RecNo) {
  if (!FJournal) return 0;
  try {
    FJournal->LogAppend(RecNo);
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::JournalModify(int32_t RecNo, TKdbConstBytes OldImage, const TKdbBlobDataList& OldTexts) {
  if (!FJournal) return 0;
  try {
    FJournal->LogModify(RecNo, OldImage.data(), OldTexts);
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::JournalDelete(int32_t RecNo, TKdbConstBytes OldImage, const TKdbBlobDataList& OldTexts,
                                    TKdbConstBytes Last) {
  if (!FJournal) return 0;
  const int32_t count = GetRecordCount();
  try {
    if (RecNo >= count) {
      FJournal->LogDelete(RecNo, OldImage.data(), OldTexts);
      return 0;
    }
    // The last record moves into the gap: the gap is journaled as modified,
    // the last record as deleted with all its contents.
    std::vector<uint8_t> read;
    TKdbConstBytes last = Last;
    if (last.size() < size_t(GetRecordSize())) {
      read.resize(size_t(GetRecordSize()));
      if (FDataFile->ReadRecord(count, read.data()) < 0) RaiseKdbEngineError(KdbErrorReadFile, FFileName);
      last = read;
    }
    TKdbBlobDataList lastTexts;
    const TKdbResult gathered = GatherBlobData(last, false, lastTexts, {}, false);
    if (gathered < 0) return gathered;
    FJournal->LogModify(RecNo, OldImage.data(), OldTexts);
    FJournal->LogDelete(count, last.data(), lastTexts);
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Commit and rollback

TKdbResult TKdbTable::Commit() {
  if (!FJournal) return 0;
  TTableLock guard(*this);
  const TKdbResult flushed = FlushAndSync();
  if (flushed < 0) {
    // Not committed: the transaction stays undoable, its journal attached.
    FCommitFailed = true;
    return flushed;
  }
  FCommitFailed = false;
  try {
    FJournal->CloseAndDelete();
  } catch (const EKdbEngine& e) {
    FJournal.reset();
    FJournalLeft = true;
    return LockFileFailure(e);
  }
  FJournal.reset();
  return 0;
}

TKdbResult TKdbTable::UndoFailedCommit() {
  if (!FCommitFailed || FRollingBack) return 0;
  return Rollback();
}

TKdbResult TKdbTable::Rollback() {
  if (!FJournal) return 0;
  TTableLock guard(*this);
  // A flush that failed before (a failed commit) concerns the pages the
  // rollback writes anew; its own flush reports what still fails.
  FPendingError = 0;
  FRollingBack = true;
  TKdbResult result = AcquireWrite(true);
  FRollingBack = false;
  if (result < 0) return result;
  FCommitFailed = false;
  FIntegritySuspended = true;
  result = UndoJournal(*FJournal, false);
  FIntegritySuspended = false;
  // The journal holds no postings: the full-text indexes are made anew.
  if (result == 0 && GetFulltextIndexCount() > 0) result = RebuildFulltextIndexes();
  if (result == 0) result = FlushAndSync();
  if (result == 0) {
    try {
      FJournal->CloseAndDelete();
    } catch (const EKdbEngine& e) {
      result = LockFileFailure(e);
    }
  }
  FJournal.reset();
  FJournalLeft = result < 0;
  if (FWriteLocks > 0) --FWriteLocks;
  NotifyTableChanged();
  return result;
}

// ---------------------------------------------------------------------------
// Recovery

void TKdbTable::OnDeadSession() {
  // Only between operations of an open table: one that holds a lock of it
  // may be in the middle of a change, and an open recovers on its own.
  if (FOpenState != TOpenState::Open || FReadLocks > 0 || FWriteLocks > 0 || FExclusiveLocks > 0) return;
  RecoverRedoLog();
}

TKdbResult TKdbTable::RecoverRedoLog() {
  if (!IsOpen() || FJournal || FRecovering) return 0;
  if (!JournalFileExists()) {
    FJournalLeft = false;
    return 0;
  }
  // Without a lock file only an exclusive open proves that nobody else
  // works on the table; a read-only open can change nothing.
  if ((!FLockFile && !IsExclusive()) || IsReadOnly()) return 0;
  TTableLock guard(*this);
  FRecovering = true;
  const uint8_t transaction = Services().GetTransactionState();
  Services().SetTransactionState(0);
  TKdbResult result = 0;
  try {
    bool locked = true;
    if (FLockFile) {
      ApplyLockState();
      locked = !FLockFile->HasLiveWriter() &&
               (FLockState == KdbLockWrite || FLockFile->LockTable(FLockState, KdbLockWrite, true));
    }
    if (locked) {
      FLockState = KdbLockWrite;
      ++FWriteLocks;
      auto log = std::make_unique<TKdbRedoLog>(*DataFileSystem(), GetRecordSize(), FRelationTable, JournalBaseName());
      if (log->OpenJournal() == 0) {
        // Journal calls raise; the write count taken above must go anyway.
        auto attempt = [&](auto&& Call) {
          if (result < 0) return;
          try {
            Call();
          } catch (const EKdbEngine& e) {
            result = LockFileFailure(e);
          }
        };
        // What its dead writer never synced is on the disk before the undo
        // writes anything.
        attempt([&] { log->Sync(); });
        if (result == 0) {
          // Pages cached before the dead program wrote are stale.
          RefreshBuffers();
          FIntegritySuspended = true;
          result = UndoJournal(*log, true);
          FIntegritySuspended = false;
        }
        if (result == 0) result = FlushAndSync();
        attempt([&] { log->CloseAndDelete(); });
        FJournalLeft = result < 0;
        NotifyTableChanged();
      }
      --FWriteLocks;
      ApplyLockState();
    }
  } catch (const EKdbEngine& e) {
    LockFileFailure(e);
    FJournalLeft = true;
  }
  Services().SetTransactionState(transaction);
  FRecovering = false;
  return result;
}

// ---------------------------------------------------------------------------
// Reading the journal before the undo

namespace {

size_t ImageHash(TKdbConstBytes Image) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(Image.data()), Image.size()));
}

// The bytes a memo text takes in its chain: a line break is one CR there.
size_t StoredMemoLength(const std::string& Text) {
  size_t breaks = 0;
  for (size_t i = 0; i + 1 < Text.size(); ++i)
    if (Text[i] == '\r' && Text[i + 1] == '\n') ++breaks;
  return Text.size() - breaks;
}

}  // namespace

bool TKdbTable::IsTornChange(const TKdbRedoLog& Log) {
  if (Log.EntryType() != KdbRedoModify && Log.EntryType() != KdbRedoDelete) return false;
  for (const TKdbBlobData& item : Log.Items()) {
    const int32_t column = item.FieldNo;
    if (column < 1 || column > GetColumnCount() || !IsBlobColumnType(GetColumnType(column))) continue;
    const int32_t block = GetBlobNo(Log.Image(), column);
    if (block == 0) continue;
    const std::string journaled = ItemValue(item, GetColumnType(column));
    std::string stored;
    TKdbResult read = 0;
    if (GetColumnType(column) == ctMemo) {
      // A chain of whole blocks freed by the change runs on into the free
      // chain when read: no proof of anything.
      const int32_t blockSize = FMemoFile->GetBlockSize();
      if (blockSize <= 4 || StoredMemoLength(journaled) % size_t(blockSize - 4) == 0) continue;
      read = ReadMemo(column, block, stored, false, -1);
    } else {
      // Blob and wide-memo values are bytes of the blob file.
      read = ReadBlob(column, block, stored);
    }
    if (read >= 0 && stored.size() > journaled.size() && stored.compare(0, journaled.size(), journaled) == 0)
      return true;
  }
  return false;
}

TKdbResult TKdbTable::SurveyJournal(TKdbRedoLog& Log, bool AfterCrash, TRecordVersions& Versions) {
  Versions.clear();
  int64_t tornFrom = -1;
  int32_t countChanges = 0;
  std::vector<int32_t> named;
  for (bool newest = true; Log.ReadPriorEntry(newest); newest = false) {
    if (newest && AfterCrash && IsTornChange(Log)) {
      tornFrom = Log.Position();
      continue;
    }
    if (Log.EntryType() == KdbRedoAppend) {
      ++countChanges;
      continue;
    }
    if (Log.EntryType() == KdbRedoDelete) ++countChanges;
    named.push_back(Log.EntryRecord());
    Versions[Log.EntryRecord()].push_back(ImageHash(Log.Image()));
  }
  // Every count the table had during the transaction lies within the
  // number of appends and deletes of the count it has now.
  const int64_t highest = std::min<int64_t>(int64_t(GetRecordCount()) + countChanges, GetMaxRecords());
  for (const int32_t recNo : named)
    if (recNo > highest) return Fail(KdbErrorReadFile, Log.FileName());
  if (tornFrom >= 0)
    Log.CutAt(tornFrom);
  else
    Log.RestartAtEnd();
  return 0;
}

// ---------------------------------------------------------------------------
// Undo

// The undo of one journal, newest entry first.  Every step gives 0 or its
// failure; the first failure ends the undo, reported once (Failed).
class TKdbTable::TJournalUndo {
public:
  TJournalUndo(TKdbTable& Table, bool AfterCrash)
      : FTable(Table),
        FAfterCrash(AfterCrash),
        FSize(size_t(Table.GetRecordSize())),
        FCurrent(FSize),
        FZero(FSize, 0),
        FCountKnown(!AfterCrash) {
    for (int32_t column = 1; column <= Table.GetColumnCount(); ++column)
      if (IsBlobColumnType(Table.GetColumnType(column))) FBlobColumns.push_back(column);
  }

  TKdbResult Run(TKdbRedoLog& Log) {
    const TKdbResult surveyed = FTable.SurveyJournal(Log, FAfterCrash, FVersions);
    if (surveyed < 0) return surveyed;
    while (Log.ReadPriorEntry()) {
      const TKdbResult undone = UndoEntry(Log);
      if (undone < 0) return Failed(undone);
    }
    const TKdbResult restored = RestoreBlobs();
    if (restored < 0) return Failed(restored);
    // An index that cannot be rebuilt may still hold the keys of the
    // transaction: the undo fails, so the journal stays and the next
    // recovery undoes again (which the records allow) and rebuilds again.
    TKdbResult built = 0;
    if (FAfterCrash)
      for (int32_t slot = 0; slot <= FTable.HighestIndexSlot(); ++slot)
        if (FTable.GetIndexFile(slot))
          if (const TKdbResult result = FTable.BuildIndex(slot, FTable.GetMaxRecords(), nullptr, true);
              result < 0 && built == 0)
            built = result;
    return built;
  }

private:
  TKdbDataFile& Data() { return *FTable.FDataFile; }
  int32_t RecordCount() { return FTable.GetRecordCount(); }

  // Reports a failure of a step with the table's file name, unless an
  // inner step has reported it.
  TKdbResult Failed(TKdbResult Result) {
    if (Result != -KdbErrorAlreadyReported) FTable.ReportError(-Result, WideToAnsi(FTable.FFileName));
    return Result;
  }

  TKdbResult UndoEntry(TKdbRedoLog& Log) {
    const int32_t recNo = Log.EntryRecord();
    switch (Log.EntryType()) {
      case KdbRedoAppend: {
        // A record the table does not hold was never appended.
        const TKdbResult cut = recNo <= RecordCount() ? SetCount(recNo - 1) : 0;
        FCountKnown = RecordCount() == recNo - 1;
        return cut;
      }
      case KdbRedoModify:
        return recNo <= RecordCount() ? Place(recNo, Log.Image(), Log.Items()) : 0;
      case KdbRedoDelete:
        if (recNo > RecordCount() || (!FCountKnown && IsKnownVersion(recNo))) {
          const TKdbResult cut = SetCount(recNo - 1);
          if (cut < 0) return cut;
          const TKdbResult placed = Place(recNo, Log.Image(), Log.Items());
          FCountKnown = true;
          return placed;
        }
        return UndoMiddleDelete(recNo, Log.Image(), Log.Items());
      default:
        return 0;
    }
  }

  // In the running program the indexes follow every record written.
  TKdbResult DropKeys(int32_t RecNo) {
    if (FAfterCrash) return 0;
    const TKdbResult read = Data().ReadRecord(RecNo, FCurrent.data());
    if (read < 0) return read;
    return FTable.DeleteKeys(FCurrent, RecNo);
  }
  TKdbResult AddKeys(TKdbConstBytes Record, int32_t RecNo) {
    return FAfterCrash ? 0 : FTable.InsertKeys(Record, RecNo);
  }

  TKdbResult SetCount(int32_t Count) {
    while (RecordCount() > Count) {
      const int32_t last = RecordCount();
      const TKdbResult dropped = DropKeys(last);
      if (dropped < 0) return dropped;
      FPending.erase(last);
      const TKdbResult removed = Data().RemoveLastRecord();
      if (removed < 0) return removed;
    }
    while (RecordCount() < Count) {
      const int32_t added = Data().AppendRecord(FZero.data());
      if (added < 0) return added;
      const TKdbResult keyed = AddKeys(FZero, added);
      if (keyed < 0) return keyed;
    }
    return 0;
  }

  // Writes Image as record RecNo with the memo and blob columns as the
  // entry and the later entries leave them.  A column without journaled
  // content keeps what the later entries gave it, or else its block: the
  // change did not touch it.  That holds for a delete too, whose entries
  // hold every column, unless the program died while writing them, before
  // the delete began.
  TKdbResult Place(int32_t RecNo, std::vector<uint8_t> Image, const TKdbBlobDataList& Items) {
    std::map<int32_t, TKdbBlobData>& texts = FPending[RecNo];
    for (const int32_t column : FBlobColumns) {
      if (const TKdbBlobData* item = ItemOf(Items, column)) texts[column] = *item;
      if (texts.count(column)) FTable.SetBlobNo(Image, column, 0);
    }
    if (texts.empty()) FPending.erase(RecNo);
    TKdbResult written;
    if (RecNo > RecordCount()) {
      // A deleted last record comes back at the end.
      written = Data().AppendRecord(Image.data());
    } else {
      written = DropKeys(RecNo);
      if (written >= 0) written = Data().WriteRecord(RecNo, Image.data());
    }
    if (written < 0) return written;
    return AddKeys(Image, RecNo);
  }

  // Whether record RecNo holds a version the journal knows of it.
  bool IsKnownVersion(int32_t RecNo) {
    const auto known = FVersions.find(RecNo);
    if (known == FVersions.end() || Data().ReadRecord(RecNo, FCurrent.data()) < 0) return false;
    return std::find(known->second.begin(), known->second.end(), ImageHash(FCurrent)) != known->second.end();
  }

  // A record deleted from the middle: the record that took its place goes
  // back to the end with what the later entries gave it, the deleted one
  // comes back with the contents its entry holds.
  TKdbResult UndoMiddleDelete(int32_t RecNo, std::vector<uint8_t> Image, const TKdbBlobDataList& Items) {
    std::vector<uint8_t> moved(FSize);
    const TKdbResult read = Data().ReadRecord(RecNo, moved.data());
    if (read < 0) return read;
    const int32_t end = RecordCount() + 1;
    if (const auto texts = FPending.find(RecNo); texts != FPending.end()) {
      for (const auto& [column, item] : texts->second) FTable.SetBlobNo(moved, column, 0);
      FPending[end] = std::move(texts->second);
      FPending.erase(RecNo);
    }
    const TKdbResult appended = Data().AppendRecord(moved.data());
    if (appended < 0) return appended;
    const TKdbResult keyed = AddKeys(moved, end);
    if (keyed < 0) return keyed;
    for (const int32_t column : FBlobColumns) FTable.SetBlobNo(Image, column, 0);
    return Place(RecNo, std::move(Image), Items);
  }

  // Memo and blob values: free what no record uses, then the journaled
  // contents in new chains.
  TKdbResult RestoreBlobs() {
    std::vector<int32_t> memoChains, blobChains;
    std::vector<uint8_t> record(FSize);
    for (int32_t recNo = 1; !FBlobColumns.empty() && recNo <= RecordCount(); ++recNo) {
      const TKdbResult read = Data().ReadRecord(recNo, record.data());
      if (read < 0) return read;
      for (const int32_t column : FBlobColumns)
        (FTable.GetColumnType(column) == ctMemo ? memoChains : blobChains).push_back(FTable.GetBlobNo(record, column));
    }
    if (FTable.FMemoFile->IsOpen()) FTable.FMemoFile->RebuildFreeChain(memoChains);
    if (FTable.FBlobFile->IsOpen()) FTable.FBlobFile->RebuildFreeChain(blobChains);
    for (const auto& [recNo, texts] : FPending) {
      TKdbResult result = Data().ReadRecord(recNo, record.data());
      TKdbBlobDataList items(static_cast<size_t>(FTable.GetColumnCount()));
      for (const auto& [column, item] : texts) items[size_t(column) - 1] = item;
      if (result >= 0) result = FTable.WriteBlobItems(record, items);
      if (result >= 0) result = Data().WriteRecord(recNo, record.data());
      if (result < 0) return result;
    }
    return 0;
  }

  TKdbTable& FTable;
  const bool FAfterCrash;
  const size_t FSize;
  // Contents to write anew at the end, by record and column.
  std::map<int32_t, std::map<int32_t, TKdbBlobData>> FPending;
  std::vector<uint8_t> FCurrent, FZero;
  std::vector<int32_t> FBlobColumns;
  TRecordVersions FVersions;
  // Whether the record count is the one the table had after the change
  // being undone: always in the running program, after a crash once an
  // append or delete has set it.
  bool FCountKnown;
};

TKdbResult TKdbTable::UndoJournal(TKdbRedoLog& Log, bool AfterCrash) {
  TJournalUndo undo(*this, AfterCrash);
  try {
    return undo.Run(Log);
  } catch (const EKdbEngine& e) {
    if (e.ErrorCode != KdbErrorAlreadyReported && !e.Description.empty()) Services().SetError(e.ErrorCode, e.Description);
    else if (e.ErrorCode != KdbErrorAlreadyReported) ReportError(e.ErrorCode, WideToAnsi(FFileName));
    return -e.ErrorCode;
  } catch (const EKdbPageManager&) {
    return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  }
}
