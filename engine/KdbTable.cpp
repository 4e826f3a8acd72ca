// The stored table's files: their objects and names, open, create, close,
// rename, flush and reload.
//
// An open runs inside the table's critical section and under its read
// lock.  When an abandoned journal lies beside the table (a program died
// during a transaction), the open holds the lock file's header lock from
// the moment its own lock-file scan cleared the dead session until the
// journal is rolled back, so no other session reads the half-written table
// in between (KdbTableJournal.cpp).
#include "engine/KdbTable.h"

#include <algorithm>

#include "engine/KdbTableSession.h"
#include "foundation/CompoundFileIntf.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/OSFileSystem.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "storage/PageManager.h"

namespace {

// The last dot counts as an extension only when it comes after the last slash, so a dot in a
// folder name is left alone: "a/T.dat" with ".mmo" gives "a/T.mmo", "a.b/T" gives "a.b/T.mmo".
// Extension brings its own dot.
std::u16string ChangeExtension(const std::u16string& Name, const std::u16string& Extension) {
  const size_t slash = Name.find_last_of(u"/\\");
  const size_t dot = Name.rfind(u'.');
  if (dot != Name.npos && (slash == Name.npos || dot > slash)) return Name.substr(0, dot) + Extension;
  return Name + Extension;
}

// An empty folder stays empty: with a delimiter added, a name relative to the working folder would
// turn into one under the root.
std::string WithDelimiter(const std::string& Dir) {
  if (Dir.empty() || Dir.back() == '/' || Dir.back() == '\\') return Dir;
  return Dir + "/";
}

}  // namespace

TKdbTable::TKdbTable(TKdbServices& Services) : TKdbRelation(Services) {}

// A failed open has already gone through CloseFiles, which sets the state to Closed, so it is not
// closed a second time here.
TKdbTable::~TKdbTable() {
  if (FOpenState != TOpenState::Closed) Close();
}

void TKdbTable::SetFileName(const std::u16string& FileName) {
  AssignFileName(FileName);
  BuildFileObjects();
}

// Changes the name alone and leaves the file objects as they are; RenameFiles relies on the open
// that follows to rebuild them. The cached journal name was made from the old table name, so it is
// dropped under the lock JournalBaseName reads it with.
void TKdbTable::AssignFileName(const std::u16string& FileName) {
  FFileName = FileName;
  std::string base, ext;
  SplitShortFileName(WideToAnsi(FFileName), FFolder, base, ext);
  std::lock_guard<std::mutex> guard(FJournalNameLock);
  FJournalName = {};
}

// ---------------------------------------------------------------------------
// File objects and names

std::unique_ptr<TKdbClientStorage> TKdbTable::NewClientStorage(const std::u16string& Name) {
  auto storage = std::make_unique<TKdbClientStorage>(GetPageManager(), Services().SessionNo(), DataFileSystem());
  storage->FileName = Name;
  storage->SetWriteAhead(&FWriteAhead);
  return storage;
}

// Memo and blob objects are made whether or not the table has such columns, because CloseFiles and
// the flush methods call them without a null test. Objects of an earlier open are replaced, so the
// table must be closed by then.
void TKdbTable::BuildFileObjects() {
  FDataFile = std::make_unique<TKdbDataFile1>(NewClientStorage(FFileName), KdbServicesErrorReport, &Services());
  FMemoFile = std::make_unique<TKdbMemoFile>(NewClientStorage(ChangeExtension(FFileName, u".mmo")));
  FBlobFile = std::make_unique<TKdbBlobFile>(NewClientStorage(ChangeExtension(FFileName, u".blb")));
}

TcvFileSystem* TKdbTable::DataFileSystem() { return Services().GetFileSystem(FileFolder()); }

// A missing file system counts as nothing to flush. When data and full-text files share one file
// system, the folder is flushed once.
bool TKdbTable::FlushFolders() {
  if (IsVolatile()) return true;
  const std::string name = WideToAnsi(FFileName);
  TcvFileSystem* data = DataFileSystem();
  TcvFileSystem* indexes = FulltextFileSystem();
  if (data && !data->FlushDirOf(name)) return false;
  return !indexes || indexes == data || indexes->FlushDirOf(name);
}

const std::string& TKdbTable::FileFolder() const { return FFolder; }

std::string TKdbTable::FileWithExtension(const std::string& Extension) const {
  return WideToAnsi(ChangeExtension(FFileName, AnsiToWide(Extension)));
}

namespace {

// The database file's name without folder and extension in a single-file
// database.
std::string DatabaseBaseName(TKdbServices& Services) {
  // The cast gives null both for a missing file system and for one that is no container, so either
  // case yields an empty name.
  auto* compound = dynamic_cast<TcvCompoundFileIntf*>(Services.DatabaseFileSystem());
  return compound ? ExtractFileNameNoExt(compound->FileName()) : std::string();
}

}  // namespace

