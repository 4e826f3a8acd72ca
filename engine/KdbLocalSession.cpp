/*
 * Controls the life of a file-based database session, from its services to the database opened on
 * them. Open makes the services, then OpenDatabase turns the location into a folder or a compound
 * file, builds the language objects, takes file systems from the shared page manager, opens the
 * catalog and starts the unlock thread last. CloseDatabase undoes this with the thread stopped
 * first, and a failed OpenDatabase unwinds through the same release steps. CreateDatabase makes
 * the files and, for a catalog, opens and closes the new database itself. GetLocalSession finds
 * sessions by number through a per-thread cache that a count of destroyed sessions keeps valid.
 */
#include "engine/KdbLocalSession.h"

#include <atomic>
#include <limits>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbTable.h"
#include "engine/KdbUnlockThread.h"
#include "foundation/CompoundFileIntf.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/OSFileCalls.h"
#include "foundation/OSFileSystem.h"
#include "foundation/Paths.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "storage/PageManager.h"

namespace {

// Connection ids are drawn below this.
constexpr int32_t ConnectionIdRange = std::numeric_limits<int32_t>::max();

// The last character stays, so "/" remains the root, while "/data/shop//" becomes "/data/shop".
std::string WithoutTrailingDelimiter(std::string Path) {
  while (Path.size() > 1 && (Path.back() == '/' || Path.back() == '\\')) Path.pop_back();
  return Path;
}

bool HasExtension(const std::string& Path) {
  std::string dir, base, ext;
  SplitShortFileName(Path, dir, base, ext);
  return !ext.empty();
}

// The folder of a file's path, without trailing delimiter.
std::string FolderOf(const std::string& Path) {
  std::string dir, name;
  SplitFilePath(Path, dir, name);
  return WithoutTrailingDelimiter(dir);
}

}  // namespace

// Both objects get a reference to a session still under construction: members declared after them,
// such as the session lock and the open set, do not exist yet, so their constructors must not use
// those.
TKdbLocalSession::TKdbLocalSession()
    : FContext(std::make_unique<TKdbDbContext>(*this, KdbSessionContext)),
      FLinkModel(std::make_unique<TKdbAdlModel>(*this)) {}

namespace {

std::atomic<uint64_t> LocalSessionsDestroyed{0};

// Never destroyed: sessions may still close while the program ends.
std::function<void(int16_t)>& ClosingHook() {
  static auto* hook = new std::function<void(int16_t)>();
  return *hook;
}

}  // namespace

// Counted first, so that whatever runs during the destruction looks the
// session up afresh.
TKdbLocalSession::~TKdbLocalSession() {
  LocalSessionsDestroyed.fetch_add(1, std::memory_order_acq_rel);
  NoteRelationPlacing();
}

// The acquire load pairs with the increment in the destructor, so a thread that sees the new count
// also sees what was written before it.
uint64_t LocalSessionGeneration() { return LocalSessionsDestroyed.load(std::memory_order_acquire); }

// The process has one hook: a later call replaces the earlier one, and an empty function turns it
// off because Close tests the hook before calling it.
void SetLocalSessionClosingHook(std::function<void(int16_t SessionNo)> Hook) { ClosingHook() = std::move(Hook); }

// Callers pass the positive message number: Fail(37, path) reports 37 and returns -37. Before Open
// there are no services to report to, and only the result tells of the failure.
TKdbResult TKdbLocalSession::Fail(int32_t Code, const std::string& Arg) const {
  if (FServices) FServices->SetError(Code, Arg);
  return -Code;
}

// ---------------------------------------------------------------------------
// The session object

bool TKdbLocalSession::IsOpen() { return FServices && FServices->DatabaseFileSystem() != nullptr; }

TKdbResult TKdbLocalSession::Open(int16_t SessionNo) {
  FServices = std::make_unique<TKdbServices>(SessionNo);
  // Both callbacks hold a bare pointer to this session, so the services must not outlive it.
  FServices->SetFindRelationNoCallback([this](const std::string& Name) { return FindRelationNo(Name); });
  FServices->SetGlobalRelationIdCallback([this](int32_t Handle) { return GetGlobalRelationId(Handle); });
  // 0 is drawn again, so a connection id is never 0.
  int32_t id = 0;
  while (id == 0) id = TimeSource().Random(ConnectionIdRange);
  FServices->SetConnectionId(id);
  FServices->SetConnectionName(std::to_string(id));
  FServices->SetLogLevel(0);
  return 0;
}

