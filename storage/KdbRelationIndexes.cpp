// The index slots of a relation: how slots are numbered and found, how an
// index is opened on demand and one that cannot be used made anew, how a
// new index is made and filled from all records, how indexes are dropped,
// how an index that serves a definition is found or made, and how record
// lists are sorted by index keys.
//
// Building.  The records' keys go to the session's sorter in batches of
// 100 pages' worth; each sorted batch is inserted so that pages fill
// without a split on every insert: d keys (half a page) directly, then
// again and again d keys held back on the engine stack, the next d + 1
// directly and the held ones in reverse order.
//
// Sharing.  Every build writes an index file, so it runs under the write
// lock, taken before the file is made or emptied: one program builds while
// the others wait.  A program that found an index unusable looks at it
// again once it holds the write lock, since another one may have built it
// while it waited.
//
// Repair.  An index is unusable when its file cannot be read (cut short, a
// torn header, a build killed or stopped by a write error) or when its key
// count differs from the record count (a build that did not end, a data
// file whose count was fitted to its length).  A system index is made anew
// from the table's definition whenever it is found so; any other index,
// when the relation may be written, from the definition its own header
// still holds.  A build that fails after it changed the file leaves nothing
// another program could take for a sound index: a system index loses its
// file, any other index its tree pages (its header stays, with the
// definition).  Until it is made anew the index stays marked defective in
// its slot (CreateIndex frees the slot), and the integrity check reports it.
#include <algorithm>
#include <climits>
#include <functional>

#include "foundation/Collation.h"
#include "foundation/FileSystem.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbSorter.h"
#include "foundation/KdbStack.h"
#include "foundation/LanguageServices.h"
#include "foundation/Precondition.h"
#include "foundation/SmallHelpers.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeyLayout.h"
#include "storage/KdbRelation.h"

namespace {

constexpr int32_t OldLevelSlots = 15;
constexpr int32_t NewLevelSlots = 50;
constexpr int32_t TempIndexTries = 99;
// A sort record holds at most this many bytes.
constexpr int32_t MaxSortRecordSize = 32767;
// A batch of the bulk build holds this many pages' worth of keys.
constexpr int64_t BatchPages = 100;

bool IsSystemSlot(uint8_t Slot) { return Slot < 0x80; }

// A sort of its own on the session's sorter for the life of the scope.
class TSortScope {
public:
  TSortScope(TKdbSorter& Sorter, const TKdbIndexDef& Definition) : FSorter(Sorter) {
    FSorter.BeginSort();
    FSorter.SetContext(const_cast<TKdbIndexDef*>(&Definition));
  }
  ~TSortScope() { FSorter.EndSort(); }
  TSortScope(const TSortScope&) = delete;
  TSortScope& operator=(const TSortScope&) = delete;

private:
  TKdbSorter& FSorter;
};

// Whatever is pushed on the engine stack within the scope is discarded at
// its end.
class TStackScope {
public:
  explicit TStackScope(TKdbStack& Stack) : FStack(Stack), FMark(Stack.Mark()) {}
  ~TStackScope() { FStack.PopTo(FMark); }
  TStackScope(const TStackScope&) = delete;
  TStackScope& operator=(const TStackScope&) = delete;

private:
  TKdbStack& FStack;
  const TKdbStackNode* FMark;
};

// Counts Quiet up for the life of the scope when Active.
class TQuietScope {
public:
  TQuietScope(int32_t& Quiet, bool Active) : FQuiet(Quiet), FActive(Active) {
    if (FActive) ++FQuiet;
  }
  ~TQuietScope() {
    if (FActive) --FQuiet;
  }
  TQuietScope(const TQuietScope&) = delete;
  TQuietScope& operator=(const TQuietScope&) = delete;

private:
  int32_t& FQuiet;
  bool FActive;
};

// -6 for a slot without index, reported with the slot number.
TKdbResult MissingIndex(TKdbRelation& Relation, int32_t Slot) {
  return Relation.Fail(KdbErrorIndexMissing, std::string("#").append(IntToStr(Slot)));
}

// Cuts the file Name to Size bytes; false when it cannot be opened or cut.
bool CutFile(TcvFileSystem& FileSystem, const std::string& Name, int64_t Size) {
  if (!FileSystem.FileExists(Name)) return false;
  // Read and write, shared with every other program.
  constexpr uint8_t ReadWriteDenyNone = 0x42;
  const int32_t handle = FileSystem.OpenFile(Name, ReadWriteDenyNone);
  if (handle < 1) return false;
  bool cut = false;
  try {
    if (FileSystem.GetSize(handle) > Size) FileSystem.Truncate(handle, Size);
    cut = FileSystem.GetSize(handle) == Size;
  } catch (const Exception&) {
  }
  FileSystem.CloseFile(handle);
  return cut;
}

// A read that gave no record as a negative result.
TKdbResult ReadFailure(TKdbResult Read) { return Read < 0 ? Read : -KdbErrorRecordNotFound; }

}  // namespace