// In a single-file database the lock file lies in the real folder and not in the container. The
// database's name goes in front, so that equally named tables of two databases in one folder do
// not share a lock file: table T of "db.kdbd" gives "db!T" after the folder.
std::string TKdbTable::LockBaseName() {
  if (Services().DatabaseKind() == 1 && Services().DirFileSystem())
    return WithDelimiter(Services().DirFileSystem()->GetRootDir()) + DatabaseBaseName(Services()) + "!" +
           GetTableName();
  return GetBaseDirectory(0) + GetTableName();
}

// For a single-file database the name comes back without a folder ("db!T"), unlike the one from
// LockBaseName; otherwise it is the full path without extension.
std::string TKdbTable::JournalBaseName() {
  if (Services().DatabaseKind() == 1) return DatabaseBaseName(Services()) + "!" + GetTableName();
  // Made per transaction: expanding the folder is most of its cost.  A
  // relative folder follows the working folder and is expanded each time.
  TcvFileSystem* fs = DataFileSystem();
  std::lock_guard<std::mutex> guard(FJournalNameLock);
  // The cached name holds for the file system it was expanded with; a different one, or none,
  // makes the name anew.
  if (fs && FJournalName.FileSystem == fs) return FJournalName.Base;
  std::string base = GetBaseDirectory(0) + GetTableName();
  if (fs && !FFolder.empty() && FFolder.front() == '/') FJournalName = {fs, base};
  return base;
}

std::string TKdbTable::GetFilePath(int32_t) { return FileFolder().substr(0, KdbShortStringLength); }

TKdbEncryption* TKdbTable::GetEncryption() { return FDataFile ? FDataFile->Encryption() : nullptr; }

// Asks the data file and not FOpenState. The two can differ: while OpenFiles is still working the
// state is Opening, although the data file may be open already.
bool TKdbTable::IsOpen() const { return FDataFile && FDataFile->IsOpen(); }

std::string TKdbTable::GetFileName() const {
  std::string dir, base, ext;
  SplitShortFileName(WideToAnsi(FFileName), dir, base, ext);
  return base + ext;
}

std::string TKdbTable::GetTableName() const { return ExtractFileNameNoExt(WideToAnsi(FFileName)); }

int16_t TKdbTable::GetTableLevel() const { return FDataFile ? FDataFile->Level() : 5; }

int32_t TKdbTable::GetRecordSize() const { return FDataFile ? FDataFile->RecordSize() : 0; }

int32_t TKdbTable::GetRecordCount() { return FDataFile ? FDataFile->GetRecordCount() : 0; }

int32_t TKdbTable::GetMaxRecords() { return FDataFile ? FDataFile->Capacity() : 0; }

TKdbCheckDef* TKdbTable::GetCheck(int32_t I) const {
  return I >= 0 && I < FChecks.GetCount() ? static_cast<TKdbCheckDef*>(FChecks.GetDef(I)) : nullptr;
}

TKdbForeignKeyDef* TKdbTable::GetForeignKey(int32_t I) const {
  return I >= 0 && I < FForeignKeys.GetCount() ? static_cast<TKdbForeignKeyDef*>(FForeignKeys.GetDef(I)) : nullptr;
}

// Null stands for a slot out of range as well as for an empty slot within it, so callers test the
// result before using it.
TKdbIndexFile* TKdbTable::GetIndexFile(int32_t Slot) {
  return Slot >= 0 && Slot < KdbTableIndexSlots ? FIndexes[size_t(Slot)].get() : nullptr;
}

TcvFileSystem* TKdbTable::GetFileSystem(int32_t) { return DataFileSystem(); }

// The argument is not used. A single-file database answers with the real folder its lock files go
// to; otherwise the table's folder is expanded by its file system. An empty folder stays empty,
// which keeps names relative.
std::string TKdbTable::GetBaseDirectory(int32_t) {
  if (Services().DatabaseKind() == 1 && Services().DirFileSystem())
    return WithDelimiter(Services().DirFileSystem()->GetRootDir());
  TcvFileSystem* fs = DataFileSystem();
  const std::string folder = FileFolder();
  return WithDelimiter(fs && !folder.empty() ? fs->ExpandFileName(folder) : folder);
}

void TKdbTable::GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) {
  Relation = Name();
  ColumnName = GetColumnName(Column);
}

// One leading "$" is dropped when something follows it: "$Name" is looked up as "Name", while "$"
// alone is looked up as it stands.
int32_t TKdbTable::GetColumnNo(std::string_view Name) {
  if (Name.size() >= 2 && Name.front() == '$') Name.remove_prefix(1);
  return FindColumn(Name);
}

TKdbIndexDef TKdbTable::GetIdDefinition() {
  TKdbIndexDef definition{};
  if (FDataFile) FDataFile->GetIdDefinition(definition);
  return definition;
}

void TKdbTable::SetIdDefinition(const TKdbIndexDef& Definition) { FDataFile->SetIdDefinition(Definition); }

int32_t TKdbTable::GetNextRecordId() { return IsOpen() ? FDataFile->GetNextRecordId() : 0; }

