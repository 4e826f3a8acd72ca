// The full-text scanner: the whole-table scan, the single-record scan and
// the session's build of a keyword index.
#include "engine/FullTextScanner.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "engine/KeywordTables.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbVariant.h"
#include "foundation/LanguageServices.h"
#include "foundation/LineList.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbIndexFile.h"

namespace {

// The bytes a posting counts toward the memory limit.
constexpr int32_t KPostingSize = 16;
// Lines of a text file named in a field are wrapped at this length.
constexpr int32_t KFileLineLength = 128;
// The result of a field list with a byte other than a separator between
// its entries.
constexpr TKdbResult KBadFieldList = -1;

// Set and map order words by collation, so two spellings that compare equal share one entry, and
// the spelling met first is the one that stays.
struct TCollateLess {
  bool operator()(const std::string& A, const std::string& B) const { return CollateCompareShort(A, B) < 0; }
};
using TWordSet = std::set<std::string, TCollateLess>;

// ---------------------------------------------------------------------------
// Locks

// The table locks of a scan: keyword and relation table written, source
// read.  Whatever was taken is released when the object goes.
class TScanLocks {
public:
  TScanLocks() = default;
  // A copy would hold the same pointers and release each lock a second time, so the object can be
  // neither copied nor assigned.
  TScanLocks(const TScanLocks&) = delete;
  TScanLocks& operator=(const TScanLocks&) = delete;
  ~TScanLocks() {
    // Locks go in the reverse order of taking. A pointer still null marks a table that Take never
    // reached or that refused, so nothing is released that was not taken.
    if (FSource) FSource->EndRead();
    if (FRelations) FRelations->EndWrite();
    if (FKeywords) FKeywords->EndWrite();
  }
  // 0, or -104 (reported with the table's name) for the first refusal.
  TKdbResult Take(TKdbRelation& Keywords, TKdbRelation* Relations, TKdbRelation& Source) {
    if (Keywords.BeginWrite() < 0) return Refused(Keywords);
    // Each pointer is set only after its lock is granted. An early return with a refusal therefore
    // leaves the destructor exactly the locks already held.
    FKeywords = &Keywords;
    if (Relations) {
      if (Relations->BeginWrite() < 0) return Refused(*Relations);
      FRelations = Relations;
    }
    if (Source.BeginRead() < 0) return Refused(Source);
    FSource = &Source;
    return 0;
  }

private:
  static TKdbResult Refused(TKdbRelation& Table) {
    Table.ReportError(KdbErrorTableLocked, Table.Name());
    return -KdbErrorTableLocked;
  }

