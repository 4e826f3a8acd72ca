// The dataset component's editing: field values into the record buffer, and
// insert, append, edit, post, cancel and delete on the engine cursor; see
// KdbDataSet.h.
//
// The engine holds the record lock: KdbEdit takes it, KdbPostEdit and
// KdbCancelEdit release it.  Blob bytes go to the engine with the record;
// relation links only once the engine has stored the record, so a refused
// post leaves the relation tables as they were.
#include <exception>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "platform/classlib/CodePages.h"

namespace KdbDataSet {

namespace {

constexpr const char* SRecordDeleted = "This record has been deleted";
constexpr const char* SReadOnlyDataSet = "Ein schreibgeschützte Datenmenge kann nicht geändert werden";
constexpr const char* SOddWideMemo = "Wide memo \"%s\" is invalid, must have even number of bytes.";

bool IsEditing(TDataSetState State) { return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert; }

}  // namespace

// ---------------------------------------------------------------------------
// Field values

void TKdbDataSet::SetFieldData(TField* Field, const void* Buffer) {
  CheckFieldWrite(Field, Buffer);
  TRecordBuffer RecordBuffer = GetActiveRecordBuffer();
  if (Field->FieldNo() <= 0) {
    if (RecordBuffer) SetCalcFieldData(Field, RecordBuffer + FRecordSize, Buffer);
  } else if (Field->FieldKind() != fkInternalCalc) {
    try {
      PutFieldValue(Field, RecordBuffer, Buffer);
    } catch (Exception& E) {
      if (!OnWriteFieldError) throw;
      TDataAction Action = TDataAction::daFail;
      OnWriteFieldError(this, Field, E, Action);
      if (Action == TDataAction::daFail) throw;
      if (Action == TDataAction::daAbort) Abort();
      // Any other answer drops the error and leaves the buffer as it is.
    }
  }
  const TDataSetState Now = State();
  if (Now != TDataSetState::dsCalcFields && Now != TDataSetState::dsFilter && Now != TDataSetState::dsNewValue)
    DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(Field));
}

void TKdbDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  // A wide string's buffer is the same in both formats.
  if (Field->DataType() == ftWideString)
    SetFieldData(Field, Buffer);
  else
    TDataSet::SetFieldData(Field, Buffer, NativeFormat);
}

// ---------------------------------------------------------------------------
// New records

void TKdbDataSet::InternalInsert() {
  TKdbResult Code;
  if (FCopySource > 0) {
    KdbGotoRecordNumber(FCursor, FCopySource);
    Code = KdbInsertCopy(FCursor);
  } else {
    Code = KdbInsert(FCursor);
  }
  if (Code < 0)
    RaiseEngineErrorFmt(SessionHandle(), Utf8ToAnsi("Datensatz wird in Datenquelle %s eingefügt"), {Name()}, Code);
  // Default values and link columns the engine set appear in the buffer.
  // Its bookmark, the record it was placed before, gives way to number 0.
  TRecordBuffer Buffer = ActiveBuffer();
  FInsertBefore = GetBookmarkFlag(Buffer) == TBookmarkFlag::bfInserted ? GetBufferRecordNumber(Buffer) : 0;
  KdbGetRecord(FCursor, Buffer, FRecordSize);
  SetSequenceNumber(Buffer, 0);
  SetBufferRecordNumber(Buffer, 0);
  SetDeletedMark(Buffer, false);
  GetCalcFields(Buffer);
}

void TKdbDataSet::AppendCopy() {
  CheckActive();
  UpdateCursorPos();
  FCopySource = KdbGetRecordNumber(FCursor);
  try {
    Append();
    SetModified(true);
  } catch (...) {
    FCopySource = 0;
    throw;
  }
  FCopySource = 0;
}

void TKdbDataSet::InternalAddRecord(TRecordBuffer Buffer, bool) {
  // The record always goes to the end of the table.
  const std::string Message = "Datensatz anfügen";
  TKdbResult Code = KdbInsert(FCursor);
  if (Code < 0) RaiseEngineError(SessionHandle(), Utf8ToAnsi(Message), Code);
  const TKdbResult RecordId = KdbGetRecordId(FCursor);
  KdbPutRecord(FCursor, Buffer, FRecordSize);
  // The buffer overwrote the new record's id.
  KdbAssignAutoInc(FCursor, RecordId);
  Code = KdbPostInsert(FCursor);
  if (Code < 0) {
    // The dataset browses again after a failed add: the engine must not
    // stay inserting.
    try {
      RaiseEngineError(SessionHandle(), Utf8ToAnsi(Message), Code);
    } catch (...) {
      KdbCancelInsert(FCursor);
      throw;
    }
  }
  FEdgeState = 0;
}

// ---------------------------------------------------------------------------
// Editing and posting

void TKdbDataSet::InternalEdit() {
  TRecordBuffer Buffer = ActiveBuffer();
  if (GetDeletedMark(Buffer)) DatabaseError(SRecordDeleted);
  KdbGotoRecordNumber(FCursor, GetBufferRecordNumber(Buffer));
  const TKdbResult Code = KdbEdit(FCursor);
  if (Code < 0) RaiseEngineError(SessionHandle(), "Datensatz lesen", Code);
  // The locked record, and its blobs read again from it.
  try {
    GetRecord(Buffer, TGetMode::gmCurrent, true);
  } catch (...) {
    KdbCancelEdit(FCursor);
    throw;
  }
}

