// The local session: the engine's file-based database session.  It owns
// the session's services, opens one database (a folder of table files or
// one compound file), keeps the session's open relations in 254 handles,
// gives every relation it places a default accessor "Session_Default" in
// the session's database context, and closes, reopens and releases
// relations.  It is the stored tables' session (IKdbTableSession): they
// find their parent tables, lock the tables their calculations read and
// report moved index slots through it.
//
// The sources:
//   KdbLocalSession.cpp           the object, creating, opening and closing
//                                 a database
//   KdbLocalSessionRelations.cpp  relation handles: placing, finding,
//                                 opening and closing relations
//   KdbLocalSessionLocks.cpp      lock lists, lock sets and transactions
//   KdbLocalSessionLinks.cpp      Link and Relation columns, column names,
//                                 and what the stored tables ask
//   KdbLocalSessionTables.cpp     creating, dropping and renaming tables,
//                                 temporary tables
//   KdbLocalSessionCatalog.cpp    the catalog tables sys_UserTables and
//                                 sys_UserColumns
//   KdbLocalSessionIntegrity.cpp  foreign-key rules and the database check
//   KdbLocalSessionRestructure.cpp  restructuring tables, copying records,
//                                 which columns may feed which
//
// Handles are table numbers 1 to 254; 0 is none and 255 never used.
// Results are engine results: 0, a handle or count, or a negated engine
// message number, reported through the services before it is returned.
//
// Locks: the session lock guards the handle table; the unlock thread takes
// it for each pass over the handles.  Everything else runs on the one
// thread that works on the session.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbRestructureNote.h"
#include "engine/KdbTableSession.h"
#include "storage/KdbColumnDef.h"
#include "foundation/CriticalSection.h"
#include "foundation/KdbServices.h"
#include "foundation/SessionList.h"
#include "storage/RelationList.h"

class TKdbRelation;
class TKdbTable;
class TKdbAccessor;
class TKdbDbContext;
class TKdbAdlModel;
class TKdbUnlockThread;
class TcvFileSystem;

// Column descriptions of a table to be created, in column order.
using TKdbFieldSpecList = std::vector<TKdbFieldSpec>;
// A column description: ColumnNo is the old table's column a restructure
// takes the values from (0: none).  A name over 40 characters raises
// EKdbEngine 173, a text or calculation over 255 characters 75.
TKdbFieldSpec MakeFieldSpec(int16_t ColumnNo, std::string_view Name, int16_t Type, int32_t Size, uint8_t Flags = 0,
                            std::string_view Text = {}, std::string_view Calculation = {});
// The names and capacities of the catalog tables, and the flag of the
// password column of sys_UserTables.
inline constexpr const char* KdbCatalogTables = "sys_UserTables";
inline constexpr const char* KdbCatalogColumns = "sys_UserColumns";
constexpr int32_t KdbCatalogTableCapacity = 1000;
constexpr int32_t KdbCatalogColumnCapacity = 10000;
constexpr uint8_t KdbCatalogKeyFlag = 0x10;
// The column flag of a column that may hold NULL.
constexpr uint8_t KdbCheckNullableFlag = 0x20;

// Database kinds of CreateDatabase.
constexpr int32_t KdbFolderDatabase = 0;
constexpr int32_t KdbSingleFileDatabase = 1;
// The page-cache share of a database in KB.
constexpr int32_t KdbDefaultCacheSize = 40960;
// The text of a folder database's control file (without line end).
inline constexpr const char* KdbControlFileText = "KestrelDB database control file for directory-based database";
// The extension of a single-file database and of a folder's control file.
inline constexpr const char* KdbDatabaseExtension = ".kdbd";

class TKdbLocalSession : public TKdbSession, public IKdbTableSession {
public:
  // No services yet; every handle empty; CacheSize 40960.
  TKdbLocalSession();
  // Frees nothing itself: Close is the release path.
  ~TKdbLocalSession() override;
  TKdbLocalSession(const TKdbLocalSession&) = delete;
  TKdbLocalSession& operator=(const TKdbLocalSession&) = delete;

  // --- The session object ------------------------------------------------------
  // True while a database is open.
  bool IsOpen() override;
  // Services for SessionNo with this session's name lookups, a random
  // connection id (its decimal text the connection name), log level 0.  0.
  TKdbResult Open(int16_t SessionNo) override;
  // CloseDatabase, then frees the link model, the context, the relations
  // and the services.
  void Close() override;

