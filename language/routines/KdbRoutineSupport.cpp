#include "language/routines/KdbRoutineSupport.h"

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
  return Solver.Fail(-Result, u"");
}

bool CanReadTable(TKdbCoreSolver& Solver, int16_t Table) {
  if (Solver.Mode() != KdbModeExecute) return false;
  TKdbLocalSession* session = Solver.LocalSession();
  return session && session->RelationExists(Table);
}

TFieldArg::~TFieldArg() {
  if (!Linked) return;
  try {
    Linked->PopPosition();
  } catch (...) {  // a destructor lets nothing escape
  }
}

TSavedPosition::~TSavedPosition() {
  if (FResult < 0) return;
  try {
    FAccessor.PopPosition();
  } catch (...) {  // a destructor lets nothing escape
  }
}

bool ReadLinkedField(TKdbCoreSolver& Solver, TFieldArg& Field) {
  TKdbResult found = 0;
  if (!Solver.FollowFieldPath(found, Field.Table, Field.Column)) return false;
  TKdbLocalSession* session = Solver.LocalSession();
  if (found != 0 && found != -KdbErrorRecordNotFound)
    return Solver.Fail(found < -1 ? -found : KdbErrorInvalidTable, u"");
  Field.Linked = session ? session->GetAccessor(Field.Table) : nullptr;
  if (!Field.Linked) return Solver.Fail(KdbErrorInvalidTable, u"");
  Field.NoLinkedRecord = found != 0;
  TKdbRelation* relation = Field.Linked->GetRelation();
  if (relation && Field.Column >= 1 && Field.Column <= relation->GetColumnCount())
    Field.Type = relation->GetColumnType(Field.Column);
  return true;
}

TKdbAccessor* FieldAccessor(TKdbCoreSolver& Solver, const TFieldArg& Field) {
  if (Field.Linked) return Field.NoLinkedRecord ? nullptr : Field.Linked;
  return AccessorOrFail(Solver, Field.Table);
}

}  // namespace KdbRoutines
