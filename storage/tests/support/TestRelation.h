// A relation of records held in memory, for the tests of the relation base
// and of the layers that use relations.  It does the least those tests
// need: columns laid out one after the other, records in a vector, index
// files in slots 0 to 50 (in the services' database file system, else in
// a folder of the relation's own), RecordIds from a counter, and locks
// that are counted and can be refused, or taken in a lock file shared with
// other programs.  Blob, memo, full-text and integrity operations are not
// part of it (EcvPreconditionFailed).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/OSFileSystem.h"
#include "platform/os/tests/support/TestFiles.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbLockFile.h"
#include "storage/KdbRelation.h"

class TTestRelation : public TKdbRelation {
public:
  TTestRelation(TKdbServices& Services, int16_t Level, std::string FileName = "Test.dat");

  // Adds a column to the schema that Open makes the relation's columns
  // from; its offset follows the columns before it.  The definition as the
  // schema keeps it.
  TKdbColumnDef& AddColumn(std::unique_ptr<TKdbColumnDef> Def);
  // A column of the factory's class for Type; Length sets the characters of
  // a String or WideString.  KdbColNullable makes it nullable at the
  // relation's level, with a null byte where the level gives it one.
  TKdbColumnDef& AddColumn(int16_t Type, const std::string& Name, int32_t Flags = 0, int32_t Length = 0);
  // Open with every right; EcvPreconditionFailed when that fails.
  void OpenForTest();

  // A new index file over Definition in Slot holding the keys of the
  // records so far, open; named Name, else "Index" and the slot (with
  // ".ind" below level 4).  It replaces what the slot held.
  TKdbIndexFile& SetIndex(int32_t Slot, const TKdbIndexDef& Definition, const std::string& Name = "");
  // An index object for Name with Definition in Slot, as a table puts its
  // indexes into their slots at open: the file is opened on first use.
  TKdbIndexFile& AssignIndex(int32_t Slot, const std::string& Name, const TKdbIndexDef& Definition);
  // Appends a copy of the record buffer as it is; its record number.  Its
  // keys go into every open index (AppendRecord does the same).
  int32_t AppendBuffer();
  // From now on the table lock is taken in the lock file BaseName of
  // FileSystem for session SessionId, shared with other programs; a lock
  // that cannot be had is -104 (reported).
  void ShareThroughLockFile(TcvOSFileSystem& FileSystem, const std::string& BaseName, int32_t SessionId);

  std::vector<std::vector<uint8_t>> Records;
  TKdbIndexDef IdDefinition{};
  int32_t NextRecordId = 1;
  TKdbResult OpenResult = 0;
  TKdbResult CloseResult = 0;
  TKdbResult ReadLockResult = 0;
  TKdbResult WriteLockResult = 0;
  TKdbResult ExclusiveResult = 0;
  int32_t ReadDepth = 0;
  int32_t ReadLocksTaken = 0;
  int32_t WriteDepth = 0;
  int32_t ExclusiveDepth = 0;
  int32_t RecordsRead = 0;
  int32_t IndexListChanges = 0;
  std::vector<int32_t> RemovedIndexes;
  // Called before every write lock is asked for, and before every record
  // is read.
  std::function<void()> OnBeginWrite;
  std::function<void(int32_t RecNo)> OnReadRecord;