// A second call is harmless: without services the hook and CloseDatabase are skipped, and the
// resets find nothing. Open makes only new services, so Context() and LinkModel() must not be used
// after this.
void TKdbLocalSession::Close() {
  if (FServices && ClosingHook()) ClosingHook()(FServices->SessionNo());
  if (FServices) CloseDatabase();
  FLinkModel.reset();
  FContext.reset();
  NoteRelationPlacing();
  for (auto& relation : FRelations) relation.reset();
  // The services go last, so that whatever is destroyed above can still reach them through the
  // session.
  FServices.reset();
}

// ---------------------------------------------------------------------------
// Creating a database

TKdbResult TKdbLocalSession::CreateDatabase(int32_t Kind, const std::string& Path, const std::u16string& Password,
                                            int32_t Encryption, bool WithCatalog) {
  const TKdbResult created = CreateDatabaseFiles(Kind, Path);
  if (created < 0 || !WithCatalog) return created;
  // This repeats the naming rule of CreateDatabaseFiles: kind 1 with "/data/shop" made
  // "/data/shop.kdbd", and that is the name to open. The session keeps this location afterwards.
  SetLocation(Kind == KdbSingleFileDatabase && !HasExtension(Path) ? Path + KdbDatabaseExtension : Path);
  TKdbResult result = OpenDatabase();
  if (result < 0) return result;
  // The column numbers are 0 because a new table has no old columns to take values from.
  const TKdbFieldSpecList tables = {MakeFieldSpec(0, "Name", ctWideString, 44),
                                    MakeFieldSpec(0, "FileName", ctWideString, 255),
                                    MakeFieldSpec(0, "Key", ctWideString, 40, KdbCatalogKeyFlag)};
  const TKdbFieldSpecList columns = {
      MakeFieldSpec(0, "Table", ctWideString, 44),         MakeFieldSpec(0, "Name", ctWideString, 40),
      MakeFieldSpec(0, "DataType", ctSmallInt, 0),         MakeFieldSpec(0, "Param", ctLongInt, 0),
      MakeFieldSpec(0, "SelectOrLink", ctWideString, 128), MakeFieldSpec(0, "RangeOrFormula", ctWideString, 128),
      MakeFieldSpec(0, "Default", ctWideString, 128)};
  // A database whose catalog could not be made is reported as such.
  result = CreateTable(KdbCatalogTables, "", nullptr, true, nullptr, nullptr, nullptr, tables, KdbCatalogTableCapacity,
                       0, Password, Encryption == 0 ? temNone : Encryption);
  // The second table is tried only after the first succeeded, so the first failure is the one
  // returned. CreateTable reads encryption 0 as "use the database's kind and password", which is
  // why both calls turn a 0 into temNone.
  if (result == 0)
    result = CreateTable(KdbCatalogColumns, "", nullptr, true, nullptr, nullptr, nullptr, columns,
                         KdbCatalogColumnCapacity, 0, Password, Encryption == 0 ? temNone : Encryption);
  // The database is closed on success and on failure alike, but the session stays open, and the
  // result is that of the tables, not of the closing.
  CloseDatabase();
  return result;
}

TKdbResult TKdbLocalSession::CreateDatabaseFiles(int32_t Kind, const std::string& Path) {
  // IsOpen asks for an open database, so a session that has only its services passes.
  if (IsOpen()) throw Exception(std::string("Session must not be open to create a new database."));
  if (Kind == KdbSingleFileDatabase) {
    const std::string path = HasExtension(Path) ? Path : Path + KdbDatabaseExtension;
    // The tests run in this order so that folders are made only when the name is free. An existing
    // file or folder of that name is refused and never overwritten.
    if (SysFileExists(path) || DirExists(path) || !ForceDirs(FolderOf(path)))
      return Fail(KdbErrorEqualsMissing, path);
    try {
      TcvCompoundFileIntf file;
      file.SetFileName(path);
      file.NewCompoundFile();
    } catch (const Exception&) {
      return Fail(KdbErrorEqualsMissing, path);
    }
    return 0;
  }
  // Every Kind other than the single file ends here and is treated as a folder.
  if (!ForceDirs(Path)) return Fail(KdbErrorEqualsMissing, Path);
  return 0;
}

