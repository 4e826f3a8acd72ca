// The stored table: the relation over one table's files.  It owns the data
// file, the index files of its slots, the memo and blob files, the lock
// file with the record-move log and, while a transaction writes to it, the
// redo journal.  A local session makes one for every table it opens.
//
// The sources:
//   KdbTable.cpp          file objects and names, open, create, close,
//                         rename, flush and reload
//   KdbTableSlots.cpp     column definitions, index slots, the index list
//   KdbTableLocks.cpp     read, write, exclusive and record locks, the
//                         delayed release, changes of other sessions
//   KdbTableJournal.cpp   transactions: journal, commit, rollback, recovery
//   KdbTableRecords.cpp   reading, appending, modifying and deleting records
//   KdbTableKeys.cpp      the keys of records, index operations
//   KdbTableValues.cpp    memo and blob values
//   KdbTableCompute.cpp   calculated columns and record ids
//   KdbTableCheck.cpp     the integrity check of the files
//   KdbTableFulltext.cpp  full-text indexes
//
// Results are engine results (TKdbResult): 0, a count or number, or the
// negated engine message number, reported through the services before it
// is returned unless said otherwise.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/KdbBufferClaim.h"
#include "engine/KdbRestructureNote.h"
#include "foundation/CriticalSection.h"
#include "foundation/KdbTypes.h"
#include "foundation/NamedDefs.h"
#include "storage/KdbBlobFile.h"
#include "storage/KdbDataFile.h"
#include "storage/KdbFTIndex.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbJournal.h"
#include "storage/KdbLockFile.h"
#include "storage/KdbRelation.h"

class IKdbTableSession;

// Index slots 0 to 50.
constexpr int32_t KdbTableIndexSlots = 51;
// Open flag: close and reopen the operating-system files at every flush.
constexpr uint16_t KdbOpenReopenFiles = 0x200;
// Flushes after which the files are reopened anyway.
constexpr int32_t KdbReopenFlushCount = 1000;
// A kept table lock goes after this many idle milliseconds.
constexpr int64_t KdbIdleLockTime = 10;
// The pause between two tries of a record lock.
constexpr uint32_t KdbRecordLockPause = 20;
// One operation in this many releases its table lock at once.
constexpr int32_t KdbImmediateReleaseChance = 3000;

class TKdbTable : public TKdbRelation {
public:
  // No files, no lock file, no journal; no system index slots.
  explicit TKdbTable(TKdbServices& Services);
  // Closes an open table first.
  ~TKdbTable() override;

  // --- Set before opening or creating ---------------------------------------
  // The full path of the data file; builds fresh file objects for it.
  void SetFileName(const std::u16string& FileName);
  const std::u16string& FileName() const { return FFileName; }
  void SetPassword(const std::u16string& Password) { FPassword = Password; }
  // The table of a Relation column (".rel"): its lock file, move log and
  // journal are ".rnt", ".rmv" and ".rtr".
  void SetRelationTable(bool Value) { FRelationTable = Value; }
  bool IsRelationTable() const { return FRelationTable; }
  // The sys_Id index is unique.
  void SetUniqueId(bool Value) { FUniqueId = Value; }
  bool UniqueId() const { return FUniqueId; }
  // Not owned; nil when no session stands behind the table.
  void SetSession(IKdbTableSession* Session) { FSession = Session; }
  IKdbTableSession* Session() const { return FSession; }

  // The file objects, there from SetFileName on; a table being created
  // adds its columns to the data file object.  No lock file while the
  // table is closed or used alone, no journal outside a transaction.
  TKdbDataFile1& DataFile() const { return *FDataFile; }
  TKdbMemoFile* MemoFile() const { return FMemoFile.get(); }
  TKdbBlobFile* BlobFile() const { return FBlobFile.get(); }
  TKdbLockFile* LockFile() const { return FLockFile.get(); }
  TKdbRedoLog* Journal() const { return FJournal.get(); }

  // --- Open, create, close ----------------------------------------------------
  // Open with Tolerant: a missing memo or blob file, an unknown language
  // driver and a defective sys_Id index do not fail, and foreign keys are
  // not resolved.
  TKdbResult OpenTable(uint16_t Flags, bool Tolerant);
  TKdbResult InternalOpen(uint16_t Flags) override;
  TKdbResult InternalClose() override;
  // Writes a new table's files from the columns added to the data file
  // object, on the disk with their names; the table stays closed.
  TKdbResult CreateTableFiles(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys);
  // Renames every file of the open table to NewName (its extension, if
  // any, ignored) in the same folder, flushes the folder and reopens it.  A
  // rename or flush that fails undoes the renames before it, reopens the
  // table under its old name and returns -KdbErrorWriteFile.
  TKdbResult RenameFiles(const std::string& NewName);
  // Gives every index of the open table the name it has under NewName
  // (with Restructured, a new user index's ".$$i" becomes ".ind"), saves
  // the index list and closes the table; Moves gets the renames of its
  // existing files that put them under NewName, the data file first.  0,
  // or -KdbErrorWriteFile when the list or the close could not be written.
  TKdbResult CloseUnderNewName(const std::string& NewName, bool Restructured, std::vector<TKdbFileMove>& Moves);
  // Every file of the open table, as a drop deletes them: the data file,
  // index files, full-text index files and the ".cin", memo and blob files
  // it has.
  std::vector<std::string> FileNames();
  // Writes every changed page; -KdbErrorWriteFile when that fails, which the
  // next write lock reports as error KdbErrorWriteFile.
  TKdbResult FlushBuffers() override;
  // Rereads the pages of every file.
  TKdbResult RefreshBuffers() override;