  TKdbRelation* FKeywords = nullptr;
  TKdbRelation* FRelations = nullptr;
  TKdbRelation* FSource = nullptr;
};

// ---------------------------------------------------------------------------
// Field lists and field values

// Calls Column(table, column) or Path(steps, count) for each entry of a
// compiled field list.  0, or KBadFieldList.
TKdbResult WalkFieldList(const std::string& List, const std::function<void(int16_t, int16_t)>& Column,
                         const std::function<void(const uint8_t*, int32_t)>& Path) {
  // The list is read by offset, and each entry is checked against the remaining size before its
  // bytes are used. Callbacks run at once, so entries in front of a malformed one have already
  // been handled when KBadFieldList comes back. An empty list gives 0 without a call.
  const auto* bytes = reinterpret_cast<const uint8_t*>(List.data());
  const size_t size = List.size();
  size_t at = 0;
  while (at < size) {
    if (bytes[at] == KdbFieldListColumn && at + 4 <= size) {
      // A column entry takes 4 bytes: the tag, the table number in one byte, and the column number
      // as a 16-bit integer.
      Column(int16_t(bytes[at + 1]), TcvMemory::ReadInt16(bytes, at + 2));
      at += 4;
    } else if (bytes[at] == KdbFieldListPath && at + 2 <= size && at + 2 + (size_t(bytes[at + 1]) + 1) * 3 <= size) {
      const int32_t count = bytes[at + 1];
      // A path entry is the tag, a count byte and count + 1 steps of 3 bytes each. A count of 2
      // gives 2 + 9 = 11 bytes in all. The callback gets the address of the first step and the
      // count as stored, one less than the number of steps.
      Path(bytes + at + 2, count);
      at += 2 + size_t(count + 1) * 3;
    } else {
      return KBadFieldList;
    }
    if (at == size) break;
    // Between entries one separator is required. One after the last entry is accepted too, because
    // the loop then finds nothing left to read.
    if (bytes[at] != KdbFieldListSeparator) return KBadFieldList;
    ++at;
  }
  return 0;
}

// The result of the walk is ignored: a path in front of a malformed entry still counts as found.
// The malformed list itself comes to light when it is walked for its values.
bool HasPathEntry(const std::string& List) {
  bool found = false;
  WalkFieldList(List, [](int16_t, int16_t) {}, [&](const uint8_t*, int32_t) { found = true; });
  return found;
}

// The words of the text file Path, its lines wrapped at 128 characters; a
// word stays open across a wrap that fell inside it.
void ScanTextFile(const std::string& Path, TWordSplitter& Splitter) {
  TLineList lines;
  if (LoadLineList(Path, lines, 0, KFileLineLength) == 0) {
    for (const TLineListNode* node = lines.get(); node; node = node->Next.get()) {
      Splitter.ScanAnsi(node->Line, false);
      // A real line end separates words, so a space is fed in its place. After a cut line none is
      // fed, which lets the two halves of a word join again.
      if (node->Kind != LineCut) Splitter.ScanAnsi(" ", false);
    }
  }
  // The field is closed here even when the file could not be loaded, so such a file simply gives
  // no words.
  Splitter.Scan(u"", true);
}

// Feeds the value of Column of Record to the splitter as one field: a
// String or WideString beginning with "#" names a text file, memos give
// their texts, other columns their values as text.
void ScanValue(TKdbRelation& Relation, TKdbConstBytes Record, int32_t Column, TWordSplitter& Splitter) {
  // A column number outside the table or an empty record is no error. The splitter is then not
  // called at all, and the field gives no words.
  if (Column < 1 || Column > Relation.GetColumnCount() || Record.empty()) return;
  const int16_t type = Relation.GetColumnType(Column);
  if (type == ctMemo) {
    std::string text;
    Relation.GetMemoText(Record, Column, text, false, -1);
    Splitter.ScanAnsi(text, true);
  } else if (type == ctWideMemo) {
    std::u16string text;
    Relation.GetWideMemoText(Record, Column, text);
    Splitter.Scan(text, true);
  } else {
    std::u16string text;
    Relation.GetAsWideString(Record, Column, text);
    if ((type == ctString || type == ctWideString) && !text.empty() && text[0] == u'#') {
      // The "#" is dropped and the rest is taken as the file name; the text of the field itself is
      // not scanned.
      ScanTextFile(WideToAnsi(text.substr(1)), Splitter);
    } else {
      Splitter.Scan(text, true);
    }
  }
}

// Feeds the current record of Accessor's column.
void ScanAccessorValue(TKdbAccessor& Accessor, int32_t Column, TWordSplitter& Splitter) {
  TKdbRelation* relation = Accessor.GetRelation();
  TKdbResult read = 0;
  TKdbBytes record = Accessor.GetRecordBuffer(&read);
  if (relation && read >= 0) ScanValue(*relation, record, Column, Splitter);
}

// The field of a link path: the solver makes the linked record current in
// its table's accessor, whose position is restored afterwards.  A link that
// finds no record has saved that position too, and gives no words.
void ScanPathValue(IKdbSolverServices& Solver, const uint8_t* Steps, int32_t Count, TWordSplitter& Splitter) {
  int32_t linkValue = 0;
  int16_t column = 0, table = 0;
  const TKdbResult found = Solver.ReadFieldValue(Steps, Count, linkValue, column, table);
  // Any other failure leaves without PopPosition, since only success and a record not found are
  // taken to have saved the position. Popping here would upset the balance of saved positions.
  if ((found != 0 && found != -KdbErrorRecordNotFound) || table <= 0) return;
  if (TKdbAccessor* accessor = Solver.GetAccessor(table)) {
    if (found == 0) ScanAccessorValue(*accessor, column, Splitter);
    accessor->PopPosition();
  }
}

// The mask is 0 whenever the column number is out of range or the column is not a SmallInt, so
// callers can pass 0 for "no mask".
int16_t MaskOf(TKdbRelation& Source, TKdbConstBytes Record, int32_t MaskColumn) {
  int16_t mask = 0;
  if (MaskColumn >= 1 && MaskColumn <= Source.GetColumnCount() && Source.GetColumnType(MaskColumn) == ctSmallInt)
    Source.GetSmallInt(Record, MaskColumn, mask);
  return mask;
}

// This is the same test as in MaskOf, kept apart because Run must know before the first record
// whether the relation index needs a mask field.
bool UsesMaskColumn(TKdbRelation& Source, int32_t MaskColumn) {
  return MaskColumn >= 1 && MaskColumn <= Source.GetColumnCount() && Source.GetColumnType(MaskColumn) == ctSmallInt;
}

// A relation record: source RecordId, keyword id, and the mask when the
// relation table has a SmallInt third column.
void MakeRelationRecord(TKdbRelation& Relations, TKdbBytes Buffer, int32_t SourceId, int32_t KeywordId,
                        int16_t Mask) {
  // The buffer is reused from one relation to the next, so it is cleared first and no byte of the
  // previous record remains.
  std::fill(Buffer.begin(), Buffer.end(), uint8_t(0));
  Relations.SetLongInt(Buffer, 1, SourceId, false);
  Relations.SetLongInt(Buffer, 2, KeywordId, false);
  if (HasMaskColumn(Relations)) Relations.SetSmallInt(Buffer, 3, Mask, false);
}

// ---------------------------------------------------------------------------
// The whole-table scan

struct TPosting {
  // Both numbers are kept because the two ways of writing differ: relation records store the
  // source's record id, while the bulk keys store its record number. The record number also tells
  // whether a word was already met in the same record.
  int32_t RecNo;
  int32_t Id;
  int16_t Mask;
};

// Count goes on across partial writes, whereas Postings holds just those not yet written. A word's
// total therefore stays right after its postings have been cleared.
struct TWordEntry {
  std::string Word;
  int32_t Id = 0;
  int32_t Count = 0;
  std::vector<TPosting> Postings;
};

using TWordTree = std::map<std::string, TWordEntry, TCollateLess>;

// The splitter hands each finished word to WordEnded, which puts it among the exclusions or in
// FTree. Postings gather there until WriteRelations empties them, at the end or when memory runs
// over the limit. RewriteKeywords comes last, as it needs the final counts. The splitter's
// callback captures this object, which must therefore stay where it was built.
class TTableScan {
public:
  TTableScan(TKdbLocalSession& Session, TKdbRelation& Source, TKdbRelation& Keywords, TKdbRelation* Relations,
             int16_t Flags, const TStopWords& StopWords, int32_t MaxRecords, const std::u16string& Extra)
      : FSession(Session),
        FSource(Source),
        FKeywords(Keywords),
        FRelations(Relations),
        FFlags(Flags),
        FStopWords(StopWords),
        FMax(MaxRecords > 0 ? MaxRecords : KdbHighestRecNo),
        FCounted(HasCountColumn(Keywords)),
        FSplitter(TableScanWordChars(Extra), TableScanWordChars(u""), (Flags & KdbScanHtml) != 0,
                  [this](const std::string& Word) { WordEnded(Word); }) {}

