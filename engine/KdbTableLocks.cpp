// The stored table's locks and its view of other sessions' changes.
//
// Counts and state.  The read, write, exclusive and record-lock counts say
// what this session's operations hold; the lock state says which table lock
// (0 none, 1 read, 2 write) the session holds in the lock file.  When the
// counts drop to 0 the table lock is kept: short operations in a row then
// touch the lock file only once.  It goes when another operation needs a
// different one (ApplyLockState), when the session's unlock thread finds it
// idle for 10 ms (ReleaseIdleLock), with a chance of 1 in 3000 at the end
// of an operation (which then pauses 5 ms, when it gave a lock up that
// another session waits for), and at close.  Giving up a write lock first writes the
// changed pages, so another session never reads a table whose pages sit in
// this program's cache.  A running transaction keeps its write lock: there
// the chance writes the changed pages only once they fill the page cache.
//
// Changes of other sessions.  Whenever the table lock is taken from the
// lock file, the change counter and the index-list count there tell whether
// another session wrote or changed its indexes since; the table then
// rereads its headers and pages, follows the records that a delete moved
// (record-move log) and tells its listeners (Resync).
//
// Threads.  Every operation runs inside the table's critical section; the
// unlock thread only tries to enter it.  A table without lock file
// (exclusive or no-lock-file open) keeps only its counts.
#include "engine/KdbTable.h"

#include "foundation/KdbErrorCodes.h"
#include "platform/os/Clock.h"
#include "storage/PageManager.h"

// The thread inside the section enters it again by counting alone: an
// operation's parts take the table's locks many times over.  Only the
// owner ever finds its own id in FLockOwner.
void TKdbTable::EnterTable() {
  const std::thread::id self = std::this_thread::get_id();
  if (FLockOwner.load(std::memory_order_relaxed) != self) {
    FLock.Enter();
    FLockOwner.store(self, std::memory_order_relaxed);
  }
  ++FLockEntries;
}

bool TKdbTable::TryEnterTable() {
  const std::thread::id self = std::this_thread::get_id();
  if (FLockOwner.load(std::memory_order_relaxed) != self) {
    if (!FLock.TryEnter()) return false;
    FLockOwner.store(self, std::memory_order_relaxed);
  }
  ++FLockEntries;
  return true;
}

void TKdbTable::LeaveTable() {
  if (FLockEntries > 1) {
    --FLockEntries;
    return;
  }
  FLockEntries = 0;
  FLockOwner.store(std::thread::id(), std::memory_order_relaxed);
  FLock.Leave();
}

TKdbResult TKdbTable::LockFileFailure(const EKdbEngine& Error) {
  Services().SetError(Error.ErrorCode, Error.Description);
  return -Error.ErrorCode;
}

void TKdbTable::ArmRelease() {
  FLastRelease = TimeSource().TickCount();
  FReleaseArmed = true;
}

// ---------------------------------------------------------------------------
// Read and write locks

bool TKdbTable::HasForeignChanges() {
  if (!FLockFile) return false;
  const int32_t slotsInUse = HighestIndexSlot() - GetFirstIndexNo() + 1;
  return FLockFile->GetChangeCounter() > FLockFile->GetSeenChangeCounter() ||
         slotsInUse < FLockFile->GetIndexCount();
}

void TKdbTable::ResyncWithLockFile() {
  Resync(0, FLockFile->GetIndexCount(), int32_t(FLockFile->GetChangeCounter()));
}

