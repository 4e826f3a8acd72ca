// The dictionary of a full-text index: a table whose column 1 holds the
// keywords and carries an index, and whose records have a RecordId (the
// keyword id the postings name).  The full-text index reads and extends it
// through this object alone: ranges of the keyword index, the keyword and
// RecordId of a record, a new keyword record, and the table's write lock.
// It keeps a record buffer of its own; the relation stays its owner's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/KdbServices.h"
#include "storage/KdbKeys.h"

class TKdbRelation;

// One record of the keyword index's range.
struct TKdbDictionaryEntry {
  // Its key in the keyword index, where a later walk resumes.
  TKdbIndexKey Key;
  std::u16string Keyword;
  int32_t RecNo = 0;
  int32_t RecordId = 0;
};

class TKdbFulltextDictionary {
public:
  // Finds the index on column 1.  EKdbEngine 6 with the text "Full-text
  // index needs index on keyword column in dictionary table" when the
  // relation has none.
  explicit TKdbFulltextDictionary(TKdbRelation& Relation);

  TKdbRelation& Relation() const { return FRelation; }
  int32_t KeywordSlot() const { return FSlot; }
  // True when the keyword column is a WideString: words are UTF-16 then.
  bool IsUnicode() const { return FUnicode; }
  // The characters the keyword column holds.
  int32_t KeywordLength() const { return FKeywordLength; }

  // The keys from (LowText, LowRecNo) to (HighText, HighRecNo) in the order
  // of the keyword index.  0 or the failure of building the keys.
  TKdbResult SetRange(const std::u16string& LowText, int32_t LowRecNo, const std::u16string& HighText,
                      int32_t HighRecNo);
  // The first record of the range / the one after the last given: 0 with
  // Entry filled, 1 when the range holds no more, or a negative failure of
  // the index, the read lock or reading the record.
  TKdbResult First(TKdbDictionaryEntry& Entry);
  TKdbResult Next(TKdbDictionaryEntry& Entry);
  // As Next, after the key After (an entry's Key) of the range set.
  TKdbResult Resume(const TKdbIndexKey& After, TKdbDictionaryEntry& Entry);
  // Appends a record with Word in column 1 and a new RecordId, which it
  // returns in Id.  0 or the relation's failure.
  TKdbResult AppendKeyword(const std::u16string& Word, int32_t& Id);

private:
  TKdbResult MakeKey(const std::u16string& Text, int32_t RecNo, TKdbIndexKey& Key);
  // Entry from the key in FCurrent when it lies within the range; a record
  // whose keyword does not give its key is a damaged index (95, reported).
  TKdbResult TakeCurrent(TKdbResult Found, TKdbDictionaryEntry& Entry);

  TKdbRelation& FRelation;
  int32_t FSlot = -1;
  bool FUnicode = false;
  int32_t FKeywordLength = 0;
  TKdbIndexKey FLower;
  TKdbIndexKey FUpper;
  TKdbIndexKey FCurrent;
  std::vector<uint8_t> FRecord;
};