// ---------------------------------------------------------------------------
// Opening and closing a database

bool TKdbLocalSession::IsSingleFileDatabase() const {
  return FServices && FServices->DatabaseKind() == KdbSingleFileDatabase;
}

void TKdbLocalSession::SetUpLanguage() {
  TKdbServices& services = *FServices;
  // Coder and solver come first: the variables take the solver as their evaluation hook, and the
  // "Error" variable below needs the coder to find its class and the solver to make its object.
  services.CreateCoderAndSolver();
  IKdbVariablesServices& variables = services.Variables();
  variables.SetEvaluationHook(services.Solver());
  variables.CreateSystemVariables();
  const int32_t exceptionClass = services.Coder()->FindClassId("Exception");
  const int32_t index = variables.AddGlobalVariable(variables.CreateSingleVariable("Error", 16, 0, exceptionClass));
  if (IKdbVariable* error = variables.GetGlobalVariable(index)) {
    TKdbVariant value;
    // Without a positive class id for "Exception" the value gets the general object type instead
    // of the class's own.
    KdbVarSetObject(value, exceptionClass > 0 ? TKdbValueType(exceptionClass) : KdbVtObject,
                    services.Solver()->NewObject(exceptionClass), false);
    error->SetValue(value);
  }
}

// For a folder database both requests use the same name, so the folder's file system is acquired
// twice, once as path and once as database, and ReleaseFileSystems lets it go twice. On failure
// the path file system is already in the services, where the caller's cleanup finds it.
TKdbResult TKdbLocalSession::AcquireFileSystems(bool SingleFile) {
  TKdbPageManager& pages = GetPageManager();
  const std::u16string pathName = AnsiToWide(SingleFile ? std::string() : FLocation);
  TcvFileSystem* path = pages.AcquireFileSystem(pathName);
  if (!path) {
    auto fs = std::make_unique<TcvOSFileSystem>();
    fs->SetRootDir(WideToAnsi(pathName));
    pages.AddFileSystem(pathName, std::move(fs));
    path = pages.AcquireFileSystem(pathName);
  }
  FServices->SetPathFileSystem(path);

  const std::u16string location = AnsiToWide(FLocation);
  TcvFileSystem* database = pages.AcquireFileSystem(location);
  // Read-only and exclusive take effect only when the file is opened here; a compound file already
  // registered with the page manager is shared as it was opened.
  if (!database && SingleFile) {
    try {
      auto file = std::make_unique<TcvCompoundFileIntf>();
      file->SetFileName(FLocation);
      file->SetReadOnly(FReadOnly);
      file->SetExclusive(FExclusive);
      file->Open();
      pages.AddFileSystem(location, std::move(file));
      database = pages.AcquireFileSystem(location);
    } catch (const Exception&) {
      database = nullptr;
    }
  }
  if (!database) return Fail(KdbErrorFileNotFound, FLocation);
  FServices->SetDatabaseFileSystem(database);
  return 0;
}

// The file is named after its folder: "/data/shop" gets "shop.kdbd" inside it. An existing file is
// left alone, and a failure to create one is ignored, so a folder that cannot be written to can
// still be opened.
void TKdbLocalSession::WriteControlFile() {
  TcvOSFileSystem* dir = FServices->DirFileSystem();
  const std::string folder = WithoutTrailingDelimiter(FLocation);
  const std::string name = JoinFileName(folder, ExtractShortFileBase(folder), KdbDatabaseExtension);
  if (dir->FileExists(name)) return;
  const int32_t handle = dir->CreateFile(name);
  if (handle < 0) return;
  const std::string text = KdbControlFileText;
  dir->WriteAt(handle, text.data(), 0, int32_t(text.size()));
  dir->CloseFile(handle);
}

