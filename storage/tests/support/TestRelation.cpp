/*
 * Keeps a relation's records as byte vectors and drives real index files and, on request, a real
 * lock file around them. Columns are first gathered in a schema, which opening clones into the
 * relation; indexes come after that, since their keys are built from the opened columns. A record
 * number is the position in Records plus one, and the index keys carry it, so appending, emptying
 * and deleting must keep both sides in step. Lock calls move depth counters, and only the
 * outermost ones reach the lock file.
 */
#include "storage/tests/support/TestRelation.h"

#include <algorithm>

#include "foundation/Precondition.h"
#include "platform/classlib/Classes.h"
#include "storage/PageManager.h"

namespace {

// Being noreturn, it lets the operations below that owe a result end in this call without a return
// statement.
[[noreturn]] void NotInDouble(const char* Operation) {
  throw EcvPreconditionFailed(std::string(Operation) + " is not part of the test relation");
}

}  // namespace

TTestRelation::TTestRelation(TKdbServices& Services, int16_t Level, std::string FileName)
    : TKdbRelation(Services), FFileName(std::move(FileName)), FLevel(Level) {}

// Packs columns without gaps: sizes 4 and 21 give offsets 0 and 4 and a record size of 25. The
// size must therefore be final before this call. The returned reference survives later additions,
// because the schema holds pointers.
TKdbColumnDef& TTestRelation::AddColumn(std::unique_ptr<TKdbColumnDef> Def) {
  CheckPrecondition(Def != nullptr, "A column needs a definition");
  Def->SetOffset(FRecordSize);
  FRecordSize += Def->Size();
  FSchema.push_back(std::move(Def));
  return *FSchema.back();
}

TKdbColumnDef& TTestRelation::AddColumn(int16_t Type, const std::string& Name, int32_t Flags, int32_t Length) {
  // Both null flags are held back from the constructors; SetNullable below applies nullability
  // according to the table level.
  const int32_t flags = Flags & ~(KdbColNullable | KdbColNullByte);
  std::unique_ptr<TKdbColumnDef> def;
  if (Length > 0 && (Type == ctString || Type == ctWideString))
    def = std::make_unique<TKdbStringColumnDef>(Name, flags, Type, Length);
  else
    def = TKdbColumnDef::CreateColumnDef(Type, Name, flags);
  CheckPrecondition(def != nullptr, "No column of that type");
  // Size and nullability are settled before the definition is added, because the next column's
  // offset is computed from them.
  if (Type == ctFloat && FLevel < 2) def->SetSize(6);
  if ((Flags & KdbColNullable) != 0) def->SetNullable(true, FLevel);
  return AddColumn(std::move(def));
}

void TTestRelation::OpenForTest() { CheckPrecondition(Open(KdbOpenEverything) >= 0, "The test relation did not open"); }

// Sets up the index object without creating its file or inserting keys; SetIndex does both on top
// of this.
TKdbIndexFile& TTestRelation::AssignIndex(int32_t Slot, const std::string& Name, const TKdbIndexDef& Definition) {
  CheckPrecondition(Slot >= 0 && Slot <= KdbMaxIndexSlot, "An index slot lies within 0 to 50");
  // OpenIndexAt accepts only an empty slot, so the old index goes first.
  FIndexFiles[size_t(Slot)].reset();
  CheckPrecondition(OpenIndexAt(Slot, Name) == 0, "The index did not take its slot");
  TKdbIndexFile& index = *FIndexFiles[size_t(Slot)];
  CheckPrecondition(index.SetDefinition(Definition) == 0, "The index header cannot hold the definition");
  if (Slot > HighestIndexSlot()) SetHighestIndexSlot(int16_t(Slot));
  return index;
}

TKdbIndexFile& TTestRelation::SetIndex(int32_t Slot, const TKdbIndexDef& Definition, const std::string& Name) {
  // Without a given name, slot 2 becomes "Index2.ind" at level 3 and "Index2" at level 4.
  const std::string name = Name.empty() ? "Index" + std::to_string(Slot) + (FLevel < 4 ? ".ind" : "") : Name;
  TKdbIndexFile& index = AssignIndex(Slot, name, Definition);
  // The page size depends on the key length, so the definition has to be in place by now.
  const int32_t pageSize = index.Tree().PageSizeForKey(index.GetKeyLength(), GetMaxRecords());
  CheckPrecondition(index.CreateFile(pageSize) == 0, "The index file could not be made");
  for (size_t i = 0; i < Records.size(); ++i) {
    TKdbIndexKey key;
    // Records[0] is record 1, hence i + 1.
    BuildKey(Records[i], Definition, key, int32_t(i + 1));
    CheckPrecondition(index.InsertKey(key) >= 0, "A key did not go into the index");
  }
  CheckPrecondition(index.Flush() == 0, "The index could not be written");
  return index;
}

