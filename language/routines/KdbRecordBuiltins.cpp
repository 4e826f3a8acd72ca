// The evaluator's record routines of group 203: ReadRec, WriteRec, DelRec,
// ModifyRec, NewRec and PostRec on the accessor of a table number.  They
// act only when executing; a checking pass reads the arguments and gives
// the placeholder.  Failures of the accessor are its negated results.
#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbServices.h"
#include "language/routines/KdbRoutineGlue.h"
#include "language/solver/RoutineApi.h"
#include "storage/KdbRelation.h"

namespace {

// The accessor and relation of Table; false with error 58 when the
// session has none.
bool TableOf(TKdbRoutineApi& Api, int16_t Table, TKdbAccessor*& Accessor, TKdbRelation*& Relation) {
  TKdbLocalSession* session = Api.LocalSession();
  Relation = session ? session->GetRelation(Table) : nullptr;
  Accessor = Relation ? Api.GetAccessor(Table) : nullptr;
  if (Accessor) return true;
  return Api.Fail(KdbErrorInvalidTable, TKdbRoutineApi::NumberDetail(Table));
}

bool RecordInRange(TKdbRoutineApi& Api, TKdbRelation& Relation, int64_t RecordNo) {
  if (RecordNo >= 0 && RecordNo <= Relation.GetRecordCount()) return true;
  return Api.Fail(KdbErrorInvalidParameter, u"RecNo");
}

void ReadRec(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t recordNo = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(recordNo)})) return;
  SetIntResult(Result, 0);
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor;
  TKdbRelation* relation;
  if (!TableOf(Api, table, accessor, relation) || !RecordInRange(Api, *relation, recordNo)) return;
  const TKdbResult done =
      recordNo == 0 ? accessor->InitRecordBuffer(false) : accessor->GotoRecord(static_cast<int32_t>(recordNo));
  if (!Api.TakeEngineResult(done)) return;
  SetIntResult(Result, accessor->RecNo());
}

// A failure of the engine is in the session's services (error 9999); one
// it did not store there keeps its own number.
void FailWrite(TKdbRoutineApi& Api, TKdbResult Result) {
  if (Api.Services().ErrorCode() != 0) Api.FailStoredByEngine();
  else Api.Fail(-Result, u"");
}

void WriteRec(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t recNo = 0;
  int64_t flag = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(recNo), IntArg(flag, 0)})) return;
  SetIntResult(Result, 0);
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor;
  TKdbRelation* relation;
  if (!TableOf(Api, table, accessor, relation)) return;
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
    FailWrite(Api, done);
    return;
  }
  SetIntResult(Result, accessor->RecNo());
}

// Deleting needs the right to change the table; without it DelRec fails
// with 34 rather than pretending to have deleted.
void DelRec(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int16_t table = 0;
  int64_t recordNo = 0;
  if (!Api.ReadArgs({TableArg(table), IntArg(recordNo, 0)})) return;
  SetIntResult(Result, 0);
  if (!Api.IsExecuting()) return;
  TKdbAccessor* accessor;
  TKdbRelation* relation;
  if (!TableOf(Api, table, accessor, relation)) return;
  if (!(relation->Flags() & KdbOpenModify) || relation->IsReadOnly()) {
    Api.Fail(KdbErrorNoPermission, u"");
    return;
  }
  if (!RecordInRange(Api, *relation, recordNo)) return;
  if (accessor->State() != KdbStateBrowse && !Api.TakeEngineResult(accessor->Cancel())) return;
  if (recordNo > 0 && !Api.TakeEngineResult(accessor->GotoRecord(static_cast<int32_t>(recordNo)))) return;
  if (!Api.TakeEngineResult(accessor->DeleteRecord())) return;
  SetIntResult(Result, accessor->RecNo());
}

// ModifyRec, NewRec and PostRec take the table alone.
bool ReadTableOnly(TKdbRoutineApi& Api, TKdbAccessor*& Accessor) {
  int16_t table = 0;
  if (!Api.ReadArgs({TableArg(table)}) || !Api.IsExecuting()) return false;
  TKdbRelation* relation;
  return TableOf(Api, table, Accessor, relation);
}

void ModifyRec(TKdbRoutineApi& Api, TKdbVariant&) {
  TKdbAccessor* accessor;
  if (!ReadTableOnly(Api, accessor)) return;
  if (accessor->State() != KdbStateBrowse && !Api.TakeEngineResult(accessor->Cancel())) return;
  if (accessor->RecNo() < 1) {
    Api.Fail(KdbErrorNoCurrentRecord, u"");
    return;
  }
  Api.TakeEngineResult(accessor->ModifyRecord());
}

void NewRec(TKdbRoutineApi& Api, TKdbVariant&) {
  TKdbAccessor* accessor;
  if (!ReadTableOnly(Api, accessor)) return;
  Api.TakeEngineResult(accessor->NewRecord());
}

// The number of the posted record, or the failed post's negative result.
void PostRec(TKdbRoutineApi& Api, TKdbVariant& Result) {
  SetIntResult(Result, 0);
  TKdbAccessor* accessor;
  if (!ReadTableOnly(Api, accessor)) return;
  if (accessor->State() == KdbStateBrowse) {
    Api.Fail(KdbErrorNotEditing, u"");
    return;
  }
  const TKdbResult posted = accessor->Post();
  SetIntResult(Result, posted < 0 ? posted : accessor->RecNo());
}

// Records change under the program: a record routine is never constant.
template <TKdbBuiltinRoutine Routine>
void Volatile(TKdbRoutineApi& Api, TKdbVariant& Result) {
  Routine(Api, Result);
  Api.MarkVolatile();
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
