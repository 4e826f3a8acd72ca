// The stored table's full-text indexes: their files, their upkeep by the
// record operations, their rebuild and the searches on them.
//
// An index's file is the table name, "!", the index name and ".ift"; its
// name stands in the index list with ".ift".  Attached indexes are opened
// on demand, and every record change opens them all first: an index left
// out of a change would answer wrongly from then on.
//
// Dictionaries.  The keywords live in a dictionary table that several
// indexes (of this table or others) may share; postings name keywords by
// their RecordId.  So a rebuild never empties the dictionary: it clears its
// own postings, and existing keywords keep their ids.  A change takes each
// dictionary's write lock right after the table's own, before anything is
// written, so the flushes that end the change cannot be refused and words
// are never left unwritten.
#include <algorithm>

#include "engine/KdbTable.h"
#include "engine/KdbTableSession.h"
#include "engine/KeywordSearch.h"
#include "engine/KeywordTables.h"
#include "foundation/KdbBitArray.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbFulltextResult.h"
#include "storage/RelationList.h"

namespace {

// The open flags of a dictionary table the session opens for an index.
constexpr uint16_t DictionaryOpenFlags = 0xF8FF;
// Records between two progress calls of a rebuild; the start and the end are reported besides.
constexpr int32_t RebuildProgressStep = 1000;
constexpr int32_t DefaultFlushLimit = 100000;
// One limit for the whole program, not one per table.
int32_t FlushLimit = DefaultFlushLimit;
// The word characters the keyword tables of levels 1 to 3 add to letters.
constexpr char16_t KeywordTableWordChars[] = u"_0123456789";

// Columns whose text comes as separate blob items; the text of the others is read out of the
// record itself.
bool IsValueColumn(int32_t Type) { return Type == ctMemo || Type == ctBlob || Type == ctWideMemo; }

// Strips blanks and tabs at both ends. A text of nothing else must return early, since substr
// would throw on npos.
std::string Trimmed(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// 0 or a negative limit brings back the default of 100000.
void TKdbTable::SetFulltextFlushLimit(int32_t Limit) { FlushLimit = Limit > 0 ? Limit : DefaultFlushLimit; }

// ---------------------------------------------------------------------------
// The list

std::vector<std::string> TKdbTable::FulltextNames() const {
  // Empty slots are left out, so a position in this list need not be the number of the index.
  std::vector<std::string> names;
  for (const auto& index : FFulltext)
    if (index) names.push_back(index->GetIndexName());
  return names;
}

// Index numbers start at 1, so 0 can mean "not found".
int32_t TKdbTable::FindFulltextIndex(const std::string& Name) {
  for (size_t i = 0; i < FFulltext.size(); ++i)
    if (FFulltext[i] && SameText(FFulltext[i]->GetIndexName(), Name)) return int32_t(i) + 1;
  return 0;
}

// Gives nullptr for a number out of range and also for the empty slot of a dropped index, so
// callers that count through the numbers must test each result.
TKdbFulltextIndex* TKdbTable::GetFulltextIndex(int32_t N) const {
  return N >= 1 && N <= GetFulltextIndexCount() ? FFulltext[size_t(N) - 1].get() : nullptr;
}

// An empty name stands for the first index there is, skipping empty slots.
int32_t TKdbTable::FulltextIndexOfName(const std::string& Name) {
  if (!Name.empty()) return FindFulltextIndex(Name);
  for (size_t i = 0; i < FFulltext.size(); ++i)
    if (FFulltext[i]) return int32_t(i) + 1;
  return 0;
}

std::string TKdbTable::FulltextFileName(const std::string& Name) const {
  return FileFolder() + GetTableName() + "!" + Name + ".ift";
}

TcvFileSystem* TKdbTable::FulltextFileSystem() {
  return Services().DatabaseFileSystem() ? Services().DatabaseFileSystem() : DataFileSystem();
}

// Only puts the index into the list; its file is neither created nor opened here. The first empty
// slot is used again, so with 1 and 3 taken the new index becomes 2 and the others keep their
// numbers.
int32_t TKdbTable::AttachFulltextIndex(const std::string& Name) {
  const std::u16string fileName = AnsiToWide(FulltextFileName(Name));
  auto storage = std::make_unique<TKdbClientStorage>(GetPageManager(), Services().SessionNo(), FulltextFileSystem());
  storage->FileName = fileName;
  // The file shares the table's own write-ahead object with the other full-text indexes.
  storage->SetWriteAhead(&FWriteAhead);
  auto index = std::make_unique<TKdbFulltextIndex>(Name, std::move(storage));
  index->SetFileName(fileName);
  index->SetTableLevel(GetTableLevel());
  auto empty = std::find(FFulltext.begin(), FFulltext.end(), nullptr);
  // Inserting may move the vector's memory and invalidate the old iterator, so the one that insert
  // returns is taken.
  if (empty == FFulltext.end()) empty = FFulltext.insert(FFulltext.end(), nullptr);
  *empty = std::move(index);
  return int32_t(empty - FFulltext.begin()) + 1;
}

// Drops the slots as well, so index numbers and pointers got earlier are void afterwards. The
// files stay.
void TKdbTable::CloseFulltextIndexes() {
  for (auto& index : FFulltext)
    if (index && index->IsOpen()) index->Close();
  FFulltext.clear();
}

// ---------------------------------------------------------------------------
// Open

TKdbRelation* TKdbTable::FindDictionary(const std::string& Name) {
  // Dictionaries are found through the session, so a table opened without one has none and its
  // full-text indexes cannot be opened.
  if (!FSession || Name.empty()) return nullptr;
  const int32_t handle = FSession->FindOrOpenTable(Name, DictionaryOpenFlags);
  return SessionRelation(handle);
}

// Raises when the dictionary is missing and never returns an error, so it has to run where engine
// exceptions are caught.
TKdbResult TKdbTable::AttachDictionary(TKdbFulltextIndex& Index) {
  TKdbRelation* dictionary = FindDictionary(Index.GetDictionaryName());
  if (!dictionary) RaiseKdbEngineError(KdbErrorTableNotFound, AnsiToWide(Index.GetDictionaryName()));
  Index.SetDictionary(*dictionary);
  return 0;
}

// Raises on failure and does nothing for an index already open. OpenFulltextIndex is the same step
// with a result instead of an exception.
void TKdbTable::OpenFulltextFile(int32_t N) {
  TKdbFulltextIndex* index = GetFulltextIndex(N);
  if (!index) RaiseKdbEngineError(KdbErrorIndexMissing, AnsiToWide(std::to_string(N)));
  if (index->IsOpen()) return;
  // The index's definition lives only in its file: a lost file cannot be
  // made anew, so say which one is missing and what to do.
  const std::string fileName = FulltextFileName(index->GetIndexName());
  if (TcvFileSystem* files = FulltextFileSystem(); files && !files->FileExists(fileName))
    RaiseKdbEngineError(KdbErrorReadFile, AnsiToWide(fileName) + Utf8ToWide(" fehlt: den Volltextindex \"") +
                                              AnsiToWide(index->GetIndexName()) +
                                              Utf8ToWide("\" löschen und neu anlegen"));
  // The index takes over the table's access mode, which has to be set before Open.
  index->SetReadOnly(IsReadOnly());
  index->SetExclusive(IsExclusive());
  index->Open();
  try {
    std::string names;
    // The column numbers come from the index file and are checked against the table before they
    // are used to get names.
    for (const int16_t column : index->GetColumns()) {
      if (column < 1 || column > GetColumnCount())
        RaiseKdbEngineError(KdbErrorIndexDefinition, AnsiToWide(index->GetIndexName()));
      names += (names.empty() ? "" : ",") + GetColumnName(column);
    }
    index->SetFieldListText(names);
    AttachDictionary(*index);
  } catch (const EKdbEngine&) {
    // An index without its dictionary must not stay open: the rebuild and TFulltextChange use the
    // dictionary of an open index without testing for it.
    index->Close();
    throw;
  }
}

TKdbResult TKdbTable::OpenFulltextIndex(int32_t N) {
  return RunKdbEntryPoint(Services(), [&] {
    OpenFulltextFile(N);
    return 0;
  });
}

// Not a mere question: an index still closed is opened here, and false means that this failed or
// that there is no such index.
bool TKdbTable::IsFulltextIndexOpen(int32_t N) { return GetFulltextIndex(N) && OpenFulltextIndex(N) == 0; }

// ---------------------------------------------------------------------------
// Create, drop, rebuild

TKdbResult TKdbTable::SetFulltextColumns(TKdbFulltextIndex& Index, const std::string& Columns) {
  // All names are resolved before the index is touched, so a wrong one leaves its columns as they
  // were.
  std::vector<int16_t> numbers;
  size_t start = 0;
  // The <= lets an empty part at the end be seen: "A," has size 2 and start becomes 2, so the
  // empty part is refused like an unknown column. An empty list fails the same way.
  while (start <= Columns.size()) {
    const size_t comma = std::min(Columns.find(',', start), Columns.size());
    const std::string part = Trimmed(Columns.substr(start, comma - start));
    const int32_t column = part.empty() ? 0 : FindColumn(part);
    if (column < 1) {
      ReportError(KdbErrorNotAColumn, part);
      return -KdbErrorNotAColumn;
    }
    numbers.push_back(int16_t(column));
    start = comma + 1;
  }
  // The text is built from the table's own column names, not from the caller's spelling and
  // blanks.
  std::string names;
  for (const int16_t column : numbers) names += (names.empty() ? "" : ",") + GetColumnName(column);
  Index.SetColumns(std::move(numbers));
  Index.SetFieldListText(names);
  return 0;
}

// Returns the number of the new index or a negative error. All checks come before the write lock
// and before anything is attached, so a refusal there leaves nothing to undo.
TKdbResult TKdbTable::CreateFulltextIndex(const std::string& Name, const std::string& Columns,
                                          const TKdbProgressEvent& Progress, const std::string& Dictionary) {
  const std::string fileName = FulltextFileName(Name);
  // Full-text index files exist only from table level 4 on.
  if (GetTableLevel() < 4) {
    ReportError(KdbErrorNotSupported, fileName);
    return -KdbErrorNotSupported;
  }
  if (FulltextFileSystem()->FileExists(fileName)) {
    ReportError(KdbErrorIndexFileExists, fileName);
    return -KdbErrorIndexFileExists;
  }
  // Full-text and ordinary indexes share one set of names.
  if (FindFulltextIndex(Name) > 0 || GetIndexNo(Name) >= 0) {
    ReportError(KdbErrorIndexAlreadyOpen, Name);
    return -KdbErrorIndexAlreadyOpen;
  }
  if (!FindDictionary(Dictionary)) {
    ReportError(KdbErrorTableNotFound, Dictionary);
    return -KdbErrorTableNotFound;
  }
  const TKdbResult locked = BeginWrite();
  if (locked < 0) return locked;
  const int32_t n = AttachFulltextIndex(Name);
  TKdbFulltextIndex& index = *FFulltext[size_t(n) - 1];
  index.SetDictionaryName(Dictionary);
  // Tells the clean-up whether the file is this call's own; only then may it be deleted.
  bool created = false;
  TKdbResult result = SetFulltextColumns(index, Columns);
  if (result == 0) {
    result = RunKdbEntryPoint(Services(), [&] {
      index.CreateFile();
      created = true;
      AttachDictionary(index);
      const TKdbResult rebuilt = RebuildFulltextLocked(index, Progress);
      if (rebuilt < 0) return rebuilt;
      // A file is created for this program alone: opened again, other
      // programs can open it too.
      index.Close();
      OpenFulltextFile(n);
      return TKdbResult(0);
    });
  }
  // Takes back a half-made index: close it, delete its file, empty its slot. The reference index
  // is dead after the reset. Empty slots at the end go too, while those in between stay to keep
  // the numbers.
  if (result < 0) {
    if (created) {
      index.Close();
      FulltextFileSystem()->DeleteFile(fileName);
    }
    FFulltext[size_t(n) - 1].reset();
    while (!FFulltext.empty() && !FFulltext.back()) FFulltext.pop_back();
  } else {
    IndexListChanged();
    result = n;
  }
  // Reached on success and failure alike, as engine errors in the steps above have been turned
  // into results.
  EndWrite();
  return result;
}

// Narrows every failure to two codes: one when the index could not be created, one when it does
// not open afterwards.
TKdbResult TKdbTable::AddFulltextIndex(const std::string& Name, const std::string& Columns,
                                       const TKdbProgressEvent& Progress, const std::string& Dictionary) {
  const TKdbResult n = CreateFulltextIndex(Name, Columns, Progress, Dictionary);
  if (n < 0) return -KdbErrorTextFileHandle;
  return IsFulltextIndexOpen(n) ? 0 : -KdbErrorMemoNotAllowed;
}

TKdbResult TKdbTable::DropFulltextIndex(int32_t N) {
  TKdbFulltextIndex* index = GetFulltextIndex(N);
  if (!index) {
    ReportError(KdbErrorIndexMissing, std::to_string(N));
    return -KdbErrorIndexMissing;
  }
  // The index and its file go under the exclusive lock, and the index is closed before its file is
  // deleted.
  const TKdbResult locked = LockExclusive();
  if (locked < 0) return locked;
  if (index->IsOpen()) index->Close();
  FulltextFileSystem()->DeleteFile(WideToAnsi(index->GetFileName()));
  // The slot is emptied, not erased: dropping 2 of three indexes leaves the third as 3. Dropping 3
  // as well then shortens the list to one.
  FFulltext[size_t(N) - 1].reset();
  while (!FFulltext.empty() && !FFulltext.back()) FFulltext.pop_back();
  IndexListChanged();
  UnlockExclusive();
  return 0;
}

TKdbResult TKdbTable::RebuildFulltextIndex(int32_t N, const TKdbProgressEvent& Progress) {
  TKdbFulltextIndex* index = GetFulltextIndex(N);
  // Opens the index if need be, since the rebuild needs its columns and its dictionary.
  if (!index || !IsFulltextIndexOpen(N)) {
    ReportError(KdbErrorIndexMissing, index ? index->GetIndexName() : std::to_string(N));
    return -KdbErrorIndexMissing;
  }
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  return RunKdbEntryPoint(Services(), [&] { return RebuildFulltextLocked(*index, Progress); });
}

TKdbResult TKdbTable::RebuildFulltextIndexes() {
  // This read lock spans all the rebuilds, while each of them takes the write lock for itself. The
  // first failure ends the loop, and the indexes rebuilt before it stay rebuilt.
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  for (int32_t n = 1; n <= GetFulltextIndexCount(); ++n) {
    if (!GetFulltextIndex(n)) continue;
    const TKdbResult rebuilt = RebuildFulltextIndex(n, nullptr);
    if (rebuilt < 0) return rebuilt;
  }
  return 0;
}

// The caller holds the table's write lock.  Raises what the index raises.
TKdbResult TKdbTable::RebuildFulltextLocked(TKdbFulltextIndex& Index, const TKdbProgressEvent& Progress) {
  // The dictionary is locked after the table, the same order as in TFulltextChange.
  TKdbRelationLock dictionaryLock(Index.Dictionary()->Relation(), true);
  if (dictionaryLock.Result() < 0) return dictionaryLock.Result();
  Index.ClearKeys();
  // Words still waiting from earlier changes must not be written into the emptied index; the
  // records are all read again anyway.
  Index.ClearKeywordBuffer();
  const int32_t count = GetRecordCount();
  if (Progress) Progress(0, count);
  std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
  TKdbBlobDataList texts;
  bool flushed = false;
  auto flush = [&] {
    const TKdbResult written = Index.Flush();
    if (written < 0) return written;
    Index.SaveAndFlush();
    return TKdbResult(0);
  };
  for (int32_t recNo = 1; recNo <= count; ++recNo) {
    if (FDataFile->ReadRecord(recNo, record.data()) < 0) {
      ReportError(KdbErrorReadFile, WideToAnsi(FFileName));
      return -KdbErrorReadFile;
    }
    Index.SetRecordNo(recNo);
    // Each record is fed in two passes, first the columns stored in the record, then its memos and
    // blobs, both under the same record number.
    GatherScalarTexts(record, texts);
    Index.IndexBlobWords(texts, recNo);
    const TKdbResult gathered = GatherBlobData(record, true, texts, {}, false);
    if (gathered < 0) return gathered;
    Index.IndexBlobWords(texts, recNo);
    // Tested only after a whole record, so no record is split over two flushes and the buffer may
    // pass the limit by one record's words.
    if (Index.GetBufferedCount() > FlushLimit) {
      // Node numbers stay 0, so this keeps every chain.
      if (!flushed) Index.ResetPostingsAbove(recNo);
      // From here on the postings are not reset again; a second reset would come after some have
      // been written.
      flushed = true;
      if (const TKdbResult written = flush(); written < 0) return written;
    }
    if (Progress && recNo % RebuildProgressStep == 0) Progress(recNo, count);
  }
  // The buffer never passed the limit, so the one reset is still due before the first flush, now
  // with the full record count.
  if (!flushed) Index.ResetPostingsAbove(count);
  if (const TKdbResult written = flush(); written < 0) return written;
  if (Progress) Progress(count, count);
  return 0;
}

// The :: is needed: without it the name would find this method and not the free function.
TKdbResult TKdbTable::RebuildRelationIndex(int32_t Index, bool ExtraField) {
  return ::RebuildRelationIndex(*this, Index, ExtraField);
}

// ---------------------------------------------------------------------------
// Upkeep by the record operations

TKdbTable::TFulltextChange::TFulltextChange(TKdbTable& Table) : FTable(Table) {
  // All indexes are opened before any dictionary is locked. On a failure FResult holds the error
  // and the constructor just returns, so whoever makes the object must look at the result before
  // changing anything.
  for (int32_t n = 1; n <= Table.GetFulltextIndexCount(); ++n) {
    if (!Table.GetFulltextIndex(n)) continue;
    FResult = Table.OpenFulltextIndex(n);
    if (FResult < 0) return;
  }
  for (const auto& index : Table.FFulltext) {
    if (!index) continue;
    TKdbRelation* dictionary = &index->Dictionary()->Relation();
    // A dictionary shared by two indexes is locked once. A table that is its own dictionary is
    // passed over, as it already holds its own lock.
    if (dictionary == &Table || std::find(FLocked.begin(), FLocked.end(), dictionary) != FLocked.end()) continue;
    FResult = dictionary->BeginWrite();
    if (FResult < 0) return;
    // Noted only once the lock is held, so the destructor gives back just what was taken, also
    // after a refusal halfway.
    FLocked.push_back(dictionary);
  }
}

TKdbTable::TFulltextChange::~TFulltextChange() {
  // Unlocks in the reverse order of locking.
  for (auto dictionary = FLocked.rbegin(); dictionary != FLocked.rend(); ++dictionary) (*dictionary)->EndWrite();
}

void TKdbTable::GatherScalarTexts(TKdbConstBytes Record, TKdbBlobDataList& List) {
  // One entry per column: column 3 fills List[2]. Entries of passed-over columns stay as
  // constructed.
  List.assign(size_t(GetColumnCount()), TKdbBlobData());
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    const int16_t type = GetColumnType(column);
    if (IsValueColumn(type)) continue;
    // A column that no open index covers is not converted to text at all.
    if (std::none_of(FFulltext.begin(), FFulltext.end(), [&](const auto& index) {
          return index && index->IsOpen() && index->IndexesColumn(column);
        }))
      continue;
    TKdbBlobData& entry = List[size_t(column) - 1];
    entry.FieldNo = column;
    // Wide strings keep their UTF-16 text; the other types go in as narrow text.
    if (type == ctWideString)
      GetAsWideString(Record, column, entry.WideData);
    else
      GetAsString(Record, column, entry.Data);
  }
}

void TKdbTable::SetFulltextRecordNo(int32_t RecNo) {
  for (auto& index : FFulltext)
    if (index && index->IsOpen()) index->SetRecordNo(RecNo);
}

bool TKdbTable::HasOpenFulltextIndexes() const {
  return std::any_of(FFulltext.begin(), FFulltext.end(), [](const auto& index) { return index && index->IsOpen(); });
}

// The common path of adding and removing, so both derive a record's words in the same way and a
// removal meets the words an earlier addition entered.
TKdbResult TKdbTable::FeedFulltext(TKdbConstBytes Record, const TKdbBlobDataList& Items, int32_t RecNo, bool Add) {
  if (!HasOpenFulltextIndexes()) return 0;
  TKdbBlobDataList scalars;
  GatherScalarTexts(Record, scalars);
  // A wide memo's item may carry its text as the stored UTF-16LE bytes.
  TKdbBlobDataList values = Items;
  // Works on the copy, as the caller's items are const. A field number outside the table becomes 0
  // instead of failing the change.
  for (TKdbBlobData& item : values) {
    if (item.FieldNo < 1 || item.FieldNo > GetColumnCount()) {
      item.FieldNo = 0;
      continue;
    }
    if (GetColumnType(item.FieldNo) != ctWideMemo || !item.WideData.empty()) continue;
    // Two bytes make one character, so an odd last byte is dropped.
    item.WideData.resize(item.Data.size() / 2);
    // Low byte first: the bytes 0x41 0x00 give 0x41 | (0x00 << 8) = 0x0041, "A".
    for (size_t i = 0; i < item.WideData.size(); ++i)
      item.WideData[i] = char16_t(uint8_t(item.Data[2 * i]) | (uint8_t(item.Data[2 * i + 1]) << 8));
    // The text now stands in WideData, and the raw bytes must not be taken for narrow text too.
    item.Data.clear();
  }
  return RunKdbEntryPoint(Services(), [&] {
    for (auto& index : FFulltext) {
      if (!index || !index->IsOpen()) continue;
      if (Add) {
        index->IndexBlobWords(scalars, RecNo);
        index->IndexBlobWords(values, RecNo);
      } else {
        index->UnindexBlobWords(scalars, RecNo);
        index->UnindexBlobWords(values, RecNo);
      }
    }
    return 0;
  });
}

TKdbResult TKdbTable::AddFulltextEntries(TKdbConstBytes Record, const TKdbBlobDataList& Items, int32_t RecNo) {
  return FeedFulltext(Record, Items, RecNo, true);
}

TKdbResult TKdbTable::RemoveFulltextEntries(TKdbConstBytes Record, const TKdbBlobDataList& Texts, int32_t RecNo) {
  return FeedFulltext(Record, Texts, RecNo, false);
}

// One failing index does not keep the others from being written. Its buffer is emptied so that its
// words do not turn up in the next change, and the first error is the one returned.
TKdbResult TKdbTable::FlushFulltextIndexes() {
  TKdbResult result = 0;
  for (auto& index : FFulltext) {
    if (!index || !index->IsOpen()) continue;
    const TKdbResult flushed = RunKdbEntryPoint(Services(), [&] { return index->Flush(); });
    if (flushed < 0) {
      index->ClearKeywordBuffer();
      if (result == 0) result = flushed;
    }
  }
  return result;
}

void TKdbTable::DiscardFulltextChanges() {
  for (auto& index : FFulltext)
    if (index && index->IsOpen()) index->ClearKeywordBuffer();
}

// Undoes the words of a record already entered. Pending words go first, so the flush writes the
// removal alone; the last discard clears what a failed removal left behind. Nothing is returned.
void TKdbTable::TakeBackFulltextWords(TKdbConstBytes Record, const TKdbBlobDataList& Items, int32_t RecNo) {
  DiscardFulltextChanges();
  SetFulltextRecordNo(RecNo);
  if (RemoveFulltextEntries(Record, Items, RecNo) == 0) FlushFulltextIndexes();
  DiscardFulltextChanges();
}

// Tries every file even after a failure. Indexes of a read-only table are skipped and count as
// done.
bool TKdbTable::FlushFulltextFiles() {
  bool done = true;
  for (auto& index : FFulltext)
    if (index && index->IsOpen() && !IsReadOnly() && index->Tree().Flush() != 0) done = false;
  return done;
}

void TKdbTable::ReloadFulltextFiles() {
  for (auto& index : FFulltext)
    if (index && index->IsOpen()) index->Reload();
}

// A failed refresh is reported under the index's name, and the loop goes on to the next one.
void TKdbTable::RefreshFulltextFiles() {
  for (auto& index : FFulltext)
    if (index && index->IsOpen() && index->Tree().Refresh() != 0) ReportError(KdbErrorReadFile, index->GetIndexName());
}

void TKdbTable::ReopenFulltextFiles() {
  for (auto& index : FFulltext)
    if (index && index->IsOpen()) index->ReopenFile();
}

// ---------------------------------------------------------------------------
// Search

TKdbResult TKdbTable::SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Kind,
                                     TKdbFulltextResult& Result) {
  if (GetTableLevel() < 4) return SearchKeywordTables(IndexName, Text, Kind, Result);
  const int32_t n = FulltextIndexOfName(IndexName);
  // A keyword index kept in tables is made at every level; its Relation
  // column names it.
  const int32_t column = n == 0 && !IndexName.empty() ? FindColumn(IndexName) : 0;
  if (column > 0 && GetColumnType(column) == ctRelation) return SearchKeywordTables(IndexName, Text, Kind, Result);
  if (n == 0) {
    const std::string name = IndexName.empty() ? "<full-text index>" : IndexName;
    ReportError(KdbErrorIndexMissing, name);
    return -KdbErrorIndexMissing;
  }
  try {
    // The index is opened before the read lock is taken, as it may still be closed at its first
    // search.
    OpenFulltextFile(n);
  } catch (const EKdbEngine&) {
    return -KdbErrorAlreadyReported;
  }
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  return RunKdbEntryPoint(Services(), [&] {
    GetFulltextIndex(n)->Search(Text, Result);
    return 0;
  });
}

