// The cursor and record calls: each routes its cursor handle to the local
// engine's cursor or to the remote session that owns it.
#include "access/KdbCursorCalls.h"

#include <span>
#include <string>

#include "access/KdbRemoteSession.h"
#include "engine/KdbCursor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/FieldText.h"
#include "sql/KdbResultSet.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbLockFile.h"

namespace {

// Runs Local on a local cursor inside the entry frame and hands a remote
// handle to Remote with its session; any other handle gives -101.
template <class TLocal, class TRemote>
TKdbResult OnCursor(TKdbCursorHandle Cursor, TLocal Local, TRemote Remote) {
  // The kind of the handle is settled before either lookup, so each pointer below is dereferenced
  // only for the kind of handle it belongs to.
  switch (KdbCursorHandleKind(Cursor)) {
    case KdbHandleLocal: {
      TKdbCursor& cursor = *KdbLocalCursor(Cursor);
      // The callers' lambdas capture their parameters by reference. That holds because the
      // operation has run by the time its result is returned; it must not be stored for later.
      return KdbRunLocal(cursor.Session(), [&]() -> TKdbResult { return Local(cursor); });
    }
    case KdbHandleRemote:
      return Remote(*KdbCursorRemoteSession(Cursor));
    default:
      return KdbErrInvalidCursor;
  }
}

// Moved, or -201 when the move reached a row of an SQL result whose
// calculated value fails: such a value is only known once the row is read,
// and a reader that moves must not take the row for one without it.
TKdbResult ReadableMove(TKdbCursor& Cursor, TKdbResult Moved) {
  // Three cases need no read: a move that failed, a position below 1, which is no row, and a
  // relation that is not an SQL result. They keep the result of the move.
  if (Moved < 0 || Cursor.Accessor().RecNo() < 1 || !dynamic_cast<TKdbResultSet*>(Cursor.GetRelation()))
    return Moved;
  // The buffer itself is not wanted, only the status that reading it leaves here. Any negative
  // status becomes the one move error, so the caller does not see the code of the failed
  // calculation.
  TKdbResult read = 0;
  Cursor.Accessor().GetRecordBuffer(&read);
  return read < 0 ? KdbCursorMoveFailed : Moved;
}

// The stored table behind a cursor; nil for another relation.
TKdbTable* StoredTableOf(const TKdbCursor& Cursor) { return dynamic_cast<TKdbTable*>(Cursor.GetRelation()); }

// The linked insert of Cursor against the local cursor Master, which must
// belong to Cursor's session: a master of another session would leave the
// record unlinked.
TKdbResult InsertLinkedTo(TKdbCursor& Cursor, int32_t Master) {
  TKdbCursor* master = KdbLocalCursor(Master);
  // Sessions are compared by address: both cursors must hang on the very same session object, not
  // on two sessions over the same database.
  if (!master || &master->Session() != &Cursor.Session()) return KdbErrInvalidCursor;
  // The master is passed on as its handle; the pointer looked up above serves only the check.
  return Cursor.NewLinkedRecord(Master);
}

}  // namespace

TKdbResult KdbSetCursorCallback(TKdbCursorHandle Cursor, TKdbRecordMovedCallback Callback) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // The callback pointer is captured by value, because the function object stays in the
        // cursor after this call has returned and its parameters are gone. A null callback takes
        // the else branch and clears what was set before.
        if (Callback)
          C.OnRecordMoved = [Callback](int32_t SessionNo, int32_t CursorHandle, int32_t NewRecNo, int32_t OldRecNo) {
            // The callback's signature takes the session number and the cursor handle as 16-bit
            // values, hence the casts; the record numbers keep their 32 bits.
            Callback(int16_t(SessionNo), int16_t(CursorHandle), NewRecNo, OldRecNo);
          };
        else
          C.OnRecordMoved = nullptr;
        return 0;
      },
      // The server tells no moves: a remote cursor takes no callback.
      [](TKdbRemoteSession&) -> TKdbResult { return KdbErrInvalidCursor; });
}

TKdbResult KdbGetCursorRelation(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) -> TKdbResult { return C.GlobalRelationId(); },
      [&](TKdbRemoteSession& R) { return R.GetCursorRelation(Cursor); });
}

TKdbResult KdbGetTableLevel(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor,
      [](TKdbCursor& C) -> TKdbResult {
        // A cursor without a relation is reported like an invalid handle, so no level is made up
        // for it.
        TKdbRelation* relation = C.GetRelation();
        return relation ? relation->GetTableLevel() : KdbErrInvalidCursor;
      },
      [&](TKdbRemoteSession& R) { return R.GetTableLevel(Cursor); });
}

// ---------------------------------------------------------------------------
// Columns