// Stores the buffer unchanged and assigns no RecordId, unlike AppendRecord. The record must be in
// Records before its keys are built, since InsertRecordKeys reads it from there.
int32_t TTestRelation::AppendBuffer() {
  Records.emplace_back(RecordBuffer().begin(), RecordBuffer().end());
  InsertRecordKeys(int32_t(Records.size()));
  return int32_t(Records.size());
}

void TTestRelation::InsertRecordKeys(int32_t RecNo) {
  for (const auto& index : FIndexFiles) {
    // An index that sits in its slot but has not been opened gets no key here.
    if (!index || !index->IsOpen()) continue;
    TKdbIndexKey key;
    BuildKey(Records[size_t(RecNo - 1)], index->GetDefinition(), key, RecNo);
    CheckPrecondition(index->InsertKey(key) >= 0, "A key did not go into the index");
  }
}

// Call this while no read or write is held: the depth counters decide when the file lock is given
// back, and a lock begun earlier was never taken in this file.
void TTestRelation::ShareThroughLockFile(TcvOSFileSystem& FileSystem, const std::string& BaseName, int32_t SessionId) {
  FLockFile = std::make_unique<TKdbLockFile>(FileSystem);
  FLockFile->SetSessionId(SessionId);
  FLockFile->SetConnectionName("Test" + std::to_string(SessionId));
  FLockFile->Open(BaseName, false);
}

// The index kind makes no difference. The relation's own folder is made at the first need and then
// kept; by member order the index files are destroyed before the file system, and that before the
// folder.
TcvFileSystem* TTestRelation::GetFileSystem(int32_t) {
  if (TcvFileSystem* fileSystem = Services().DatabaseFileSystem()) return fileSystem;
  if (!FOwnFileSystem) {
    FOwnDir = std::make_unique<TTempDir>();
    FOwnFileSystem = std::make_unique<TcvOSFileSystem>();
    FOwnFileSystem->SetRootDir(FOwnDir->Path());
  }
  return FOwnFileSystem.get();
}

TKdbIndexFile* TTestRelation::GetIndexFile(int32_t Slot) {
  return Slot >= 0 && Slot <= KdbMaxIndexSlot ? FIndexFiles[size_t(Slot)].get() : nullptr;
}

TKdbResult TTestRelation::OpenIndexAt(int32_t Slot, const std::string& Name) {
  CheckPrecondition(Slot >= 0 && Slot <= KdbMaxIndexSlot && !FIndexFiles[size_t(Slot)],
                    "OpenIndexAt takes a free slot");
  // A session number below 1 is raised to 1 for the page manager's client.
  const int16_t session = std::max<int16_t>(Services().SessionNo(), 1);
  auto storage = std::make_unique<TKdbClientStorage>(GetPageManager(), session, GetFileSystem(GetIndexKind(Name)));
  auto index = std::make_unique<TKdbIndexFile>(std::move(storage));
  SetUpIndexFile(*index, Name);
  // The slot is filled last, so an exception during setup leaves it empty. The definition is still
  // to be set by the caller.
  FIndexFiles[size_t(Slot)] = std::move(index);
  return 0;
}

// Closes the gap by moving later indexes down and returns the highest slot as it was before. With
// slots 0 to 3 in use, closing 1 moves 2 to 1 and 3 to 2, sets the highest slot to 2 and returns
// 3.
TKdbResult TTestRelation::CloseIndexAt(int32_t Slot) {
  CheckPrecondition(Slot >= 0 && Slot <= KdbMaxIndexSlot, "An index slot lies within 0 to 50");
  const int16_t highest = HighestIndexSlot();
  FIndexFiles[size_t(Slot)].reset();
  // The last move takes slot 50 to 49 and leaves slot 50 empty.
  for (size_t slot = size_t(Slot); slot < size_t(KdbMaxIndexSlot); ++slot)
    FIndexFiles[slot] = std::move(FIndexFiles[slot + 1]);
  if (highest >= Slot) SetHighestIndexSlot(int16_t(highest - 1));
  return highest;
}

TKdbResult TTestRelation::InternalOpen(uint16_t OpenFlags) {
  // A negative OpenResult simulates a failed open, before any state has changed.
  if (OpenResult < 0) return OpenResult;
  SetFlags(OpenFlags);
  for (const auto& def : FSchema) {
    // The relation gets copies and the schema keeps its own, so columns added after opening do not
    // appear in Columns().
    std::unique_ptr<TKdbColumnDef> copy = def->Clone();
    Columns().Add(std::move(copy));
  }
  FOpen = true;
  AllocateRecordBuffer();
  PrepareColumns();
  return 0;
}

