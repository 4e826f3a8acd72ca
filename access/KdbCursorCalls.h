// The cursor and record calls of the flat engine interface: the columns of
// a cursor's relation, its moves and positions, whole records read and
// written through a caller's buffer, and the insert, edit and delete steps
// of a record.  Each call takes a cursor handle (invalid: -101), serves a
// local cursor through the engine's cursor and hands a remote one to its
// session unchanged.  Opening and closing cursors belong to the frame
// (KdbEngineInterface.h).
//
// Results are the cursor's own codes (engine/KdbCursor.h) unless a call
// says otherwise; the detail of a failure is in the session's error state.
#pragma once

#include <cstdint>

#include "access/KdbEngineInterface.h"

class TKdbFieldSpec;
struct TKdbLockInfo;

// The record-moved callback of a dataset: the engine renumbered record
// OldRecNo of the cursor's table to NewRecNo.
using TKdbRecordMovedCallback = void (*)(int16_t Session, int16_t Cursor, int32_t NewRecNo, int32_t OldRecNo);

// Stores the callback in a local cursor (nil removes it); 0.  A remote
// cursor answers 0 and keeps no callback: the server reports no moves.
TKdbResult KdbSetCursorCallback(TKdbCursorHandle Cursor, TKdbRecordMovedCallback Callback);
// The relation handle the cursor was opened on.
TKdbResult KdbGetCursorRelation(TKdbCursorHandle Cursor);
// The table format level of the cursor's relation.
TKdbResult KdbGetTableLevel(TKdbCursorHandle Cursor);

// --- Columns ------------------------------------------------------------------
TKdbResult KdbGetFieldCount(TKdbCursorHandle Cursor);
// Fills Rec for column FieldNo (from 1); 0.  For a column that does not
// exist Rec stays as it was and the result is still 0.
TKdbResult KdbGetFieldDef(TKdbCursorHandle Cursor, int16_t FieldNo, TKdbFieldSpec* Rec);
// The column type code; -10 for a column that does not exist.
TKdbResult KdbGetFieldType(TKdbCursorHandle Cursor, int16_t FieldNo);
// The number of the column of that name, looked up with the name cut to
// 40 characters; 0 when there is none or the name holds a ".".
TKdbResult KdbGetFieldNo(TKdbCursorHandle Cursor, const char* FieldName);
// The number of a value text of an Enum column; 0 when it has none.
TKdbResult KdbGetEnumValue(TKdbCursorHandle Cursor, int16_t FieldNo, const char* ValueName);
// The size of the relation's record buffer in bytes.
TKdbResult KdbGetRecordSize(TKdbCursorHandle Cursor);

// --- Moves and positions ---------------------------------------------------------
// The record count of the cursor's access order.
TKdbResult KdbGetRecordCount(TKdbCursorHandle Cursor);
// The moves below also give -201 on a row of an SQL result whose
// calculated value fails, the value's error recorded; the cursor stands on
// that row.
// 1 on a record, -11 when there is none.
TKdbResult KdbFirst(TKdbCursorHandle Cursor);
// 1 on a record, -11 when there is none, -201 when reading fails.
TKdbResult KdbLast(TKdbCursorHandle Cursor);
// Moves N records in the access order: 0, -11 past either end, -201.
TKdbResult KdbMoveBy(TKdbCursorHandle Cursor, int32_t N);
TKdbResult KdbGetRecordNumber(TKdbCursorHandle Cursor);
// RecNo when it lies in the access order; else -11 and the position stays.
TKdbResult KdbGotoRecordNumber(TKdbCursorHandle Cursor, int32_t RecNo);
// The position of the current record in the access order.
TKdbResult KdbGetSequenceNo(TKdbCursorHandle Cursor);
// N after going to the N-th record of the access order, else -11.
TKdbResult KdbSetSequenceNo(TKdbCursorHandle Cursor, int32_t N);
// 1: a local cursor always knows its positions.
TKdbResult KdbIsSequenced(TKdbCursorHandle Cursor);
// Drops the buffered record, first looking for other users' changes when
// CheckChanges is set; 1 when the view was out of date and was built
// again, else 0.
TKdbResult KdbRefresh(TKdbCursorHandle Cursor, bool CheckChanges);

