// Small helpers the table, mark, memo and program routines share: the
// relation behind a table number, the column check; the result setters
// are the glue's.
#pragma once

#include <cstdint>
#include <string>

#include "engine/KdbAccessor.h"
#include "foundation/KdbVariant.h"
#include "language/core/KdbCoreSolver.h"
#include "language/core/KdbRoutineGlue.h"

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

}  // namespace KdbRoutines