// Searches the index kept in a relation table and a keyword table, both named by a Relation
// column. An empty column name takes the first such column.
TKdbResult TKdbTable::SearchKeywordTables(const std::string& ColumnName, const std::u16string& Text, int32_t Kind,
                                          TKdbFulltextResult& Result) {
  int32_t column = 0;
  if (!ColumnName.empty()) {
    column = FindColumn(ColumnName);
  } else {
    for (int32_t c = 1; c <= GetColumnCount() && column == 0; ++c)
      if (GetColumnType(c) == ctRelation) column = c;
  }
  // The cast gives nullptr when the definition is of another class; this then ends as a missing
  // index, like a wrong column.
  const auto* def = column > 0 && GetColumnType(column) == ctRelation
                        ? dynamic_cast<const TKdbAdlColumnDef*>(&GetColumnDef(column))
                        : nullptr;
  // The column names the tables by their numbers in this table's session.
  const int32_t session = TRelationList::SessionNoOf(GetHandle());
  // A number that is not open in this session gives nullptr, so both linked tables must be open
  // before the search.
  const auto sessionTable = [&](int32_t No) {
    return No > 0 && GetRelationList().IsOpenRelation(session, No) ? GetRelationList().GetRelationOf(session, No)
                                                                   : nullptr;
  };
  TKdbRelation* relationTable = def ? sessionTable(def->LinkedTableNo()) : nullptr;
  TKdbRelation* keywordTable = def ? sessionTable(def->PartnerTableNo()) : nullptr;
  if (!relationTable || !keywordTable) {
    ReportError(KdbErrorIndexMissing, ColumnName.empty() ? "<full-text index>" : ColumnName);
    return -KdbErrorIndexMissing;
  }
  // Three read locks, the table's own first; each guard releases its lock on every return.
  TKdbRelationLock own(*this, false);
  if (own.Result() < 0) return own.Result();
  TKdbRelationLock relations(*relationTable, false);
  if (relations.Result() < 0) return relations.Result();
  TKdbRelationLock keywords(*keywordTable, false);
  if (keywords.Result() < 0) return keywords.Result();
  // Record numbers start at 1, so ten records need the bits 0 to 10 and bit 0 stands for none.
  TKdbBitArray hits(GetRecordCount() + 1, false);
  TKdbRelationHandles handles{};
  handles[0] = int16_t(relationTable->GetHandle());
  const TKdbResult found =
      ::SearchFulltext(GetHandle(), keywordTable->GetHandle(), Text, hits, 0, handles, u"", KeywordTableWordChars);
  if (found < 0) return found;
  // 1 replaces the result by the hits and 6 keeps just the records found both before and now. With
  // another Kind the result stays as it was, and the call still returns 0.
  if (Kind == 1)
    Result.AssignHits(hits);
  else if (Kind == 6)
    Result.IntersectHits(hits);
  return 0;
}