int32_t TKdbTable::FirstRecNo() { return FDataFile->FirstRecNo(); }
int32_t TKdbTable::NextRecNo(int32_t RecNo) { return FDataFile->NextRecNo(RecNo); }
int32_t TKdbTable::PriorRecNo(int32_t RecNo) { return FDataFile->PriorRecNo(RecNo); }
int32_t TKdbTable::LastRecNo() { return FDataFile->LastRecNo(); }

// Without a lock file (an exclusive open or one with KdbOpenNoLockFile) no sessions are recorded,
// so this one is reported as the single user.
void TKdbTable::GetUserList(TKdbLockInfo& Info) {
  Info = TKdbLockInfo();
  if (!FLockFile) {
    Info.OpenSessions = 1;
    return;
  }
  TTableLock guard(*this);
  try {
    FLockFile->GetUserList(Info);
  } catch (const EKdbEngine& e) {
    LockFileFailure(e);
  }
}

// Gives 0 without a lock file, where GetUserList reports one session: 0 means that nobody is
// counted, not that nobody has the table open.
int32_t TKdbTable::GetUserCount() {
  if (!FLockFile) return 0;
  TKdbLockInfo info;
  GetUserList(info);
  return info.OpenSessions;
}

// The result is an object even for a table without a primary key; its name and text are then
// empty. The column text is cut to 256 characters.
std::unique_ptr<TKdbCandidateKeyDef> TKdbTable::CreatePrimaryKeyDef() {
  const int32_t slot = SysPrimarySlot();
  TKdbIndexFile* index = HasPrimaryKey() ? GetIndexFile(slot) : nullptr;
  const TKdbIndexDef* definition = index ? UsableIndexDef(slot) : nullptr;
  const std::string text = definition ? IndexDefToText(*definition, true, 0, false).substr(0, 256) : std::string();
  return std::make_unique<TKdbCandidateKeyDef>(index ? index->GetIndexName() : std::string(), true, text);
}

bool TKdbTable::RelationUsesTable(TKdbRelation& Relation, const std::string& Name) {
  for (int32_t column = 1; column <= Relation.GetColumnCount(); ++column)
    if (Relation.GetColumnType(column) == ctRelation &&
        SameText(Relation.GetRelationTableName(Relation.GetColumnName(column)), Name))
      return true;
  return false;
}

// ---------------------------------------------------------------------------
// Open

TKdbResult TKdbTable::OpenTable(uint16_t Flags, bool Tolerant) {
  // InternalOpen takes nothing but the flags, so the tolerance travels in this member. It is put
  // back afterwards, so that a later plain Open is strict again.
  FTolerantOpen = Tolerant;
  const TKdbResult result = Open(Flags);
  FTolerantOpen = false;
  return result;
}

TKdbResult TKdbTable::OpenLockFile(bool KeepHeaderLock) {
  // These opens succeed without a lock file and leave FLockFile null. The other methods read that
  // as "no other session to ask": InternalClose, for one, then takes itself to be alone.
  if (Flags() & (KdbOpenExclusive | KdbOpenNoLockFile)) return 0;
  if (Services().ConnectionId() == 0) return Fail(KdbErrorConnectionId, "");
  if (Services().ConnectionName().empty())
    Services().SetConnectionName("Conn" + std::to_string(TimeSource().Random(999) + 1));
  TcvOSFileSystem* dir = Services().DirFileSystem();
  if (!dir) return Fail(KdbErrorNoWriteRight, WideToAnsi(FFileName));
  auto lock = std::make_unique<TKdbLockFile>(*dir);
  lock->SetSessionId(Services().ConnectionId());
  lock->SetSecondId(0);
  lock->SetConnectionName(Services().ConnectionName());
  // Set before the lock file is opened, because the open's own scan can already come upon a dead
  // session. FLockFile is not assigned yet at that moment, so the callback must not count on it.
  lock->SetOnDeadSession([this] { OnDeadSession(); });
  try {
    lock->Open(LockBaseName(), FRelationTable, KeepHeaderLock);
  } catch (const EKdbEngine& e) {
    Services().SetError(e.ErrorCode, e.Description);
    return -e.ErrorCode;
  }
  // Handed over after a successful open; when Open throws, the local pointer destroys the object
  // and FLockFile is left as it was.
  FLockFile = std::move(lock);
  return 0;
}