// ---------------------------------------------------------------------------
// Slots

TKdbIndexFile* TKdbRelation::IndexFileAt(int32_t Slot) {
  return Slot >= 0 && Slot <= KdbMaxIndexSlot ? GetIndexFile(Slot) : nullptr;
}

int32_t TKdbRelation::MapIndexNo(int32_t Ref) {
  switch (Ref) {
    case 0:
      return -1;
    case KdbSysInrRef:
      return FSysInrSlot;
    case KdbSysIdRef:
      return FSysIdSlot;
    case KdbSysPrimaryRef:
      return FSysPrimarySlot;
    default:
      break;
  }
  if (Ref < 0) return KdbNoIndexSlot;
  int32_t highest = -1;
  for (uint8_t slot : {FSysInrSlot, FSysIdSlot, FSysPrimarySlot})
    if (IsSystemSlot(slot)) highest = std::max<int32_t>(highest, slot);
  const int64_t slot = int64_t(Ref) + highest;
  return slot <= KdbMaxIndexSlot ? int32_t(slot) : KdbNoIndexSlot;
}

int32_t TKdbRelation::GetIndexSlotCount() { return GetTableLevel() >= 4 ? NewLevelSlots : OldLevelSlots; }

int32_t TKdbRelation::FindFreeIndexSlot() {
  const int32_t count = GetIndexSlotCount();
  for (int32_t slot = 0; slot < count; ++slot)
    if (!GetIndexFile(slot)) return slot;
  return KdbNoIndexSlot;
}

TKdbResult TKdbRelation::OpenIndex(const std::string& Name) {
  const int32_t slot = FindFreeIndexSlot();
  if (slot == KdbNoIndexSlot) return -KdbErrorTooManyIndexes;
  const TKdbResult opened = OpenIndexAt(slot, Name);
  if (opened < 0) return opened;
  CheckPrecondition(GetIndexFile(slot) != nullptr, "OpenIndexAt puts an index into its slot");
  if (slot > FHighestIndexSlot) FHighestIndexSlot = int16_t(slot);
  return slot;
}

TKdbResult TKdbRelation::GetIndexNo(std::string_view Name) {
  std::string name(Name);
  if (GetTableLevel() < 4 && IndexNameExtension(name).empty()) name += ".ind";
  const int32_t last = std::min(GetLastIndexNo(), KdbMaxIndexSlot);
  for (int32_t slot = std::max(GetFirstIndexNo(), 0); slot <= last; ++slot)
    if (TKdbIndexFile* index = GetIndexFile(slot); index && CollateCompareStr(index->GetIndexName(), name) == 0)
      return slot;
  return -KdbErrorIndexMissing;
}

// ---------------------------------------------------------------------------
// Opening on demand

void TKdbRelation::SetUpIndexFile(TKdbIndexFile& Index, const std::string& Name) {
  const int32_t kind = GetIndexKind(Name);
  Index.SetTableLevel(GetTableLevel());
  Index.SetIndexName(Name);
  Index.SetKind(uint8_t(kind));
  Index.SetFileName(AnsiToWide(GetIndexFileName(Name)));
  Index.SetReadOnly(IsReadOnly() && kind != KdbTempIndexKind);
  Index.SetExclusive(IsExclusive());
  Index.SetEncryption(GetEncryption());
  Index.SetCompare(RelationKeyCompare(*this));
  Index.OnBeginAccess = [this](bool Write) {
    const TKdbResult granted = BeginLock(Write);
    return granted < 0 ? granted : 0;
  };
  Index.OnEndAccess = [this](bool Write) { EndLock(Write); };
  Index.OnReportError = [this](int32_t Code, const std::string& Name) { ReportError(Code, Name); };
}

bool TKdbRelation::CheckIndexOpen(int32_t Slot, bool Report) {
  TKdbIndexFile* index = IndexFileAt(Slot);
  if (!index) return false;
  if (!index->IsOpen()) {
    TQuietScope quiet(FQuietReports, !Report);
    OpenIndexFile(Slot);
  }
  return index->IsOpen();
}

TKdbResult TKdbRelation::UseIndex(int32_t Slot, TKdbIndexFile*& Index) {
  Index = IndexFileAt(Slot);
  return OpenIndexFile(Slot);
}

TKdbIndexFile* TKdbRelation::OpenedIndex(int32_t Slot) {
  return CheckIndexOpen(Slot, false) ? GetIndexFile(Slot) : nullptr;
}

