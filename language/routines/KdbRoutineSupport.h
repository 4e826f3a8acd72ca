// Small helpers the table, mark, memo and program routines share, over the
// routine API: the relation behind a table number, the column check and
// the saved position of an accessor.
#pragma once

#include <cstdint>

#include "engine/KdbAccessor.h"
#include "language/solver/RoutineApi.h"

class TKdbRelation;
class TKdbTable;

namespace KdbRoutines {

// The relation of a table number through the API's accessor; nil when
// there is none.
TKdbRelation* RelationOf(TKdbRoutineApi& Api, int16_t Table);
// The stored table of a table number; nil for another relation or none.
TKdbTable* StoredTableOf(TKdbRoutineApi& Api, int16_t Table);
// The accessor of a table number; nil with error 58 ("#n") when the
// table number names no relation.
TKdbAccessor* AccessorOrFail(TKdbRoutineApi& Api, int16_t Table);
// Column in 1 to the relation's column count, else error 14 ("#n").
bool CheckColumn(TKdbRoutineApi& Api, TKdbRelation& Relation, int64_t Column);
// Memo and blob values wait in the accessor until its record is posted, so
// they are written only into the record being inserted or edited, or into
// a record buffer of its own (no stored record current): else error 181.
bool CheckPendingValueTarget(TKdbRoutineApi& Api, const TKdbAccessor& Accessor);
// The routines acting also in an execution pass without the run flag:
// the execution pass and a relation under the number.
bool CanReadTable(TKdbRoutineApi& Api, int16_t Table);
// The accessor of a field; nil without a linked record, nil with error 58
// without a relation.
TKdbAccessor* FieldAccessor(TKdbRoutineApi& Api, const TKdbFieldArg& Field);

// Saves an accessor's position for a scope (PushPosition) and gives it
// back on every path once it was saved.
class TSavedPosition {
public:
  explicit TSavedPosition(TKdbAccessor& Accessor) : FAccessor(Accessor), FResult(Accessor.PushPosition()) {}
  TSavedPosition(const TSavedPosition&) = delete;
  TSavedPosition& operator=(const TSavedPosition&) = delete;
  ~TSavedPosition();
  // PushPosition's answer: negative when nothing was saved.
  TKdbResult Result() const { return FResult; }

private:
  TKdbAccessor& FAccessor;
  TKdbResult FResult;
};

}  // namespace KdbRoutines
