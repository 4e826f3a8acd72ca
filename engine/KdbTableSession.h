// What a stored table asks of the local session that opened it: the parent
// tables of its foreign keys, read locks on the tables its calculations
// read, and word that its index slots moved.  The local session implements
// it; a table without one cannot resolve foreign keys or compute columns
// that read other tables.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KdbError.h"
#include "foundation/KdbServices.h"

class TKdbRelation;

class IKdbTableSession {
public:
  virtual ~IKdbTableSession() = default;

  // The handle of the open relation named Name, or of the table of that
  // name opened now with Flags; a negative engine result when neither.
  virtual int32_t FindOrOpenTable(const std::string& Name, uint16_t Flags) = 0;
  // Read-locks every relation of the session in Set: 0, or the first
  // refusal (the locks taken before it are ended again).
  virtual TKdbResult LockRelations(const TKdbByteSet& Set) = 0;
  virtual void UnlockRelations(const TKdbByteSet& Set) = 0;
  // Relation's index slots were renumbered: what the session keeps of them
  // (the link model's slots) is to be looked up again.
  virtual void IndexSlotsChanged(TKdbRelation& Relation) = 0;
};
