// The table component: the dataset of one stored table of a database.  It
// opens the table by name and a cursor on it, orders the view by an index,
// follows a master dataset and a word filter, and offers the table's
// structure (field, index, full-text index, check and foreign-key
// definitions) as collections that are read from an open table and written
// back to create or restructure one.
//
// Not related to the engine's stored table TKdbTable (engine/KdbTable.h):
// this one lives in namespace KdbDataSet.
//
// The members are defined in these files: KdbTableComponent.cpp (state,
// opening, index names, structure reading), KdbTableComponentCreate.cpp
// (table and index creation, restructuring, deleting, renaming, the
// keyword index), KdbDataSetFilter.cpp (ApplyFilter with the word filter,
// SetKey, GotoKey, GotoNearest) and KdbDataSetMaster.cpp (master link,
// MasterSource, MasterFields, DetailFields, link text, InternalInsert).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "access/KdbDataSet.h"
#include "access/KdbDataSetDefs.h"
#include "access/KdbDatabase.h"
#include "access/KdbEngineInterface.h"
#include "platform/data/DataLinks.h"
#include "platform/data/FieldDefs.h"

struct TKdbLockInfo;
class TKdbKeywordIndexSpec;

namespace KdbDataSet {

// The class library's master link with the link-model flag: set when the
// detail follows a table component master through the database's link
// model without MasterFields.
class TKdbMasterDataLink : public TMasterDataLink {
public:
  explicit TKdbMasterDataLink(TDataSet* DataSet) : TMasterDataLink(DataSet) {}
  bool LinkModel = false;
};

// Refuse a text longer than MaxLength, the room of its record field, with
// the engine's message 75 instead of cutting it to something else.
void CheckFieldRoom(std::string_view Text, size_t MaxLength);
void CheckFieldRoom(std::u16string_view Text, size_t MaxLength);

// Registers a dataset for the engine's progress reports while it lives and
// gives the registration back as it found it.
class TKdbProgressScope {
public:
  explicit TKdbProgressScope(TKdbDataSet* DataSet) : FPrevious(ProgressDataSet()) { SetProgressDataSet(DataSet); }
  ~TKdbProgressScope() { SetProgressDataSet(FPrevious); }
  TKdbProgressScope(const TKdbProgressScope&) = delete;
  TKdbProgressScope& operator=(const TKdbProgressScope&) = delete;

private:
  TKdbDataSet* FPrevious;
};

// The text that marks an index or full-text index the engine cannot read.
inline constexpr const char* DefectIndexText = "DEFECT, DELETE AND RECREATE";

class TKdbTable : public TKdbDataSet {
public:
  explicit TKdbTable(TComponent* AOwner = nullptr);
  ~TKdbTable() override;

  // That of TKdbDataSet; from a table component also the table's
  // properties (name, key, flags, index, definitions, master, level...).
  void Assign(TPersistent* Source) override;

  // --- Table ---
  const std::string& TableName() const { return FTableName; }
  // While loading stored as it is; otherwise the dataset must be closed
  // and a property-change data event follows a change.
  void SetTableName(const std::string& Value);
  // Encryption byte of a table to create or restructure; read back at open.
  uint8_t SecurityLevel() const { return FSecurityLevel; }
  void SetSecurityLevel(uint8_t Value) { FSecurityLevel = Value; }
  // Password of the table (open, create, restructure, rename, delete).
  // SetKey with an argument sets it; SetKey() starts a key search.
  const std::u16string& Key() const { return FKey; }
  void SetKey(const std::u16string& Value) { FKey = Value; }
  // The open table; 0 when none.
  TKdbRelationHandle Relation() const { return FRelation; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  // Values 1 to 5, else "Gültige Tabellen-Level sind 1 bis 5".
  void SetTableLevel(int32_t Value);
  const std::string& LangDriver() const { return FLangDriver; }
  void SetLangDriver(const std::string& Value) { FLangDriver = Value; }
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t Value) { FCapacity = Value; }
  TKdbFlushMode FlushMode() const { return FFlushMode; }
  void SetFlushMode(TKdbFlushMode Value) { FFlushMode = Value; }

  // --- Index ---
  const std::string& IndexName() const { return FIndexName; }
  // While the cursor is open the index is applied and the view stays on
  // the active record.
  void SetIndexName(const std::string& Value);
  TIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetIndexDefs(TIndexDefs* Value);
  TKdbFulltextIndexDefs& FulltextIndexDefs() { return *FFulltextIndexDefs; }
  void SetFulltextIndexDefs(TKdbFulltextIndexDefs* Value);
  const std::string& FulltextIndexName() const { return FFulltextIndexName; }
  void SetFulltextIndexName(const std::string& Value) { FFulltextIndexName = Value; }
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  // Keyword table of the word filter and of keyword indexes (levels below 4).
  TKdbTable* FullTextTable() const { return FFullTextTable; }
  void SetFullTextTable(TKdbTable* Value);