  TKdbResult Run(const std::string& FieldList, const std::string& ExclusionList, const TKdbScanProgress& Progress,
                 int32_t MemoryLimit, int32_t MaskColumn);

private:
  void LoadKeywords();
  void WordEnded(const std::string& Word);
  void AddToTree(const std::string& Word);
  void AddPosting(TWordEntry& Entry);
  // 0, KBadFieldList, or a failure.
  TKdbResult ScanRecord(int32_t RecNo, const std::string& FieldList, const std::string& ExclusionList,
                        int32_t MaskColumn);
  TKdbResult ScanList(const std::string& List, int32_t RecNo);
  TKdbResult WriteRelations();
  TKdbResult WriteRelationKeys();
  TKdbResult RewriteKeywords();
  // The limit itself is already too many: with FMax 3, a word found in 2 records is written and
  // one found in 3 is left out. Relations and keywords both use this test.
  bool Written(const TWordEntry& Entry) const { return Entry.Count < FMax; }

  TKdbLocalSession& FSession;
  TKdbRelation& FSource;
  TKdbRelation& FKeywords;
  TKdbRelation* FRelations;
  int16_t FFlags;
  const TStopWords& FStopWords;
  int32_t FMax;
  bool FCounted;
  TWordSplitter FSplitter;
  TWordTree FTree;
  TWordSet FExcluded;
  bool FCollectingExclusions = false;
  bool FChanged = false;
  // Ids start at 1 for a fresh keyword table. LoadKeywords replaces this with the table's own next
  // id, so new words cannot take the id of an existing one.
  int32_t FNextId = 1;
  int32_t FMemory = 0;
  int32_t FRelationCount = 0;
  std::vector<uint8_t> FRecord;
  int32_t FRecNo = 0;
  int32_t FRecordId = 0;
  int16_t FMask = 0;
};

void TTableScan::WordEnded(const std::string& Word) {
  // Stop words are dropped before the exclusion test, so they enter neither the exclusions nor the
  // tree.
  if (FStopWords.Contains(Word)) return;
  if (FCollectingExclusions) {
    FExcluded.insert(Word);
  } else if (!FExcluded.count(Word)) {
    AddToTree(Word);
  }
}

void TTableScan::AddToTree(const std::string& Word) {
  auto found = FTree.find(Word);
  if (found == FTree.end()) {
    // In existing-only mode an unknown word is ignored, and the tree holds no more than
    // LoadKeywords put there.
    if (FFlags & KdbScanExistingOnly) return;
    found = FTree.emplace(Word, TWordEntry{Word, FNextId++, 0, {}}).first;
    FChanged = true;
  }
  AddPosting(found->second);
}

void TTableScan::AddPosting(TWordEntry& Entry) {
  // A word over the limit will not be written, so its postings are freed and their bytes taken off
  // FMemory. With FMax 3, the fourth record still adds a posting and raises Count to 4; the next
  // call frees them all. Count then stays put, which keeps the word out for good.
  if (Entry.Count > FMax) {
    FMemory -= int32_t(Entry.Postings.size()) * KPostingSize;
    Entry.Postings.clear();
    Entry.Postings.shrink_to_fit();
    return;
  }
  // With a count column the stored number changes even for a word that was known before, so the
  // keyword table has to be rewritten although no word is new.
  if (FCounted) FChanged = true;
  // Looking at the last posting is enough to count a word once per record. Records are scanned in
  // ascending order, and postings are written out only between records, never in the middle of
  // one.
  if (!Entry.Postings.empty() && Entry.Postings.back().RecNo == FRecNo) return;
  Entry.Postings.push_back({FRecNo, FRecordId, FMask});
  ++Entry.Count;
  FMemory += KPostingSize;
}

void TTableScan::LoadKeywords() {
  FNextId = FKeywords.GetNextRecordId();
  // Such a table has its keywords in the index alone, so they are read through the index reader
  // instead of from records.
  if (IsKeyOnlyKeywordTable(FKeywords)) {
    TKeywordIndexReader reader(FKeywords);
    TKeywordEntry entry;
    for (TKdbResult found = reader.First("", entry); found == 0; found = reader.Next(entry))
      FTree.emplace(entry.Word, TWordEntry{entry.Word, entry.Id, entry.Count, {}});
    return;
  }
  std::vector<uint8_t> record(size_t(FKeywords.GetRecordSize()), 0);
  const int32_t count = FKeywords.GetRecordCount();
  for (int32_t recNo = 1; recNo <= count; ++recNo) {
    // A record number that cannot be read is skipped and does not stop the loading.
    if (FKeywords.ReadRecord(recNo, record) < 0) continue;
    TWordEntry entry;
    FKeywords.GetAsString(record, 1, entry.Word);
    FKeywords.GetRecordId(record, entry.Id);
    int16_t stored = 0;
    if (FCounted && FKeywords.GetSmallInt(record, 2, stored)) entry.Count = stored;
    // The map copies the word as its key before the entry is moved into place. If two records hold
    // words that collate equal, the first one wins.
    if (!entry.Word.empty()) FTree.emplace(entry.Word, std::move(entry));
  }
}

TKdbResult TTableScan::ScanList(const std::string& List, int32_t RecNo) {
  IKdbSolverServices* solver = FSession.GetSolver();
  TKdbAccessor* sourceAccessor = nullptr;
  // The solver follows a path from the current record of the source accessor, so that accessor
  // must stand on RecNo while the list is walked. Lists of plain columns do without this, because
  // their values come from FRecord.
  if (HasPathEntry(List) && solver) {
    sourceAccessor = solver->GetAccessor(FSource.TableNo());
    if (sourceAccessor && (sourceAccessor->PushPosition() < 0 || sourceAccessor->GotoRecord(RecNo) < 0))
      sourceAccessor = nullptr;
  }
  const TKdbResult walked = WalkFieldList(
      List,
      [&](int16_t Table, int16_t Column) {
        if (Table == FSource.TableNo()) {
          ScanValue(FSource, FRecord, Column, FSplitter);
        } else if (TKdbAccessor* accessor = solver ? solver->GetAccessor(Table) : nullptr) {
          // A column of another table is read from whatever record is current in that table's
          // accessor; the scan does not move it.
          ScanAccessorValue(*accessor, Column, FSplitter);
        }
      },
      [&](const uint8_t* Steps, int32_t Count) {
        if (solver) ScanPathValue(*solver, Steps, Count, FSplitter);
      });
  if (sourceAccessor) sourceAccessor->PopPosition();
  return walked;
}

TKdbResult TTableScan::ScanRecord(int32_t RecNo, const std::string& FieldList, const std::string& ExclusionList,
                                  int32_t MaskColumn) {
  if (const TKdbResult read = FSource.ReadRecord(RecNo, FRecord); read < 0) return read;
  FRecNo = RecNo;
  FRecordId = 0;
  FSource.GetRecordId(FRecord, FRecordId);
  FMask = MaskOf(FSource, FRecord, MaskColumn);
  // Exclusions hold for one record and must be complete before the field list is scanned, because
  // WordEnded checks each word as it arrives. Both passes use the same splitter, and the flag
  // decides where its words go. A failure in the exclusion list skips the field list.
  FExcluded.clear();
  FCollectingExclusions = true;
  TKdbResult result = ScanList(ExclusionList, RecNo);
  FCollectingExclusions = false;
  if (result == 0) result = ScanList(FieldList, RecNo);
  FExcluded.clear();
  return result;
}

// This runs several times in a long scan, once for each overrun of the memory limit and once at
// the end. Postings are cleared each time, while the entries with their ids and counts stay in the
// tree.
TKdbResult TTableScan::WriteRelations() {
  if (!FRelations) return 0;
  if (FFlags & KdbScanBulk) return WriteRelationKeys();
  std::vector<uint8_t> record(size_t(FRelations->GetRecordSize()), 0);
  for (auto& [word, entry] : FTree) {
    if (Written(entry)) {
      for (const TPosting& posting : entry.Postings) {
        MakeRelationRecord(*FRelations, record, posting.Id, entry.Id, posting.Mask);
        // The relation refers to the keyword by the id in the tree. RewriteKeywords later stores
        // the keyword under that same id, which is what keeps the two tables matched.
        if (const TKdbResult appended = FRelations->AppendRecord(record, {}); appended < 0) return appended;
        ++FRelationCount;
      }
    }
    entry.Postings.clear();
  }
  FMemory = 0;
  return 0;
}

// Bulk mode: one key per posting (running number, keyword id, source record
// number, mask), sorted in the index's order, into relation index 2.
TKdbResult TTableScan::WriteRelationKeys() {
  const int32_t slot = FRelations->MapIndexNo(2);
  TKdbIndexFile* index = FRelations->CheckIndexOpen(slot, true) ? FRelations->GetIndexFile(slot) : nullptr;
  if (!index) return -KdbErrorIndexMissing;
  const TKdbIndexDef& definition = index->GetDefinition();
  const size_t length = size_t(index->GetKeyLength());
  // The third field exists only when the index was built with a mask. Writing it into a key of two
  // fields would go past the fields of the definition.
  const bool hasMask = IndexDefFieldCount(definition) >= 3;
  std::vector<std::vector<uint8_t>> keys;
  // No relation records are appended in this mode, so the keys get running numbers instead.
  // FRelationCount carries the numbering across partial writes: with an empty table and 500 keys
  // written earlier, the next key gets 501.
  int32_t number = FRelations->GetRecordCount() + FRelationCount;
  for (auto& [word, entry] : FTree) {
    if (Written(entry)) {
      for (const TPosting& posting : entry.Postings) {
        std::vector<uint8_t> key(length, 0);
        SetKeyRecNo(key, ++number);
        TcvMemory::WriteInt32(key.data(), size_t(IndexDefFieldOffset(definition, 0)), entry.Id);
        TcvMemory::WriteInt32(key.data(), size_t(IndexDefFieldOffset(definition, 1)), posting.RecNo);
        if (hasMask) TcvMemory::WriteInt16(key.data(), size_t(IndexDefFieldOffset(definition, 2)), posting.Mask);
        keys.push_back(std::move(key));
      }
    }
    entry.Postings.clear();
  }
  FMemory = 0;
  // The tree is in word order, but the index is ordered by keyword id and record number. The
  // table's own comparison is used so that the keys arrive in the order the index keeps.
  std::sort(keys.begin(), keys.end(), [&](const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    bool distinct = true;
    return FRelations->CompareKeys(A, B, distinct, definition);
  });
  TInterleavedInsert insert(*index);
  for (const auto& key : keys) {
    if (const TKdbResult added = insert.Add(key); added < 0) return added;
    ++FRelationCount;
  }
  return insert.Finish();
}

TKdbResult TTableScan::RewriteKeywords() {
  auto* table = dynamic_cast<TKdbTable*>(&FKeywords);
  // The table is emptied and filled again from the tree, so the tree must hold every keyword that
  // is to survive.
  if (const TKdbResult emptied = FKeywords.EmptyTable(); emptied < 0) return emptied;
  if (table) table->DataFile().SetNextRecordId(FNextId);
  // Keyword records are not kept in bulk mode when the keyword index alone
  // holds the keywords, unless only the keyword table is rewritten.
  const bool appendRecords =
      !((FFlags & KdbScanBulk) && IsKeyOnlyKeywordTable(FKeywords) && !(FFlags & KdbScanKeywordsOnly));
  std::vector<uint8_t> record(size_t(FKeywords.GetRecordSize()), 0);
  const int32_t slot = FKeywords.MapIndexNo(1);
  TKdbIndexFile* index = nullptr;
  if (!appendRecords) {
    index = FKeywords.CheckIndexOpen(slot, true) ? FKeywords.GetIndexFile(slot) : nullptr;
    if (!index) return -KdbErrorIndexMissing;
  }
  std::unique_ptr<TInterleavedInsert> insert;
  if (index) insert = std::make_unique<TInterleavedInsert>(*index);
  int32_t recNo = 0;
  for (const auto& [word, entry] : FTree) {
    // Words at or over the limit are dropped here as they were from the relations, so no keyword
    // is stored whose last postings were held back.
    if (!Written(entry)) continue;
    std::fill(record.begin(), record.end(), uint8_t(0));
    if (FKeywords.GetColumnType(1) == ctWideString) {
      FKeywords.SetWideString(record, 1, AnsiToWide(entry.Word), false);
    } else {
      FKeywords.SetString(record, 1, entry.Word, false);
    }
    // The column is 16 bits wide, so a count of 40000 is stored as 32767 instead of turning
    // negative.
    if (FCounted) FKeywords.SetSmallInt(record, 2, int16_t(std::min(entry.Count, 32767)), false);
    // The id is set explicitly, since relations already written refer to it.
    FKeywords.SetRecordId(record, entry.Id);
    if (appendRecords) {
      if (const TKdbResult appended = FKeywords.AppendRecord(record, {}); appended < 0) return appended;
    } else {
      TKdbIndexKey key;
      // Without records the number in the key is simply the position among the words kept,
      // starting at 1. The tree's collation order is the order in which the keys are given.
      FKeywords.BuildKey(record, index->GetDefinition(), key, ++recNo);
      if (const TKdbResult added = insert->Add(key); added < 0) return added;
    }
  }
  if (insert) {
    if (const TKdbResult finished = insert->Finish(); finished < 0) return finished;
  }
  // The counter is set once more after the appends, so that it ends at FNextId whatever they did
  // to it.
  if (table) table->DataFile().SetNextRecordId(FNextId);
  return 0;
}

TKdbResult TTableScan::Run(const std::string& FieldList, const std::string& ExclusionList,
                           const TKdbScanProgress& Progress, int32_t MemoryLimit, int32_t MaskColumn) {
  const auto report = [&](int32_t Done, int32_t Total) {
    if (Progress) Progress(Done, Total);
  };
  if (FFlags & KdbScanLoadKeywords) LoadKeywords();
  const int32_t limit = MemoryLimit > 0 ? MemoryLimit : KdbScanDefaultMemory;
  int32_t step = 1, total = 0;
  TKdbResult result = 0;
  // In keywords-only mode no source record is read and the relation table is left alone. The tree
  // then holds just what LoadKeywords brought in, and the result is 0.
  if (!(FFlags & KdbScanKeywordsOnly)) {
    const bool masked = UsesMaskColumn(FSource, MaskColumn);
    if (!masked) MaskColumn = 0;
    if (FRelations) {
      // Relations are built anew by every full scan. The index is rebuilt before the first write
      // because its definition depends on whether a mask is used. A positive error code from the
      // rebuild is turned negative, the form callers test for.
      if (const TKdbResult emptied = FRelations->EmptyTable(); emptied < 0) return emptied;
      if (const TKdbResult prepared = RebuildRelationIndex(*FRelations, 2, masked); prepared != 0)
        return prepared > 0 ? -prepared : prepared;
    }
    const int32_t count = FSource.GetRecordCount();
    // Progress moves in steps of about one percent, with two more steps kept for writing relations
    // and keywords. For 1000 records the step is 10 and the total 1020; for 50 records they are 1
    // and 52. The minimum of 1 also keeps the modulo below from dividing by zero.
    step = std::max(count / 100, 1);
    total = count + 2 * step;
    report(0, total);
    FRecord.assign(size_t(FSource.GetRecordSize()), 0);
    for (int32_t recNo = 1; recNo <= count; ++recNo) {
      if (recNo % step == 0) report(recNo, total);
      const TKdbResult scanned = ScanRecord(recNo, FieldList, ExclusionList, MaskColumn);
      // This test must come before the general one, because KBadFieldList is negative too. A
      // malformed list ends the scan with 0, before the keyword table is touched.
      if (scanned == KBadFieldList) return 0;
      if (scanned < 0) return scanned;
      // The limit is checked between records, so one record may overrun it. With a limit of 1600
      // bytes, the 101st posting causes a write after its record is done.
      if (FMemory > limit) {
        if (const TKdbResult written = WriteRelations(); written < 0) return written;
      }
    }
    report(count, total);
    if (const TKdbResult written = WriteRelations(); written < 0) return written;
    result = FRelationCount;
    report(total - step, total);
    // FChanged stays false when no word was added and no count moved. The keyword table is then
    // left as it is, and the negative result makes FulltextScanRecords flush the relations.
    if (!FChanged) return -KdbErrorTableLocked;
  }
  if (const TKdbResult rewritten = RewriteKeywords(); rewritten < 0) return rewritten;
  report(total, total);
  if (const TKdbResult flushed = FKeywords.FlushBuffers(); flushed < 0) return flushed;
  if (FRelations && !(FFlags & KdbScanKeywordsOnly)) {
    if (const TKdbResult flushed = FRelations->FlushBuffers(); flushed < 0) return flushed;
  }
  return result;
}

// ---------------------------------------------------------------------------
// The single-record scan

class TRecordScan {
public:
  TRecordScan(TKdbAccessor& Keywords, TKdbRelation& KeywordTable, int16_t Flags, const TStopWords& StopWords,
              const std::u16string& Extra)
      : FKeywords(Keywords),
        FKeywordTable(KeywordTable),
        FFlags(Flags),
        FStopWords(StopWords),
        FCounted(HasCountColumn(KeywordTable)),
        FSplitter(RecordScanWordChars(Extra), RecordScanWordChars(u""), (Flags & KdbScanHtml) != 0,
                  [this](const std::string& Word) { WordEnded(Word); }) {}

