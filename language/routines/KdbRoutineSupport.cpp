/*
 * Turns a table number or field argument into an accessor or relation and checks what a routine
 * needs before it acts. The Check helpers and AccessorOrFail report through Api.Fail and return
 * false or nil, so a caller can simply leave; RelationOf, StoredTableOf and CanReadTable do not
 * call Fail themselves.
 */
#include "language/routines/KdbRoutineSupport.h"

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"

namespace KdbRoutines {

TKdbRelation* RelationOf(TKdbRoutineApi& Api, int16_t Table) {
  TKdbAccessor* accessor = Api.GetAccessor(Table);
  return accessor ? accessor->GetRelation() : nullptr;
}

TKdbTable* StoredTableOf(TKdbRoutineApi& Api, int16_t Table) {
  // A null relation passes through the cast as nil, so no relation and one of another kind look
  // alike to the caller.
  return dynamic_cast<TKdbTable*>(RelationOf(Api, Table));
}

TKdbAccessor* AccessorOrFail(TKdbRoutineApi& Api, int16_t Table) {
  TKdbAccessor* accessor = Api.GetAccessor(Table);
  if (accessor && accessor->GetRelation()) return accessor;
  Api.Fail(KdbErrorInvalidTable, TKdbRoutineApi::NumberDetail(Table));
  return nullptr;
}

bool CheckColumn(TKdbRoutineApi& Api, TKdbRelation& Relation, int64_t Column) {
  if (Column >= 1 && Column <= Relation.GetColumnCount()) return true;
  return Api.Fail(KdbErrorNotAColumn, TKdbRoutineApi::NumberDetail(Column));
}

bool CheckPendingValueTarget(TKdbRoutineApi& Api, const TKdbAccessor& Accessor) {
  if (Accessor.RecNo() < 1 || Accessor.IsEditedRecord()) return true;
  return Api.Fail(KdbErrorNotEditing, u"");
}

bool CanReadTable(TKdbRoutineApi& Api, int16_t Table) {
  if (!Api.IsExecutionPass()) return false;
  TKdbLocalSession* session = Api.LocalSession();
  return session && session->RelationExists(Table);
}

TKdbAccessor* FieldAccessor(TKdbRoutineApi& Api, const TKdbFieldArg& Field) {
  // A linked field does not fall back to its table number: without a linked record the answer is
  // nil and no error is set here.
  if (Field.Linked) return Field.NoLinkedRecord ? nullptr : Field.Linked;
  return AccessorOrFail(Api, Field.Table);
}

TSavedPosition::~TSavedPosition() {
  // A failed push saved nothing, so a pop here would have no matching push.
  if (FResult < 0) return;
  try {
    FAccessor.PopPosition();
  } catch (...) {  // a destructor lets nothing escape
  }
}

}  // namespace KdbRoutines