TKdbResult KdbGetFieldCount(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) -> TKdbResult { return C.GetFieldCount(); },
      [&](TKdbRemoteSession& R) { return R.GetFieldCount(Cursor); });
}

TKdbResult KdbGetFieldDef(TKdbCursorHandle Cursor, int16_t FieldNo, TKdbFieldSpec* Rec) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // A column that does not exist leaves the caller's record as it was.
        if (Rec) C.GetFieldSpec(FieldNo, *Rec);
        // 0 says that the cursor was valid, not that the column exists or that the record was
        // filled. A null Rec is accepted and filled with nothing.
        return 0;
      },
      [&](TKdbRemoteSession& R) { return R.GetFieldDef(Cursor, FieldNo, Rec); });
}

TKdbResult KdbGetFieldType(TKdbCursorHandle Cursor, int16_t FieldNo) {
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return C.GetFieldType(FieldNo); },
      [&](TKdbRemoteSession& R) { return R.GetFieldType(Cursor, FieldNo); });
}

TKdbResult KdbGetFieldNo(TKdbCursorHandle Cursor, const char* FieldName) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // A null name is read as an empty one, so the search below gets a proper string.
        const std::string name = ReadFieldText(FieldName ? FieldName : "", 0, size_t(KdbColumnNameLength) + 1);
        // A qualified name names a column of another table.
        if (name.find('.') != std::string::npos) return 0;
        // 0 stands for no such column, and a cursor without a relation gives it too. Only an
        // invalid handle or a failure inside the entry frame is an error here.
        TKdbRelation* relation = C.GetRelation();
        return relation ? relation->FindColumn(name) : 0;
      },
      [&](TKdbRemoteSession& R) { return R.GetFieldNo(Cursor, FieldName); });
}

TKdbResult KdbGetEnumValue(TKdbCursorHandle Cursor, int16_t FieldNo, const char* ValueName) {
  // The value name is turned into text for the local engine only; a remote session gets the
  // caller's pointer as it came.
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return C.GetEnumValue(FieldNo, KdbText(ValueName)); },
      [&](TKdbRemoteSession& R) { return R.GetEnumValue(Cursor, FieldNo, ValueName); });
}

TKdbResult KdbGetRecordSize(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.GetRecordSize(); },
      [&](TKdbRemoteSession& R) { return R.GetRecordSize(Cursor); });
}

// ---------------------------------------------------------------------------
// Moves and positions

TKdbResult KdbGetRecordCount(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.GetRecordCount(); },
      [&](TKdbRemoteSession& R) { return R.GetRecordCount(Cursor); });
}

TKdbResult KdbFirst(TKdbCursorHandle Cursor) {
  // The move is an argument of ReadableMove and so is finished before the row is tested. First,
  // last and relative moves all go this way, so a loop over an SQL result stops with an error at a
  // row whose calculated value fails.
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return ReadableMove(C, C.MoveFirst()); },
      [&](TKdbRemoteSession& R) { return R.First(Cursor); });
}

TKdbResult KdbLast(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return ReadableMove(C, C.MoveLast()); },
      [&](TKdbRemoteSession& R) { return R.Last(Cursor); });
}

TKdbResult KdbMoveBy(TKdbCursorHandle Cursor, int32_t N) {
  // The result of MoveBy comes back unchanged when the reached row can be read; the test replaces
  // it only on a failed read.
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return ReadableMove(C, C.MoveBy(N)); },
      [&](TKdbRemoteSession& R) { return R.MoveBy(Cursor, N); });
}

TKdbResult KdbGetRecordNumber(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.GetRecNo(); },
      [&](TKdbRemoteSession& R) { return R.GetRecordNumber(Cursor); });
}

TKdbResult KdbGotoRecordNumber(TKdbCursorHandle Cursor, int32_t RecNo) {
  // The engine's result is returned as it is, without the row test that the relative moves make.
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return C.GotoRecNo(RecNo); },
      [&](TKdbRemoteSession& R) { return R.GotoRecordNumber(Cursor, RecNo); });
}

TKdbResult KdbGetSequenceNo(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.GetSequenceNo(); },
      [&](TKdbRemoteSession& R) { return R.GetSequenceNo(Cursor); });
}

TKdbResult KdbSetSequenceNo(TKdbCursorHandle Cursor, int32_t N) {
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return C.SetSequenceNo(N); },
      [&](TKdbRemoteSession& R) { return R.SetSequenceNo(Cursor, N); });
}

TKdbResult KdbIsSequenced(TKdbCursorHandle Cursor) {
  // The flag is spelled out as 1 or 0 because negative results are errors in this interface;
  // callers must test for a negative value before they take the result as a yes or no.
  return OnCursor(
      Cursor, [](TKdbCursor& C) -> TKdbResult { return C.IsSequenced() ? 1 : 0; },
      [&](TKdbRemoteSession& R) { return R.IsSequenced(Cursor); });
}