TKdbResult TKdbTable::InternalOpen(uint16_t OpenFlags) {
  // The lock file, move log and journal missing as usual: their folder is
  // listed once for all of them, not for each look.
  const TFolderListingScope listings;
  // The flags come first because OpenLockFile and the read-only and exclusive tests further on
  // depend on them.
  SetFlags(OpenFlags);
  BuildFileObjects();
  TcvFileSystem* fs = DataFileSystem();
  if (!fs || !fs->FileExists(WideToAnsi(FFileName))) return Fail(KdbErrorFileNotFound, WideToAnsi(FFileName));
  TKdbResult result = OpenLockFile(true);
  // A lock file that cannot be written is reported as a missing write right on the table, under
  // the table's name and not the lock file's.
  if (result == -KdbErrorWriteFile) return Fail(KdbErrorNoWriteRight, WideToAnsi(FFileName));
  if (result < 0) return result;
  // Set once the lock file is dealt with: the returns above leave the state as it was, since they
  // have no table files to close.
  FOpenState = TOpenState::Opening;
  result = RunKdbEntryPoint(Services(), [&] {
    // The header lock stays only while a journal nobody owns waits to be
    // rolled back.
    if (FLockFile) {
      // A journal with a live writer belongs to a transaction still running and must not be rolled
      // back here, so the header is let go at once, as it is without a journal. When the lock is
      // kept, OpenFiles releases it after the rollback; if the open fails, CloseFiles closes the
      // lock file and clears the flag.
      FHoldsHeaderForRecovery = JournalFileExists() && !FLockFile->HasLiveWriter();
      if (!FHoldsHeaderForRecovery) FLockFile->UnlockHeader();
    }
    TTableLock guard(*this);
    OpenFiles(FTolerantOpen);
    return TKdbResult(0);
  });
  if (result < 0) {
    // The counts are zeroed before ApplyLockState so that it gives up whatever OpenFiles had
    // locked, however far it got. An error on the way is swallowed, because the caller needs the
    // reason the open failed.
    TTableLock guard(*this);
    FReadLocks = 0;
    FWriteLocks = 0;
    try {
      ApplyLockState();
    } catch (const EKdbEngine&) {
    }
    CloseFiles();
    return result;
  }
  FOpenState = TOpenState::Open;
  return 0;
}

// Works strictly in order, each step needing the ones before: read lock, data file, memo and blob
// files, columns, keys, index slots, rollback, indexes, checks and foreign keys. Failures are
// thrown without tidying up; InternalOpen does that. A tolerant open puts up with a missing
// language driver and with memo or blob files that do not open, and skips user indexes and foreign
// keys.
void TKdbTable::OpenFiles(bool Tolerant) {
  FForeignKeys.Clear();
  const TKdbResult locked = AcquireRead(true);
  if (locked < 0) RaiseKdbEngineError(-locked, FFileName);
  FDataFile->SetPassword(FPassword);
  TKdbNamedDefs candidates;
  const TKdbResult opened = FDataFile->OpenFile(IsReadOnly(), IsExclusive(), &FForeignKeys, &candidates);
  if (opened < 0) RaiseKdbEngineError(-opened, FFileName);
  ByteSetClear(TableSet());
  ByteSetInclude(TableSet(), TableNo());
  AllocateRecordBuffer();
  const TKdbResult driver = Services().SetLanguageDriver(FDataFile->LanguageDriver());
  if (driver < 0 && !Tolerant) RaiseKdbEngineError(-driver, AnsiToWide(FDataFile->LanguageDriver()));
  OpenMemoAndBlob(Tolerant);
  BuildColumnDefs();
  // The data file supplies the candidate keys by column names; turning them into index definitions
  // needs the column definitions built just above, and SetupSystemIndexes needs the finished
  // definitions.
  for (int32_t i = 0; i < candidates.GetCount(); ++i) {
    auto* key = static_cast<TKdbCandidateKeyDef*>(candidates.GetDef(i));
    IKdbCoderServices* coder = Services().Coder();
    if (!coder) RaiseKdbEngineError(KdbErrorNotSupported, AnsiToWide(key->Name()));
    const TKdbResult built = coder->BuildIndexDefinition(key->GetColumnNames(), TableNo(), key->IndexDefinition);
    if (built < 0) RaiseKdbEngineError(KdbErrorAlreadyReported);
  }
  const TKdbResult slots = SetupSystemIndexes(&candidates);
  if (slots < 0) RaiseKdbEngineError(KdbErrorAlreadyReported);
  // Taken before the listed indexes are added, as the border between the two kinds: with a highest
  // slot of 2 it is 3, so slots 0 to 2 are system indexes and user indexes start at 3. Without
  // system indexes the highest slot is -1 and the border 0.
  const int32_t systemSlots = HighestIndexSlot() + 1;
  OpenListedIndexes();
  // A journal left by a program that died is rolled back before any index
  // is read or repaired from records that may be half written.
  // A journal that cannot be rolled back keeps the table closed, as it is.
  if (const TKdbResult recovered = RecoverRedoLog(); recovered < 0)
    RaiseKdbEngineError(-recovered, AnsiToWide(Services().ErrorArg()));
  OpenSystemIndexes(systemSlots, Tolerant);
  if (!Tolerant) OpenUserIndexes(systemSlots);
  // Gives back the read lock taken at the start of the method. The test keeps the count from going
  // below zero, and ApplyLockState brings the real lock in line with it.
  if (FReadLocks > 0) --FReadLocks;
  ApplyLockState();
  BuildChecks();
  if (!Tolerant) ResolveForeignKeys();
  FOpenState = TOpenState::Open;
  if (FHoldsHeaderForRecovery) {
    FHoldsHeaderForRecovery = false;
    FLockFile->UnlockHeader();
  }
  ApplyLockState();
  ArmRelease();
}