  // --- What the relation asks -------------------------------------------------
  std::string GetFilePath(int32_t IndexKind) override;
  TKdbEncryption* GetEncryption() override;
  bool IsOpen() const override;
  bool IsReadOnly() const override { return (Flags() & KdbOpenAccessMask) == 0; }
  bool IsExclusive() const override { return (Flags() & KdbOpenExclusive) != 0; }
  std::string GetFileName() const override;
  std::string GetTableName() const override;
  int16_t GetTableLevel() const override;
  int32_t GetRecordSize() const override;
  int32_t GetRecordCount() override;
  int32_t GetMaxRecords() override;
  int32_t GetCheckCount() const override { return FChecks.GetCount(); }
  TKdbCheckDef* GetCheck(int32_t I) const override;
  int32_t GetForeignKeyCount() const override { return FForeignKeys.GetCount(); }
  TKdbForeignKeyDef* GetForeignKey(int32_t I) const override;
  TKdbIndexFile* GetIndexFile(int32_t Slot) override;
  TcvFileSystem* GetFileSystem(int32_t IndexKind) override;
  std::string GetBaseDirectory(int32_t Column) override;
  void GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) override;
  int32_t GetColumnNo(std::string_view Name) override;
  TKdbIndexDef GetIdDefinition() override;
  void SetIdDefinition(const TKdbIndexDef& Definition);
  int32_t GetNextRecordId() override;
  int32_t FirstRecNo() override;
  int32_t NextRecNo(int32_t RecNo) override;
  int32_t PriorRecNo(int32_t RecNo) override;
  int32_t LastRecNo() override;
  // The lock file's user list; without one: no slots, one session.
  void GetUserList(TKdbLockInfo& Info);
  // Open sessions by the lock file; 0 without one.
  int32_t GetUserCount() override;
  bool HasPrimaryKey() const { return SysPrimarySlot() != KdbNoIndexSlot; }
  // The primary key as a definition named like its index, with the column
  // text of the index definition.
  std::unique_ptr<TKdbCandidateKeyDef> CreatePrimaryKeyDef();
  // True when one of Relation's Relation columns has a relation table
  // named Name (ignoring case).
  static bool RelationUsesTable(TKdbRelation& Relation, const std::string& Name);

  // --- Columns and index slots (KdbTableSlots.cpp) ----------------------------
  // The name, then the column definitions from the data file's columns.
  TKdbResult InitName() override;
  // One definition per data-file column; then PrepareColumns.
  void BuildColumnDefs();
  // The slots of the candidate keys, sys_Inr, sys_Id, the Link columns and
  // the foreign keys, in that order; -KdbErrorTooManyIndexes when they do not
  // fit the slots.
  TKdbResult SetupSystemIndexes(const TKdbNamedDefs* CandidateKeys);
  // Attaches the indexes of the data file's index list that no slot holds
  // yet; full-text names are kept aside.
  TKdbResult OpenListedIndexes();
  // Writes the names of the user, temporary and sys_Id indexes and of the
  // full-text indexes into the data file's header.
  TKdbResult SaveIndexList();
  void IndexListChanged() override;
  // Saves the list and tells the listeners and the session.
  void IndexRemoved(int32_t Slot) override;
  // Places an index object for Name in Slot (opened on first use).
  TKdbResult OpenIndexAt(int32_t Slot, const std::string& Name) override;
  // Frees the slot's index and moves the later slots down; the foreign
  // keys of this table and of the session's tables whose parent it is look
  // their indexes up again.  The former highest slot.
  TKdbResult CloseIndexAt(int32_t Slot) override;
  // Under the exclusive lock: the index file renamed for NewName;
  // -KdbErrorWriteFile when the file cannot be renamed (the index keeps its
  // name).
  TKdbResult RenameIndex(int32_t Slot, const std::string& NewName);
  // The definition of the index in Slot when it can be used (opened on
  // demand, nothing reported); nil otherwise.
  const TKdbIndexDef* UsableIndexDef(int32_t Slot) { return OpenedIndexDef(Slot); }
  // The names of the attached full-text indexes, in list order.
  std::vector<std::string> FulltextNames() const;

  // --- Locks (KdbTableLocks.cpp) ------------------------------------------------
  TKdbResult BeginRead() override;
  TKdbResult TryBeginRead() override;
  TKdbResult BeginWrite() override;
  TKdbResult TryBeginWrite() override;
  void EndRead() override;
  TKdbResult EndWrite() override;
  TKdbResult LockExclusive() override;
  TKdbResult UnlockExclusive() override;
  // -KdbErrorRecordInEdit when another listener or session has the record;
  // not reported.
  TKdbResult LockRecord(int32_t RecNo, IRelationListener* Listener) override;
  TKdbResult UnlockRecord(int32_t RecNo) override;
  // LockRecord and UnlockRecord at once (no listener excepted): 0 when the
  // record could be locked, else LockRecord's refusal.  Leaves the lock
  // file as it was.
  TKdbResult ProbeRecordLock(int32_t RecNo);
  // Every session's record lock on OldRecNo moves to NewRecNo.
  TKdbResult LogRecordMove(int32_t NewRecNo, int32_t OldRecNo) override;
  // Appends the move to the record-move log (nothing without lock file);
  // with MovesLocks also moves the record locks on OldRecNo, as
  // LogRecordMove, in the same turn of the lock file's header lock.
  TKdbResult WriteRecordMove(int32_t NewRecNo, int32_t OldRecNo, bool MovesLocks);
  TKdbResult CheckForChanges() override;
  TKdbResult Resync(int32_t Reserved, int32_t IndexListCount, int32_t ChangeCounter) override;
  int32_t GetReadLockCount() override { return FReadLocks; }
  int32_t GetWriteLockCount() override { return FWriteLocks; }
  int32_t GetExclusiveCount() const { return FExclusiveLocks; }
  int32_t GetRecordLockCount() const { return FRecordLockCount; }
  // 0 none, 1 read, 2 write: the table lock this session holds.
  uint8_t LockState() const { return FLockState; }
  // Called by the session's unlock thread with the tick count: gives up a
  // table lock nobody has used for 10 ms.
  void ReleaseIdleLock(int64_t Now);

  // --- Transactions (KdbTableJournal.cpp) ---------------------------------------
  // Journal entries of a change about to be made, on the disk before they
  // return; nothing outside a transaction.  0, or -KdbErrorWriteFile
  // (reported) when the entry cannot be written, and the change must not be
  // made.  RecNo is the number the new record will have.
  TKdbResult JournalAppend(int32_t RecNo);
  // OldTexts: the old contents of the memo and blob columns the change
  // replaces.
  TKdbResult JournalModify(int32_t RecNo, TKdbConstBytes OldImage, const TKdbBlobDataList& OldTexts);
  // OldTexts: the contents of every memo and blob column of the record.
  // When RecNo is not the last record, the last one, which the delete moves
  // into its place, is journaled too: Last when the caller has read it
  // (of the record size), else read here.
  TKdbResult JournalDelete(int32_t RecNo, TKdbConstBytes OldImage, const TKdbBlobDataList& OldTexts,
                           TKdbConstBytes Last = {});
  // Writes the table's changed pages, brings its files to the disk and
  // removes the journal.  0; a failure keeps the journal and the table's
  // write lock: the transaction stays open to a Rollback (or a Commit
  // tried again), and the next other write lock rolls it back first.
  TKdbResult Commit();
  // Undoes the journal's changes and removes it.  0; a failure keeps the
  // journal for the next open or write lock to finish.
  TKdbResult Rollback();
  bool IntegritySuspended() const { return FIntegritySuspended; }
  // The journal file of this table.
  std::string JournalFileName();

  // --- Records (KdbTableRecords.cpp) --------------------------------------------
  // Each write is all or nothing: a failure part-way takes back what it had
  // changed (keys, memo and blob chains, the data file), so no index key
  // names a record that is not there and no chain is left to nobody.  The
  // chains a record gives up are freed only once the write has succeeded.
  // Record 0, or records not readable by the session: a zeroed buffer.
  TKdbResult ReadRecord(int32_t RecNo, TKdbBytes Buffer) override;
  // The records RecNos (each 1 or more) one after the other into Store,
  // each RecordSize bytes, under one read lock: as many as ReadRecord would
  // read one by one.  The number read; a failure stops the block short of
  // the record that failed, which is the caller's only when it is the
  // first (then its negated message, reported).
  TKdbResult ReadRecords(std::span<const int32_t> RecNos, TKdbBytes Store);
  // The new record's number.  Items are written as new chains; the numbers
  // Buffer held for their columns belong to no record of this table yet and
  // are left alone.  171 (reported) at the table's capacity.
  TKdbResult AppendRecord(TKdbBytes Buffer, const TKdbBlobDataList& Items);
  TKdbResult AppendRecord(TKdbBytes Buffer, TKdbBytes Second) override;
  TKdbResult AppendRecordItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) override {
    return AppendRecord(Buffer, Items);
  }
  // Record RecNo becomes NewRecord (calculated columns of kind 4 computed
  // into it first); the columns named in Items get new chains, and the
  // chains the stored record had for them are freed after the write.
  // OldRecord (empty: the stored record) goes to the cascade rules.
  TKdbResult ModifyRecord(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo, const TKdbBlobDataList& Items);
  TKdbResult ModifyRecord(TKdbConstBytes OldRecord, TKdbBytes NewRecord, int32_t RecNo, int32_t Flag) override;
  TKdbResult ModifyRecordItems(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo,
                               const TKdbBlobDataList& Items) override {
    return ModifyRecord(NewRecord, OldRecord, RecNo, Items);
  }
  // The last record moves into RecNo's place.  The record as stored is
  // deleted (Buffer is not needed for it).  When the cascade of the
  // integrity rules fails after the delete, the record stays deleted (the
  // listeners and the move log are told) and its error is returned.
  TKdbResult DeleteRecord(TKdbConstBytes Buffer, int32_t RecNo) override;
  // Removes every record, memo and blob value and key; refused with 183
  // while the session's transaction runs (nothing of it could be undone).
  TKdbResult EmptyTable() override;
  // The tests of a record about to be written as RecNo; each reports.
  // 30 for a key a unique index holds for another record, 95 for an index
  // that cannot be used.  Stored, when given, is the record as RecNo holds
  // it now: a unique key it shares with Buffer is in the index already and
  // is not searched again.
  TKdbResult CheckUniqueKeys(TKdbConstBytes Buffer, int32_t RecNo, TKdbConstBytes Stored = {});
  // The index slot whose key refused the last write with 30; -1 before any.
  int32_t RefusingKeySlot() const { return FRefusingKeySlot; }
  // 167 with the text of the first check whose condition is false.
  TKdbResult CheckConstraints(TKdbConstBytes Buffer);
  // The session's answer for each foreign key; 187 when no session's rule
  // is installed for a table that has foreign keys.
  TKdbResult CheckParentKeys(TKdbConstBytes Buffer);

  // --- Keys and indexes (KdbTableKeys.cpp) --------------------------------------
  // The record's key, numbered RecNo, into every usable index; a failure
  // reports 4 with the index name and takes the keys out again.
  TKdbResult InsertKeys(TKdbConstBytes Buffer, int32_t RecNo);
  // The record's key out of every usable index (a key that is not there
  // counts as gone); a failure reports 5 and puts the keys back.
  TKdbResult DeleteKeys(TKdbConstBytes Buffer, int32_t RecNo);
  // The keys that differ, replaced: 0, or -KdbErrorIndexInsert /
  // -KdbErrorIndexDelete (reported) with every index as before.
  TKdbResult UpdateKeys(TKdbConstBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo);
  // -2 "Markierung", -1 "Nummer", else the open index of the name or
  // -KdbErrorIndexMissing.
  int32_t AccessPathOfName(const std::string& Name);
  // A user index Name over the definition Text, built from all records.
  // 176 for a name that is not a user index name.
  TKdbResult AddIndex(const std::string& Name, const std::u16string& Text, const TKdbProgressEvent& Progress,
                      int32_t Capacity, bool Unique);
  // Under the exclusive lock the index of Slot and its file go.
  TKdbResult DeleteIndex(int32_t Slot);
  // Every index emptied and filled again; 149 without the index rights.
  TKdbResult RebuildIndexes(const TKdbProgressEvent& Progress);

  // --- Memo and blob values (KdbTableValues.cpp) --------------------------------
  TKdbResult ReadMemo(int32_t Column, int32_t BlockNo, std::string& Text, bool OneLine, int32_t MaxLength) override;
  TKdbResult ReadBlob(int32_t Column, int32_t BlockNo, std::string& Data) override;
  TKdbResult ReadWideMemo(int32_t Column, int32_t BlockNo, std::u16string& Text) override;
  int32_t GetMemoSize(int32_t Column, int32_t BlockNo) override;
  int32_t GetBlobSize(int32_t Column, int32_t BlockNo) override;
  uint16_t GetBlobHeader(int32_t Column, int32_t BlockNo) override;
  // The new block number goes into the column of Buffer; the old value's
  // chain is freed.  169 / 168 for a column of another type.
  TKdbResult WriteMemo(TKdbBytes Buffer, int32_t Column, const std::string& Text) override;
  TKdbResult WriteBlob(TKdbBytes Buffer, int32_t Column, const std::string& Data) override;
  TKdbResult WriteWideMemo(TKdbBytes Buffer, int32_t Column, const std::u16string& Text) override;
  // For every item of a column above 0, by the column's type.
  TKdbResult WriteBlobItems(TKdbBytes Buffer, const TKdbBlobDataList& Items);
  // One entry, in column order, for every memo, blob and wide-memo column
  // that is selected (all, or with Selected those named in Items) and wanted
  // (all, or with FulltextOnly those of the full-text indexes): its value.
  TKdbResult GatherBlobData(TKdbConstBytes Buffer, bool FulltextOnly, TKdbBlobDataList& List,
                            const TKdbBlobDataList& Items, bool Selected);

  // --- Calculated columns and record ids (KdbTableCompute.cpp) ----------------
  // The calculated columns of the kinds in Kinds evaluated into Buffer, in
  // rounds until no value changes (at most one round per column).  47 for
  // NULL in a column that cannot hold it, 44 for a value of another type;
  // 187 for a calculated column without calculation (no factory).
  TKdbResult ComputeColumns(TKdbBytes Buffer, uint8_t Kinds) override;
  bool ComputesColumns(uint8_t Kinds) override;
  // Non-nullable Date and TimeStamp columns get 1 January of year 1, then
  // the record its RecordId (AssignRecordId, whose failure is reported).
  void InitRecord(TKdbBytes Buffer) override;
  // -KdbErrorNoRecordId without RecordId column (not reported), 160 without
  // the assign right.
  TKdbResult AssignRecordId(TKdbBytes Buffer) override;
  TKdbResult ReleaseRecordId(int32_t Id) override;
  TKdbResult AdjustRecordIdCounter(TKdbConstBytes Buffer) override;
  // The counter becomes the highest RecordId in the sys_Inr index + 1.
  TKdbResult RecalcAutoInc();
  TKdbResult SetNextAutoInc(int32_t Value);
  // The key text of the record with RecordId Id through the sys_Id index;
  // -KdbErrorFaultyIndexDef (not reported) when no record has it.
  TKdbResult GetRecordIdText(int32_t Id, std::u16string& Text) override;

  // --- Integrity check (KdbTableCheck.cpp) ------------------------------------
  // Findings go as rows into Results (nil: none are written): table name,
  // object type (3 index, 4 memo or blob file), object name, severity,
  // description.  0, or the refusal of the read lock.
  TKdbResult CheckIntegrity(TKdbRelation* Results) override;
  // The memo (ColumnType 7) or blob file (11) against the records: 2
  // checked; 4 a cycle in the free chain; 5 a block outside the file; 6 a
  // free block in a chain; 7 a block used twice; 8 the file is marked
  // damaged; negative when the read lock or the block table could not be
  // had.  The most severe finding decides.
  TKdbResult CheckBlobFile(TKdbRelation* Results, int32_t ColumnType, TKdbBlockedBinaryFile* File);

  // --- Full-text indexes (KdbTableFulltext.cpp) -------------------------------
  // Indexes are numbered from 1; an entry may be empty.  Every attached
  // index is kept up by the record operations: a change opens the ones not
  // open yet and fails when one cannot be opened.
  // A new, unopened index object Name in the first empty entry, else at the
  // end; its number.
  int32_t AttachFulltextIndex(const std::string& Name);
  // Creates, fills and lists the index over the columns named in Columns
  // (comma-separated) with the dictionary table Dictionary: its number, or
  // -22, -23, -88, -14, -187 below level 4, or the failure of the lock, the
  // file or the rebuild (each reported).
  TKdbResult CreateFulltextIndex(const std::string& Name, const std::string& Columns,
                                 const TKdbProgressEvent& Progress, const std::string& Dictionary);
  // 0; -18 when the index could not be created, -32 when it was created but
  // cannot be opened.
  TKdbResult AddFulltextIndex(const std::string& Name, const std::string& Columns, const TKdbProgressEvent& Progress,
                              const std::string& Dictionary);
  // 0 when index N is open or was opened now with its dictionary; the
  // reported failure (6 for no such index, 28 for a column beyond the
  // table's, the file's or the dictionary's error).
  TKdbResult OpenFulltextIndex(int32_t N);
  // Opens on demand; false for a number outside 1 to the count or an empty
  // entry.
  bool IsFulltextIndexOpen(int32_t N);
  // Under the exclusive lock the index is closed, its file deleted and its
  // name taken off the index list.  0 or the lock's error.
  TKdbResult DropFulltextIndex(int32_t N);
  // Under the write lock and the dictionary's: the index's postings made
  // anew from every record.  The dictionary keeps its keywords and their
  // ids, which other indexes may share.  0, -6 or the failure (reported).
  TKdbResult RebuildFulltextIndex(int32_t N, const TKdbProgressEvent& Progress);
  TKdbResult RebuildFulltextIndexes();
  int32_t FindFulltextIndex(const std::string& Name) override;
  TKdbFulltextIndex* GetFulltextIndex(int32_t N) const;
  int32_t GetFulltextIndexCount() const { return int32_t(FFulltext.size()); }
  // 0, or -6 (reported), -9999 (not reported) for an index that cannot be
  // opened, the reported failure of the search; over keyword tables also
  // the keyword search's own codes (KeywordSearch.h).  Below level 4, and
  // from level 4 for a name that is no full-text index but a Relation
  // column, the keyword tables are searched.
  TKdbResult SearchFulltext(const std::string& IndexName, const std::u16string& Text, int32_t Kind,
                            TKdbFulltextResult& Result) override;
  // The relation index of user index 1 or 2 of this relation table made
  // anew (KeywordTables.h): 0, 13 (positive) for another index, or the
  // negated failure of the build.
  TKdbResult RebuildRelationIndex(int32_t Index, bool ExtraField);
  // Maintenance of the record operations.  Every open index is told the
  // record number, then gets the words of the record's indexed columns and
  // of the items as additions or removals; a flush writes them, a discard
  // drops them.  Flush: 0 or the reported failure (the words not written
  // are dropped).
  void SetFulltextRecordNo(int32_t RecNo);
  TKdbResult AddFulltextEntries(TKdbConstBytes Record, const TKdbBlobDataList& Items, int32_t RecNo);
  TKdbResult RemoveFulltextEntries(TKdbConstBytes Record, const TKdbBlobDataList& Texts, int32_t RecNo);
  TKdbResult FlushFulltextIndexes();
  void DiscardFulltextChanges();
  // The buffered entries above which a rebuild flushes (a hook for tests;
  // 100,000 otherwise).
  static void SetFulltextFlushLimit(int32_t Limit);