  // --- Settings (before OpenDatabase) ----------------------------------------------
  void SetLocation(const std::string& Path) { FLocation = Path; }
  const std::string& Location() const { return FLocation; }
  void SetPassword(const std::u16string& Password) { FPassword = Password; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  void SetNoLockFileReadOnly(bool Value) { FNoLockFileReadOnly = Value; }
  void SetSecureFlush(bool Value) { FSecureFlush = Value; }
  void SetCacheSize(int32_t KiloBytes) { FCacheSize = KiloBytes; }
  int32_t CacheSize() const { return FCacheSize; }
  bool HasCatalog() const { return FHasCatalog; }
  void SetAbortFlag(bool Value) {
    FAbortFlag = Value;
    NoteStopCheck();
  }
  bool AbortFlag() const { return FAbortFlag; }
  // True when AbortFlag is set or the abort hook the application installs
  // asks to stop a long operation.
  bool AbortRequested() const;
  void SetAbortHook(std::function<bool()> Hook) {
    FAbortHook = std::move(Hook);
    NoteStopCheck();
  }
  // Set when a progress callback asks a running operation to stop; the
  // operation clears it at its end.
  void SetCancelFlag(bool Value) {
    FCancelFlag = Value;
    NoteStopCheck();
  }
  bool CancelFlag() const { return FCancelFlag; }
  // Whether a running program may be broken off by the user (the abort
  // hook's key); on when the session is made.  A program turns it off for
  // its own run.
  void SetUserBreakPermitted(bool Value) {
    FUserBreakPermitted = Value;
    NoteStopCheck();
  }
  bool UserBreakPermitted() const { return FUserBreakPermitted; }
  // False while neither the cancel flag nor a user break (with breaks
  // permitted: the abort flag, an abort hook to ask) can stop a running
  // program: one load for the check a program makes at every step.
  // CancelFlag() || (UserBreakPermitted() && AbortRequested()) is false
  // whenever this is.
  bool StopCheckNeeded() const { return FStopCheckNeeded; }

  // --- Databases ----------------------------------------------------------------
  // Kind 0: the folder Path (with its parents).  Kind 1: a compound file
  // at Path (".kdbd" added without extension) that must not exist yet.
  // 0, or -54, or the failure of a catalog table (WithCatalog).  Raises
  // Exception when the session has a database open.
  TKdbResult CreateDatabase(int32_t Kind, const std::string& Path, const std::u16string& Password,
                            int32_t Encryption, bool WithCatalog);
  // Opens the database at Location: 0, or -37 (location missing or the
  // compound file unusable), -187 without a language core.
  TKdbResult OpenDatabase();
  // Stops the unlock thread, closes and frees every relation, gives the
  // cache share back and releases the file systems.  0.
  TKdbResult CloseDatabase();
  bool IsSingleFileDatabase() const;
  std::u16string GetPassword() const;
  int32_t GetEncryptionType() const;
  // Name resolved in the database; ".dat" added without extension.
  std::string ExpandTablePath(const std::string& Name) const;
  bool TableFileExists(const std::string& FileName) const;

  // --- Relation handles ------------------------------------------------------------
  // The relation of Handle; nil for an empty handle and outside 1 to 254.
  // Inline: the walks over every handle call it 254 times per statement.
  TKdbRelation* GetRelation(int32_t Handle) const {
    return Handle >= 1 && Handle <= KdbMaxTableNo ? FRelations[size_t(Handle)].get() : nullptr;
  }
  // The id the session gave the relation now in Handle (unique in the
  // process); 0 for an empty handle.
  uint64_t GetRelationId(int32_t Handle) const;
  bool RelationExists(int32_t Handle) const { return GetRelation(Handle) != nullptr; }
  bool IsRelationOpen(int32_t Handle) const;
  int32_t GetHighestHandle() const;
  // Handles 1 to 254 registered as open in the process's relation list.
  int32_t GetRelationCount() const;
  const TKdbByteSet& GetOpenRelationSet() const { return FOpenSet; }
  // The default accessor of Handle; nil when none.
  TKdbAccessor* GetAccessor(int32_t Handle) const;
  int16_t GetSessionNo() const;
  int32_t GetGlobalRelationId(int32_t Handle) const;
  static int32_t LocalRelationNo(int32_t GlobalId);
  TKdbRelation* FindRelation(const std::string& Name) const;
  // The lowest handle without a relation; 0 when all are taken.
  int32_t FindFreeHandle() const;
  // The handle of the open relation of Name, 0 when none: by table name
  // ignoring case; a name with a folder must be a stored table in that
  // folder; a name without extension also finds Name + ".rel".
  int32_t FindRelationNo(const std::string& Name) const;
  // Puts a relation made by the caller into the first free handle (closing
  // temporary, then unused relations when none is free): the handle with
  // its default accessor on the first record, or -94.
  int32_t AddRelation(std::unique_ptr<TKdbRelation> Relation);
  // Places Relation in Handle (table number, slot, open set, relation
  // list); RemoveRelation takes out and frees what is in Handle.
  void SetRelation(int32_t Handle, std::unique_ptr<TKdbRelation> Relation);
  void RemoveRelation(int32_t Handle);
  // The handle of the opened table, or -94, -35 or the open's failure.
  int32_t OpenTable(const std::string& Name, const std::u16string& Password, uint16_t Flags, bool OpenLinked,
                    bool Tolerant, bool FlagsAsGiven);
  // The handle of the open relation of Name, or of the table opened now.
  int32_t FindOrOpenTable(const std::string& Name, const std::u16string& Password, uint16_t Flags,
                          bool OpenLinked, bool NoReadOnlyFallback);
  int32_t OpenVirtualRelation(const std::string& Name, TKdbRelation& Base);
  // 0, or -175 while others still use the relation (not reported).
  TKdbResult CanCloseRelation(int32_t Handle) const;
  TKdbResult CloseRelation(int32_t Handle, bool CloseLinked, bool FreeHandle);
  void CloseUnusedRelations(bool OnlyTemporary, bool IncludeSystem);
  void CloseRelationSet(const TKdbByteSet& Set);
  TKdbResult ReopenRelation(int32_t Handle, bool Tolerant);
  TKdbResult OpenLinkedTables(int32_t Handle);
  bool IsTemporaryRelation(int32_t Handle) const { return ByteSetContains(FTemporarySet, Handle); }
  const TKdbByteSet& GetTemporaryRelationSet() const { return FTemporarySet; }
  // Marks the relation in Handle temporary: CloseUnusedRelations with
  // OnlyTemporary closes it once nothing uses it.  Nothing for an empty
  // handle.
  void MarkTemporary(int32_t Handle);
  // Enter and leave the session lock.
  void Lock() { FSessionLock.Enter(); }
  void Unlock() { FSessionLock.Leave(); }
  IKdbCoderServices* GetCoder() const;
  IKdbSolverServices* GetSolver() const;
  char GetDecimalSeparator() const;
  TKdbServices& Services() const { return *FServices; }
  TKdbDbContext& Context() const { return *FContext; }
  TKdbAdlModel& LinkModel() const { return *FLinkModel; }
  // The unlock thread while a database is open; nil otherwise.
  TKdbUnlockThread* UnlockThread() const { return FUnlockThread.get(); }

  // --- Column names -------------------------------------------------------------
  // Text "table.column" or "column" among the tables of TableSet.  A
  // qualified name gives the table's handle also when the column is not
  // found or the table is outside the set.
  bool FindColumnByName(const std::string& Text, const TKdbByteSet& TableSet, int32_t& Handle,
                        int32_t& ColumnNo) const;
  // True when the first N + 1 entries of Refs (3 bytes each: engine-wide
  // relation handle, int16 column) name an open relation and a column of it.
  bool CheckColumnRefs(const uint8_t* Refs, int32_t N) const;
  // True when column B of HandleB is a Link or Relation column and column A
  // of HandleA is of the text class (KdbColumnTypeClass); false for a
  // handle or column that is not there.
  bool IsLinkPairType(int32_t HandleA, int32_t HandleB, int32_t ColumnB, int32_t ColumnA) const;

  // --- Data definition (KdbLocalSessionTables.cpp) ------------------------------------
  // Writes a new table's files from ColumnSpecs and the definitions (each
  // may be nil); the table is not left open.  SourceTable: the table being
  // restructured, else nil.  Level outside 1 to 5 is 5; Encryption 0 takes
  // the database's kind and password; a Volatile table's files and folder
  // are not synced.  0, or the failure (reported).
  TKdbResult CreateTable(const std::string& Path, const std::string& DriverName, TKdbTable* SourceTable,
                         bool CreateRelationTables, const TKdbNamedDefs* KeyDefs, const TKdbNamedDefs* CheckDefs,
                         const TKdbNamedDefs* ForeignKeyDefs, const TKdbFieldSpecList& ColumnSpecs, int32_t Capacity,
                         int32_t Level, const std::u16string& Password, int32_t Encryption, bool Volatile = false);
  // The table of a Relation column of OwnerName linking LinkedName; -72
  // when its file exists.
  TKdbResult CreateRelationTable(const std::string& OwnerName, const std::string& LinkedName, const std::string& Path,
                                 int32_t Level, const std::string& DriverName, int32_t Capacity);
  // A new table NewName with the columns of the relation in Handle.
  TKdbResult CopyTableStructure(int32_t Handle, const std::string& NewName, int32_t Level, int32_t RecordIdParam);
  // The table's files and catalog rows deleted; KeptColumns: the Relation
  // columns whose relation tables stay.
  TKdbResult DropTable(const std::string& Name, const std::u16string& Password, const std::vector<int32_t>& KeptColumns,
                       int32_t DropRelationTables);
  // Closes the exclusively open stored table of Handle and deletes its
  // files; RelationTableMode 1 deletes every relation table of it, another
  // non-zero mode those of the columns not in KeptColumns.  -155 when a
  // file could not be deleted (the others are).
  TKdbResult DropRelationFiles(int32_t Handle, int32_t RelationTableMode, bool FreeHandle,
                               const std::vector<int32_t>& KeptColumns);
  TKdbResult RenameTable(const std::string& OldName, const std::string& NewName, const std::u16string& Password);
  // Builds the keyword index of the Relation column RelationColumn of the
  // relation in SourceHandle, leaving out the words of the stop-word file
  // StopWordFile (none for an empty name).  The other arguments and the
  // result are those of the full-text scanner's table build.
  TKdbResult BuildFulltextIndex(const std::string& StopWordFile, int32_t SourceHandle,
                                const std::string& RelationColumn, int32_t& SourceCount, int32_t& KeywordCount,
                                TKdbResult& ScanResult, const std::function<void(int32_t, int32_t)>& Progress,
                                int32_t MemoryLimit, int16_t Flags, int32_t MaxRecords,
                                const std::u16string& ExtraChars, const std::u16string& FieldListText);
  // A temporary table BaseName + "_" + eight random letters in the private
  // folder, open (flags 0x109) and volatile: nothing of it is synced, as it
  // goes with its statement or session and no one reads it after a crash.
  // Its handle, or -60 when it cannot be opened.
  int32_t CreateTempTable(const std::string& BaseName, const TKdbFieldSpecList& ColumnSpecs);

  // --- The catalog (KdbLocalSessionCatalog.cpp) ----------------------------------------
  // The open result of the (new) table Name; a handle is catalogued, and a
  // catalog failure is returned (the table's files stay).
  int32_t OpenAndCatalogTable(const std::string& Name, bool Tolerant, uint16_t Flags, const std::u16string& Password);
  // The rows of the stored table; 0 (also without catalog), or the failure.
  TKdbResult AddToCatalog(TKdbTable& Table);
  bool IsCataloged(const std::string& Name);
  // Every row of the table's name (ignoring case) deleted; 0 or the failure.
  TKdbResult RemoveFromCatalog(const std::string& Name);
  TKdbResult RenameInCatalog(const std::string& OldName, const std::string& NewName);
  // The database's tables: the catalog's names, else its ".dat" and ".rel"
  // files.
  std::vector<std::string> ListTables();

  // --- Restructuring (KdbLocalSessionRestructure.cpp) -----------------------------------
  // The open stored table of Handle gets the new columns (each
  // description's column number names the old column its values come
  // from, 0 none), definitions, level, password and encryption, keeping its
  // records, user indexes and surviving relation tables; afterwards it
  // stands in its handle with an accessor "AlterTable_Base".  0, or the
  // failure with the old table kept: -66 without the rights 1, 2 and 8,
  // -114 when Progress cancelled the copy, -135 naming the record, the
  // column and the reason when the new structure cannot take a record (a
  // text too long, a duplicate key).
  TKdbResult AlterTable(int32_t Handle, const std::string& DriverName, const TKdbProgressEvent& Progress,
                        const TKdbNamedDefs* ForeignKeyDefs, const TKdbNamedDefs* CheckDefs,
                        const TKdbNamedDefs* KeyDefs, const TKdbFieldSpecList& ColumnSpecs, int32_t Capacity,
                        int32_t Level, const std::u16string& Password, int32_t Encryption);
  // The records of SourceHandle that pass Condition (compiled; empty: all)
  // appended to TargetHandle through Mapping: their number (duplicates of
  // a unique key are skipped), 0 when Progress (answering 1) or an abort
  // request stopped the copy, or the failure.
  TKdbResult CopyRecords(int32_t SourceHandle, int32_t TargetHandle, const TKdbProgressEvent& Progress,
                         const TKdbCode& Condition, const TKdbColumnMap& Mapping);
  // Values of column A of HandleA may be put into column B of HandleB.
  bool AreColumnsCompatible(int32_t HandleA, int32_t ColumnA, int32_t ColumnB, int32_t HandleB) const;
  // The same-named compatible columns of A (sources) and B (targets);
  // RecordId columns of B only WithRecordIds.
  void MatchColumnsByName(int32_t HandleA, int32_t HandleB, bool WithRecordIds, TKdbColumnMap& Mapping) const;

  // --- Integrity (KdbLocalSessionIntegrity.cpp) -----------------------------------------
  // The handle of the result table "CheckResults" filled by the checks of
  // the relation in Handle (0: of every relation); 0 for an empty handle;
  // else the last failure of a check.
  int32_t CheckDatabase(int32_t Handle);

  // --- Links --------------------------------------------------------------------
  // Resolves the Link and Relation columns of the relations in handles
  // FromHandle to 254 against the open relations.
  void RebuildLinks(int32_t FromHandle);
  // Side 1 (before the "=") or 2 of a link text compiled into the key of
  // its table.  0; -54 without "=", -58 for a table that is not open (both
  // reported), a side without "[" -2, or the coder's failure.
  TKdbResult CompileLinkSide(int32_t Side, const std::u16string& Text, TKdbKeyPartList& KeyDef, int32_t& Handle);

  // --- Lock lists, lock sets and transactions ----------------------------------------
  // Each entry of List until a negative one (at most 254, entries 0
  // skipped) locked; a refusal ends the locks taken before it and is
  // returned.  An entry without relation is -58.
  TKdbResult ReadLockRelations(const TKdbNumberList& List);
  TKdbResult WriteLockRelations(const TKdbNumberList& List);
  TKdbResult ReadLockRelationSet(const TKdbByteSet& Set);
  // 0, or the first failure (the members after it stay locked).
  TKdbResult ReadUnlockRelationSet(const TKdbByteSet& Set);
  bool IsSessionTableSet(const TKdbByteSet& Set) const { return ByteSetEquals(Set, FOpenSet); }
  // 0, or -183 when one runs.
  TKdbResult StartTransaction();
  // 0 (also without a transaction), -170 while locks are held (the
  // transaction goes on), or the first failure of the tables' commits or
  // rollbacks (every table is tried).
  TKdbResult EndTransaction(bool Commit);

  // --- What the stored tables ask (IKdbTableSession) ----------------------------------
  int32_t FindOrOpenTable(const std::string& Name, uint16_t Flags) override;
  TKdbResult LockRelations(const TKdbByteSet& Set) override { return ReadLockRelationSet(Set); }
  void UnlockRelations(const TKdbByteSet& Set) override { ReadUnlockRelationSet(Set); }
  void IndexSlotsChanged(TKdbRelation& Relation) override;
  TKdbResult CheckIntegrityParent(TKdbRelation& Relation, const TKdbForeignKeyDef& Key,
                                  TKdbConstBytes Record) override;
  TKdbResult CheckIntegrityChildren(TKdbRelation& Relation, int32_t Flag, TKdbConstBytes Record) override;
  TKdbResult CascadeUpdate(TKdbRelation& Relation, TKdbConstBytes NewRecord, int32_t Flag,
                           TKdbConstBytes OldRecord) override;

private:
  // Reports engine message Code with Arg; -Code.
  TKdbResult Fail(int32_t Code, const std::string& Arg) const;
  void ReleaseFileSystems();
  // The folder or compound file of a new database; 0 or -54.
  TKdbResult CreateDatabaseFiles(int32_t Kind, const std::string& Path);
  // Ends the running transaction without asking for locks: clears the
  // state, commits or rolls back every open stored table and releases the
  // kept write locks; the first failure.
  TKdbResult FinishTransaction(bool Commit);
  // The language objects of an open database (coder, solver, variables).
  void SetUpLanguage();
  // Path and database file systems; 0 or -37.
  TKdbResult AcquireFileSystems(bool SingleFile);
  void WriteControlFile();
  // The stored table in Handle; nil for other relations.
  TKdbTable* GetTable(int32_t Handle) const;
  // Creates the default accessor of Handle, adds it to the context and
  // moves it to the first record.
  void AddDefaultAccessor(int32_t Handle);
  // Closes and frees every relation still in a handle before the file
  // systems go, each after every relation that depends on it.
  void DiscardRelations();
  // Flushes and closes the relation of Handle when open, and frees it.
  void DiscardRelation(int32_t Handle);
  // The first free handle, after closing temporary tables (when
  // TemporaryFirst) and then unused relations; 0 when none.
  int32_t TakeFreeHandle(bool TemporaryFirst);
  // Locks (Write) or ends the locks of the entries of a list.
  TKdbResult LockList(const TKdbNumberList& List, bool Write);
  // What a copy did, beyond its result.
  struct TCopyOutcome {
    int32_t Appended = 0;
    int32_t Refused = 0;
    TKdbResult FirstRefusal = 0;
    bool Cancelled = false;
    // The source record whose value did not fit the target column.
    int32_t UnfitRecNo = 0;
    int32_t UnfitColumn = 0;
    // The first source record a unique key refused, that key's index slot
    // and the message reported then.
    int32_t RefusedRecNo = 0;
    int32_t RefusedKeySlot = -1;
    std::string RefusalMessage;
  };
  TKdbResult CopyRecordsCounted(int32_t SourceHandle, int32_t TargetHandle, const TKdbProgressEvent& Progress,
                                const TKdbCode& Condition, const TKdbColumnMap& Mapping, TCopyOutcome& Outcome);
  // A restructure that cannot take a record of the table: 135 naming the
  // record, the new table's column and the reason.
  TKdbResult RefuseRecord(int32_t RecNo, const std::string& Column, const std::string& Reason) const;
  // The reason the record UnfitRecNo of the outcome did not fit its column.
  std::string UnfitReason(int32_t Source, TKdbRelation& Target, const TKdbColumnMap& Mapping,
                          const TCopyOutcome& Outcome, const std::string& Reported);
  // Where a restructure stands, for putting things back after a failure.
  struct TAlterState {
    int32_t Handle = 0;
    int32_t Target = 0;
    std::string OldPath, TempPath;
    uint16_t OldFlags = 0;
    std::u16string OldPassword, NewPassword;
    // The session's language driver before the restructure.
    std::string DriverName;
    std::vector<std::string> CreatedRelationTables;
    // The note that lets the next opening finish or undo the restructure.
    std::unique_ptr<TKdbRestructureNote> Note;
    // The temporary table is this restructure's; its index list names the
    // files under the old name (it is removed by its files, never opened);
    // the renames done that put it in the old table's place.
    bool Created = false;
    bool Placed = false;
    std::vector<TKdbFileMove> Moved;
    std::vector<TKdbFileMove> PlaceMoves;
    bool Done = false;
  };
  // Moves the old table's files aside and the new table's (State.Target,
  // open) into their place, as its note says, and deletes the files set
  // aside; the new table is closed and its handle freed, the old one
  // closed in its handle.  0, or the failure with the old files back.
  TKdbResult PlaceNewTable(TAlterState& State, TKdbTable& Old, const std::string& Folder,
                           const std::string& Extension);
  TKdbResult AlterTableSteps(TAlterState& State, const std::string& DriverName, const TKdbProgressEvent& Progress,
                             const TKdbNamedDefs* ForeignKeyDefs, const TKdbNamedDefs* CheckDefs,
                             const TKdbNamedDefs* KeyDefs, const TKdbFieldSpecList& ColumnSpecs, int32_t Capacity,
                             int32_t Level, const std::u16string& Password, int32_t Encryption,
                             const std::string& Folder, const std::string& Extension);
  // Puts the old table back in its handle as it was and removes what the
  // restructure created; the first error stays the reported one.
  void RestoreAfterAlter(TAlterState& State);
  // Folder + "~" + random letters + Extension, a name no file or relation
  // has; empty when none was found.
  std::string UnusedTableName(const std::string& Folder, const std::string& Extension) const;
  // Opens the catalog and every table it lists; 0, or the failure of a
  // catalog table's open.
  TKdbResult OpenCatalog();
  // OpenCatalog, its exceptions turned into the failure of a damaged file
  // (-37 for a compound file whose directory cannot be read).
  TKdbResult OpenCatalogChecked();
  // The path a catalogued table opens from (see the catalog's source).
  std::string CatalogedTablePath(const std::string& Stored);
  // The parent of Key in the session's handles, found again (or opened) by
  // name when its handle holds another relation; nil after reporting 184.
  TKdbRelation* ParentOf(TKdbRelation& Child, const TKdbForeignKeyDef& Key);
  // Visit for every open relation's foreign key whose parent is Parent and
  // whose delete (OnDelete) or update action is Action; the first failure
  // ends the walk and is returned.
  using TChildKeyVisit = std::function<TKdbResult(int32_t ChildHandle, TKdbForeignKeyDef& Key)>;
  // The first handle above Handle that Within holds and a relation fills;
  // 0 after the last.  Bytes of Within that are clear are skipped whole.
  int32_t NextRelationIn(const TKdbByteSet& Within, int32_t Handle) const;
  TKdbResult ForEachChildKey(TKdbRelation& Parent, bool OnDelete, uint8_t Action, const TChildKeyVisit& Visit);
  // The children rules of one foreign key (Reject or Cascade) on delete.
  TKdbResult DeleteChildren(int32_t ChildHandle, TKdbForeignKeyDef& Key, TKdbRelation& Parent, bool Cascade,
                            TKdbConstBytes Record);
  TKdbResult UpdateChildren(int32_t ChildHandle, TKdbForeignKeyDef& Key, TKdbRelation& Parent, bool Cascade,
                            TKdbConstBytes NewRecord, TKdbConstBytes OldRecord);

  std::string FLocation;
  std::u16string FPassword;
  bool FHasCatalog = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FNoLockFileReadOnly = false;
  bool FSecureFlush = false;
  std::unique_ptr<TKdbServices> FServices;
  // Slot n holds the relation of handle n (0 and 255 stay empty).
  std::array<std::unique_ptr<TKdbRelation>, 256> FRelations;
  std::array<uint64_t, 256> FRelationIds{};
  std::unique_ptr<TKdbDbContext> FContext;
  std::unique_ptr<TKdbAdlModel> FLinkModel;
  TcvCriticalSection FSessionLock;
  int32_t FCacheSize = KdbDefaultCacheSize;
  bool FCacheAdded = false;
  std::unique_ptr<TKdbUnlockThread> FUnlockThread;
  TKdbByteSet FOpenSet{};
  TKdbByteSet FTemporarySet{};
  bool FAbortFlag = false;
  bool FCancelFlag = false;
  bool FUserBreakPermitted = true;
  std::function<bool()> FAbortHook;
  bool FStopCheckNeeded = false;
  void NoteStopCheck() { FStopCheckNeeded = FCancelFlag || (FUserBreakPermitted && (FAbortFlag || bool(FAbortHook))); }
  // The catalog tables' password and encryption kind, read when they open.
  std::u16string FCatalogPassword;
  int32_t FCatalogEncryption = 1;
};

// The session of a session number; nil when the number holds none.
// Raises EcvPreconditionFailed when the session there is not local.
TKdbLocalSession* GetLocalSession(int32_t SessionNo);
// Grows whenever a local session is destroyed: a session found while it
// is unchanged still exists, so callers may keep the pointer that long
// instead of looking the session up on every use.
uint64_t LocalSessionGeneration();
// Told of a local session about to close while its services and tables
// still exist, so that what an upper layer keeps for that session number
// (the language's compiler) goes with it; nil: no one is told.
void SetLocalSessionClosingHook(std::function<void(int16_t SessionNo)> Hook);
// Name, or Name with a random number appended, so that no relation of the
// session bears it.
std::string MakeUniqueRelationName(const TKdbLocalSession& Session, const std::string& Name);
// True when GlobalId names an open relation and ColumnNo one of its columns.
bool IsValidRelationColumn(int32_t GlobalId, int32_t ColumnNo);
// End the read (write) locks of the entries of List up to its first
// negative one (at most 254, entries 0 and empty handles skipped).  0.
TKdbResult ReadUnlockRelations(TKdbLocalSession& Session, const TKdbNumberList& List);
TKdbResult WriteUnlockRelations(TKdbLocalSession& Session, const TKdbNumberList& List);