TKdbResult TTestRelation::InternalClose() {
  // Any nonzero CloseResult leaves the relation open.
  if (CloseResult == 0) FOpen = false;
  return CloseResult;
}

int32_t TTestRelation::GetBlobSize(int32_t, int32_t) { NotInDouble("GetBlobSize"); }
int32_t TTestRelation::GetMemoSize(int32_t, int32_t) { NotInDouble("GetMemoSize"); }
TKdbResult TTestRelation::ReadMemo(int32_t, int32_t, std::string&, bool, int32_t) { NotInDouble("ReadMemo"); }
uint16_t TTestRelation::GetBlobHeader(int32_t, int32_t) { NotInDouble("GetBlobHeader"); }
TKdbResult TTestRelation::ReadBlob(int32_t, int32_t, std::string&) { NotInDouble("ReadBlob"); }
TKdbResult TTestRelation::ReadWideMemo(int32_t, int32_t, std::u16string&) { NotInDouble("ReadWideMemo"); }
TKdbResult TTestRelation::CheckIntegrity(TKdbRelation*) { NotInDouble("CheckIntegrity"); }
TKdbResult TTestRelation::WriteMemo(TKdbBytes, int32_t, const std::string&) { NotInDouble("WriteMemo"); }
TKdbResult TTestRelation::WriteBlob(TKdbBytes, int32_t, const std::string&) { NotInDouble("WriteBlob"); }
TKdbResult TTestRelation::WriteWideMemo(TKdbBytes, int32_t, const std::u16string&) { NotInDouble("WriteWideMemo"); }
TKdbResult TTestRelation::SearchFulltext(const std::string&, const std::u16string&, int32_t, TKdbFulltextResult&) {
  NotInDouble("SearchFulltext");
}

// Open indexes are cleared along with the records, so no key points to a vanished record.
// NextRecordId runs on, so ids are not reused. Listeners are told last, when the table is already
// empty.
TKdbResult TTestRelation::EmptyTable() {
  Records.clear();
  for (const auto& index : FIndexFiles)
    if (index && index->IsOpen()) CheckPrecondition(index->Clear() == 0, "The index could not be emptied");
  NotifyTableEmptied();
  return 0;
}

void TTestRelation::GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) {
  Relation = Name();
  ColumnName = GetColumnName(Column);
}

TKdbResult TTestRelation::AssignRecordId(TKdbBytes Buffer) { return SetRecordId(Buffer, NextRecordId++); }

TKdbResult TTestRelation::ReadRecord(int32_t RecNo, TKdbBytes Buffer) {
  // The hook and the counter come before the range check, so failed reads count too and the hook
  // may still change Records.
  if (OnReadRecord) OnReadRecord(RecNo);
  ++RecordsRead;
  if (RecNo < 1 || RecNo > int32_t(Records.size())) return -KdbErrorRecordNotFound;
  const std::vector<uint8_t>& record = Records[size_t(RecNo - 1)];
  // A larger buffer is accepted; its bytes beyond the record stay as they were.
  CheckPrecondition(Buffer.size() >= record.size(), "The record buffer is too small");
  std::copy(record.begin(), record.end(), Buffer.begin());
  return 0;
}

void TTestRelation::InitRecord(TKdbBytes Buffer) { std::fill(Buffer.begin(), Buffer.end(), uint8_t(0)); }

TKdbResult TTestRelation::AppendRecord(TKdbBytes Buffer, TKdbBytes) {
  int32_t id = 0;
  // A RecordId below 1, such as the 0 that InitRecord leaves, is replaced from the counter. This
  // happens before the copy, so the stored record and its keys both hold the new id.
  if (GetRecordId(Buffer, id) > 0 && id < 1) AssignRecordId(Buffer);
  Records.emplace_back(Buffer.begin(), Buffer.end());
  InsertRecordKeys(int32_t(Records.size()));
  return 0;
}

// Erasing renumbers what follows: after deleting record 2 of 3, the old record 3 is number 2.
// Index keys would keep the old numbers, so an occupied slot, open or not, refuses the call.
TKdbResult TTestRelation::DeleteRecord(TKdbConstBytes, int32_t RecNo) {
  for (const auto& index : FIndexFiles)
    if (index) NotInDouble("DeleteRecord with indexes");
  if (RecNo < 1 || RecNo > int32_t(Records.size())) return -KdbErrorRecordNotFound;
  Records.erase(Records.begin() + (RecNo - 1));
  return 0;
}