void TKdbTable::OpenMemoAndBlob(bool Tolerant) {
  // Level and encryption come from the data file, which therefore has to be open by now. In a
  // tolerant open a file that fails stays closed and later code finds that out through IsOpen.
  if (FDataFile->HasMemoColumn()) {
    FMemoFile->SetTableLevel(GetTableLevel());
    FMemoFile->SetEncryption(GetEncryption());
    if (FMemoFile->OpenFile(IsReadOnly(), IsExclusive()) < 0 && !Tolerant)
      RaiseKdbEngineError(KdbErrorMemoFileOpen, FMemoFile->GetStorage().FileName);
  }
  if (FDataFile->HasBlobColumn()) {
    FBlobFile->SetTableLevel(GetTableLevel());
    FBlobFile->SetEncryption(GetEncryption());
    if (FBlobFile->OpenFile(IsReadOnly(), IsExclusive()) < 0 && !Tolerant) {
      // The memo file may have been opened just above; it is closed before the error leaves the
      // method.
      FMemoFile->Close();
      RaiseKdbEngineError(KdbErrorBlobFileOpen, FBlobFile->GetStorage().FileName);
    }
  }
}

void TKdbTable::BuildChecks() {
  // Emptied first, so that opening the table again does not double the checks. They are added in
  // the order of the stored constraints, which is the order GetCheck counts in.
  FChecks.Clear();
  for (const TConstraint& constraint : FDataFile->Constraints())
    FChecks.Add(std::make_unique<TKdbCheckDef>(
        constraint.Name, TKdbCondition::CreateCondition(&Services(), constraint.Condition, GetTableLevel())));
}

// ---------------------------------------------------------------------------
// Create

TKdbResult TKdbTable::CreateTableFiles(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  // The files are made under exclusive access and without a lock file. Whatever the outcome, the
  // table ends up closed with fresh file objects, so a caller that wants to use it opens it
  // afterwards. Files already made when a later step fails are not deleted here.
  SetFlags(KdbOpenAccessMask | KdbOpenExclusive);
  const std::string fileName = WideToAnsi(FFileName);
  TKdbResult result = RunKdbEntryPoint(Services(), [&] { return FDataFile->CreateFile(CandidateKeys, ForeignKeys); });
  if (result < 0) {
    ReportError(-result, fileName);
    BuildFileObjects();
    return result;
  }
  // The foreign keys are cloned, so the caller's list remains the caller's and may go away after
  // the call.
  FForeignKeys.Clear();
  if (ForeignKeys)
    for (int32_t i = 0; i < ForeignKeys->GetCount(); ++i)
      if (TKdbNamedDef* key = ForeignKeys->GetDef(i)) FForeignKeys.Add(key->Clone());
  if (FDataFile->HasMemoColumn()) {
    FMemoFile->SetTableLevel(GetTableLevel());
    FMemoFile->SetEncryption(GetEncryption());
    if (FMemoFile->CreateFile() < 0) result = -KdbErrorWriteFile;
  }
  if (result == 0 && FDataFile->HasBlobColumn()) {
    FBlobFile->SetTableLevel(GetTableLevel());
    FBlobFile->SetBlockSize(Services().BlobBlockSize());
    FBlobFile->SetEncryption(GetEncryption());
    if (FBlobFile->CreateFile() < 0) result = -KdbErrorWriteFile;
  }
  if (result < 0) ReportError(KdbErrorWriteFile, GetTableName());
  if (result == 0) result = SetupSystemIndexes(CandidateKeys);
  // The first failure ends the loop, and the steps after it are skipped through the same test of
  // result. The page size is chosen per index from its key length and the record capacity of the
  // data file.
  for (int32_t slot = 0; result == 0 && slot <= HighestIndexSlot(); ++slot) {
    TKdbIndexFile& index = *FIndexes[size_t(slot)];
    const int32_t pageSize = index.Tree().PageSizeForKey(index.GetKeyLength(), GetMaxRecords());
    result = index.CreateFile(pageSize);
    if (result < 0) ReportError(-result, index.GetIndexName());
  }
  if (result == 0) result = SaveIndexList();
  // Contents are synced before the folder is flushed below, so that the success reported covers
  // both the files and their names.
  if (result == 0) result = FlushAndSync();
  // One flush of the folder for all the new names.
  if (result == 0 && !FlushFolders()) result = Fail(KdbErrorWriteFile, fileName);
  if (result < 0) RefreshBuffers();
  FOpenState = TOpenState::Closing;
  CloseFiles();
  BuildFileObjects();
  return result;
}

// ---------------------------------------------------------------------------
// Close