  bool IsOpen() const override { return FOpen; }
  bool IsReadOnly() const override { return (Flags() & KdbOpenAccessMask) == 0; }
  bool IsExclusive() const override { return (Flags() & KdbOpenExclusive) != 0; }
  std::string GetFileName() const override { return FFileName; }
  std::string GetTableName() const override { return TableNameFromFileName(FFileName); }
  int16_t GetTableLevel() const override { return FLevel; }
  int32_t GetRecordSize() const override { return FRecordSize; }
  int32_t GetRecordCount() override { return int32_t(Records.size()); }
  int32_t GetCheckCount() const override { return 0; }
  TKdbCheckDef* GetCheck(int32_t) const override { return nullptr; }
  int32_t GetForeignKeyCount() const override { return 0; }
  TKdbForeignKeyDef* GetForeignKey(int32_t) const override { return nullptr; }
  TKdbResult InternalOpen(uint16_t Flags) override;
  TKdbResult InternalClose() override;
  TKdbIndexFile* GetIndexFile(int32_t Slot) override;
  TKdbResult OpenIndexAt(int32_t Slot, const std::string& Name) override;
  TKdbResult CloseIndexAt(int32_t Slot) override;
  void IndexListChanged() override { ++IndexListChanges; }
  void IndexRemoved(int32_t Slot) override { RemovedIndexes.push_back(Slot); }
  TcvFileSystem* GetFileSystem(int32_t IndexKind) override;
  int32_t GetBlobSize(int32_t, int32_t) override;
  int32_t GetMemoSize(int32_t, int32_t) override;
  TKdbResult ReadMemo(int32_t, int32_t, std::string&, bool, int32_t) override;
  uint16_t GetBlobHeader(int32_t, int32_t) override;
  TKdbResult ReadBlob(int32_t, int32_t, std::string&) override;
  TKdbResult ReadWideMemo(int32_t, int32_t, std::u16string&) override;
  TKdbResult CheckIntegrity(TKdbRelation*) override;
  TKdbResult EmptyTable() override;
  TKdbResult FlushBuffers() override { return 0; }
  TKdbResult RefreshBuffers() override { return 0; }
  std::string GetBaseDirectory(int32_t) override { return {}; }
  void GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) override;
  int32_t GetMaxRecords() override { return 1000000; }
  int32_t GetColumnNo(std::string_view Name) override { return FindColumn(Name); }
  TKdbIndexDef GetIdDefinition() override { return IdDefinition; }
  int32_t FirstRecNo() override { return Records.empty() ? 0 : 1; }
  int32_t NextRecNo(int32_t RecNo) override { return RecNo < int32_t(Records.size()) ? RecNo + 1 : 0; }
  int32_t PriorRecNo(int32_t RecNo) override { return RecNo > 1 ? RecNo - 1 : 0; }
  int32_t LastRecNo() override { return int32_t(Records.size()); }
  TKdbResult AssignRecordId(TKdbBytes Buffer) override;
  TKdbResult AdjustRecordIdCounter(TKdbConstBytes) override { return 0; }
  TKdbResult ReleaseRecordId(int32_t) override { return 0; }
  TKdbResult ReadRecord(int32_t RecNo, TKdbBytes Buffer) override;
  void InitRecord(TKdbBytes Buffer) override;
  TKdbResult AppendRecord(TKdbBytes Buffer, TKdbBytes Second) override;
  TKdbResult DeleteRecord(TKdbConstBytes, int32_t) override;
  TKdbResult ComputeColumns(TKdbBytes, uint8_t) override { return 0; }
  int32_t GetNextRecordId() override { return NextRecordId; }
  TKdbResult WriteMemo(TKdbBytes, int32_t, const std::string&) override;
  TKdbResult WriteBlob(TKdbBytes, int32_t, const std::string&) override;
  TKdbResult WriteWideMemo(TKdbBytes, int32_t, const std::u16string&) override;
  // The record's key text through sys_Id; -19 for an unknown id.
  TKdbResult GetRecordIdText(int32_t Id, std::u16string& Text) override;
  int32_t FindFulltextIndex(const std::string&) override { return 0; }
  TKdbResult SearchFulltext(const std::string&, const std::u16string&, int32_t, TKdbFulltextResult&) override;
  int32_t GetUserCount() override { return 1; }
  int32_t GetReadLockCount() override { return ReadDepth; }
  int32_t GetWriteLockCount() override { return 0; }
  TKdbResult CheckForChanges() override { return 0; }
  TKdbResult TryBeginRead() override { return BeginRead(); }
  TKdbResult TryBeginWrite() override { return BeginWrite(); }
  // ExclusiveResult when it is negative, else 0.
  TKdbResult LockExclusive() override;
  // ReadLockResult or WriteLockResult when it is negative, else 0 and one
  // more lock.
  TKdbResult BeginRead() override;
  TKdbResult BeginWrite() override;
  void EndRead() override;
  TKdbResult EndWrite() override;
  TKdbResult UnlockExclusive() override;
  TKdbResult LockRecord(int32_t, IRelationListener*) override { return 0; }
  TKdbResult LogRecordMove(int32_t, int32_t) override { return 0; }
  TKdbResult UnlockRecord(int32_t) override { return 0; }
  TKdbResult Resync(int32_t, int32_t, int32_t) override { return 0; }

private:
  // The keys of record RecNo into every open index.
  void InsertRecordKeys(int32_t RecNo);
  TKdbResult RefuseLock();

  std::string FFileName;
  int16_t FLevel;
  bool FOpen = false;
  int32_t FRecordSize = 0;
  std::vector<std::unique_ptr<TKdbColumnDef>> FSchema;
  std::unique_ptr<TTempDir> FOwnDir;
  std::unique_ptr<TcvOSFileSystem> FOwnFileSystem;
  std::unique_ptr<TKdbLockFile> FLockFile;
  std::array<std::unique_ptr<TKdbIndexFile>, KdbMaxIndexSlot + 1> FIndexFiles;
};

// A definition of the given entries, the rest zero.
TKdbIndexDef IndexDefOf(std::initializer_list<TKdbIndexField> Fields);

// Makes R a table whose records have a RecordId (column 1) and a Name of 20
// characters (column 2), with sys_Inr in slot 0 and sys_Id on the name in
// slot 1; opens it and appends a record for each of Names with the next
// RecordIds.
void MakeIdTable(TTestRelation& R, std::initializer_list<const char*> Names);

// Counts what a relation tells it.
class TTestListener : public IRelationListener {
public:
  explicit TTestListener(std::string Name = "Listener") : Name(std::move(Name)) {}
  std::string GetListenerName() override { return Name; }
  void RecordMoved(int32_t NewRecNo, int32_t OldRecNo) override { Events.push_back("moved " + std::to_string(NewRecNo) + " " + std::to_string(OldRecNo)); }
  void RecordModified(int32_t RecNo) override { Events.push_back("modified " + std::to_string(RecNo)); }
  void TableChanged() override { Events.push_back("changed"); }
  void TableEmptied() override { Events.push_back("emptied"); }
  void CanRemoveIndex(int32_t, bool&) override {}
  void IndexRemoved(int32_t Slot) override { Events.push_back("index removed " + std::to_string(Slot)); }
  bool IsRecordInUse(int32_t) override { return false; }

  std::string Name;
  std::vector<std::string> Events;
};