const TKdbIndexDef* TKdbRelation::OpenedIndexDef(int32_t Slot) {
  const TKdbIndexFile* index = OpenedIndex(Slot);
  return index ? &index->GetDefinition() : nullptr;
}

TKdbResult TKdbRelation::ReportDefective(const TKdbIndexFile& Index) {
  return Fail(KdbErrorIndexDefective, Index.GetIndexName());
}

TKdbResult TKdbRelation::AcceptOpenedIndex(TKdbIndexFile& Index) {
  if (IsValidIndexDef(Index.GetDefinition())) return 0;
  Index.Close();
  Index.SetOpenFailed(true);
  return Fail(KdbErrorIndexDefinition, Index.GetIndexName());
}

TKdbResult TKdbRelation::OpenIndexFile(int32_t Slot) {
  TKdbIndexFile* index = IndexFileAt(Slot);
  if (!index) return MissingIndex(*this, Slot);
  if (index->IsOpen()) return 0;
  if (index->OpenFailed()) return ReportDefective(*index);
  TKdbResult opened;
  bool keysMatch = true;
  {
    TKdbRelationLock lock(*this, false);
    if (lock.Result() < 0) return lock.Result();
    if (index->IsOpen()) return 0;
    if (index->OpenFailed()) return ReportDefective(*index);
    opened = index->Open();
    if (opened == 0) {
      const TKdbResult accepted = AcceptOpenedIndex(*index);
      if (accepted < 0) return accepted;
      keysMatch = KeysMatchRecords(*index);
    }
  }
  if (opened == 0 && keysMatch) return 0;
  if (opened == 0) {
    // Keys of records that are not there, or records without keys: a
    // build that did not end, or a data file cut short.
    index->Close();
    index->SetOpenFailed(true);
    opened = -KdbErrorIndexDefective;
  }
  const bool unreadable = opened == -1 || opened == -KdbErrorReadFile || opened == -KdbErrorIndexDefective;
  if (unreadable && (index->IsSystemIndex() || !IsReadOnly())) return RepairIndex(Slot, *index);
  if (opened == -1 || opened == -KdbErrorReadFile) return Fail(KdbErrorIndexOpen, index->GetIndexName());
  if (opened == -KdbErrorIndexDefective) return ReportDefective(*index);
  return opened;
}

bool TKdbRelation::KeysMatchRecords(TKdbIndexFile& Index) { return Index.GetKeyCount() == GetRecordCount(); }

// The write lock waits for a program that builds the index right now; once
// it is held the file is looked at again before it is built here.  A
// system index takes its definition from the table; a user index has it
// only in its own header, which a cut file or a killed build still holds.
TKdbResult TKdbRelation::RepairIndex(int32_t Slot, TKdbIndexFile& Index) {
  TKdbRelationLock lock(*this, true);
  Index.SetOpenFailed(false);
  if (lock.Result() < 0) return lock.Result();
  if (Index.Open() == 0) {
    const TKdbResult accepted = AcceptOpenedIndex(Index);
    if (accepted < 0 || KeysMatchRecords(Index)) return accepted;
    Index.Close();
  }
  if (!Index.IsSystemIndex() && !Index.ReadDefinitionOnly() && !IsValidIndexDef(Index.GetDefinition())) {
    Index.SetOpenFailed(true);
    return ReportDefective(Index);
  }
  const bool readOnly = Index.IsReadOnly();
  Index.SetReadOnly(false);
  TKdbResult built;
  try {
    built = BuildIndex(Slot, GetMaxRecords(), nullptr, false);
  } catch (...) {  // restores the flag whatever failed, and passes the failure on
    Index.SetReadOnly(readOnly);
    throw;
  }
  Index.SetReadOnly(readOnly);
  if (built < 0) Index.SetOpenFailed(true);
  return built;
}

template <class TOperation>
TKdbResult TKdbRelation::RunKeyOperation(int32_t Slot, TKdbIndexKey& Key, TOperation&& Operation) {
  TKdbIndexFile* index = nullptr;
  const TKdbResult usable = UseIndex(Slot, index);
  if (usable < 0) return usable;
  if (Key.size() < size_t(index->GetKeyLength())) Key.resize(size_t(index->GetKeyLength()), 0);
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  return std::invoke(Operation, *index, Key);
}

TKdbResult TKdbRelation::FirstKey(int32_t Slot, TKdbIndexKey& Key) {
  return RunKeyOperation(Slot, Key, &TKdbIndexFile::FirstKey);
}

TKdbResult TKdbRelation::NextKey(int32_t Slot, TKdbIndexKey& Key) {
  return RunKeyOperation(Slot, Key, &TKdbIndexFile::NextKey);
}