TKdbResult TKdbTable::InternalClose() {
  if (FOpenState == TOpenState::Closed) return 0;
  TTableLock guard(*this);
  // Closing drops the cache's pages: those a failed flush left unwritten
  // are tried once more, and when they still cannot be written the close
  // says so instead of reporting the change as stored.
  TKdbResult result = 0;
  // A failed flush does not stop the close: the error is kept in result and returned after the
  // files and locks have been let go.
  if (IsOpen() && !IsReadOnly() && FlushBuffers() < 0) {
    ReportError(KdbErrorWriteFile, WideToAnsi(FFileName));
    result = -KdbErrorWriteFile;
  }
  FOpenState = TOpenState::Closing;
  // A transaction whose commit failed is left to the journal's recovery.
  FCommitFailed = false;
  if (IsOpen()) {
    // Temporary indexes go with the last session that reads the table.
    bool alone = IsReadOnly() || !FLockFile;
    // Being alone has to be proved by the exclusive lock when other sessions are possible. If the
    // lock is refused or throws, alone stays false and the temporary indexes remain for the
    // sessions still reading them.
    if (!alone) {
      try {
        alone = FLockFile->LockExclusive();
      } catch (const EKdbEngine&) {
      }
    }
    if (alone) {
      DropTemporaryIndexes();
      if (!IsReadOnly()) FDataFile->BeforeClose();
      if (FLockFile) FLockFile->UnlockExclusive();
    }
    // The counts are set to zero and not counted down, so that ApplyLockState drops the locks
    // however deeply they were nested. The record lock is kept in the lock file itself and is
    // released separately.
    FReleaseArmed = false;
    FRecordLockCount = 0;
    FExclusiveLocks = 0;
    FReadLocks = 0;
    FWriteLocks = 0;
    try {
      if (FLockFile && FLockFile->GetLockedRecord() != 0) FLockFile->UnlockRecord();
      ApplyLockState();
    } catch (const EKdbEngine& e) {
      LockFileFailure(e);
    }
  }
  CloseFiles();
  return result;
}

// Shared by the normal close, a failed open and the end of a create, so it has to cope with files
// that were never opened. The lock file goes last: this session stays registered until its table
// files are closed. An error there is swallowed, since nothing is left to undo.
void TKdbTable::CloseFiles() {
  FMemoFile->Close();
  FBlobFile->Close();
  for (auto& index : FIndexes)
    if (index) {
      index->Close();
      index.reset();
    }
  SetHighestIndexSlot(-1);
  SetSystemIndexSlots(KdbNoIndexSlot, KdbNoIndexSlot, KdbNoIndexSlot);
  CloseFulltextIndexes();
  FJournal.reset();
  FDataFile->Close();
  if (FLockFile) {
    try {
      FLockFile->Close();
    } catch (const EKdbEngine&) {
    }
    FLockFile.reset();
  }
  FHoldsHeaderForRecovery = false;
  FLockState = KdbLockNone;
  FOpenState = TOpenState::Closed;
}

// ---------------------------------------------------------------------------
// Flush and reload

TKdbResult TKdbTable::FlushBuffers() {
  TTableLock guard(*this);
  // The journal goes to the disk before the data file is written, so that a crash between two page
  // writes can still be rolled back. If it cannot be synced, the data file is not flushed.
  bool failed = SyncJournal() < 0;
  if (!failed && IsOpen() && FDataFile->Flush() < 0) failed = true;
  if (FBlobFile->IsOpen() && FBlobFile->Flush() < 0) failed = true;
  if (FMemoFile->IsOpen() && FMemoFile->Flush() < 0) failed = true;
  ForEachIndex([&](TKdbIndexFile& index) {
    if (index.IsOpen() && !index.IsReadOnly() && index.Flush() != 0) failed = true;
  });
  if (!FlushFulltextFiles()) failed = true;
  if (failed) {
    FPendingError = 3;
    return -KdbErrorWriteFile;
  }
  FPendingError = 0;
  // Reached only after every flush succeeded, so reopening loses no pages. With KdbOpenReopenFiles
  // each such flush reopens the files; otherwise, for a limit of N, N flushes raise the counter
  // from 0 and the next one reopens and resets it.
  if ((Flags() & KdbOpenReopenFiles) || FFlushCount >= KdbReopenFlushCount) {
    try {
      if (IsOpen()) FDataFile->ReopenFile();
    } catch (const EKdbPageManager&) {
      FPendingError = 3;
      return -KdbErrorWriteFile;
    }
    ForEachIndex([](TKdbIndexFile& index) {
      if (index.IsOpen()) index.ReopenFile();
    });
    ReopenFulltextFiles();
    FBlobFile->ReopenFile();
    FMemoFile->ReopenFile();
    FFlushCount = 0;
  } else {
    ++FFlushCount;
  }
  return 0;
}

