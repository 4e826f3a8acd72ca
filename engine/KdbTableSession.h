// What a stored table asks of the local session that opened it: the parent
// tables of its foreign keys, read locks on the tables its calculations
// read, word that its index slots moved, and the integrity rules between
// its records and those of the session's other relations.  The local
// session implements it; a table without one cannot resolve foreign keys
// or compute columns that read other tables.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"
#include "foundation/KdbServices.h"
#include "foundation/NamedDefs.h"
#include "storage/KdbFieldCodec.h"

class TKdbRelation;

class IKdbTableSession {
public:
  virtual ~IKdbTableSession() = default;

  // The session's handle (its table number, 1 to 254) of the open relation
  // named Name, or of the table of that name opened now with Flags; a
  // negative engine result when neither.
  virtual int32_t FindOrOpenTable(const std::string& Name, uint16_t Flags) = 0;
  // Read-locks every relation of the session in Set: 0, or the first
  // refusal (the locks taken before it are ended again).
  virtual TKdbResult LockRelations(const TKdbByteSet& Set) = 0;
  virtual void UnlockRelations(const TKdbByteSet& Set) = 0;
  // Relation's index slots were renumbered: what the session keeps of them
  // (the link model's slots) is to be looked up again.
  virtual void IndexSlotsChanged(TKdbRelation& Relation) = 0;

  // The integrity rules.  Each answers 0, or a negative result (reported)
  // that stops the write.
  // Record of Relation, about to be written, has its parent row for Key.
  virtual TKdbResult CheckIntegrityParent(TKdbRelation& Relation, const TKdbForeignKeyDef& Key,
                                          TKdbConstBytes Record) = 0;
  // Record of Relation is about to be deleted (Flag 1: the rules that
  // refuse) or was deleted (Flag 0: the rules that cascade).
  virtual TKdbResult CheckIntegrityChildren(TKdbRelation& Relation, int32_t Flag, TKdbConstBytes Record) = 0;
  // OldRecord of Relation is about to become NewRecord (Flag 1) or became
  // it (Flag 0).
  virtual TKdbResult CascadeUpdate(TKdbRelation& Relation, TKdbConstBytes NewRecord, int32_t Flag,
                                   TKdbConstBytes OldRecord) = 0;
};

// Points Relation's integrity callbacks at Session's rules (the reserved
// one answers 0).
void InstallSessionCallbacks(TKdbRelation& Relation, IKdbTableSession& Session);