TKdbResult TKdbTable::AcquireRead(bool Wait) {
  TTableLock guard(*this);
  bool changed = false;
  try {
    if (FReadLocks == 0 && FWriteLocks == 0 && FLockState == KdbLockNone) {
      if (FLockFile) {
        if (!FLockFile->LockTable(KdbLockNone, KdbLockRead, !Wait)) return Fail(KdbErrorTableLocked, Name());
        changed = HasForeignChanges();
      }
      FLockState = KdbLockRead;
    }
    // Absorbed before the count grows: a resync that fails leaves no lock
    // counted (the table lock stays kept).
    if (changed) ResyncWithLockFile();
    ++FReadLocks;
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::AcquireWrite(bool Wait) {
  if (const TKdbResult undone = UndoFailedCommit(); undone < 0) return undone;
  if (FPendingError != 0) {
    const int16_t code = FPendingError;
    FPendingError = 0;
    return Fail(code, Name());
  }
  TTableLock guard(*this);
  if (FWriteLocks == 0 && !FRecovering) {
    // A journal this table could not roll back is finished first; nothing
    // may be written on top of it.
    if (FJournalLeft && !FJournal) {
      const TKdbResult recovered = RecoverRedoLog();
      if (recovered < 0) return recovered;
      // The journal could not even be read: it stays, and so does the
      // refusal.
      if (FJournalLeft && JournalFileExists()) {
        ReportError(KdbErrorReadFile, JournalFileName());
        return -KdbErrorReadFile;
      }
    }
  }
  bool changed = false;
  try {
    if (FWriteLocks == 0) {
      if (FLockState < KdbLockWrite) {
        if (FLockFile) {
          ApplyLockState();
          if (!FLockFile->LockTable(FLockState, KdbLockWrite, !Wait)) return Fail(KdbErrorTableLocked, Name());
          changed = HasForeignChanges();
        }
        FLockState = KdbLockWrite;
      }
      const TKdbResult started = StartJournal();
      if (started < 0) {
        ApplyLockState();
        return started;
      }
    }
    if (changed) ResyncWithLockFile();
    if (FWriteLocks == 0) FWriteLockKept = false;
    ++FWriteLocks;
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::BeginRead() { return AcquireRead(true); }
TKdbResult TKdbTable::TryBeginRead() { return AcquireRead(false); }
TKdbResult TKdbTable::BeginWrite() { return AcquireWrite(true); }
TKdbResult TKdbTable::TryBeginWrite() { return AcquireWrite(false); }

void TKdbTable::EndRead() {
  bool released = false;
  {
    TTableLock guard(*this);
    released = EndReadInSection();
  }
  // Lets waiting programs in, when a lock went.
  if (released) TimeSource().Sleep(KdbLockPause);
}

bool TKdbTable::EndReadInSection() {
  if (FReadLocks > 0) --FReadLocks;
  // Inside another operation's lock an immediate release would give
  // nothing up, and the release point matters only once a lock could go
  // (the end that makes it so records it).
  if (NeededLockState() >= FLockState) return false;
  const bool released = TimeSource().Random(KdbImmediateReleaseChance) == 0 && ApplyLockState();
  FLastRelease = TimeSource().TickCount();
  return released;
}

TKdbResult TKdbTable::EndWrite() {
  bool released = false;
  {
    TTableLock guard(*this);
    // A running transaction keeps the last write lock until it ends.
    const bool kept = FWriteLocks == 1 && FLockFile && Services().GetTransactionState() != 0;
    if (kept) FWriteLockKept = true;
    if (!kept && FWriteLocks > 0) --FWriteLocks;
    // The chance is drawn where an operation ends, not at the ends of the
    // locks its parts take inside it (the key changes of an append): those
    // would flush half an operation and give nothing up.
    // Inside the operation nothing changes and the clock is not read: no
    // lock can go while it runs, and its end records the release point.
    const int32_t operationEnd = FWriteLockKept ? 1 : 0;
    if (FWriteLocks <= operationEnd) {
      if (TimeSource().Random(KdbImmediateReleaseChance) == 0) {
        if (FWriteLocks == 0) {
          released = ApplyLockState();
        } else if (GetPageManager().ChangesFillCache()) {
          // A running transaction's kept write lock gives nothing up:
          // writing its pages now would only cost writes and a journal sync
          // (the commit writes the same pages again), so they are written
          // early only once they fill the page cache, which they would
          // otherwise keep growing.  A cache full of clean pages reuses them.
          FlushBuffers();
        }
      }
      FLastRelease = TimeSource().TickCount();
    }
  }
  if (released) TimeSource().Sleep(KdbLockPause);
  return 0;
}

uint8_t TKdbTable::NeededLockState() const {
  // The transaction of a failed commit keeps the write lock until it is
  // rolled back: nobody else may read or recover it meanwhile.
  return FWriteLocks > 0 || FCommitFailed ? KdbLockWrite : FReadLocks > 0 ? KdbLockRead : KdbLockNone;
}

bool TKdbTable::ApplyLockState() {
  TTableLock guard(*this);
  const uint8_t needed = NeededLockState();
  const uint8_t state = FLockState;
  if (needed >= state) return false;
  // Pages a failed flush left are this program's changes: the write lock
  // stays until a flush writes them, so that no other program writes the
  // files under them (its change would make this program reread and lose
  // them).  A close gives the lock up all the same and reports the loss.
  if (state == KdbLockWrite && FlushBuffers() < 0 && FOpenState == TOpenState::Open && HasUnwrittenPages())
    return false;
  // Without a lock file nobody waits for the lock; with one the header
  // read at the downgrade counts who does (unknown after a failure).
  bool waited = FLockFile != nullptr;
  if (FLockFile) {
    try {
      FLockFile->DowngradeLock(state, needed);
      waited = FLockFile->HasWaitingSessions();
    } catch (const EKdbEngine& e) {
      LockFileFailure(e);
    }
  }
  FLockState = needed;
  return waited;
}

bool TKdbTable::HasUnwrittenPages() {
  bool unwritten = (IsOpen() && FDataFile->ClientStorage().HasChanges()) ||
                   (FMemoFile->IsOpen() && FMemoFile->GetStorage().HasChanges()) ||
                   (FBlobFile->IsOpen() && FBlobFile->GetStorage().HasChanges());
  ForEachIndex([&](TKdbIndexFile& index) {
    if (index.IsOpen() && index.Tree().GetStorage().HasChanges()) unwritten = true;
  });
  return unwritten;
}

void TKdbTable::ReleaseIdleLock(int64_t Now) {
  if (!FReleaseArmed || FLockState == KdbLockNone) return;
  const int64_t last = FLastRelease;
  if (Now >= last && Now < last + KdbIdleLockTime) return;
  for (int32_t attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) TimeSource().Sleep(KdbLockPause);
    if (!TryEnterTable()) continue;
    // A counted lock means the working thread may be inside an index or
    // record access, which runs outside this section: the lock is not idle,
    // and a flush now would write and release pages under that access.
    if (FReleaseArmed && FReadLocks == 0 && FWriteLocks == 0) ApplyLockState();
    LeaveTable();
    return;
  }
}

// ---------------------------------------------------------------------------
// Exclusive and record locks

TKdbResult TKdbTable::LockExclusive() {
  TTableLock guard(*this);
  bool taken = false;
  try {
    if (FExclusiveLocks == 0 && FLockFile) {
      if (!FLockFile->LockExclusive()) return Fail(KdbErrorTableLocked, Name());
      taken = true;
      FReleaseArmed = false;
      ApplyLockState();
      if (HasForeignChanges()) ResyncWithLockFile();
    }
    ++FExclusiveLocks;
  } catch (const EKdbEngine& e) {
    // The header lock must not stay with a session that holds no count.
    if (taken) FLockFile->UnlockExclusive();
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::UnlockExclusive() {
  TTableLock guard(*this);
  if (FExclusiveLocks == 1) {
    FlushBuffers();
    if (FLockFile) FLockFile->UnlockExclusive();
    ArmRelease();
  }
  if (FExclusiveLocks > 0) --FExclusiveLocks;
  return 0;
}

TKdbResult TKdbTable::LockRecord(int32_t RecNo, IRelationListener* Listener) {
  const TKdbResult taken = TakeRecordLock(RecNo, Listener, true);
  if (taken == 0) ++FRecordLockCount;
  return taken;
}

TKdbResult TKdbTable::ProbeRecordLock(int32_t RecNo) { return TakeRecordLock(RecNo, nullptr, false); }

TKdbResult TKdbTable::TakeRecordLock(int32_t RecNo, IRelationListener* Listener, bool Keep, bool Wait) {
  for (int32_t i = 0; i < GetListenerCount(); ++i) {
    IRelationListener* other = GetListener(i);
    if (other && other != Listener && other->IsRecordInUse(RecNo)) return -KdbErrorRecordInEdit;
  }
  if (FRecordLockCount == 0 && FLockFile) {
    if (RecNo < 1) return -KdbErrorRecordInEdit;
    const int64_t start = TimeSource().TickCount();
    for (;;) {
      bool locked = false;
      {
        TTableLock guard(*this);
        try {
          locked = FLockFile->LockRecord(RecNo, Keep);
          if (locked && FLockFile->GetChangeCounter() > FLockFile->GetSeenChangeCounter()) ResyncWithLockFile();
        } catch (const EKdbEngine& e) {
          LockFileFailure(e);
          return -KdbErrorRecordInEdit;
        }
      }
      if (locked) break;
      if (!Wait || TimeSource().TickCount() - start >= Services().LockWaitTime()) return -KdbErrorRecordInEdit;
      TimeSource().Sleep(KdbRecordLockPause);
    }
  }
  return 0;
}

TKdbResult TKdbTable::UnlockRecord(int32_t) {
  if (FRecordLockCount == 1 && FLockFile) {
    TTableLock guard(*this);
    try {
      FLockFile->UnlockRecord();
    } catch (const EKdbEngine& e) {
      LockFileFailure(e);
    }
  }
  if (FRecordLockCount > 0) --FRecordLockCount;
  return 0;
}

TKdbTable::THeaderTurn::THeaderTurn(TKdbTable& Table, bool Wanted) : FTable(Table) {
  if (!Wanted || !FTable.FLockFile || FTable.FRecordLockCount != 0) return;
  FTable.EnterTable();
  // The unlock thread cannot give the write lock up while the critical
  // section is held.
  if (FTable.FLockState == KdbLockWrite) {
    try {
      FTable.FLockFile->LockHeader();
      FHeld = true;
    } catch (const EKdbEngine&) {  // each step then tries on its own and reports its failure
    }
  }
  if (!FHeld) FTable.LeaveTable();
}

void TKdbTable::THeaderTurn::End() {
  if (!FHeld) return;
  FHeld = false;
  FTable.FLockFile->UnlockHeader();
  FTable.LeaveTable();
}

TKdbResult TKdbTable::LogRecordMove(int32_t NewRecNo, int32_t OldRecNo) {
  if (!FLockFile || NewRecNo < 1 || OldRecNo < 1) return 0;
  TTableLock guard(*this);
  try {
    FLockFile->ReplaceLockedRecord(OldRecNo, NewRecNo);
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 0;
}

TKdbResult TKdbTable::WriteRecordMove(int32_t NewRecNo, int32_t OldRecNo, bool MovesLocks) {
  if (!FLockFile || NewRecNo < 1 || OldRecNo < 1) return 0;
  TTableLock guard(*this);
  // Both steps nest in one turn of the header lock; each still tries on
  // its own.
  try {
    FLockFile->LockHeader();
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  TKdbResult result = 0;
  if (MovesLocks) {
    try {
      FLockFile->ReplaceLockedRecord(OldRecNo, NewRecNo);
    } catch (const EKdbEngine& e) {
      result = LockFileFailure(e);
    }
  }
  try {
    FLockFile->LogRecordMove(OldRecNo, NewRecNo);
  } catch (const EKdbEngine& e) {
    result = LockFileFailure(e);
  }
  FLockFile->UnlockHeader();
  return result;
}

// ---------------------------------------------------------------------------
// Changes of other sessions

TKdbResult TKdbTable::CheckForChanges() {
  if (!FLockFile) return 0;
  TTableLock guard(*this);
  try {
    if (!FLockFile->IsChanged()) return 0;
    ResyncWithLockFile();
  } catch (const EKdbEngine& e) {
    return LockFileFailure(e);
  }
  return 1;
}

TKdbResult TKdbTable::Resync(int32_t, int32_t IndexListCount, int32_t) {
  if (!IsOpen() || Resyncing()) return 0;
  SetResyncing(true);
  if (AcquireRead(true) < 0) {
    SetResyncing(false);
    return 0;
  }
  // The read lock ends without EndRead's chance of an immediate release:
  // the caller may be taking a lock it has not counted yet, which that
  // release would give up under it.
  struct TEnd {
    TKdbTable& Table;
    ~TEnd() {
      Table.SetResyncing(false);
      TTableLock guard(Table);
      if (Table.FReadLocks > 0) --Table.FReadLocks;
    }
  } end{*this};
  // A header that cannot be read again (or changes of this program not
  // written) leaves nothing to work on safely.
  if (FDataFile->RereadHeader() < 0) RaiseKdbEngineError(KdbErrorReadFile, FFileName);
  if (int32_t(FDataFile->IndexNames().size()) < IndexListCount && FDataFile->ReadIndexList() == 0)
    OpenListedIndexes();
  ForEachIndex([this](TKdbIndexFile& index) {
    if (index.IsOpen() && (index.Refresh() != 0 || index.Tree().GetStatus() != 0))
      ReportError(KdbErrorReadFile, index.GetIndexName());
  });
  // Other programs' postings are read anew, or our next flush would write
  // into pages they replaced.
  RefreshFulltextFiles();
  if (FMemoFile->IsOpen()) FMemoFile->Refresh();
  if (FBlobFile->IsOpen()) FBlobFile->Refresh();
  if (FLockFile) {
    FLockFile->SetSeenChangeCounter(FLockFile->GetChangeCounter());
    int32_t oldRecNo = 0, newRecNo = 0;
    while (FLockFile->ReadRecordMove(oldRecNo, newRecNo)) {
      if (oldRecNo < 1 || newRecNo < 1) RaiseKdbEngineError(KdbErrorUnknown, u"record move");
      NotifyRecordMoved(newRecNo, oldRecNo);
    }
  }
  NotifyTableChanged();
  return 0;
}