TKdbResult KdbRefresh(TKdbCursorHandle Cursor, bool CheckChanges) {
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return C.Refresh(CheckChanges); },
      [&](TKdbRemoteSession& R) { return R.Refresh(Cursor, CheckChanges); });
}

// ---------------------------------------------------------------------------
// Whole records

TKdbResult KdbGetRecord(TKdbCursorHandle Cursor, void* Buffer, int32_t BufferSize) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // A cut record is no record: the caller learns that its buffer is short.
        if (!Buffer || BufferSize < C.GetRecordSize()) return KdbErrBufferTooSmall;
        // The span covers the caller's whole buffer, not just the record: with a record of 100
        // bytes and a buffer of 128 it is 128 bytes long.
        return C.GetRecord(std::span(static_cast<uint8_t*>(Buffer), size_t(BufferSize)));
      },
      [&](TKdbRemoteSession& R) { return R.GetRecord(Cursor, Buffer, BufferSize); });
}

TKdbResult KdbPutRecord(TKdbCursorHandle Cursor, const void* Buffer, int32_t BufferSize) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // The size is tested before the cast to size_t below, where a negative size would become a
        // huge length. A short buffer is refused before the cursor's record is touched.
        if (!Buffer || BufferSize < C.GetRecordSize()) return KdbErrBufferTooSmall;
        return C.PutRecord(std::span(static_cast<const uint8_t*>(Buffer), size_t(BufferSize)));
      },
      [&](TKdbRemoteSession& R) { return R.PutRecord(Cursor, Buffer, BufferSize); });
}

// ---------------------------------------------------------------------------
// Inserting, editing, deleting

TKdbResult KdbInsert(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor,
      [](TKdbCursor& C) -> TKdbResult {
        // A cursor with a parent inserts a linked record even through the plain insert. When the
        // parent's handle no longer leads to a cursor of the same session the insert fails, rather
        // than adding a record without its link.
        if (const int32_t master = C.ParentCursor(); master != 0) return InsertLinkedTo(C, master);
        return C.NewRecord();
      },
      [&](TKdbRemoteSession& R) { return R.Insert(Cursor); });
}

TKdbResult KdbInsertCopy(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.NewRecordAsCopy(); },
      [&](TKdbRemoteSession& R) { return R.InsertCopy(Cursor); });
}

TKdbResult KdbInsertLinked(TKdbCursorHandle Cursor, TKdbCursorHandle Master) {
  // A local cursor leaves the test of the master to InsertLinkedTo, the same one that the plain
  // insert uses for a parent cursor.
  return OnCursor(
      Cursor, [&](TKdbCursor& C) { return InsertLinkedTo(C, Master); },
      [&](TKdbRemoteSession& R) -> TKdbResult {
        // The server knows the master by its handle in this session only.
        if (KdbCursorHandleKind(Master) != KdbHandleRemote || KdbCursorSessionNo(Master) != KdbCursorSessionNo(Cursor))
          return KdbErrInvalidCursor;
        // Both handles passed the test for one remote session, so R, found through Cursor, is the
        // session of Master as well.
        return R.InsertLinked(Cursor, Master);
      });
}

TKdbResult KdbPostInsert(TKdbCursorHandle Cursor) {
  // Nothing is checked here about an insert being under way; that is left to the cursor, whose
  // result goes back to the caller. The same holds for cancelling and for the edit calls below.
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.PostInsert(); },
      [&](TKdbRemoteSession& R) { return R.PostInsert(Cursor); });
}

TKdbResult KdbCancelInsert(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.CancelInsert(); },
      [&](TKdbRemoteSession& R) { return R.CancelInsert(Cursor); });
}

TKdbResult KdbEdit(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.ModifyRecord(); }, [&](TKdbRemoteSession& R) { return R.Edit(Cursor); });
}

TKdbResult KdbPostEdit(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.PostModify(); },
      [&](TKdbRemoteSession& R) { return R.PostEdit(Cursor); });
}

TKdbResult KdbCancelEdit(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.CancelModify(); },
      [&](TKdbRemoteSession& R) { return R.CancelEdit(Cursor); });
}

TKdbResult KdbDelete(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor, [](TKdbCursor& C) { return C.DeleteRecord(); }, [&](TKdbRemoteSession& R) { return R.Delete(Cursor); });
}

TKdbResult KdbCanModify(TKdbCursorHandle Cursor) {
  // This is the same test that KdbEmptyTable makes before it empties a table, so a caller can ask
  // here first.
  return OnCursor(
      Cursor, [](TKdbCursor& C) -> TKdbResult { return C.IsWritable() ? 1 : 0; },
      [&](TKdbRemoteSession& R) { return R.CanModify(Cursor); });
}

