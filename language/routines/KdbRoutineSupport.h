// Small helpers the table, mark, memo and program routines share: the
// relation behind a table number, the column check and field arguments
// that may be link chains; the result setters are the glue's.
#pragma once

#include <cstdint>
#include <string>

#include "engine/KdbAccessor.h"
#include "foundation/KdbVariant.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/routines/KdbRoutineGlue.h"

class TKdbTable;

namespace KdbRoutines {

// The relation of a table number through the solver's accessor; nil when
// there is none.
TKdbRelation* RelationOf(TKdbCoreSolver& Solver, int16_t Table);
// The stored table of a table number; nil for another relation or none.
TKdbTable* StoredTableOf(TKdbCoreSolver& Solver, int16_t Table);
// The accessor of a table number; nil with error 58 ("#n") when the
// table number names no relation.
TKdbAccessor* AccessorOrFail(TKdbCoreSolver& Solver, int16_t Table);
// Column in 1 to the relation's column count, else error 14 ("#n").
bool CheckColumn(TKdbCoreSolver& Solver, TKdbRelation& Relation, int64_t Column);
// An engine result below 0 becomes the solver's error; true when Result
// is not a failure.
bool TakeEngineResult(TKdbCoreSolver& Solver, TKdbResult Result);
// The routines acting also in an execution pass without the run flag:
// mode 3 and a relation under the number.
bool CanReadTable(TKdbCoreSolver& Solver, int16_t Table);

// A field argument: a field reference or a link chain.  A link chain
// positions the default accessor of its last table on the linked record;
// that accessor's position is given back when the argument goes.
struct TFieldArg {
  int16_t Table = 0;
  int16_t Column = 0;
  int32_t Type = -1;  // the column type; -1 for no column
  TKdbAccessor* Linked = nullptr;
  bool NoLinkedRecord = false;

  TFieldArg() = default;
  TFieldArg(int16_t ATable, int16_t AColumn, int32_t AType) : Table(ATable), Column(AColumn), Type(AType) {}
  TFieldArg(const TFieldArg&) = delete;
  TFieldArg& operator=(const TFieldArg&) = delete;
  ~TFieldArg();
};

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

// Follows the link chain at the position into Field; false with the
// solver's error when the chain fails (58 without an accessor to land on).
bool ReadLinkedField(TKdbCoreSolver& Solver, TFieldArg& Field);
// The accessor of a field; nil without a linked record, nil with error 58
// without a relation.
TKdbAccessor* FieldAccessor(TKdbCoreSolver& Solver, const TFieldArg& Field);

}  // namespace KdbRoutines