// Overwrites the relation's record buffer and counts as a read in RecordsRead. Text is empty when
// the id is unknown.
TKdbResult TTestRelation::GetRecordIdText(int32_t Id, std::u16string& Text) {
  Text.clear();
  const TKdbResult recNo = FindRecordNoById(Id);
  if (recNo <= 0) return -KdbErrorRecordNotFound;
  ReadRecord(recNo, RecordBuffer());
  GetKeyText(RecordBuffer(), SysIdSlot(), Text);
  return 0;
}

TKdbResult TTestRelation::RefuseLock() {
  ReportError(KdbErrorTableLocked, Name());
  return -KdbErrorTableLocked;
}

// Only the first lock asks the lock file; a nested read, or one inside a write, is already
// covered. A refusal leaves the counters unchanged. ReadLocksTaken never goes down, so it gives
// the total of granted reads.
TKdbResult TTestRelation::BeginRead() {
  if (ReadLockResult < 0) return ReadLockResult;
  if (FLockFile && ReadDepth == 0 && WriteDepth == 0 && !FLockFile->LockTable(KdbLockNone, KdbLockRead, false))
    return RefuseLock();
  ++ReadDepth;
  ++ReadLocksTaken;
  return 0;
}

void TTestRelation::EndRead() {
  CheckPrecondition(ReadDepth > 0, "EndRead without BeginRead");
  --ReadDepth;
  // While a write is still held the file lock stays; EndWrite then releases it fully.
  if (FLockFile && ReadDepth == 0 && WriteDepth == 0) FLockFile->DowngradeLock(KdbLockRead, KdbLockNone);
}

// The hook runs even when WriteLockResult then refuses. With a read already held, the file lock is
// upgraded from read instead of taken from none.
TKdbResult TTestRelation::BeginWrite() {
  if (OnBeginWrite) OnBeginWrite();
  if (WriteLockResult < 0) return WriteLockResult;
  if (FLockFile && WriteDepth == 0 &&
      !FLockFile->LockTable(ReadDepth > 0 ? KdbLockRead : KdbLockNone, KdbLockWrite, false))
    return RefuseLock();
  ++WriteDepth;
  return 0;
}

TKdbResult TTestRelation::EndWrite() {
  CheckPrecondition(WriteDepth > 0, "EndWrite without BeginWrite");
  --WriteDepth;
  // Falls back to what is still needed: after BeginRead, BeginWrite and EndWrite the read lock
  // remains, and EndRead drops it.
  if (FLockFile && WriteDepth == 0) FLockFile->DowngradeLock(KdbLockWrite, ReadDepth > 0 ? KdbLockRead : KdbLockNone);
  return 0;
}

// Only counted; neither the lock file nor the other depths are touched.
TKdbResult TTestRelation::LockExclusive() {
  if (ExclusiveResult < 0) return ExclusiveResult;
  ++ExclusiveDepth;
  return 0;
}

TKdbResult TTestRelation::UnlockExclusive() {
  CheckPrecondition(ExclusiveDepth > 0, "UnlockExclusive without LockExclusive");
  --ExclusiveDepth;
  return 0;
}

// The order of Fields becomes the order of the index entries.
TKdbIndexDef IndexDefOf(std::initializer_list<TKdbIndexField> Fields) {
  TKdbIndexDef def{};
  int32_t i = 0;
  for (const TKdbIndexField& f : Fields) SetIndexDefField(def, i++, f.ColumnWord, f.Size, f.Type);
  return def;
}

void MakeIdTable(TTestRelation& R, std::initializer_list<const char*> Names) {
  R.AddColumn(ctRecordId, "Id");
  R.AddColumn(ctString, "Name", 0, 20);
  TKdbIndexDef byId{}, byName{};
  // The sizes match the columns: 4 bytes for the RecordId, and 21 for a String of 20 characters.
  SetIndexDefField(byId, 0, 1, 4, ctRecordId);
  SetIndexDefField(byName, 0, 2, 21, ctString);
  R.IdDefinition = byName;
  R.OpenForTest();
  // The indexes start empty and open, so each AppendBuffer below adds its keys to both.
  R.SetIndex(0, byId, R.GetSystemIndexName(KdbSysInrRef));
  R.SetIndex(1, byName, R.GetSystemIndexName(KdbSysIdRef));
  R.SetSystemIndexSlots(0, 1, KdbNoIndexSlot);
  for (const char* name : Names) {
    R.InitRecord(R.RecordBuffer());
    // AppendBuffer assigns no id, so it is done here. On a fresh relation the first name gets id 1
    // as record 1, the second id 2 as record 2.
    R.AssignRecordId(R.RecordBuffer());
    R.SetString(R.RecordBuffer(), 2, name, false);
    R.AppendBuffer();
  }
}