// ---------------------------------------------------------------------------
// Record ids and links

TKdbResult KdbAssignAutoInc(TKdbCursorHandle Cursor, int32_t Value) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // Ids can be assigned only in a stored table; an SQL result or a cursor without a relation
        // counts as an invalid cursor.
        TKdbTable* table = StoredTableOf(C);
        if (!table) return KdbErrInvalidCursor;
        // A table without record ids has nothing to set, which counts as success: the caller need
        // not find out first.
        if (!table->HasRecordId()) return 0;
        const TKdbResult set = C.Accessor().SetRecordId(Value);
        // A non-negative result is folded to 0, so callers can rely on 0 for success and a
        // negative value for failure.
        return set < 0 ? set : 0;
      },
      [&](TKdbRemoteSession& R) { return R.AssignAutoInc(Cursor, Value); });
}

TKdbResult KdbGetRecordId(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor,
      [](TKdbCursor& C) -> TKdbResult {
        TKdbRelation* relation = C.GetRelation();
        // Unlike the assignment above, reading works on any relation, and having no id is no
        // error: the answer is 0.
        if (!relation || !relation->HasRecordId()) return 0;
        int32_t id = 0;
        const TKdbResult got = C.Accessor().GetRecordId(id);
        // The id and the error share the return value. The error is looked at first, since id is
        // still 0 or undefined in meaning after a failed read.
        return got < 0 ? got : id;
      },
      [&](TKdbRemoteSession& R) { return R.GetRecordId(Cursor); });
}

TKdbResult KdbGetLinkText(TKdbCursorHandle Cursor, int16_t FieldNo, int32_t RecordId, char16_t* Buffer,
                          int16_t MaxLength) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // The text is fetched into a string of its own first, so a failure leaves the caller's
        // buffer as it was. MaxLength then bounds the copy, and the result is 0, not the length.
        std::u16string text;
        const TKdbResult result = C.GetLinkText(FieldNo, RecordId, text);
        if (result < 0) return result;
        KdbCopyWideText(Buffer, MaxLength, text);
        return 0;
      },
      [&](TKdbRemoteSession& R) { return R.GetLinkText(Cursor, FieldNo, RecordId, Buffer, MaxLength); });
}

TKdbResult KdbResolveLink(TKdbCursorHandle Cursor, int16_t FieldNo, const char16_t* IdText, int16_t* Exactness) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        int32_t exactness = 0;
        // The id comes back as the result and the quality of the match through exactness. A result
        // of 0 with exactness 0 turns into KdbCursorNoRecord, while an error that is already
        // negative keeps its own code.
        TKdbResult result = C.ResolveLink(FieldNo, KdbWideText(IdText), exactness);
        // No record at or after the text: not found, never the id 0.
        if (result >= 0 && exactness == 0) result = KdbCursorNoRecord;
        // Written on failure too, so the caller's variable never keeps a value from an earlier
        // call. A null pointer means that the caller does not want it.
        if (Exactness) *Exactness = int16_t(exactness);
        return result;
      },
      [&](TKdbRemoteSession& R) { return R.ResolveLink(Cursor, FieldNo, IdText, Exactness); });
}

// ---------------------------------------------------------------------------
// The table

TKdbResult KdbEmptyTable(TKdbCursorHandle Cursor) {
  return OnCursor(
      Cursor,
      [](TKdbCursor& C) -> TKdbResult {
        TKdbRelation* relation = C.GetRelation();
        // The relation is tested before the write permission, so a cursor without one is reported
        // as invalid and not as read-only.
        if (!relation) return KdbErrInvalidCursor;
        if (!C.IsWritable()) return KdbErrReadOnly;
        const TKdbResult emptied = relation->EmptyTable();
        if (emptied >= 0) return 0;
        // The engine's code goes to the session's error state with its sign turned, -5 as 5,
        // together with the table's name. The caller gets only the general engine error and finds
        // the cause in that state.
        C.Session().Services().SetError(-emptied, relation->Name());
        return KdbErrEngine;
      },
      [&](TKdbRemoteSession& R) { return R.EmptyTable(Cursor); });
}

TKdbResult KdbGetLockInfo(TKdbCursorHandle Cursor, TKdbLockInfo* Info) {
  return OnCursor(
      Cursor,
      [&](TKdbCursor& C) -> TKdbResult {
        // Only a stored table has a user list to give; an SQL result is refused as an invalid
        // cursor. With a null Info the call merely tells whether the cursor stands on a stored
        // table.
        TKdbTable* table = StoredTableOf(C);
        if (!table) return KdbErrInvalidCursor;
        if (Info) table->GetUserList(*Info);
        return 0;
      },
      [&](TKdbRemoteSession& R) { return R.GetLockInfo(Cursor, Info); });
}
