// The full-text scanner: builds a keyword index kept in two ordinary
// tables (KeywordTables.h) from chosen text fields of a source table.
//
// A whole-table scan (FulltextScanRecords) reads every source record,
// splits its fields into words (FullTextWords.h), drops stop words and the
// words of the record's exclusion fields, and gathers per word the records
// holding it in a tree ordered by the collation ignoring case (spellings
// that differ only in case share the entry of the first).  Postings are
// written as relations whenever their memory passes the limit and at the
// end; then the keyword table is rewritten from the tree.  Words met in at
// least the maximum number of records get neither a keyword nor
// relations.
//
// The relation index always holds source record numbers: appended relation
// records hold the source RecordId, which the index's link-order field maps
// to the record number; bulk mode puts record numbers into the keys.
//
// Every exit releases the table locks the run took, and a run that wrote
// relations flushes the relation table.  A run killed half-way leaves the
// tables half written; scanning again repairs them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/FullTextWords.h"
#include "foundation/KdbServices.h"

class TKdbAccessor;
class TKdbIndexFile;
class TKdbLocalSession;

// Options of the scans (the Flags word).
constexpr int16_t KdbScanLoadKeywords = 1;   // existing keywords first, ids and counts go on
constexpr int16_t KdbScanExistingOnly = 2;   // words not in the keyword table are ignored
constexpr int16_t KdbScanBulk = 4;           // keys straight into the indexes
constexpr int16_t KdbScanHtml = 8;           // tags skipped, entities decoded
constexpr int16_t KdbScanKeywordsOnly = 16;  // no record scanned, keyword table rewritten

// The default memory limit of the postings, in bytes; each takes 16.
constexpr int32_t KdbScanDefaultMemory = 1000000;

// Told (Done, Total) as the scan goes on.
using TKdbScanProgress = std::function<void(int32_t Done, int32_t Total)>;

// Compiled field lists: entries separated by byte 44, each byte 185, a
// table number (byte) and a column (int16), or byte 254, a count n and
// n + 1 steps of a table number and a column leading through links.
constexpr uint8_t KdbFieldListColumn = 185;
constexpr uint8_t KdbFieldListPath = 254;
constexpr uint8_t KdbFieldListSeparator = 44;

// Scans every record of the source table into the keyword table and the
// relation table (session handles).  FieldList and ExclusionList are
// compiled field lists; MemoryLimit 0 means the default, MaxRecords 0 no
// limit; MaskColumn (a SmallInt column of the source) gives each
// relation's mask.  The number of relation records, 0 after a bad field
// list, or -104 when a table lock is refused or, without
// KdbScanKeywordsOnly, no keyword changed.
TKdbResult FulltextScanRecords(TKdbLocalSession& Session, int32_t SourceHandle, const std::string& FieldList,
                               const TKdbScanProgress& Progress, const std::string& ExclusionList,
                               int32_t MemoryLimit, int16_t Flags, const TStopWords& StopWords, int32_t MaxRecords,
                               int32_t MaskColumn, const std::u16string& ExtraChars, int32_t KeywordHandle,
                               int32_t RelationHandle);

// Adds the words of Source's current record: each word's keyword is found
// or added through Keywords (its count raised by one per occurrence when
// the table counts), and one relation is written per keyword.  0 (also
// after a bad field list, which writes nothing), or -104 when a table lock
// is refused.
TKdbResult FulltextScanRecord(TKdbAccessor& Source, TKdbAccessor& Keywords, const std::string& FieldList,
                              int16_t Flags, const TStopWords& StopWords, int32_t MaxRecords, int32_t MaskColumn,
                              const std::u16string& ExtraChars, int32_t KeywordHandle, int32_t RelationHandle);

// The session's build of a keyword index: the Relation column RelationColumn
// of the source gives the relation table and the keyword table it leads to,
// FieldListText is compiled by the session's coder, and the whole-table scan
// runs without exclusions and mask.  Out: the source's and the keyword
// table's record counts and the scan's result.  0, or the failure of
// finding the tables or compiling (nothing scanned then).
TKdbResult BuildKeywordIndexForTable(TKdbLocalSession& Session, int32_t SourceHandle,
                                     const std::string& RelationColumn, int32_t& SourceCount, int32_t& KeywordCount,
                                     TKdbResult& ScanResult, const TKdbScanProgress& Progress, int32_t MemoryLimit,
                                     int16_t Flags, int32_t MaxRecords, const TStopWords& StopWords,
                                     const std::u16string& ExtraChars, const std::u16string& FieldListText);

// An empty routine of the miscellaneous built-ins.
void FulltextNoOp();

// Inserts keys that arrive in ascending order into a B-tree so that its
// pages fill well: half keys, then half + 1 keys, then the half keys that
// preceded those in reverse order, and so on (half: the tree's half page).
class TInterleavedInsert {
public:
  using TInsert = std::function<TKdbResult(std::span<const uint8_t> Key)>;
  TInterleavedInsert(int32_t Half, TInsert Insert);
  // The index's own insert; EKdbEngine "Indexfehler" for an index that
  // is not open (it has no B-tree).
  explicit TInterleavedInsert(TKdbIndexFile& Index);
  // 0, or the first failure of an insert.
  TKdbResult Add(std::span<const uint8_t> Key);
  // Inserts the keys still held back.
  TKdbResult Finish();

private:
  TKdbResult InsertStacked();

  int32_t FHalf;
  int32_t FRun;
  int32_t FCounter = 0;
  bool FDirect = true;
  TInsert FInsert;
  std::vector<std::vector<uint8_t>> FStack;
};