  // --- Master (KdbDataSetMaster.cpp) ---
  TKdbMasterDataLink& MasterLink() { return *FMasterLink; }
  TDataSource* MasterSource() const { return FMasterSource; }
  // Refuses a source whose chain of masters reaches this dataset:
  // "Zirkuläre Datenverknüpfung ist nicht erlaubt".
  void SetMasterSource(TDataSource* Value);
  std::string MasterFields() const;
  void SetMasterFields(const std::string& Value);
  const std::string& DetailFields() const { return FDetailFields; }
  void SetDetailFields(const std::string& Value);
  // Sets up the master link from MasterSource, MasterFields and the link model.
  void SetupMasterLink();
  // Shows the detail records of the master's present record, when the
  // master is active.
  void LinkToMaster();
  // Links again and stays on the same record when it is still shown.
  void MasterChanged(TObject* Sender);
  void MasterDisabled(TObject* Sender);
  // The link-model text "$D[fields]=$M[fields]" towards a table master.
  std::string MasterLinkText(TKdbTable* Master);

  // --- Key searches (KdbDataSetFilter.cpp) ---
  void SetKey();
  bool GotoKey();
  void GotoNearest();

  // --- Structure operations ---
  void CreateTable();
  void AlterTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const std::string& NewName);
  bool Exists();
  void AddIndex(const std::string& Name, const std::string& Fields, const std::string& DescFields,
                TIndexOptions Options);
  void DeleteIndex(const std::string& Name);
  void RegenerateIndex(const std::string& Name);
  void AddFulltextIndex(const std::string& Fields, const std::string& RelationFieldName, int32_t FrequencyLimit,
                        const std::string& StopWordFile);
  // The record of KdbCreateKeywordIndex for a keyword index over Fields
  // into KeywordTable through the Relation column RelationFieldName; a text
  // that does not fit its place is refused.  Column names are Windows-1252,
  // the table and the stop-word file are named as TableName is.
  static void KeywordIndexRecord(const std::string& KeywordTable, const std::string& Fields,
                                 const std::string& RelationFieldName, int32_t FrequencyLimit,
                                 const std::string& StopWordFile, TKdbKeywordIndexSpec& Record);
  std::string GetFileName();
  // Upper-case file name of TableName without folder and ".dat".
  std::string GetBaseName() const;
  void GetTableUsage(TKdbLockInfo& Info);

  // Opens the table by name (reusing an open one of the session) and
  // answers its relation handle; read-only when the file refuses writes,
  // unless the component or the database is ReadOnly.
  TKdbRelationHandle OpenTableByName();
  // The name an index has on disk at the present table level: ".ind"
  // added up to level 3, ".IND" dropped at 4 and 5.
  std::string NormalizeIndexName(const std::string& Name) const;
  // "(expr)" for an expression index, else "${a},-${b}"; raises when a
  // descending field is not among the fields.
  static std::string IndexDefinitionText(const std::string& Name, const std::string& Fields,
                                         const std::string& DescFields, const std::string& Expression,
                                         TIndexOptions Options);

  // The structure readers; each opens the cursor for the read when it is
  // closed and closes it again.
  void ReadIndexDefs();
  void ReadFulltextIndexDefs();
  void ReadConstraints();
  void ReadForeignKeyDefs();

  // --- Overrides of TKdbDataSet ---
  void OpenEngineCursor() override;
  void ApplyFilter(const std::u16string& FilterText, const std::u16string& WordFilter,
                   TFilterOptions Options) override;
  void GetCurrentIndexName(std::string& Name) override;

  TDataSource* GetDataSource() override;
  std::string PSGetKeyFields() override;

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void DefChanged(TObject* Sender) override;
  void InternalInsert() override;
  void UpdateIndexDefs() override;
  void InternalOpen() override;
  void InternalClose() override;

  // Applies IndexName to the open cursor.
  void ApplyIndexName();
  // Runs Read with the cursor open; a cursor opened for it is closed
  // again, also on failure.
  void ReadWithCursor(const std::function<void()>& Read);

  // --- State, in the order of the component's data model ---
  std::string FTableName;
  uint8_t FSecurityLevel = 0;
  std::u16string FKey;
  TKdbRelationHandle FRelation = 0;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::string FIndexName;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::unique_ptr<TKdbFulltextIndexDefs> FFulltextIndexDefs;
  std::string FFulltextIndexName;
  bool FStoreDefs = false;
  TKdbTable* FFullTextTable = nullptr;
  std::unique_ptr<TKdbMasterDataLink> FMasterLink;
  TDataSource* FMasterSource = nullptr;
  std::string FMasterFields;
  std::string FDetailFields;
  std::string FLangDriver;
  int32_t FCapacity = 10000000;
  TKdbFlushMode FFlushMode = TKdbFlushMode::tfmDefault;
};

}  // namespace KdbDataSet