TKdbResult TKdbRelation::NextKeys(int32_t Slot, TKdbIndexKey& Key, const TKdbKeyTaker& Take) {
  return RunKeyOperation(Slot, Key,
                         [&](TKdbIndexFile& Index, TKdbIndexKey& Stepped) { return Index.NextKeys(Stepped, Take); });
}

TKdbResult TKdbRelation::LastKey(int32_t Slot, TKdbIndexKey& Key) {
  return RunKeyOperation(Slot, Key, &TKdbIndexFile::LastKey);
}

TKdbResult TKdbRelation::PriorKey(int32_t Slot, TKdbIndexKey& Key) {
  return RunKeyOperation(Slot, Key, &TKdbIndexFile::PriorKey);
}

// ---------------------------------------------------------------------------
// Creating

TKdbResult TKdbRelation::CompileIndexDefinition(const std::u16string& Text, TKdbIndexDef& Definition) {
  Definition.fill(0);
  IKdbCoderServices* coder = FServices.Coder();
  if (!coder) return Fail(KdbErrorNotSupported, "");
  const TKdbResult compiled = coder->BuildIndexDefinition(Text, FTableNo, Definition);
  return compiled < 0 ? compiled : 0;
}

TKdbResult TKdbRelation::CreateIndex(const std::string& Name, const TKdbIndexDef& Definition,
                                     const TKdbProgressEvent& Progress, int32_t Capacity, bool Unique) {
  std::string name = Name;
  if (GetTableLevel() < 4 && IndexNameExtension(name).empty()) name += ".ind";
  const int32_t kind = GetIndexKind(name);
  if (kind == KdbNoIndexKind) return Fail(KdbErrorIllegalFileName, Name);
  if (kind != KdbTempIndexKind && (FFlags & KdbOpenIndexRights) == 0) return Fail(KdbErrorNoIndexRights, name);
  if (FindFreeIndexSlot() == KdbNoIndexSlot && !DropTemporaryIndexes()) return Fail(KdbErrorTooManyIndexes, name);
  if (!IsValidIndexDef(Definition)) return Fail(KdbErrorFaultyIndexDef, name);
  const std::string fileName = GetIndexFileName(name);
  TcvFileSystem* fileSystem = GetFileSystem(kind);
  CheckPrecondition(fileSystem != nullptr, "A relation with indexes has a file system for them");
  // Under the write lock no other program makes the same file meanwhile.
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  return CreateIndexLocked(name, fileName, *fileSystem, Definition, Progress, Capacity, Unique);
}

TKdbResult TKdbRelation::CreateIndexLocked(const std::string& Name, const std::string& FileName,
                                           TcvFileSystem& FileSystem, const TKdbIndexDef& Definition,
                                           const TKdbProgressEvent& Progress, int32_t Capacity, bool Unique) {
  if (GetIndexNo(Name) >= 0 || FindFulltextIndex(Name) >= 1) return Fail(KdbErrorIndexAlreadyOpen, Name);
  if (FileSystem.FileExists(FileName)) return Fail(KdbErrorIndexFileExists, FileName);
  const TKdbResult slot = OpenIndex(Name);
  if (slot < 0) {
    if (slot == -KdbErrorTooManyIndexes) ReportError(KdbErrorTooManyIndexes, Name);
    return slot;
  }
  TKdbIndexFile& index = *GetIndexFile(slot);
  TKdbResult result;
  try {
    result = index.SetDefinition(Definition);
    if (result == 0 && Unique) result = index.SetUnique();
    if (result < 0)
      ReportError(-result, Name);
    else
      result = BuildIndex(slot, Capacity, Progress, false);
  } catch (...) {  // drops the half-made index whatever failed, and passes the failure on
    try {
      TQuietScope quiet(FQuietReports, true);
      DropIndex(slot);
    } catch (...) {  // the first failure is the one passed on
    }
    throw;
  }
  if (result < 0) {
    TQuietScope quiet(FQuietReports, true);
    DropIndex(slot);
    return result;
  }
  IndexListChanged();
  return slot;
}

TKdbResult TKdbRelation::CreateIndexFromText(const std::string& Name, const std::u16string& Text,
                                             const TKdbProgressEvent& Progress, int32_t Capacity, bool Unique) {
  TKdbIndexDef definition;
  const TKdbResult compiled = CompileIndexDefinition(Text, definition);
  if (compiled < 0) return compiled;
  if (IndexDefFieldCount(definition) > GetMaxIndexFields()) return Fail(KdbErrorTooManyKeyFields, WideToAnsi(Text));
  if (IndexDefDataSize(definition) > GetMaxKeySize()) return Fail(KdbErrorKeyTooLong, "");
  return CreateIndex(Name, definition, Progress, Capacity, Unique);
}