  TWordSplitter& Splitter() { return FSplitter; }
  const std::vector<int32_t>& Ids() const { return FIds; }
  TKdbResult Failure() const { return FFailure; }

private:
  void WordEnded(const std::string& Word) {
    // The splitter's callback cannot return a result, so the first failure is remembered and later
    // words are ignored. The caller must look at Failure() after feeding the fields.
    if (FFailure < 0 || FStopWords.Contains(Word)) return;
    const TKdbResult id = FindOrAddKeyword(Word);
    if (id < 0) FFailure = id;
    else if (id > 0 && std::find(FIds.begin(), FIds.end(), id) == FIds.end()) FIds.push_back(id);
  }
  // The keyword id of Word: found in the keyword index (its count raised
  // by one), or added; 0 when it is not there and may not be added.
  TKdbResult FindOrAddKeyword(const std::string& Word);

  TKdbAccessor& FKeywords;
  TKdbRelation& FKeywordTable;
  int16_t FFlags;
  const TStopWords& FStopWords;
  bool FCounted;
  TWordSplitter FSplitter;
  std::vector<int32_t> FIds;
  TKdbResult FFailure = 0;
};

// The result carries two things: a positive value is a keyword id and a negative one a failure.
// Unlike the table scan, this writes to the keyword table at once, through the accessor.
TKdbResult TRecordScan::FindOrAddKeyword(const std::string& Word) {
  TKeywordIndexReader reader(FKeywordTable);
  TKeywordEntry entry;
  const TKdbResult found = reader.First(Word, entry);
  if (found < 0) return found;
  // The reader may stop at a different word when Word itself is absent, so the entry found is
  // compared before it is used.
  if (found == 0 && CollateCompareShort(entry.Word, Word) == 0) {
    if (const TKdbResult moved = FKeywords.GotoRecord(entry.RecNo); moved < 0) return moved;
    if (!(FFlags & KdbScanExistingOnly) && FCounted) {
      if (const TKdbResult edit = FKeywords.ModifyRecord(); edit < 0) return edit;
      // The count stops at 32767, the most the 16-bit column holds.
      const int16_t count = int16_t(std::min(entry.Count + 1, 32767));
      TKdbVariant value;
      KdbVarSetInt(value, false, count);
      if (const TKdbResult set = FKeywords.SetFieldAsVariant(2, value); set < 0) {
        // After a failed change the edit is cancelled, so the accessor is not left with a
        // half-changed record.
        FKeywords.Cancel();
        return set;
      }
      if (const TKdbResult posted = FKeywords.Post(); posted < 0) {
        FKeywords.Cancel();
        return posted;
      }
    }
    return entry.Id;
  }
  if (FFlags & KdbScanExistingOnly) return 0;
  if (const TKdbResult made = FKeywords.NewRecord(); made < 0) return made;
  TKdbResult set = FKeywords.SetFieldAsString(1, Word, false);
  if (set >= 0 && FCounted) {
    TKdbVariant value;
    KdbVarSetInt(value, false, 1);
    set = FKeywords.SetFieldAsVariant(2, value);
  }
  if (set >= 0) set = FKeywords.Post();
  if (set < 0) {
    FKeywords.Cancel();
    return set;
  }
  int32_t id = 0;
  // Post leaves the new record to be asked for its id, which exists only once the record has been
  // stored.
  const TKdbResult got = FKeywords.GetRecordId(id);
  return got < 0 ? got : id;
}

// One relation per keyword id: a record appended, or in bulk mode its key
// put into relation index 2 (nothing when that index cannot be opened).
TKdbResult WriteRecordRelations(TKdbRelation& Relations, const std::vector<int32_t>& Ids, int32_t SourceId,
                                int16_t Mask, bool Bulk) {
  std::vector<uint8_t> record(size_t(Relations.GetRecordSize()), 0);
  TKdbIndexFile* index = nullptr;
  if (Bulk) {
    const int32_t slot = Relations.MapIndexNo(2);
    index = Relations.CheckIndexOpen(slot, false) ? Relations.GetIndexFile(slot) : nullptr;
    if (!index) return 0;
  }
  for (int32_t id : Ids) {
    MakeRelationRecord(Relations, record, SourceId, id, Mask);
    if (Bulk) {
      const TKdbIndexDef& definition = index->GetDefinition();
      TKdbIndexKey key;
      // In bulk mode no record is appended, so the index's present key count stands in for the
      // record number.
      Relations.BuildKey(record, definition, key, index->GetKeyCount());
      // The mask is written straight into the third key field, and only if the definition has one.
      if (IndexDefFieldCount(definition) >= 3)
        TcvMemory::WriteInt16(key.data(), size_t(IndexDefFieldOffset(definition, 2)), Mask);
      if (const TKdbResult inserted = index->InsertKey(key); inserted < 0) return inserted;
    } else if (const TKdbResult appended = Relations.AppendRecord(record, {}); appended < 0) {
      return appended;
    }
  }
  if (index) {
    if (const TKdbResult flushed = index->Flush(); flushed < 0) return flushed;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

TKdbResult FulltextScanRecords(TKdbLocalSession& Session, int32_t SourceHandle, const std::string& FieldList,
                               const TKdbScanProgress& Progress, const std::string& ExclusionList,
                               int32_t MemoryLimit, int16_t Flags, const TStopWords& StopWords, int32_t MaxRecords,
                               int32_t MaskColumn, const std::u16string& ExtraChars, int32_t KeywordHandle,
                               int32_t RelationHandle) {
  TKdbRelation* source = Session.GetRelation(SourceHandle);
  TKdbRelation* keywords = Session.GetRelation(KeywordHandle);
  // Handle 0 means a scan without relations, which just builds the keywords. Any other handle must
  // lead to a table.
  TKdbRelation* relations = RelationHandle != 0 ? Session.GetRelation(RelationHandle) : nullptr;
  if (!source || !keywords || (RelationHandle != 0 && !relations)) {
    Session.Services().SetError(KdbErrorInvalidTable, "");
    return -KdbErrorInvalidTable;
  }
  // The locks are declared before the scan and so outlive it. They also cover the flush below.
  TScanLocks locks;
  if (const TKdbResult locked = locks.Take(*keywords, relations, *source); locked < 0) return locked;
  TTableScan scan(Session, *source, *keywords, relations, Flags, StopWords, MaxRecords, ExtraChars);
  const TKdbResult result = scan.Run(FieldList, ExclusionList, Progress, MemoryLimit, MaskColumn);
  // Relations written before a failure reach the disk all the same.
  if (result < 0 && relations) relations->FlushBuffers();
  return result;
}

TKdbResult FulltextScanRecord(TKdbAccessor& Source, TKdbAccessor& Keywords, const std::string& FieldList,
                              int16_t Flags, const TStopWords& StopWords, int32_t MaxRecords, int32_t MaskColumn,
                              const std::u16string& ExtraChars, int32_t KeywordHandle, int32_t RelationHandle) {
  (void)MaxRecords;
  TKdbLocalSession* session = Source.GetSession();
  TKdbRelation* source = Source.GetRelation();
  TKdbRelation* keywords = session ? session->GetRelation(KeywordHandle) : nullptr;
  // Here the relation table is required, unlike in the whole-table scan.
  TKdbRelation* relations = session ? session->GetRelation(RelationHandle) : nullptr;
  if (!session || !source || !keywords || !relations) {
    if (TKdbServices* services = Source.GetServices()) services->SetError(KdbErrorInvalidTable, "");
    return -KdbErrorInvalidTable;
  }
  TScanLocks locks;
  if (const TKdbResult locked = locks.Take(*keywords, relations, *source); locked < 0) return locked;
  int32_t sourceId = 0;
  if (const TKdbResult got = Source.GetRecordId(sourceId); got < 0) return got;
  TKdbResult read = 0;
  TKdbBytes record = Source.GetRecordBuffer(&read);
  if (read < 0) return read;
  const int16_t mask = MaskOf(*source, record, MaskColumn);
  TRecordScan scan(Keywords, *keywords, Flags, StopWords, ExtraChars);
  IKdbSolverServices* solver = session->GetSolver();
  // Values of the source come through its accessor, so the words are those of its current record.
  // The ids gather in the scan and are written as relations after the walk.
  const TKdbResult walked = WalkFieldList(
      FieldList,
      [&](int16_t Table, int16_t Column) {
        if (Table == source->TableNo()) {
          ScanAccessorValue(Source, Column, scan.Splitter());
        } else if (TKdbAccessor* accessor = solver ? solver->GetAccessor(Table) : nullptr) {
          ScanAccessorValue(*accessor, Column, scan.Splitter());
        }
      },
      [&](const uint8_t* Steps, int32_t Count) {
        if (solver) ScanPathValue(*solver, Steps, Count, scan.Splitter());
      });
  // Nothing is written to the relation table for a malformed list, but keywords from entries in
  // front of the fault may already have been added or counted.
  if (walked == KBadFieldList) return 0;
  if (scan.Failure() < 0) return scan.Failure();
  const bool bulk = (Flags & KdbScanBulk) != 0;
  const TKdbResult written = WriteRecordRelations(*relations, scan.Ids(), sourceId, mask, bulk);
  // The flush happens whether or not writing succeeded, so relations already added reach the disk,
  // and the result of the writing is returned afterwards.
  relations->FlushBuffers();
  return written < 0 ? written : 0;
}

// The relation column supplies both target tables: its linked table holds the relations and its
// partner table the keywords. The field list arrives as text and is compiled first. A return of 0
// means that the scan was run, not that it succeeded; its own outcome is in ScanResult.
TKdbResult BuildKeywordIndexForTable(TKdbLocalSession& Session, int32_t SourceHandle,
                                     const std::string& RelationColumn, int32_t& SourceCount, int32_t& KeywordCount,
                                     TKdbResult& ScanResult, const TKdbScanProgress& Progress, int32_t MemoryLimit,
                                     int16_t Flags, int32_t MaxRecords, const TStopWords& StopWords,
                                     const std::u16string& ExtraChars, const std::u16string& FieldListText) {
  SourceCount = 0;
  KeywordCount = 0;
  ScanResult = 0;
  TKdbRelation* source = Session.GetRelation(SourceHandle);
  if (!source) {
    Session.Services().SetError(KdbErrorInvalidTable, "");
    return -KdbErrorInvalidTable;
  }
  const int32_t column = source->FindColumn(RelationColumn);
  // FindColumn may find nothing, so the definition is fetched only for a positive number. A column
  // of another kind gives null from the cast and is rejected with the same error.
  const auto* def = column > 0 ? dynamic_cast<const TKdbAdlColumnDef*>(&source->GetColumnDef(column)) : nullptr;
  if (!def || def->Type() != ctRelation || !Session.GetRelation(def->LinkedTableNo()) ||
      !Session.GetRelation(def->PartnerTableNo())) {
    Session.Services().SetError(KdbErrorTableNotFound, RelationColumn);
    return -KdbErrorTableNotFound;
  }
  IKdbCoderServices* coder = Session.GetCoder();
  if (!coder) {
    Session.Services().SetError(KdbErrorInvalidTable, "");
    return -KdbErrorInvalidTable;
  }
  int32_t position = 1;
  TKdbByteSet tables{};
  TKdbCode code;
  const TKdbResult compiled = coder->Compile(0, int16_t(SourceHandle), position, FieldListText, tables, code,
                                             Session.GetOpenRelationSet());
  if (compiled < 0) return compiled;
  ScanResult = FulltextScanRecords(Session, SourceHandle, code, Progress, "", MemoryLimit, Flags, StopWords,
                                   MaxRecords, 0, ExtraChars, def->PartnerTableNo(), def->LinkedTableNo());
  // The counts are read after the scan, since it refills the keyword table.
  SourceCount = source->GetRecordCount();
  KeywordCount = Session.GetRelation(def->PartnerTableNo())->GetRecordCount();
  return 0;
}

void FulltextNoOp() {}

// ---------------------------------------------------------------------------
// Interleaved insert

TInterleavedInsert::TInterleavedInsert(int32_t Half, TInsert Insert)
    : FHalf(std::max(Half, 1)), FRun(FHalf), FInsert(std::move(Insert)) {}

namespace {
// This is called while the arguments of the constructor are evaluated, so a closed index raises
// the error before any insert object exists.
int32_t TreeHalf(TKdbIndexFile& Index) {
  if (!Index.IsOpen()) RaiseKdbEngineError(KdbErrorIndexMissing, u"Indexfehler");
  return Index.Tree().GetHalf();
}
}  // namespace

TInterleavedInsert::TInterleavedInsert(TKdbIndexFile& Index)
    : TInterleavedInsert(TreeHalf(Index), [&Index](std::span<const uint8_t> Key) {
        const TKdbResult inserted = Index.InsertKey(Key);
        // A result of 1 from InsertKey counts as success and becomes 0; failures pass through
        // unchanged. The index is held by reference and must outlive the object.
        return inserted == 1 ? 0 : inserted;
      }) {}

// Keys leave the stack last in, first out. Each is removed only after its insertion succeeded, so
// a failure keeps it and those below it.
TKdbResult TInterleavedInsert::InsertStacked() {
  while (!FStack.empty()) {
    const TKdbResult inserted = FInsert(FStack.back());
    if (inserted < 0) return inserted;
    FStack.pop_back();
  }
  return 0;
}

// Runs of keys held back alternate with runs inserted directly. With a half of 2 and a stacking
// run just begun, keys a and b are held, c, d and e go straight in, and then b and a follow. The
// tree thus gets a, b, c, d, e as c, d, e, b, a.
TKdbResult TInterleavedInsert::Add(std::span<const uint8_t> Key) {
  ++FCounter;
  if (!FDirect) {
    FStack.emplace_back(Key.begin(), Key.end());
    if (FCounter == FHalf) {
      FCounter = 0;
      // A direct run that follows a stacked one is one key longer than the half; FHalf alone is
      // just the starting value of FRun.
      FRun = FHalf + 1;
      FDirect = true;
    }
    return 0;
  }
  if (const TKdbResult inserted = FInsert(Key); inserted < 0) return inserted;
  if (FCounter == FRun) {
    FCounter = 0;
    FDirect = false;
    return InsertStacked();
  }
  return 0;
}

// Keys may still be on the stack when the input ends, so the index is complete only after this
// call has succeeded.
TKdbResult TInterleavedInsert::Finish() { return InsertStacked(); }
