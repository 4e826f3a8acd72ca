// The flat calls on a cursor's marks, its searches and its links: filling,
// reading and using the mark list, searching records by condition, key or
// index, filtering, binding a cursor to a master cursor, keeping the
// relation tables behind Relation columns, and running assignment lists.
//
// Every call takes a cursor handle: -101 when it names no cursor, a remote
// cursor goes to its TKdbRemoteSession.  Other results are the cursor's
// codes (engine/KdbCursor.h) unless a call says otherwise; the detail of a
// failure is in the session's error state.
#pragma once

#include <cstdint>

#include "access/KdbEngineInterface.h"

// --- Marks

// Adds every record number above 0 of the Count numbers to the mark list;
// a record marked already is not added twice.  0.
TKdbResult KdbMarkRecords(TKdbCursorHandle Cursor, const int32_t* RecordNumbers, int32_t Count);
// Copies the marked record numbers into Buffer, which must hold
// KdbGetMarkCount entries: the call has no size to check it by and trusts
// the caller.  The count.
TKdbResult KdbGetMarks(TKdbCursorHandle Cursor, int32_t* Buffer);
TKdbResult KdbGetMarkCount(TKdbCursorHandle Cursor);
// Marks the current record, or unmarks it when it is marked.  0.
TKdbResult KdbToggleMark(TKdbCursorHandle Cursor);
TKdbResult KdbClearMarks(TKdbCursorHandle Cursor);
// 1 when the record (0 or less: the current one) is marked, else 0.
TKdbResult KdbIsMarked(TKdbCursorHandle Cursor, int32_t RecordNo);
// Steps in Direction (negative: backwards) to the next marked record, with
// FromStart from the first (last) record of the order.  1, -11 when there
// is none (at once without marks), -31 when the table cannot be
// read-locked.
TKdbResult KdbNextMarked(TKdbCursorHandle Cursor, int32_t Direction, uint8_t FromStart);
// Orders the marks by a sort expression; the relation's result.
TKdbResult KdbSortMarks(TKdbCursorHandle Cursor, const char* SortExpression);
// On: only the marked records are shown; off: the order saved before.
// 0, -15 to switch off a filter that is not on.
TKdbResult KdbSetMarkFilter(TKdbCursorHandle Cursor, uint8_t On);
// Deletes every marked record under a write lock.  Flag only travels to a
// server.  0, -19 when the record count is unknown, -31 when the table
// cannot be locked.
TKdbResult KdbDeleteMarked(TKdbCursorHandle Cursor, TKdbProgressCallback Progress, uint8_t Flag);
// On an order by an index that may hold equal keys: marks every record
// whose key equals the key before it.  The mark count; 0 with the marks
// unchanged for any other order; -47 when the table cannot be read-locked.
TKdbResult KdbMarkDuplicates(TKdbCursorHandle Cursor, TKdbProgressCallback Progress);

// --- Searches and filters

// Marks the records satisfying an SQL condition and keeps it for later
// rebuilds of the view; an empty or missing condition removes it (the
// marks stay).  0, or -44 for any failure.
TKdbResult KdbSetFilter(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags);
// Searches or marks the records satisfying a KestrelPL condition over the
// session's open tables, as Flags say.  The number of hits, -44 when it
// does not compile.
TKdbResult KdbFindByCondition(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags,
                              TKdbProgressCallback Progress);
// Goes to the first record whose key in the named index is at or after the
// key made from KeyText (values divided by ","); Flag, in, 1 asks for an
// equal key, out, whether the found key's values equal it.  The record
// number, 0 when none (position unchanged), -16 for an index not open.
TKdbResult KdbLocateKey(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* KeyText, uint8_t* Flag);
// The same with the key made from a record buffer of the record size.
TKdbResult KdbLocateRecordKey(TKdbCursorHandle Cursor, const char* IndexName, const uint8_t* Record,
                              uint8_t* Flag);
// Where record 1 stands against record 2 in the cursor's order: 0 before,
// 1 the same place, 2 after; -16 for an unknown index or order.  The
// current record stays.
TKdbResult KdbCompareRecords(TKdbCursorHandle Cursor, const char* IndexName, int32_t RecordNo1,
                             int32_t RecordNo2);
// The key of the current record in the index of the order, as text.  0.
TKdbResult KdbGetKeyText(TKdbCursorHandle Cursor, char* Buffer, int32_t MaxLen);

// --- Links

// Shows the records linked to record MasterRecordNo of the master cursor
// and keeps the binding.  0, -50 when it cannot be made, -101 for a master
// that is no cursor of the same session.
TKdbResult KdbLinkToMaster(TKdbCursorHandle Cursor, TKdbCursorHandle Master, int32_t MasterRecordNo,
                           const char* LinkText, const char* IndexText);
// A cursor "RelTable_Access" on the relation table of a Relation column,
// showing the pairs of the RecordId of Record (a record buffer of the
// record size; nil: the current record).  Its handle, -22 without RecordId
// column, -10 for a column that is no Relation column, or the failure of
// opening it.
TKdbResult KdbOpenRelationCursor(TKdbCursorHandle Cursor, const uint8_t* Record, const char* ColumnName);
// On a cursor of a relation table: the pair (FirstId, OldSecondId) becomes
// (FirstId, NewSecondId), is deleted (NewSecondId 0 or less) or, with
// OldSecondId 0 or less, is appended.  0 when the two are equal, -11 when
// the pair is not there, else the cursor's result.
TKdbResult KdbUpdateRelationLink(TKdbCursorHandle Cursor, int32_t FirstId, int32_t OldSecondId,
                                 int32_t NewSecondId);

// --- Assignments

// Runs an assignment list on the current record.  0, or -7 when it does
// not compile (engine message 87) or does not run.
TKdbResult KdbReplaceCurrent(TKdbCursorHandle Cursor, const char* Assignments);
// Runs an assignment list on every record satisfying Condition, under a
// write lock.  Flag only travels to a server.  The number of records
// changed, -31, -60.
TKdbResult KdbReplaceAll(TKdbCursorHandle Cursor, const char* Assignments, const char* Condition,
                         TKdbProgressCallback Progress, uint8_t Flag);
