// Lock lists, lock sets and the session's transaction.  A failing lock
// leaves no lock of the same call behind.
#include "engine/KdbLocalSession.h"

#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "storage/RelationList.h"

namespace {

// The transaction states of the services.
constexpr uint8_t NoTransaction = 0;
// The code below compares the state with NoTransaction only, so another nonzero state would also
// count as running.
constexpr uint8_t TransactionRunning = 2;

// The result of the release is dropped, so that LockList can report the failure that made it give
// its locks back.
void EndLock(TKdbRelation& Relation, bool Write) {
  if (Write)
    Relation.EndWrite();
  else
    Relation.EndRead();
}

// The entries of a list up to its first negative one, at most 254.
int32_t ListLength(const TKdbNumberList& List) {
  // {0, 2, 0, 5, -1, 7} has length 4: zeros count as entries, and the 7 behind the -1 is not
  // reached.
  int32_t length = 0;
  while (length < int32_t(List.size()) && List[length] >= 0) ++length;
  return length;
}

}  // namespace

// Takes the locks in list order. A handle named twice is locked twice, and is given back twice on
// a failure.
TKdbResult TKdbLocalSession::LockList(const TKdbNumberList& List, bool Write) {
  const int32_t length = ListLength(List);
  for (int32_t i = 0; i < length; ++i) {
    if (List[i] == 0) continue;
    TKdbRelation* relation = GetRelation(List[i]);
    TKdbResult result = relation ? relation->BeginLock(Write) : Fail(KdbErrorInvalidTable, std::to_string(List[i]));
    if (result >= 0) continue;
    // Starts below i, since the refused entry holds no lock of this call.
    for (int32_t j = i - 1; j >= 0; --j)
      if (List[j] != 0)
        if (TKdbRelation* locked = GetRelation(List[j])) EndLock(*locked, Write);
    return result;
  }
  return 0;
}

TKdbResult TKdbLocalSession::ReadLockRelations(const TKdbNumberList& List) { return LockList(List, false); }

TKdbResult TKdbLocalSession::WriteLockRelations(const TKdbNumberList& List) { return LockList(List, true); }

// Needs the list given to ReadLockRelations, as nothing records which locks were taken. Entries
// without a relation are passed over, and the result is 0 whatever EndRead gives.
TKdbResult ReadUnlockRelations(TKdbLocalSession& Session, const TKdbNumberList& List) {
  for (int32_t i = 0; i < int32_t(List.size()) && List[i] >= 0; ++i)
    if (TKdbRelation* relation = Session.GetRelation(List[i])) relation->EndRead();
  return 0;
}

TKdbResult WriteUnlockRelations(TKdbLocalSession& Session, const TKdbNumberList& List) {
  for (int32_t i = 0; i < int32_t(List.size()) && List[i] >= 0; ++i)
    if (TKdbRelation* relation = Session.GetRelation(List[i])) relation->EndWrite();
  return 0;
}

// Locks in ascending handle order; on a failure the members below the refused handle are unlocked
// again.
TKdbResult TKdbLocalSession::ReadLockRelationSet(const TKdbByteSet& Set) {
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
    if ((handle & 7) == 0 && Set[size_t(handle >> 3)] == 0) {
      handle += 7;
      continue;
    }
    if (!ByteSetContains(Set, handle)) continue;
    TKdbRelation* relation = GetRelation(handle);
    const TKdbResult result = relation ? relation->BeginRead() : Fail(KdbErrorInvalidTable, std::to_string(handle));
    if (result >= 0) continue;
    for (int32_t below = handle - 1; below >= 1; --below)
      if (ByteSetContains(Set, below))
        if (TKdbRelation* locked = GetRelation(below)) locked->EndRead();
    return result;
  }
  return 0;
}

TKdbResult TKdbLocalSession::ReadUnlockRelationSet(const TKdbByteSet& Set) {
  for (int32_t handle = 1; handle <= KdbMaxTableNo; ++handle) {
    if ((handle & 7) == 0 && Set[size_t(handle >> 3)] == 0) {
      handle += 7;
      continue;
    }
    if (!ByteSetContains(Set, handle)) continue;
    TKdbRelation* relation = GetRelation(handle);
    // The relations of the set must still be placed: a missing one ends the walk before the higher
    // handles are unlocked.
    if (!relation) return Fail(KdbErrorInvalidTable, std::to_string(handle));
    relation->EndRead();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Transactions

TKdbResult TKdbLocalSession::StartTransaction() {
  // No table is touched here; the walks at the end of the transaction find out which ones took
  // part.
  if (FServices->GetTransactionState() != NoTransaction) return Fail(KdbErrorTransactionRunning, "");
  FServices->SetTransactionState(TransactionRunning);
  return 0;
}

TKdbResult TKdbLocalSession::EndTransaction(bool Commit) {
  if (FServices->GetTransactionState() == NoTransaction) return 0;
  // The walks below take only the handles placed in the session (its open
  // set), in the order of their numbers.
  for (int32_t handle = NextRelationIn(FOpenSet, 0); handle > 0; handle = NextRelationIn(FOpenSet, handle)) {
    TKdbRelation* relation = GetRelation(handle);
    // One write lock is allowed, because a table changed in the transaction holds it until the
    // end. A read lock or a second write lock refuses the end while the state is still running,
    // before any table has been committed or rolled back.
    if (relation->IsOpen() && (relation->GetReadLockCount() > 0 || relation->GetWriteLockCount() > 1))
      return Fail(KdbErrorLocksHeld, relation->Name());
  }
  return FinishTransaction(Commit);
}

// Makes no check for held locks; that is up to EndTransaction. The state is cleared first, so it
// reads NoTransaction even when a table fails to end.
TKdbResult TKdbLocalSession::FinishTransaction(bool Commit) {
  FServices->SetTransactionState(NoTransaction);
  // Every table is ended, also after a failure: a table left out would
  // keep its journal and write lock while no transaction runs.
  TKdbResult first = 0;
  for (int32_t handle = NextRelationIn(FOpenSet, 0); handle > 0; handle = NextRelationIn(FOpenSet, handle)) {
    TKdbTable* table = GetTable(handle);
    // Relations that are not stored tables have nothing to commit or roll back, but the second
    // walk still releases their write lock.
    if (!table || !table->IsOpen()) continue;
    const TKdbResult ended = Commit ? table->Commit() : table->Rollback();
    if (ended < 0 && first == 0) first = ended;
  }
  // Runs after the first walk, so the locks released here go only once each table has been ended.
  // One EndWrite per relation is enough when EndTransaction has let at most one write lock pass.
  for (int32_t handle = NextRelationIn(FOpenSet, 0); handle > 0; handle = NextRelationIn(FOpenSet, handle)) {
    TKdbRelation* relation = GetRelation(handle);
    if (!relation->IsOpen() || relation->GetWriteLockCount() == 0) continue;
    const TKdbResult released = relation->EndWrite();
    if (released < 0 && first == 0) first = released;
  }
  return first;
}