void TKdbDataSet::WriteModifiedBlobs() {
  TRecordBuffer Buffer = ActiveBuffer();
  for (int32_t I = 0; I < FieldCount(); ++I) {
    TField* Field = Fields().Fields(I);
    if (!Field->IsBlob() || Field->FieldNo() <= 0) continue;
    const TKdbBlobEntry* Entry = FindBlobEntry(Field, Buffer);
    if (!Entry || !Entry->Modified) continue;
    const auto FieldNo = int16_t(Field->FieldNo());
    const TKdbResult Type = KdbGetFieldType(FCursor, FieldNo);
    if (Type == DataTypeToColumnType(dtWideMemo) && Entry->Bytes.size() % 2 != 0)
      DatabaseErrorFmt(SOddWideMemo, {Field->Name().empty() ? Field->FieldName() : Field->Name()});
    if (Type != DataTypeToColumnType(dtMemo) && Type != DataTypeToColumnType(dtBlob) &&
        Type != DataTypeToColumnType(dtWideMemo))
      continue;
    const TKdbResult Code = KdbWriteBlob(FCursor, FieldNo, Entry->Bytes.data(), int32_t(Entry->Bytes.size()));
    if (Code < 0) RaiseEngineError(SessionHandle(), "Writing blob", Code);
  }
}

void TKdbDataSet::WriteRecordToCursor() {
  KdbPutRecord(FCursor, ActiveBuffer(), FRecordSize);
  WriteModifiedBlobs();
}

void TKdbDataSet::InternalPost() {
  FRelationLinkError = nullptr;
  FRelationLinkChanges.clear();
  struct TClearChanges {
    std::vector<TKdbRelationLinkChange>& Changes;
    ~TClearChanges() { Changes.clear(); }
  } Clear{FRelationLinkChanges};
  if (State() == TDataSetState::dsEdit) {
    const std::string Message = "Schreiben des Datensatzes in Datenmenge %s";
    TKdbResult Code = KdbGotoRecordNumber(FCursor, GetBufferRecordNumber(ActiveBuffer()));
    CheckEngineResultFmt(Code, SessionHandle(), Message, {Name()});
    CollectRelationLinks();
    WriteRecordToCursor();
    Code = KdbPostEdit(FCursor);
    CheckEngineResultFmt(Code, SessionHandle(), Message, {Name()});
  } else {
    CollectRelationLinks();
    WriteRecordToCursor();
    const TKdbResult Code = KdbPostInsert(FCursor);
    CheckEngineResultFmt(Code, SessionHandle(), Utf8ToAnsi("Datensatz wird an Datenquelle %s angefügt"), {Name()});
    FEdgeState = 0;
    FInsertBefore = 0;
  }
  // The record is stored: a failing link write no longer stops the post.
  // Post raises it once the dataset browses again.
  try {
    WriteRelationLinks();
  } catch (...) {
    FRelationLinkError = std::current_exception();
  }
}

void TKdbDataSet::Post() {
  FRelationLinkError = nullptr;
  TDataSet::Post();
  EndKeyState();
  if (FRelationLinkError) {
    std::exception_ptr Error = FRelationLinkError;
    FRelationLinkError = nullptr;
    std::rethrow_exception(Error);
  }
}

void TKdbDataSet::Cancel() {
  TDataSet::Cancel();
  EndKeyState();
}

void TKdbDataSet::InternalCancel() {
  if (State() == TDataSetState::dsEdit) {
    const TKdbResult Code = KdbCancelEdit(FCursor);
    if (Code < 0) RaiseEngineError(SessionHandle(), "Cancelling record", Code);
    return;
  }
  if (State() != TDataSetState::dsInsert) return;
  TRecordBuffer Buffer = ActiveBuffer();
  KdbPutRecord(FCursor, Buffer, FRecordSize);
  const TKdbResult Code = KdbCancelInsert(FCursor);
  if (Code < 0) RaiseEngineError(SessionHandle(), "Cancelling Record", Code);
  FEdgeState = 0;
  // Back to the record the new one was placed before, else to the last.
  const int32_t Before = FInsertBefore;
  FInsertBefore = 0;
  if (Before > 0 && KdbGotoRecordNumber(FCursor, Before) == Before) return;
  if (KdbLast(FCursor) < 0) FEdgeState = 2;
}

void TKdbDataSet::InternalDelete() {
  if (!FCanModify) DatabaseError(SReadOnlyDataSet);
  if (GetDeletedMark(ActiveBuffer())) DatabaseError(SRecordDeleted);
  if (State() == TDataSetState::dsEdit) KdbCancelEdit(FCursor);
  const TKdbResult Code = KdbDelete(FCursor);
  if (Code < 0) RaiseEngineError(SessionHandle(), Utf8ToAnsi("Datensatz löschen"), Code);
  if (KdbGetRecordCount(FCursor) == 0) FEdgeState = 2;
}

void TKdbDataSet::SyncCursorToActiveRecord() {
  CheckActive();
  if (TRecordBuffer Buffer = GetActiveRecordBuffer()) GotoRecordOfBuffer(GetBufferRecordNumber(Buffer));
  if (IsEditing(State())) WriteRecordToCursor();
}

}  // namespace KdbDataSet