// --- Whole records -----------------------------------------------------------------
// Copies the current record into Buffer of BufferSize bytes; 0.  Memo and
// blob columns whose new value waits to be posted hold -1 as their block.
// A buffer smaller than the record (KdbGetRecordSize) gives -103 and
// receives nothing.
TKdbResult KdbGetRecord(TKdbCursorHandle Cursor, void* Buffer, int32_t BufferSize);
// Loads Buffer of BufferSize bytes as the current record; memo and blob
// columns keep the blocks the record owns.  A buffer smaller than the
// record gives -103 and changes nothing.
TKdbResult KdbPutRecord(TKdbCursorHandle Cursor, const void* Buffer, int32_t BufferSize);

// --- Inserting, editing, deleting --------------------------------------------------
// A new record; on a cursor bound to a master cursor a linked one, as
// KdbInsertLinked with that master.
TKdbResult KdbInsert(TKdbCursorHandle Cursor);
// A new record starting as a copy of the current one, memos and blobs too.
TKdbResult KdbInsertCopy(TKdbCursorHandle Cursor);
// A new record whose link columns carry the key of the master's record.
// Both cursors must be local cursors of one session, else -101.
TKdbResult KdbInsertLinked(TKdbCursorHandle Cursor, TKdbCursorHandle Master);
TKdbResult KdbPostInsert(TKdbCursorHandle Cursor);
TKdbResult KdbCancelInsert(TKdbCursorHandle Cursor);
// Locks the current record for editing.
TKdbResult KdbEdit(TKdbCursorHandle Cursor);
TKdbResult KdbPostEdit(TKdbCursorHandle Cursor);
TKdbResult KdbCancelEdit(TKdbCursorHandle Cursor);
TKdbResult KdbDelete(TKdbCursorHandle Cursor);
// 1 when the table was opened with a write right, else 0.
TKdbResult KdbCanModify(TKdbCursorHandle Cursor);

// --- Record ids and links ------------------------------------------------------------
// Stored tables only (else -101): Value into the RecordId column of the
// record buffer, as null when below 1; 0.  Nothing without such a column.
TKdbResult KdbAssignAutoInc(TKdbCursorHandle Cursor, int32_t Value);
// The RecordId of the record buffer; 0 without a RecordId column.
TKdbResult KdbGetRecordId(TKdbCursorHandle Cursor);
// The Id text of the record RecordId of the table that the Link or
// Relation column FieldNo leads to, into Buffer (MaxLength characters and
// a zero); 0, or -10 and Buffer untouched.
TKdbResult KdbGetLinkText(TKdbCursorHandle Cursor, int16_t FieldNo, int32_t RecordId, char16_t* Buffer,
                          int16_t MaxLength);
// The RecordId of the record whose Id text matches IdText in the table the
// column leads to, with the match grade in Exactness (0 none, 1 nearest, 2
// exact); -11 not found, -1 that table not open, -10 no Link or Relation
// column.
TKdbResult KdbResolveLink(TKdbCursorHandle Cursor, int16_t FieldNo, const char16_t* IdText, int16_t* Exactness);

// --- The table ------------------------------------------------------------------------
// Removes every record of the cursor's table: 0; -30 when the table was
// opened without write rights; -100 when the engine fails (its message,
// naming the table, in the error state).
TKdbResult KdbEmptyTable(TKdbCursorHandle Cursor);
// Stored tables only (else -101): the users and locks of the table's lock
// file into Info; a table without lock file has one user and no locks.
TKdbResult KdbGetLockInfo(TKdbCursorHandle Cursor, TKdbLockInfo* Info);
