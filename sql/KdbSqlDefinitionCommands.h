// The data-definition statements: CREATE TABLE, ALTER TABLE, CREATE
// [UNIQUE] INDEX, CREATE FULLTEXTINDEX, UPDATE [FULLTEXT]INDEX and DROP.
// They hold what the statement says; execution reads them.  A column
// definition becomes the engine's field record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NamedDefs.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlDefinitions.h"

class TKdbFieldSpec;

// Column, keys and checks shared by CREATE TABLE and ALTER TABLE.
class TKdbSqlTableDefinitionCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  ~TKdbSqlTableDefinitionCommand() override;
  std::u16string GetSqlText() const override { return u""; }
  void AddCandidateKey(std::unique_ptr<TKdbCandidateKeyDef> Key) { CandidateKeys.Add(std::move(Key)); }
  void AddForeignKey(std::unique_ptr<TKdbForeignKeyDef> Key) { ForeignKeys.Add(std::move(Key)); }
  void AddCheck(std::unique_ptr<TKdbSqlCheckConstraint> Check) { Checks.push_back(std::move(Check)); }
  int32_t GetCheckCount() const { return int32_t(Checks.size()); }

  int16_t Level;
  uint8_t Encryption;
  std::u16string Password;
  std::u16string Language;
  int32_t Capacity = 0;
  TKdbNamedDefs CandidateKeys;
  TKdbNamedDefs ForeignKeys;
  std::vector<std::unique_ptr<TKdbSqlCheckConstraint>> Checks;
};

class TKdbSqlCreateTableCommand : public TKdbSqlTableDefinitionCommand {
public:
  explicit TKdbSqlCreateTableCommand(TKdbLocalSession* Session);
  void AddColumn(std::unique_ptr<TKdbSqlColumnDefinition> Column) { Columns.push_back(std::move(Column)); }
  int32_t GetColumnCount() const { return int32_t(Columns.size()); }
  // Column from 1, written for the statement's level.
  void GetColumnSpec(int32_t Column, TKdbFieldSpec& Record) const;

  std::vector<std::unique_ptr<TKdbSqlColumnDefinition>> Columns;
};

// One column clause per entry: ADD (empty name, definition), DROP (name,
// none), MODIFY (name, definition), RENAME (old name, a definition holding
// only the new name with type 0).
class TKdbSqlAlterTableCommand : public TKdbSqlTableDefinitionCommand {
public:
  explicit TKdbSqlAlterTableCommand(TKdbLocalSession* Session);
  void AddColumnName(const std::string& Name) { ColumnNames.push_back(Name); }
  void AddColumnChange(std::unique_ptr<TKdbSqlColumnDefinition> Change) { ColumnChanges.push_back(std::move(Change)); }
  void AddDroppedConstraint(const std::string& Name) { DroppedConstraints.push_back(Name); }
  int32_t GetColumnChangeCount() const { return int32_t(ColumnNames.size()); }
  const std::string& GetColumnName(int32_t Index) const { return ColumnNames[size_t(Index)]; }
  // Index from 0; Level is the table's effective level.
  void GetColumnSpec(int32_t Index, int16_t Level_, TKdbFieldSpec& Record) const;
  std::string GetChangeName(int32_t Index) const;
  uint8_t GetChangeType(int32_t Index) const { return ColumnChanges[size_t(Index)]->SqlType; }

  std::vector<std::string> ColumnNames;
  std::vector<std::unique_ptr<TKdbSqlColumnDefinition>> ColumnChanges;
  std::vector<std::string> DroppedConstraints;
};

class TKdbSqlCreateIndexCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  std::u16string GetSqlText() const override { return u""; }
  void AddColumn(std::unique_ptr<TKdbSqlSortSpecification> Column) { Columns.Add(std::move(Column)); }
  // "{a},-{b}": the columns in order, a descending one with "-".
  std::string GetIndexText() const;

  std::string IndexName;
  uint8_t Unique = 0;
  TKdbSqlSortSpecificationList Columns;
};

class TKdbSqlCreateFulltextIndexCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  std::u16string GetSqlText() const override { return u""; }

  std::string IndexName;
  std::vector<std::string> Columns;
  std::string Dictionary;
  uint8_t CreateDictionary = 0;
  uint8_t UpdateDictionary = 0;
};

class TKdbSqlUpdateIndexCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  std::u16string GetSqlText() const override { return u""; }

  std::string IndexName;  // "*" for all indexes
  uint8_t Fulltext = 0;
};

class TKdbSqlDropCommand : public TKdbSqlCommand {
public:
  using TKdbSqlCommand::TKdbSqlCommand;
  std::u16string GetSqlText() const override { return u""; }
  bool IsIndexDrop() const { return !IndexName.empty(); }

  std::string IndexName;
};