TKdbResult TKdbRelation::CreateTempIndex(const TKdbIndexDef& Definition, bool Unique) {
  TKdbResult result = -KdbErrorIndexFileExists;
  for (int32_t n = 1; n <= TempIndexTries; ++n) {
    result = CreateIndex(GetTempIndexName(n), Definition, nullptr, GetMaxRecords(), Unique);
    if (result != -KdbErrorIndexFileExists && result != -KdbErrorIndexAlreadyOpen) return result;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Building

TKdbResult TKdbRelation::BuildIndex(int32_t Slot, int32_t Capacity, const TKdbProgressEvent& Progress, bool Rebuild) {
  TKdbIndexFile* index = IndexFileAt(Slot);
  if (!index) return MissingIndex(*this, Slot);
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) {
    ReportError(-lock.Result(), FName);
    return lock.Result();
  }
  if (Rebuild) {
    // A rebuild tries again what failed before.
    index->SetOpenFailed(false);
    const TKdbResult opened = OpenIndexFile(Slot);
    if (opened < 0) {
      index->SetOpenFailed(true);
      return opened;
    }
  } else if (index->IsOpen()) {
    // A new index replaces whatever the file held.
    index->Reload();
    index->Close();
  }
  if (!IsValidIndexDef(index->GetDefinition())) return Fail(KdbErrorIndexDefinition, index->GetIndexName());
  if (index->GetKeyLength() > MaxSortRecordSize) return Fail(KdbErrorKeyTooLong, index->GetIndexName());

  TKdbResult result;
  const std::string fileName = WideToAnsi(index->GetFileName());
  TcvFileSystem* fileSystem = GetFileSystem(index->GetKind());
  // A user index made anew over its file keeps its old header, the one
  // place of its definition, until the new header is written.
  const bool inPlace = !Rebuild && !index->IsSystemIndex() && fileSystem && fileSystem->FileExists(fileName);
  try {
    if (Rebuild) {
      result = index->Clear();
    } else {
      const int32_t capacity = Capacity < 1 ? GetMaxRecords() : Capacity;
      result = index->CreateFile(index->Tree().PageSizeForKey(index->GetKeyLength(), capacity), inPlace);
    }
    const bool tooBig = result == -KdbErrorExpressionTooLong || result == -KdbErrorTooManyKeyFields;
    if (result < 0)
      ReportError(-result, tooBig ? index->GetIndexName() : fileName);
    else
      result = FillIndex(*index, Progress, Rebuild);
    if (result >= 0 && index->GetKind() != KdbTempIndexKind && !IsVolatile())
      result = SyncBuiltIndex(*index, !Rebuild && !inPlace);
  } catch (...) {  // discards the file whatever failed, and passes the failure on
    DiscardIndexFile(*index);
    throw;
  }
  if (result < 0) {
    DiscardIndexFile(*index);
    return result;
  }
  index->Close();
  result = index->Open();
  if (result == -KdbErrorReadFile) {
    result = Fail(KdbErrorIndexOpen, index->GetIndexName());
  }
  return result;
}

// A recovery cuts its journal and a new index is listed only once the
// index is on the disk; a new file needs its folder synced too, or its
// name may not survive a power loss.  Temporary indexes and the indexes of
// a volatile relation need neither.
TKdbResult TKdbRelation::SyncBuiltIndex(TKdbIndexFile& Index, bool NewFile) {
  const std::string fileName = WideToAnsi(Index.GetFileName());
  TcvFileSystem* fileSystem = GetFileSystem(Index.GetKind());
  try {
    Index.Tree().GetStorage().Sync();
  } catch (const EKdbPageManager&) {
    return Fail(KdbErrorWriteFile, fileName);
  }
  if (NewFile && fileSystem && !fileSystem->FlushDirOf(fileName)) return Fail(KdbErrorWriteFile, fileName);
  return 0;
}

// Each step is tried on its own: the file goes even when its pages could
// not be dropped.  The failure of the build stays the one reported.  A
// system index is made again from the table's definition, so its file
// goes; any other index keeps its header page, the one place that holds
// its definition, and loses its tree pages, so that nobody reads it before
// it is built again (a header that still counts pages the file lacks is
// unreadable; one of an empty tree has a key count that the records belie
// unless there are none).  When the file cannot be cut it goes too.
void TKdbRelation::DiscardIndexFile(TKdbIndexFile& Index) noexcept {
  TQuietScope quiet(FQuietReports, true);
  Index.SetOpenFailed(true);
  try {
    if (Index.IsOpen()) Index.Reload();
  } catch (...) {  // a clean-up on failure paths: nothing may escape
  }
  const int64_t headerSize = Index.Tree().GetPageSize();
  try {
    Index.Close();
  } catch (...) {  // a clean-up on failure paths: nothing may escape
  }
  try {
    TcvFileSystem* fileSystem = GetFileSystem(Index.GetKind());
    if (!fileSystem) return;
    const std::string fileName = WideToAnsi(Index.GetFileName());
    if (!Index.IsSystemIndex() && headerSize > 0 && CutFile(*fileSystem, fileName, headerSize)) return;
    fileSystem->DeleteFile(fileName);
  } catch (...) {  // a clean-up on failure paths: nothing may escape
  }
}

TKdbResult TKdbRelation::FillIndex(TKdbIndexFile& Index, const TKdbProgressEvent& Progress, bool Rebuild) {
  const TKdbIndexDef& definition = Index.GetDefinition();
  const int32_t keyLength = Index.GetKeyLength();
  const int32_t recordCount = std::max(GetRecordCount(), 0);
  const int32_t total = recordCount > INT32_MAX / 2 ? INT32_MAX : 2 * recordCount;
  const int32_t interval = ProgressInterval(total);
  int32_t done = 0;
  const auto step = [&] {
    if (done < total) ++done;
    if (Progress && done % interval == 0) Progress(done, total);
  };
  const std::string fileName = WideToAnsi(Index.GetFileName());
  const auto flush = [&]() -> TKdbResult {
    const TKdbResult flushed = Index.Flush();
    if (flushed < 0) ReportError(KdbErrorWriteFile, fileName);
    else if (Index.IsUnique() && !Index.GetKeysDistinct())
      return Fail(KdbErrorNotUnique, IndexDefToText(definition, true, 1, false));
    return flushed;
  };
  TKdbIndexKey key(size_t(keyLength), 0);
  const auto insert = [&]() -> TKdbResult {
    const TKdbResult inserted = Rebuild ? Index.InsertKeyLocked(key) : Index.InsertKey(key);
    if (inserted != 0) {
      ReportError(KdbErrorIndexInsert, Index.GetIndexName());
      return inserted < 0 ? inserted : -KdbErrorIndexInsert;
    }
    step();
    return 0;
  };

  if (Progress) Progress(0, total);
  TKdbSorter& sorter = FServices.Sorter();
  TKdbStack& stack = FServices.Stack();
  TSortScope sort(sorter, definition);
  TStackScope held(stack);
  const int32_t half = Index.Tree().GetMaxEntries() / 2;
  const int64_t batchSize = BatchPages * std::max(Index.Tree().GetMaxEntries(), 1);
  int32_t recNo = 1;
  while (recNo <= recordCount) {
    for (int64_t n = 0; n < batchSize && recNo <= recordCount; ++n, ++recNo) {
      if (ReadRecord(recNo, RecordBuffer()) != 0) return Fail(KdbErrorReadFile, fileName);
      BuildKey(RecordBuffer(), definition, key, recNo);
      sorter.AddRecord(key.data(), int16_t(keyLength));
      step();
    }
    sorter.Sort(SortCompareRelationKeys, this);
    for (int32_t n = 0; n < half && !sorter.AtEnd(); ++n) {
      sorter.ReadNext(key.data());
      if (const TKdbResult inserted = insert(); inserted < 0) return inserted;
    }
    while (!sorter.AtEnd()) {
      int32_t heldKeys = 0;
      for (; heldKeys < half && !sorter.AtEnd(); ++heldKeys) {
        sorter.ReadNext(key.data());
        stack.Push(key.data(), keyLength);
      }
      for (int32_t n = 0; n <= half && !sorter.AtEnd(); ++n) {
        sorter.ReadNext(key.data());
        if (const TKdbResult inserted = insert(); inserted < 0) return inserted;
      }
      for (; heldKeys > 0; --heldKeys) {
        stack.Pop(key.data(), keyLength);
        if (const TKdbResult inserted = insert(); inserted < 0) return inserted;
      }
    }
    sorter.Clear();
    // Equal keys of a unique index end the build with the batch they came in.
    if (const TKdbResult flushed = flush(); flushed < 0) return flushed;
  }
  if (const TKdbResult flushed = flush(); flushed < 0) return flushed;
  if (Progress) Progress(total, total);
  return 0;
}

// ---------------------------------------------------------------------------
// Dropping

TKdbResult TKdbRelation::DropIndex(int32_t Slot) {
  TKdbIndexFile* index = IndexFileAt(Slot);
  if (!index) return -KdbErrorIndexMissing;
  const std::string fileName = WideToAnsi(index->GetFileName());
  TcvFileSystem* fileSystem = GetFileSystem(index->GetKind());
  if (index->IsOpen()) {
    index->Reload();
    index->Close();
  }
  CloseIndexAt(Slot);
  for (uint8_t* slot : {&FSysInrSlot, &FSysIdSlot, &FSysPrimarySlot}) {
    if (!IsSystemSlot(*slot)) continue;
    if (*slot == Slot)
      *slot = KdbNoIndexSlot;
    else if (*slot > Slot)
      --*slot;
  }
  if (fileSystem && fileSystem->FileExists(fileName) && !fileSystem->DeleteFile(fileName))
    return Fail(KdbErrorWriteFile, fileName);
  return 0;
}

TKdbResult TKdbRelation::CanDropIndex(int32_t Slot) {
  TKdbIndexFile* index = IndexFileAt(Slot);
  if (!index) return -KdbErrorIndexMissing;
  if (index->IsSystemIndex() || (index->GetKind() != KdbTempIndexKind && (FFlags & KdbOpenIndexRights) == 0))
    return -KdbErrorNoPermission;
  if (IsOpen())
    for (int32_t i = 0; i < GetListenerCount(); ++i) {
      bool allowed = true;
      GetListener(i)->CanRemoveIndex(Slot, allowed);
      if (!allowed) return -KdbErrorIndexInUse;
    }
  return 0;
}

bool TKdbRelation::DropTemporaryIndexes() {
  const auto droppable = [this](int32_t Slot) {
    const TKdbIndexFile* index = IndexFileAt(Slot);
    if (!index) return false;
    return (index->GetKind() == KdbTempIndexKind && CanDropIndex(Slot) == 0) ||
           (index->IsSystemIndex() && index->OpenFailed());
  };
  bool any = false;
  const int32_t last = std::min(GetLastIndexNo(), KdbMaxIndexSlot);
  for (int32_t slot = std::max(GetFirstIndexNo(), 0); slot <= last && !any; ++slot) any = droppable(slot);
  if (!any || LockExclusive() < 0) return false;
  struct TExclusive {
    TKdbRelation& Relation;
    ~TExclusive() {
      try {
        Relation.UnlockExclusive();
      } catch (...) {  // a destructor lets nothing escape
      }
    }
  } exclusive{*this};
  // Dropping a slot moves the ones above it down: from the top every slot
  // is seen once.
  for (int32_t slot = KdbMaxIndexSlot; slot >= 0; --slot)
    if (droppable(slot)) {
      DropIndex(slot);
      IndexRemoved(slot);
    }
  return true;
}

// ---------------------------------------------------------------------------
// Finding indexes

bool TKdbRelation::SameExpression(const TKdbIndexDef& A, const TKdbIndexDef& B) {
  const std::string a = IndexDefExpression(A);
  const std::string b = IndexDefExpression(B);
  if (a == b) return true;
  IKdbCoderServices* coder = FServices.Coder();
  return coder && coder->SameCondition(FTableNo, AnsiToWide(a), AnsiToWide(b));
}

bool TKdbRelation::IndexServes(const TKdbIndexDef& Index, const TKdbIndexDef& Wanted, bool Exact) {
  const bool expression = IsExpressionIndexDef(Wanted);
  if (expression || IsExpressionIndexDef(Index)) {
    const TKdbIndexField field = IndexDefField(Index, 0);
    const TKdbIndexField wanted = IndexDefField(Wanted, 0);
    return expression && IsExpressionIndexDef(Index) && field.Type == wanted.Type &&
           (Exact ? wanted.Size == field.Size : wanted.Size <= field.Size) && SameExpression(Index, Wanted);
  }
  const int32_t count = IndexDefFieldCount(Wanted);
  const int32_t indexCount = IndexDefFieldCount(Index);
  if (count == 0 || indexCount < count || (Exact && indexCount != count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField wanted = IndexDefField(Wanted, i);
    const TKdbIndexField field = IndexDefField(Index, i);
    if (wanted.ColumnWord != field.ColumnWord) return false;
    if (wanted.Size == field.Size) continue;
    // A shorter last field searches a prefix of the index's last field.
    const bool lastOfBoth = i == count - 1 && i == indexCount - 1;
    if (Exact || !lastOfBoth || wanted.Size > field.Size) return false;
  }
  return true;
}

int32_t TKdbRelation::FindIndexByDefText(const std::u16string& Text) {
  TKdbIndexDef wanted;
  if (CompileIndexDefinition(Text, wanted) < 0) return -1;
  const int32_t count = IndexDefFieldCount(wanted);
  if (count == 0) return -1;
  const int32_t last = std::min(GetLastIndexNo(), KdbMaxIndexSlot);
  for (int32_t slot = std::max(GetFirstIndexNo(), 0); slot <= last; ++slot) {
    const TKdbIndexDef* definition = OpenedIndexDef(slot);
    if (!definition) continue;
    if (IsExpressionIndexDef(wanted) || IsExpressionIndexDef(*definition)) {
      if (IsExpressionIndexDef(wanted) && IsExpressionIndexDef(*definition) && SameExpression(*definition, wanted))
        return slot;
      continue;
    }
    if (IndexDefFieldCount(*definition) < count) continue;
    bool same = true;
    for (int32_t i = 0; i < count && same; ++i)
      same = IndexDefField(*definition, i).ColumnWord == IndexDefField(wanted, i).ColumnWord;
    if (same) return slot;
  }
  return -1;
}

TKdbResult TKdbRelation::FindOrCreateIndex(const TKdbIndexDef& Definition, bool Exact, bool CreateTemp) {
  const int32_t last = std::min(GetLastIndexNo(), KdbMaxIndexSlot);
  for (int32_t slot = std::max(GetFirstIndexNo(), 0); slot <= last; ++slot) {
    const TKdbIndexDef* definition = OpenedIndexDef(slot);
    if (definition && IndexServes(*definition, Definition, Exact)) return slot;
  }
  if (CreateTemp && !IsReadOnly()) return CreateTempIndex(Definition, false);
  return -1;
}

TKdbResult TKdbRelation::FindIndexForKeyFields(const TKdbKeyPartList& KeyDefinition, bool Exact, bool CreateTemp) {
  TKdbIndexDef definition;
  ExpandKeyPartList(definition, KeyDefinition);
  return FindOrCreateIndex(definition, Exact, CreateTemp);
}

TKdbResult TKdbRelation::FindMatchingRecord(TKdbConstBytes Buffer, int32_t Slot) {
  TKdbIndexFile* index = nullptr;
  const TKdbResult usable = UseIndex(Slot, index);
  if (usable < 0) return usable;
  const TKdbIndexDef& definition = index->GetDefinition();
  TKdbIndexKey key;
  BuildKey(Buffer, definition, key, 0);
  TKdbIndexKey found = key;
  const TKdbResult search = index->FindKey(found);
  if (search != 0) return search < 0 ? search : 0;
  return SameKey(key, found, definition) ? KeyRecNo(found) : 0;
}

// ---------------------------------------------------------------------------
// Sorting record lists

TKdbResult TKdbRelation::SortBookmarks(const std::u16string& Text, TKdbBookmarkList& List) {
  TKdbIndexDef definition;
  const TKdbResult compiled = CompileIndexDefinition(Text, definition);
  if (compiled < 0) return compiled;
  const int32_t keyLength = GetKeyLength(definition);
  if (!IsValidIndexDef(definition) || keyLength > MaxSortRecordSize)
    return Fail(KdbErrorFaultyIndexDef, WideToAnsi(Text));
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  TKdbSorter& sorter = FServices.Sorter();
  TSortScope sort(sorter, definition);
  TKdbIndexKey key;
  for (int32_t i = 0; i < List.Size(); ++i) {
    const int32_t recNo = List.GetItem(i);
    if (recNo <= 0) continue;
    if (const TKdbResult read = ReadRecord(recNo, RecordBuffer()); read != 0) return ReadFailure(read);
    BuildKey(RecordBuffer(), definition, key, recNo);
    sorter.AddRecord(key.data(), int16_t(keyLength));
  }
  sorter.Sort(SortCompareRelationKeys, this);
  List.Clear();
  key.assign(size_t(keyLength), 0);
  while (!sorter.AtEnd()) {
    sorter.ReadNext(key.data());
    List.Add(KeyRecNo(key));
  }
  return 0;
}

TKdbResult TKdbRelation::InsertSortedBookmark(int32_t RecNo, TKdbBookmarkList& List, int32_t Slot) {
  List.Pack();
  TKdbIndexFile* index = nullptr;
  const TKdbResult usable = UseIndex(Slot, index);
  if (usable < 0) return usable;
  const TKdbIndexDef& definition = index->GetDefinition();
  TKdbRelationLock lock(*this, false);
  if (lock.Result() < 0) return lock.Result();
  TKdbIndexKey key, other;
  if (const TKdbResult read = ReadRecord(RecNo, RecordBuffer()); read != 0) return ReadFailure(read);
  BuildKey(RecordBuffer(), definition, key, RecNo);
  int32_t low = 0;
  int32_t high = List.Size();
  bool distinct = true;
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    const int32_t recNo = List.GetItem(middle);
    if (const TKdbResult read = ReadRecord(recNo, RecordBuffer()); read != 0) return ReadFailure(read);
    BuildKey(RecordBuffer(), definition, other, recNo);
    if (CompareKeys(other, key, distinct, definition))
      low = middle + 1;
    else
      high = middle;
  }
  List.Insert(low, RecNo);
  return 0;
}