TKdbResult TKdbLocalSession::OpenDatabase() {
  CheckPrecondition(FServices != nullptr, "OpenDatabase needs an open session");
  CheckPrecondition(!IsOpen(), "OpenDatabase on a session with an open database");
  // Tables are named relative to the location, and their file systems are
  // rooted at it: a relative location would be applied twice.
  FLocation = SysExpandFileName(FLocation);
  bool singleFile = false;
  // An existing file is either a compound file, which is the database itself, or something else,
  // such as a folder's control file, which stands for its folder: "/data/shop/shop.kdbd" then
  // opens "/data/shop".
  if (SysFileExists(FLocation) && !DirExists(FLocation)) {
    if (TcvCompoundFileIntf::IsCompoundFile(FLocation))
      singleFile = true;
    else
      FLocation = FolderOf(SysExpandFileName(FLocation));
  } else if (!FLocation.empty() && !DirExists(FLocation)) {
    // Nothing has been set up yet, so there is nothing to unwind.
    return Fail(KdbErrorFileNotFound, FLocation);
  }
  const std::string folder = singleFile ? FolderOf(SysExpandFileName(FLocation)) : FLocation;
  FServices->SetDriverDir(folder);

  TKdbResult result = 0;
  // Engine errors raised in here become results, so that they take the same cleanup path below as
  // returned failures.
  try {
    SetUpLanguage();
    result = AcquireFileSystems(singleFile);
    if (result == 0) {
      // A single-file database gets this one too, rooted at the folder that holds the compound
      // file.
      auto dir = std::make_unique<TcvOSFileSystem>();
      dir->SetRootDir(folder);
      FServices->SetDirFileSystem(std::move(dir));
      FServices->ExternalCalls().SetBasePath(folder);
      // IsSingleFileDatabase, and through it the form of path ExpandTablePath builds, answers from
      // this kind, so it is set before the catalog is opened.
      FServices->SetDatabaseKind(singleFile ? KdbSingleFileDatabase : KdbFolderDatabase);
      if (!singleFile) WriteControlFile();
    }
  } catch (const EKdbEngine& e) {
    result = Fail(e.ErrorCode, WideToAnsi(e.Description));
  }
  FHasCatalog = false;
  if (result == 0) result = OpenCatalogChecked();
  // Relations go before the file systems they lie in. The cache share and the unlock thread come
  // only after this point and need no undoing here.
  if (result < 0) {
    DiscardRelations();
    ReleaseFileSystems();
    return result;
  }
  // CloseDatabase subtracts FCacheSize as it stands then, so the cache size must not change while
  // the database is open.
  GetPageManager().AddCacheSize(FServices->SessionNo(), FCacheSize);
  FCacheAdded = true;
  // Started last, when no step is left that could fail and free the relations under the thread.
  FUnlockThread = std::make_unique<TKdbUnlockThread>(*this);
  FUnlockThread->Start();
  return 0;
}

TKdbResult TKdbLocalSession::CloseDatabase() {
  // The thread walks the handles, so it must have ended before any relation is closed or freed.
  if (FUnlockThread) {
    FUnlockThread->Terminate();
    FUnlockThread->WaitFor();
    FUnlockThread.reset();
  }
  // Nothing uncommitted outlives the database, and the next database does
  // not start inside this transaction.
  if (FServices && FServices->GetTransactionState() != 0) FinishTransaction(false);
  // All relations are closed as a set first; DiscardRelations then takes whatever is still in a
  // handle.
  TKdbByteSet all{};
  ByteSetFill(all);
  CloseRelationSet(all);
  DiscardRelations();
  // The flag keeps the share from being given back twice, or when the opening never got as far as
  // adding it.
  if (FCacheAdded) {
    GetPageManager().SubtractCacheSize(FServices->SessionNo(), FCacheSize);
    FCacheAdded = false;
  }
  ReleaseFileSystems();
  FHasCatalog = false;
  return 0;
}

// Also runs after an opening that failed halfway, so each part is tested before it is released.
// The services drop a pointer before the page manager gets it back and so never hold a released
// file system.
void TKdbLocalSession::ReleaseFileSystems() {
  if (!FServices) return;
  TKdbPageManager& pages = GetPageManager();
  if (TcvFileSystem* database = FServices->DatabaseFileSystem()) {
    FServices->SetDatabaseFileSystem(nullptr);
    pages.ReleaseFileSystem(database);
  }
  FServices->SetDirFileSystem(nullptr);
  // The path file system may serve other sessions too: the page manager
  // closes it when the last one lets it go.
  if (TcvFileSystem* path = FServices->PathFileSystem()) {
    FServices->SetPathFileSystem(nullptr);
    pages.ReleaseFileSystem(path);
  }
  // The opening may have failed before there was a coder. The variables are emptied before the
  // solver is freed, since "Error" holds an object the solver made.
  if (FServices->Coder()) {
    FServices->Variables().Reset();
    FServices->Variables().ClearGlobalVariables();
  }
  FServices->FreeCoderAndSolver();
}