TKdbResult TKdbTable::FlushAndSync() {
  TTableLock guard(*this);
  if (SyncJournal() < 0) {
    FPendingError = 3;
    return -KdbErrorWriteFile;
  }
  // Holds the name of the first file that failed and doubles as the stop sign: once it is set, the
  // calls of sync below return at once. Volatile tables are written out but not synced.
  std::string failed;
  auto sync = [&](TKdbClientStorage& storage, bool Open) {
    if (!Open || !failed.empty()) return;
    try {
      storage.Flush();
      if (!IsVolatile()) storage.Sync();
    } catch (const EKdbPageManager&) {
      failed = WideToAnsi(storage.FileName);
    }
  };
  sync(FDataFile->ClientStorage(), IsOpen());
  sync(FMemoFile->GetStorage(), FMemoFile->IsOpen());
  sync(FBlobFile->GetStorage(), FBlobFile->IsOpen());
  ForEachIndex([&](TKdbIndexFile& index) {
    if (!index.IsOpen() || index.IsReadOnly()) return;
    // The index writes its own pages first, then its storage is synced. When the flush fails, the
    // name set here turns the following sync into a no-op.
    if (failed.empty() && index.Flush() != 0) failed = index.GetIndexName();
    sync(index.Tree().GetStorage(), true);
  });
  for (auto& index : FFulltext) {
    if (!index || !index->IsOpen() || IsReadOnly()) continue;
    if (failed.empty() && index->Tree().Flush() != 0) failed = index->GetIndexName();
    sync(index->Tree().GetStorage(), true);
  }
  if (failed.empty()) {
    FPendingError = 0;
    return 0;
  }
  FPendingError = 3;
  return Fail(KdbErrorWriteFile, failed);
}

TKdbResult TKdbTable::RefreshBuffers() {
  TTableLock guard(*this);
  // The opposite direction of the flushes: header, blob, memo and index files are read again, and
  // files that are not open are passed over. The result is 0 in every case.
  if (IsOpen()) FDataFile->RereadHeader();
  if (FBlobFile->IsOpen()) FBlobFile->Refresh();
  if (FMemoFile->IsOpen()) FMemoFile->Refresh();
  ForEachIndex([](TKdbIndexFile& index) {
    if (index.IsOpen()) index.Reload();
  });
  ReloadFulltextFiles();
  return 0;
}

// ---------------------------------------------------------------------------
// Rename

std::vector<std::string> TKdbTable::FileNames() {
  const std::string path = WideToAnsi(FFileName);
  const std::string folder = FileFolder();
  std::vector<std::string> files = {path};
  // The lower bound of 0 guards against a first index number below zero, which stands for no slot.
  for (int32_t slot = std::max(GetFirstIndexNo(), 0); slot <= GetLastIndexNo(); ++slot)
    if (TKdbIndexFile* index = GetIndexFile(slot)) files.push_back(WideToAnsi(index->GetFileName()));
  for (const std::string& name : FulltextNames()) files.push_back(folder + GetTableName() + "!" + name + ".ift");
  // A level 1 table has this extra file from its sixth index slot on: a last index number of 5
  // gives 6 and adds it, 4 gives 5 and does not. The names come from the table's definition and
  // are not checked on the disk.
  if (GetTableLevel() == 1 && GetLastIndexNo() + 1 > 5) files.push_back(FileWithExtension(".cin"));
  if (FDataFile->HasMemoColumn()) files.push_back(FileWithExtension(".mmo"));
  if (FDataFile->HasBlobColumn()) files.push_back(FileWithExtension(".blb"));
  return files;
}

