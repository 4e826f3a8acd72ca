// The evaluator's record routines of group 203: ReadRec, WriteRec, DelRec,
// ModifyRec, NewRec and PostRec on the accessor of a table number.  They
// act only when executing; a checking pass reads the arguments and gives
// the placeholder.  Failures of the accessor are its negated results.
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/routines/KdbRoutineSupport.h"
#include "storage/KdbRelation.h"

using KdbRoutines::TakeEngineResult;

namespace {

// The accessor and relation of Table; false with error 58 when the
// session has none.
bool TableOf(TKdbCoreSolver& Solver, int16_t Table, TKdbAccessor*& Accessor, TKdbRelation*& Relation) {
  TKdbLocalSession* session = Solver.LocalSession();
  Relation = session ? session->GetRelation(Table) : nullptr;
  Accessor = Relation ? Solver.GetAccessor(Table) : nullptr;
  if (Accessor) return true;
  return Solver.Fail(KdbErrorInvalidTable, TKdbCoreSolver::NumberDetail(Table));
}

bool RecordInRange(TKdbCoreSolver& Solver, TKdbRelation& Relation, int64_t RecordNo) {
  if (RecordNo >= 0 && RecordNo <= Relation.GetRecordCount()) return true;
  return Solver.Fail(KdbErrorInvalidParameter, u"RecNo");
}

void ReadRec(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t recordNo = 0;
  if (!Solver.ReadTableArg(table, ocOpen, 0, true) || !Solver.ReadIntArg(recordNo, ocComma, 0, true) ||
      !Solver.ExpectClose())
    return;
  SetIntResult(Result, 0);
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor;
  TKdbRelation* relation;
  if (!TableOf(Solver, table, accessor, relation) || !RecordInRange(Solver, *relation, recordNo)) return;
  const TKdbResult done =
      recordNo == 0 ? accessor->InitRecordBuffer(false) : accessor->GotoRecord(static_cast<int32_t>(recordNo));
  if (!TakeEngineResult(Solver, done)) return;
  SetIntResult(Result, accessor->RecNo());
}

// A failure of the engine is in the session's services (error 9999); one
// it did not store there keeps its own number.
void FailWrite(TKdbCoreSolver& Solver, TKdbResult Result) {
  if (Solver.Services().ErrorCode() != 0) Solver.Fail(KdbErrorStoredByEngine, u"");
  else Solver.Fail(-Result, u"");
}

void WriteRec(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t recNo = 0;
  int64_t flag = 0;
  if (!Solver.ReadTableArg(table, ocOpen, 0, true) || !Solver.ReadIntArg(recNo, ocComma, 0, true) ||
      !Solver.ReadIntArg(flag, ocComma, 0, false) || !Solver.ExpectClose())
    return;
  SetIntResult(Result, 0);
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor;
  TKdbRelation* relation;
  if (!TableOf(Solver, table, accessor, relation)) return;
  TKdbResult done = 0;
  if (recNo > relation->GetRecordCount()) {
    TKdbResult read = 0;
    TKdbBytes buffer = accessor->GetRecordBuffer(&read);
    // A table without a RecordId column has none to assign.
    done = read < 0 ? read : relation->AssignRecordId(buffer);
    if (done == -KdbErrorNoRecordId) done = 0;
    if (done >= 0) done = accessor->AppendRecord();
    if (done >= 0 && flag != 0) done = relation->FlushBuffers();
  } else {
    done = accessor->WriteRecord(static_cast<int32_t>(recNo < -1 ? -1 : recNo));
    if (done >= 0 && flag >= 0) done = relation->FlushBuffers();
  }
  if (done < 0) {
    FailWrite(Solver, done);
    return;
  }
  SetIntResult(Result, accessor->RecNo());
}

// Deleting needs the right to change the table; without it DelRec fails
// with 34 rather than pretending to have deleted.
void DelRec(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t recordNo = 0;
  if (!Solver.ReadTableArg(table, ocOpen, 0, true) || !Solver.ReadIntArg(recordNo, ocComma, 0, false) ||
      !Solver.ExpectClose())
    return;
  SetIntResult(Result, 0);
  if (!Solver.IsExecuting()) return;
  TKdbAccessor* accessor;
  TKdbRelation* relation;
  if (!TableOf(Solver, table, accessor, relation)) return;
  if (!(relation->Flags() & KdbOpenModify) || relation->IsReadOnly()) {
    Solver.Fail(KdbErrorNoPermission, u"");
    return;
  }
  if (!RecordInRange(Solver, *relation, recordNo)) return;
  if (accessor->State() != KdbStateBrowse && !TakeEngineResult(Solver, accessor->Cancel())) return;
  if (recordNo > 0 && !TakeEngineResult(Solver, accessor->GotoRecord(static_cast<int32_t>(recordNo)))) return;
  if (!TakeEngineResult(Solver, accessor->DeleteRecord())) return;
  SetIntResult(Result, accessor->RecNo());
}

// ModifyRec, NewRec and PostRec take the table alone.
bool ReadTableOnly(TKdbCoreSolver& Solver, TKdbAccessor*& Accessor) {
  int16_t table = 0;
  if (!Solver.ReadTableArg(table, ocOpen, 0, true) || !Solver.ExpectClose()) return false;
  if (!Solver.IsExecuting()) return false;
  TKdbRelation* relation;
  return TableOf(Solver, table, Accessor, relation);
}

void ModifyRec(TKdbCoreSolver& Solver, TKdbVariant&) {
  TKdbAccessor* accessor;
  if (!ReadTableOnly(Solver, accessor)) return;
  if (accessor->State() != KdbStateBrowse && !TakeEngineResult(Solver, accessor->Cancel())) return;
  if (accessor->RecNo() < 1) {
    Solver.Fail(KdbErrorNoCurrentRecord, u"");
    return;
  }
  TakeEngineResult(Solver, accessor->ModifyRecord());
}

void NewRec(TKdbCoreSolver& Solver, TKdbVariant&) {
  TKdbAccessor* accessor;
  if (!ReadTableOnly(Solver, accessor)) return;
  TakeEngineResult(Solver, accessor->NewRecord());
}

// The number of the posted record, or the failed post's negative result.
void PostRec(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  SetIntResult(Result, 0);
  TKdbAccessor* accessor;
  if (!ReadTableOnly(Solver, accessor)) return;
  if (accessor->State() == KdbStateBrowse) {
    Solver.Fail(KdbErrorNotEditing, u"");
    return;
  }
  const TKdbResult posted = accessor->Post();
  SetIntResult(Result, posted < 0 ? posted : accessor->RecNo());
}

// Records change under the program: a record routine is never constant.
template <TKdbBuiltinRoutine Routine>
void Volatile(TKdbCoreSolver& Solver, TKdbVariant& Result) {
  Routine(Solver, Result);
  Solver.MarkVolatile();
}

}  // namespace

void RegisterRecordRoutines() {
  using TTable = TKdbTableCode;
  static constexpr TKdbRoutineEntry Routines[] = {
      {TTable::ReadRec, Volatile<ReadRec>},     {TTable::WriteRec, Volatile<WriteRec>},
      {TTable::DelRec, Volatile<DelRec>},       {TTable::ModifyRec, Volatile<ModifyRec>},
      {TTable::NewRec, Volatile<NewRec>},       {TTable::PostRec, Volatile<PostRec>},
  };
  RegisterBuiltinRoutines(Routines);
}
