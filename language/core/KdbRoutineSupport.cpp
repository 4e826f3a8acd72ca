/*
 * Turns table numbers, column numbers and engine results into something a routine can use, or into
 * an error of the solver. The table lookups go through the solver's accessors. The helpers that
 * report an error also return nil or false, so that a routine can leave at once.
 */
#include "language/core/KdbRoutineSupport.h"

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"

namespace KdbRoutines {

TKdbRelation* RelationOf(TKdbCoreSolver& Solver, int16_t Table) {
  TKdbAccessor* accessor = Solver.GetAccessor(Table);
  return accessor ? accessor->GetRelation() : nullptr;
}

TKdbTable* StoredTableOf(TKdbCoreSolver& Solver, int16_t Table) {
  return dynamic_cast<TKdbTable*>(RelationOf(Solver, Table));
}

TKdbAccessor* AccessorOrFail(TKdbCoreSolver& Solver, int16_t Table) {
  TKdbAccessor* accessor = Solver.GetAccessor(Table);
  // An accessor without a relation counts as no table.
  if (accessor && accessor->GetRelation()) return accessor;
  Solver.Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(Table));
  return nullptr;
}

bool CheckColumn(TKdbCoreSolver& Solver, TKdbRelation& Relation, int64_t Column) {
  if (Column >= 1 && Column <= Relation.GetColumnCount()) return true;
  return Solver.Fail(KdbErrorNotAColumn, TKdbCoreSolver::NumberDetail(Column));
}

bool TakeEngineResult(TKdbCoreSolver& Solver, TKdbResult Result) {
  if (Result >= 0) return true;
  // Engine failures are negated error codes: -14 is reported as error 14.
  return Solver.Fail(-Result, u"");
}

bool CanReadTable(TKdbCoreSolver& Solver, int16_t Table) {
  if (Solver.Mode() != KdbModeExecute) return false;
  TKdbLocalSession* session = Solver.LocalSession();
  return session && session->RelationExists(Table);
}

}  // namespace KdbRoutines
