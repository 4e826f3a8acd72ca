// The tables of a keyword index: what the scanner and the search both need
// to know about them.
//
// Keyword table: column 1 the keyword (String or WideString); column 2,
// when the table has more than two columns and column 2 is a SmallInt, the
// number of records holding the word; the RecordId is the keyword id.  Its
// user index 1, on column 1, is the keyword index.  When that index is
// column 1 at full size followed by the RecordId column, keyword and id
// are read from the keys alone (a key-only keyword table).
//
// Relation table (".rel"): column 1 links to the source table, column 2
// to the keyword table (int32 RecordIds from offset 0), optionally a mask
// column 3 (SmallInt).  Its relation index (user index 2 on column 2, or user index 1
// when column 1 links to the keyword table) is prepared so that its key
// holds the keyword id, then a link-order field (type 25) with the source
// record number, then optionally an int16 mask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "storage/KdbIndexDef.h"
#include "storage/KdbKeys.h"

class TKdbRelation;

// The column of a relation table whose link leads to Table's name; 0 when
// neither column 1 nor 2 does.
int32_t LinkedColumnOf(TKdbRelation& RelationTable, const TKdbRelation& Table);
// The open relation that Column of Relation links to; nullptr when there
// is none.
TKdbRelation* LinkedRelation(TKdbRelation& Relation, int32_t Column);
// True when the definition's second field is a link-order field.
bool IsPreparedRelationIndex(const TKdbIndexDef& Definition);
// True when column 3 of a relation table is its SmallInt mask column.
bool HasMaskColumn(TKdbRelation& RelationTable);
// True when column 2 is the count column of a keyword table.
bool HasCountColumn(TKdbRelation& KeywordTable);
// True when the keyword table can be read from its keyword index alone.
bool IsKeyOnlyKeywordTable(TKdbRelation& KeywordTable);

// The relation index of user index Index (1 or 2) of a relation table made
// anew: its first field as before, then a link-order field of 4 bytes on
// the other link column, and with MaskField the mask column (column 3, a
// SmallInt, when the table has one); rebuilt from the records.  0, 13 (positive) for another index, or the
// negated failure of the build.
TKdbResult RebuildRelationIndex(TKdbRelation& RelationTable, int32_t Index, bool MaskField);

// One keyword of the keyword index.
struct TKeywordEntry {
  std::string Word;  // single-byte text
  int32_t Id = 0;
  int32_t Count = 0;
  int32_t RecNo = 0;
};

// Walks the keyword index of a keyword table from a word on.  Results: 0
// with Entry filled, 1 at the end of the index, negative failures.  The
// caller holds the table's read lock.
class TKeywordIndexReader {
public:
  explicit TKeywordIndexReader(TKdbRelation& KeywordTable);
  TKdbResult First(const std::string& Word, TKeywordEntry& Entry);
  TKdbResult Next(TKeywordEntry& Entry);
  int32_t Slot() const { return FSlot; }
  bool KeyOnly() const { return FKeyOnly; }

private:
  TKdbResult Take(TKdbResult Found, TKeywordEntry& Entry);

  TKdbRelation& FTable;
  int32_t FSlot;
  bool FKeyOnly;
  bool FCounted;
  TKdbIndexKey FKey;
  std::vector<uint8_t> FRecord;
};