// ---------------------------------------------------------------------------
// Settings of the open database

std::u16string TKdbLocalSession::GetPassword() const {
  // Once open, the password is the catalog's; a database without catalog
  // has none.
  const bool open = FServices && FServices->DatabaseFileSystem();
  if (!open) return FPassword;
  return FHasCatalog ? FCatalogPassword : std::u16string();
}

int32_t TKdbLocalSession::GetEncryptionType() const { return FHasCatalog ? FCatalogEncryption : temNone; }

std::string TKdbLocalSession::ExpandTablePath(const std::string& Name) const {
  std::string path;
  // Inside a compound file names start at its root and use backslashes only: "sub/orders" becomes
  // "\sub\orders.dat". In the folder "/data/shop" the name "orders" becomes
  // "/data/shop/orders.dat".
  if (IsSingleFileDatabase()) {
    path = ExpandRelativePath("\\", Name);
    for (char& c : path)
      if (c == '/') c = '\\';
  } else if (!FLocation.empty()) {
    path = ExpandRelativePath(FLocation, Name);
  } else {
    path = SysExpandFileName(Name);
  }
  return HasExtension(path) ? path : path + ".dat";
}

bool TKdbLocalSession::TableFileExists(const std::string& FileName) const {
  const std::string name = HasExtension(FileName) ? FileName : FileName + ".dat";
  std::string dir, file;
  SplitFilePath(name, dir, file);
  // The folder part of the name picks the file system to ask. The name is not resolved against the
  // location here, and the answer is false before Open.
  TcvFileSystem* fs = FServices ? FServices->GetFileSystem(dir) : nullptr;
  return fs && fs->FileExists(name);
}

IKdbCoderServices* TKdbLocalSession::GetCoder() const { return FServices ? FServices->Coder() : nullptr; }
IKdbSolverServices* TKdbLocalSession::GetSolver() const { return FServices ? FServices->Solver() : nullptr; }
char TKdbLocalSession::GetDecimalSeparator() const { return FServices ? FServices->DecimalSeparator() : ','; }

// ---------------------------------------------------------------------------
// Free functions

TKdbLocalSession* GetLocalSession(int32_t SessionNo) {
  // The last session found is kept per thread: statements and records ask
  // for it many times, and the list's lookup takes two locks and a cast.
  // No session found is never kept; a session destroyed drops what is kept.
  thread_local TKdbLocalSession* kept = nullptr;
  thread_local int32_t keptNo = 0;
  thread_local uint64_t keptGeneration = 0;
  // Read before the lookup: if a session is destroyed in between, the older number is kept with
  // the pointer and the next call looks the session up again.
  const uint64_t generation = LocalSessionGeneration();
  if (kept && keptNo == SessionNo && keptGeneration == generation) return kept;
  TKdbSession* session = GetSession(SessionNo);
  if (!session) return nullptr;
  auto* local = dynamic_cast<TKdbLocalSession*>(session);
  CheckPrecondition(local != nullptr, "Session " + std::to_string(SessionNo) + " is not a local session");
  // Kept only once the cast has succeeded, so a session of another kind raises on every call.
  kept = local;
  keptNo = SessionNo;
  keptGeneration = generation;
  return local;
}

std::string MakeUniqueRelationName(const TKdbLocalSession& Session, const std::string& Name) {
  // A random source that repeats itself (a test clock) must not keep the
  // search going: after a few random numbers the tries count on.
  constexpr int32_t RandomTries = 8;
  std::string result = Name;
  // The suffix always goes on Name, so suffixes do not pile up. Attempts 0 to 7 add random
  // numbers, later ones the attempt itself: "Sort8", "Sort9" and so on. These all differ and a
  // session holds at most 254 relations, so the search ends.
  for (int32_t attempt = 0; Session.FindRelationNo(result) != 0; ++attempt)
    result = Name + std::to_string(attempt < RandomTries ? TimeSource().Random(ConnectionIdRange) : attempt);
  return result;
}
