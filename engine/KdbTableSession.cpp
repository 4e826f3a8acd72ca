/*
 * Hands a relation's integrity questions to its session and passes each answer back unchanged, so
 * a negative result reaches the asking write.
 */
#include "engine/KdbTableSession.h"

#include "storage/KdbRelation.h"

void InstallSessionCallbacks(TKdbRelation& Relation, IKdbTableSession& Session) {
  // The lambdas hold Session by reference, so it must outlive their use.
  Relation.OnCheckParent = [&Session](TKdbRelation& R, const TKdbForeignKeyDef& Key, TKdbConstBytes Record) {
    return Session.CheckIntegrityParent(R, Key, Record);
  };
  Relation.OnReserved = [](TKdbRelation&) { return TKdbResult(0); };
  Relation.OnCascadeUpdate = [&Session](TKdbRelation& R, TKdbConstBytes NewRecord, int32_t Flag,
                                        TKdbConstBytes OldRecord) {
    return Session.CascadeUpdate(R, NewRecord, Flag, OldRecord);
  };
  // The unnamed number is dropped; the session's rule takes only Flag and Record.
  Relation.OnCheckChildren = [&Session](TKdbRelation& R, int32_t, int32_t Flag, TKdbConstBytes Record) {
    return Session.CheckIntegrityChildren(R, Flag, Record);
  };
}