private:
  enum class TOpenState { Closed, Opening, Open, Closing };

  // The table's critical section for a scope.
  class TTableLock {
  public:
    explicit TTableLock(TKdbTable& Table) : FTable(Table) { FTable.EnterTable(); }
    ~TTableLock() { FTable.LeaveTable(); }
    TTableLock(const TTableLock&) = delete;
    TTableLock& operator=(const TTableLock&) = delete;

  private:
    TKdbTable& FTable;
  };

  // KdbTable.cpp
  void BuildFileObjects();
  std::unique_ptr<TKdbClientStorage> NewClientStorage(const std::u16string& Name);
  TcvFileSystem* DataFileSystem();
  // Flushes the folder of the table's files on each file system that holds
  // some of them, so that names created or renamed there survive a crash;
  // false (last error set) when that fails.  Nothing for a volatile table.
  bool FlushFolders();
  // The folder of the data file and the table's base names.
  const std::string& FileFolder() const;
  std::string LockBaseName();
  std::string JournalBaseName();
  std::string FileWithExtension(const std::string& Extension) const;
  TKdbResult OpenLockFile(bool KeepHeaderLock);
  void OpenFiles(bool Tolerant);
  void OpenMemoAndBlob(bool Tolerant);
  // Opens the first Count slots (those SetupSystemIndexes made),
  // rebuilding an index that cannot be read.
  void OpenSystemIndexes(int32_t Count, bool Tolerant);
  // With write access, opens the slots from First on (the indexes of the
  // index list), so one that cannot be read, or whose keys do not match the
  // records, is made anew now.  One that cannot be stays defective; the
  // open goes on.  A tolerant open (to drop the table) skips it.
  void OpenUserIndexes(int32_t First);
  void BuildChecks();
  void ResolveForeignKeys();
  void CloseFiles();
  // The journal's sync, then Flush and Sync of every file written since
  // its last sync (a volatile table's only flushed); -KdbErrorWriteFile
  // (reported) when one fails.
  TKdbResult FlushAndSync();
  template <class TAction>
  void ForEachIndex(TAction&& Action) {
    for (auto& index : FIndexes)
      if (index) Action(*index);
  }

  // KdbTableSlots.cpp
  TKdbResult PlaceIndex(int32_t& Slot, const std::string& Name, const TKdbIndexDef& Definition, bool Unique,
                        bool Primary);
  // The foreign keys of this table and of the session's tables whose
  // parent it is look their indexes up again.
  void FollowSlotChange();
  // The child index of Key in this table and its parent index in the
  // parent table (a set top bit when there is none).
  void ResolveChildIndex(TKdbForeignKeyDef& Key);
  void ResolveParentIndex(TKdbForeignKeyDef& Key);
  // True when Key's parent table is this table (its rows point to rows of
  // the same table).
  bool IsOwnParent(const TKdbForeignKeyDef& Key) const;
  int32_t SlotLimit() const;

  // KdbTableRecords.cpp: the record operations under the write lock.
  TKdbResult AppendLocked(TKdbBytes Buffer, const TKdbBlobDataList& Items);
  TKdbResult ModifyLocked(TKdbBytes NewRecord, TKdbConstBytes OldRecord, int32_t RecNo, const TKdbBlobDataList& Items);
  // Probe: the lock of the record is probed here (the write lock was held
  // before).
  TKdbResult DeleteLocked(int32_t RecNo, bool Probe);
  TKdbResult EmptyLocked();
  // Unique keys, checks and parent keys of a record to be written as RecNo
  // (Stored as for CheckUniqueKeys).
  TKdbResult CheckRecord(TKdbConstBytes Buffer, int32_t RecNo, TKdbConstBytes Stored = {});

  // KdbTableFulltext.cpp
  // Held by a record change of a table with full-text indexes: every
  // attached index open, and the write lock of each index's dictionary
  // taken after the table's own, so the flushes of the change cannot be
  // refused.  Result() is 0 or the reported failure; nothing may be written
  // then.
  class TFulltextChange {
  public:
    explicit TFulltextChange(TKdbTable& Table);
    ~TFulltextChange();
    TFulltextChange(const TFulltextChange&) = delete;
    TFulltextChange& operator=(const TFulltextChange&) = delete;
    TKdbResult Result() const { return FResult; }

  private:
    TKdbTable& FTable;
    std::vector<TKdbRelation*> FLocked;
    TKdbResult FResult = 0;
  };
  // The index of Name with its number, or the first for an empty name.
  int32_t FulltextIndexOfName(const std::string& Name);
  // The file name of full-text index Name.
  std::string FulltextFileName(const std::string& Name) const;
  TcvFileSystem* FulltextFileSystem();
  // Opens index N; raises the failure.
  void OpenFulltextFile(int32_t N);
  // The dictionary relation of Index, opened in the session when needed; it
  // becomes the index's dictionary.  0 or -88 / the session's failure.
  TKdbResult AttachDictionary(TKdbFulltextIndex& Index);
  TKdbRelation* FindDictionary(const std::string& Name);
  // The column numbers of the comma-separated names; -14 (reported).
  TKdbResult SetFulltextColumns(TKdbFulltextIndex& Index, const std::string& Columns);
  // The texts of Record's indexed columns that are not memo or blob.
  void GatherScalarTexts(TKdbConstBytes Record, TKdbBlobDataList& List);
  bool HasOpenFulltextIndexes() const;
  TKdbResult FeedFulltext(TKdbConstBytes Record, const TKdbBlobDataList& Items, int32_t RecNo, bool Add);
  TKdbResult RebuildFulltextLocked(TKdbFulltextIndex& Index, const TKdbProgressEvent& Progress);
  // An append whose data-file write failed after the full-text words
  // were flushed: the words written for RecNo are taken back.
  void TakeBackFulltextWords(TKdbConstBytes Record, const TKdbBlobDataList& Items, int32_t RecNo);
  // Every open index's file pages written / reread / reopened.
  bool FlushFulltextFiles();
  void ReloadFulltextFiles();
  // Every open index's pages read anew (after other programs' changes).
  void RefreshFulltextFiles();
  void ReopenFulltextFiles();
  void CloseFulltextIndexes();
  // The keyword table search over a Relation column (every level).
  TKdbResult SearchKeywordTables(const std::string& ColumnName, const std::u16string& Text, int32_t Kind,
                                 TKdbFulltextResult& Result);

  // KdbTableKeys.cpp
  // For every usable index: the key of Remove numbered RemoveNo out and the
  // key of Add numbered AddNo in (either may be nil), unless both keys are
  // the same.  A failure (4 or 5, reported) restores every index changed.
  // With only Add, the key of slot BuiltSlot is FUniqueKey, built for Add
  // and AddNo by the uniqueness check.
  TKdbResult ChangeKeys(const TKdbConstBytes* Remove, int32_t RemoveNo, const TKdbConstBytes* Add, int32_t AddNo,
                        int32_t BuiltSlot = -1);
  using TBufferClaim = TKdbBufferClaim;
  // What one index went through in ChangeKeys, to be taken back.
  struct TKeyStep {
    TKdbIndexFile* Index = nullptr;
    TKdbIndexKey Removed, Added;
    bool WasRemoved = false, WasAdded = false;
  };

  // KdbTableValues.cpp
  // The bytes an item stores in a column of Type: a wide memo's text as
  // UTF-16LE (its byte text when the wide text is empty).
  static std::string ItemValue(const TKdbBlobData& Item, int32_t Type);
  // A chain stored for a record about to be written: its column and the
  // number the record buffer held there before.
  struct TNewValue {
    int32_t Column;
    int32_t Previous;
  };
  // The memo file for Memo columns, the blob file for Blob and WideMemo.
  TKdbBlockedBinaryFile* ValueFile(int32_t Column);
  // Value stored after freeing the chain at OldFirst (0: none); the new
  // first block, or the failure reported with the table name.
  TKdbResult StoreValue(int32_t Column, int32_t OldFirst, const std::string& Value);
  // Value into Column, freeing the chain Buffer held there.
  TKdbResult PutValue(TKdbBytes Buffer, int32_t Column, const std::string& Value);
  // Every item in a new chain whose number goes into Buffer; the chains
  // Buffer held are not freed.  A failure frees the new chains again and
  // leaves Buffer as it was.
  TKdbResult StoreNewValues(TKdbBytes Buffer, const TKdbBlobDataList& Items, std::vector<TNewValue>& Stored);
  // Frees the new chains and puts the previous numbers back into Buffer.
  void DiscardNewValues(TKdbBytes Buffer, const std::vector<TNewValue>& Stored);
  // Frees the chains of Record's columns in Columns (every memo, blob and
  // wide-memo column when nil) that a record no longer uses; damaged
  // files (112, 113) are passed over, other failures reported.
  void FreeValues(TKdbConstBytes Record, const std::vector<TNewValue>* Columns);

  // KdbTableLocks.cpp
  void EnterTable();
  // EnterTable without waiting; false when another thread is inside.
  bool TryEnterTable();
  void LeaveTable();
  TKdbResult AcquireRead(bool Wait);
  // EndRead inside the section: True when a lock went, after which the
  // caller pauses once it has left the section.
  bool EndReadInSection();
  TKdbResult AcquireWrite(bool Wait);
  // Takes the table lock down to what the counts need; flushes when a write
  // lock goes.  True when a lock was given up that another session waits
  // for (the lock file's header counts the waiting sessions).
  bool ApplyLockState();
  // LockRecord without its count: Keep false gives the lock up at once.
  // Without Wait a record another session holds is refused at once.
  TKdbResult TakeRecordLock(int32_t RecNo, IRelationListener* Listener, bool Keep, bool Wait = true);
  // One turn of the lock file's header lock, with the table's critical
  // section, for the steps of one delete (the probe of the record's lock and
  // the record's move).  Taken only when Wanted, while this session holds
  // the write lock and no record lock.  Holds nothing otherwise.
  class THeaderTurn {
  public:
    THeaderTurn(TKdbTable& Table, bool Wanted);
    ~THeaderTurn() { End(); }
    THeaderTurn(const THeaderTurn&) = delete;
    THeaderTurn& operator=(const THeaderTurn&) = delete;
    bool Held() const { return FHeld; }
    void End();

  private:
    TKdbTable& FTable;
    bool FHeld = false;
  };
  // True while a file of the table has changed pages not written.
  bool HasUnwrittenPages();
  // The table lock the counts need now (none, read or write).
  uint8_t NeededLockState() const;
  bool HasForeignChanges();
  void ResyncWithLockFile();
  void ArmRelease();
  // Reports an engine error of the lock file; its negation.
  TKdbResult LockFileFailure(const EKdbEngine& Error);

  // KdbTableJournal.cpp
  TKdbResult StartJournal();
  // The journal left by a program that died during a transaction is rolled
  // back when no live session holds the table's write lock.  0, or the
  // failure (reported) of an undo that left the journal: the table must
  // not be changed on top of it.
  TKdbResult RecoverRedoLog();
  void OnDeadSession();
  TKdbResult UndoJournal(TKdbRedoLog& Log, bool AfterCrash);
  class TJournalUndo;
  // Images of every version of a record a journal holds, by record.
  using TRecordVersions = std::map<int32_t, std::vector<size_t>>;
  // Reads the whole journal before anything is undone: drops a torn last
  // change (after a crash), gathers the versions of the records, and answers
  // -KdbErrorReadFile (reported, nothing changed) for a journal that names a
  // record the table cannot have had.
  TKdbResult SurveyJournal(TKdbRedoLog& Log, bool AfterCrash, TRecordVersions& Versions);
  // Whether the change just read, the newest of the journal, was cut short
  // while it was written.
  bool IsTornChange(const TKdbRedoLog& Log);
  bool JournalFileExists();
  // Brings the running transaction's journal to the disk; -KdbErrorWriteFile
  // (reported with the journal's name) when that fails.
  TKdbResult SyncJournal();
  // Rolls back the transaction of a failed commit before a write lock is
  // taken for anything else; 0 when there is none or it is undone.
  TKdbResult UndoFailedCommit();

  // Sets FFileName and FFolder, its folder (asked for at every file
  // object and name the table makes).
  void AssignFileName(const std::u16string& FileName);

  std::u16string FFileName;
  std::string FFolder;
  std::u16string FPassword;
  TKdbNamedDefs FChecks;
  TKdbNamedDefs FForeignKeys;
  std::vector<std::unique_ptr<TKdbFulltextIndex>> FFulltext;
  // Brings the running transaction's journal to the disk before the page
  // cache writes any of the table's files, whoever flushes them.
  class TJournalWriteAhead : public IKdbWriteAhead {
  public:
    explicit TJournalWriteAhead(TKdbTable& Table) : FTable(Table) {}
    void BeforePageWrite() override;

  private:
    TKdbTable& FTable;
  };
  // Declared before the files, whose storages ask it.
  TJournalWriteAhead FWriteAhead{*this};
  std::unique_ptr<TKdbRedoLog> FJournal;
  bool FIntegritySuspended = false;
  // Buffers kept between key changes and uniqueness checks, so that they
  // allocate only while keys grow; a key change that finds them in use
  // takes its own.
  std::vector<TKeyStep> FKeySteps;
  bool FKeyStepsInUse = false;
  TKdbIndexKey FUniqueKey, FUniqueFound;
  // The slot whose key of the checked record FUniqueKey holds; -1: none.
  int32_t FUniqueKeySlot = -1;
  int32_t FRefusingKeySlot = -1;
  // The record a delete removes and the last one it moves, kept between
  // deletes.
  std::vector<uint8_t> FDeletedRecord, FMovedRecord;
  bool FDeleteBuffersInUse = false;
  // The record a modify replaces, kept between modifies.
  std::vector<uint8_t> FModifiedRecord;
  bool FModifyBufferInUse = false;
  int32_t FFlushCount = 0;
  std::array<std::unique_ptr<TKdbIndexFile>, KdbTableIndexSlots> FIndexes;
  int32_t FRecordLockCount = 0;
  TcvCriticalSection FLock;
  // The thread inside FLock and how often it entered.
  std::atomic<std::thread::id> FLockOwner{};
  int32_t FLockEntries = 0;
  std::unique_ptr<TKdbLockFile> FLockFile;
  int32_t FReadLocks = 0;
  int32_t FWriteLocks = 0;
  int32_t FExclusiveLocks = 0;
  std::atomic<uint8_t> FLockState{0};
  std::atomic<bool> FReleaseArmed{false};
  std::atomic<int64_t> FLastRelease{0};
  int16_t FPendingError = 0;
  std::unique_ptr<TKdbMemoFile> FMemoFile;
  std::unique_ptr<TKdbBlobFile> FBlobFile;
  std::unique_ptr<TKdbDataFile1> FDataFile;
  bool FRelationTable = false;
  bool FUniqueId = false;

  IKdbTableSession* FSession = nullptr;
  TOpenState FOpenState = TOpenState::Closed;
  bool FTolerantOpen = false;
  // Set while the open holds the lock file's header lock to recover a
  // journal before anybody else can look at the table.
  bool FHoldsHeaderForRecovery = false;
  bool FRecovering = false;
  // A rollback or commit of this table failed and left its journal.
  bool FJournalLeft = false;
  // A commit failed: its transaction waits, journal attached and table
  // write-locked, for a rollback.
  bool FCommitFailed = false;
  bool FRollingBack = false;
  // The journal's base name made last, for the file system it was made
  // with: an absolute folder expands alike each time.  Dropped with a new
  // file name.
  struct TJournalName {
    TcvFileSystem* FileSystem = nullptr;
    std::string Base;
  };
  std::mutex FJournalNameLock;
  TJournalName FJournalName;
  // The first write lock is the one a running transaction keeps: an
  // operation then ends on it.
  bool FWriteLockKept = false;
};
