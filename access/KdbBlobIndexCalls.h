// The blob, index and full-text calls of the flat engine interface: memo
// and blob contents between a caller buffer and a cursor's current record,
// the indexes of a table (list, describe, create, drop, rebuild), a
// cursor's access order, and full-text indexes with their searches.
//
// Blob and access-order calls take a cursor handle (-101 when invalid);
// index and full-text definition calls take a relation handle (-17 when
// invalid, and for a relation that is not a stored table where the call
// needs one).  A remote handle goes to its remote session's operation of
// the same name, arguments unchanged.
#pragma once

#include <cstdint>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"

// --- Memo and blob contents ------------------------------------------------------

// Starts reading column Column of the current record; MaxLength goes to the
// accessor (below 0: no limit).  The size in bytes (a Blob's without its
// 2-byte header word, which comes back in *TypeWord), -10 for a column
// outside 1 to the column count, -100 when the accessor fails.
TKdbResult KdbOpenBlob(TKdbCursorHandle Cursor, int16_t Column, int32_t MaxLength, uint16_t* TypeWord);
// Copies Size bytes of the opened content from its start into Buffer and
// ends the read: the bytes copied, or -100.
TKdbResult KdbReadBlob(TKdbCursorHandle Cursor, uint8_t* Buffer, int32_t Size);
// Sets column Column of the record being inserted or edited to the Length
// bytes of Buffer (a Blob's bytes begin with its header word): the
// cursor's result (-10, -57, -100).
TKdbResult KdbWriteBlob(TKdbCursorHandle Cursor, int16_t Column, const uint8_t* Buffer, int32_t Length);

// --- Index definitions -----------------------------------------------------------

// The names of the relation's index slots, first to last, joined by ",".
// 0.
TKdbResult KdbGetIndexNames(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLength);
// The definition text of index Name (column names when UseNames, sizes by
// SizeMode as the relation writes them), cut at 255 characters.  2 for the
// primary key, 1 for another index that rejects duplicate keys, else 0;
// -16 when Name is no open index, -32 when it cannot be used.  An invalid
// handle empties the buffer.
TKdbResult KdbGetIndexDefinition(TKdbRelationHandle Relation, const char* Name, char* Buffer, int16_t MaxLength,
                                 uint8_t UseNames, uint8_t SizeMode);
// Stored tables: the index Name over Definition, sized for Capacity
// records and filled from all records.  0, or -18 for any failure.
TKdbResult KdbCreateIndex(TKdbRelationHandle Relation, const char* Name, const char* Definition, uint8_t Unique,
                          int32_t Capacity, TKdbProgressCallback Progress);
// Stored tables: deletes index Name.  0; -16 (no error left) when Name is
// no open index; -48 when it cannot be deleted (in use).
TKdbResult KdbDropIndex(TKdbRelationHandle Relation, const char* Name);
// Stored tables: fills index Name anew from all records; without a name
// every index of the table and then every index of the relation tables of
// its Relation columns that are open.  0, -16 for an unknown name, -100
// when a rebuild fails (the others still run).
TKdbResult KdbRegenerateIndexes(TKdbRelationHandle Relation, const char* Name, TKdbProgressCallback Progress);
// Zeroes *Info; for an open and usable index Name fills name, key length,
// order, depth, capacity and page size.  0.
TKdbResult KdbGetIndexInfo(TKdbRelationHandle Relation, const char* Name, TKdbIndexInfo* Info);

// --- Access order of a cursor ------------------------------------------------------

// What KdbGetCurrentIndex answers for record order and for the mark list.
constexpr TKdbResult KdbCurrentIndexRecordOrder = -1;
constexpr TKdbResult KdbCurrentIndexMarkList = -2;

// "" or "Nummer": record order; "Markierung": the mark list (SwapMarks
// swaps the mark lists); else the open index Name.  0, -15.
TKdbResult KdbSetIndex(TKdbCursorHandle Cursor, const char* Name, uint8_t SwapMarks);
// Sorts by index Name (the marks re-sorted by its definition); "" by
// record number.  0, -16 when the index cannot be used.
TKdbResult KdbSetSortIndex(TKdbCursorHandle Cursor, const char* Name);
// -1 record order, -2 mark-list order, else the slot of the current index;
// -203 in any other state.
TKdbResult KdbGetCurrentIndex(TKdbCursorHandle Cursor);
// "Nummer", "Markierung" or the name of the current index.  0.
TKdbResult KdbGetCurrentIndexName(TKdbCursorHandle Cursor, char* Buffer, int16_t MaxLength);

// --- Full-text indexes -------------------------------------------------------------

// Stored tables: the number of full-text indexes.
TKdbResult KdbGetFulltextIndexCount(TKdbRelationHandle Relation);
// Stored tables: full-text index N (from 1).  -16 for N outside 1 to the
// count (nothing written); the name is written, then -32 when the index
// cannot be opened; else its columns and dictionary follow and 0.
TKdbResult KdbGetFulltextIndex(TKdbRelationHandle Relation, int16_t N, TKdbFulltextIndexInfo* Info);
// Stored tables: creates and opens the full-text index Name over Columns
// with the dictionary table Dictionary.  0, -18 not created, -32 not usable.
TKdbResult KdbCreateFulltextIndex(TKdbRelationHandle Relation, const char* Name, const char* Columns,
                                  const char* Dictionary, TKdbProgressCallback Progress);
// Builds a keyword index from the definition; its three counts come back
// in it, and every cursor on the keyword table stands on its first record.
// 0; -17 for a keyword table or relation table that is not open; -10 (with
// message 50) when the column is no Relation column leading to the keyword
// table, or the columns read no column of this table; -7 for columns that
// do not compile.
TKdbResult KdbCreateKeywordIndex(TKdbRelationHandle Relation, TKdbKeywordIndexSpec* Definition,
                                 TKdbProgressCallback Progress);
// Marks the records matching Expression in full-text index IndexName (""
// the first; below level 4 the Relation column leading to the keyword
// table, "" the first), combined with the marks by Option.  The cursor's
// result; below level 4 a faulty search text gives -44 (message 7 naming
// it), a keyword table without RecordId column -22, a relation table that
// is not open -17.
TKdbResult KdbFullTextSearch(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* Expression,
                             int16_t Option);
// The search of a block: the Relation column named at its start leads to
// the keyword table, and the records matching its expression become the
// marks.  The cursor's result as KdbFullTextSearch; -10 (message 50) when
// the name is no Relation column of the cursor's table, -17 when its
// tables are not open.  Flag and Progress serve a server only.
TKdbResult KdbFullTextSearchTables(TKdbCursorHandle Cursor, const TKdbFullTextSearchBlock* Block, uint8_t Flag,
                                   TKdbProgressCallback Progress);