TKdbResult TKdbTable::CloseUnderNewName(const std::string& NewName, bool Restructured, std::vector<TKdbFileMove>& Moves) {
  // Closes the table with its index list already naming the new files while the files still carry
  // their old names. The caller must carry out Moves, or put the old list back as RenameFiles
  // does.
  Moves.clear();
  if (!IsOpen()) return -KdbErrorFileNotFound;
  // Pages that cannot be written now would be lost by the close below.
  if (FlushBuffers() < 0) return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  const std::string folder = FileFolder();
  const std::string oldTable = GetTableName();
  const std::string newTable = ExtractFileNameNoExt(NewName);
  std::string dir, base, ext;
  SplitShortFileName(WideToAnsi(FFileName), dir, base, ext);
  // Level, names and folder are read while the table is open; after the close the data file can no
  // longer be relied on for them.
  const int16_t level = GetTableLevel();

  // The index files under their new names; below level 4 temporary and
  // system index names carry the table's name as well, and a restructure's
  // new user indexes lose their temporary extension.
  std::vector<TKdbFileMove> indexFiles;
  for (int32_t slot = 0; slot <= HighestIndexSlot(); ++slot) {
    TKdbIndexFile& index = *FIndexes[size_t(slot)];
    std::string name = index.GetIndexName();
    if (index.GetKind() == KdbTempIndexKind) {
      name = TempIndexNameOf(TempIndexNumber(name), newTable, level);
    } else if (index.IsSystemIndex() && SystemIndexNo(name) != KdbNoSystemIndex) {
      name = SystemIndexNameOf(SystemIndexNo(name), newTable + ext, level);
    } else if (Restructured && SameText(IndexNameExtension(name), ".$$i")) {
      name = ExtractFileNameNoExt(name) + ".ind";
    }
    // The old path is recorded before the index object gets its new one below; the other way round
    // both sides of the move would be the same.
    indexFiles.push_back({WideToAnsi(index.GetFileName()), IndexFileNameOf(folder, newTable, name, level)});
    index.SetIndexName(name);
    index.SetKind(uint8_t(GetIndexKind(name)));
    index.SetFileName(AnsiToWide(indexFiles.back().To));
  }
  for (const std::string& name : FulltextNames())
    indexFiles.push_back({folder + oldTable + "!" + name + ".ift", folder + newTable + "!" + name + ".ift"});
  // Saved after the loop, so that the list carries the new index names.
  const TKdbResult saved = SaveIndexList();
  // Noted before the close, after which neither file would count as open.
  const bool hadMemo = FMemoFile->IsOpen();
  const bool hadBlob = FBlobFile->IsOpen();
  // The close writes the new index list; without it the files keep their
  // names and the old list goes back.
  const TKdbResult closed = Close();

  // Candidates only: the existence test decides which become moves. For "a/T.dat" and the new name
  // "U" the first move is from "a/T.dat" to "a/U.dat".
  std::vector<std::string> extensions = {ext};
  if (hadMemo) extensions.push_back(".mmo");
  if (hadBlob) extensions.push_back(".blb");
  extensions.push_back(".cin");
  TcvFileSystem* dataFs = DataFileSystem();
  for (const std::string& e : extensions)
    if (dataFs->FileExists(folder + base + e)) Moves.push_back({folder + base + e, folder + newTable + e});
  TcvFileSystem* indexFs = Services().DatabaseFileSystem() ? Services().DatabaseFileSystem() : dataFs;
  for (const TKdbFileMove& r : indexFiles)
    if (indexFs->FileExists(r.From)) Moves.push_back(r);
  // Reported this late so that Moves is complete even when the list could not be saved.
  if (saved < 0 || closed < 0) return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  return 0;
}

TKdbResult TKdbTable::RenameFiles(const std::string& NewName) {
  if (!IsOpen()) return -KdbErrorFileNotFound;
  // Pages that cannot be written now stay cached in the open table, which
  // keeps its name; a reopen below would drop them.
  if (FlushBuffers() < 0) return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  const std::u16string oldFileName = FFileName;
  // A copy made while the table is open, because CloseUnderNewName replaces the stored list; the
  // way back at the end writes it again.
  const std::vector<std::string> oldList = FDataFile->IndexNames();
  const uint16_t flags = Flags();
  std::string dir, base, ext;
  SplitShortFileName(WideToAnsi(FFileName), dir, base, ext);
  // Folder and extension stay those of the table, whatever NewName brings: "a/T.dat" renamed to
  // "b/U.x" becomes "a/U.dat".
  const std::u16string newFileName = AnsiToWide(FileFolder() + ExtractFileNameNoExt(NewName) + ext);
  std::vector<TKdbFileMove> plan;
  const TKdbResult prepared = CloseUnderNewName(NewName, false, plan);
  TcvFileSystem* fs = DataFileSystem();

  // All or nothing: a rename that fails takes back the ones before it.
  std::vector<size_t> done;
  std::string failed = prepared < 0 ? WideToAnsi(oldFileName) : "";
  for (size_t i = 0; i < plan.size() && failed.empty(); ++i) {
    const TKdbFileMove& r = plan[i];
    // A file that keeps its name is not renamed and not noted in done, so the way back leaves it
    // alone too.
    if (r.From == r.To) continue;
    if (fs->RenameFile(r.From, r.To))
      done.push_back(i);
    else
      failed = r.From;
  }
  // The new names survive a crash only once their folder is on the disk.
  if (failed.empty() && !done.empty() && !FlushFolders()) failed = WideToAnsi(newFileName);
  // The files are renamed at this point; an error from the strict open is returned as it is and
  // does not take the names back.
  if (failed.empty()) {
    AssignFileName(newFileName);
    return OpenTable(flags, false);
  }
  // Undone in reverse order, so that each old name is free again when its turn comes: if the third
  // rename fails, the second is taken back and then the first.
  for (auto i = done.rbegin(); i != done.rend(); ++i) fs->RenameFile(plan[*i].To, plan[*i].From);
  AssignFileName(oldFileName);
  // The list saved above names the new files: the old one goes back.
  if (OpenTable(flags, true) == 0) {
    // The open before this is tolerant because the stored list still names files that do not exist
    // under the new names. The old list is written, flushed and closed, and the strict open then
    // finds the user indexes by their old names. The method still returns the error of the rename.
    FDataFile->IndexNames() = oldList;
    FDataFile->WriteIndexList();
    FlushBuffers();
    Close();
    OpenTable(flags, false);
  }
  return Fail(KdbErrorWriteFile, failed);
}
