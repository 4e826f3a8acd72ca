// Data-definition commands: CREATE TABLE, CREATE [UNIQUE] INDEX, CREATE
// FULLTEXTINDEX, ALTER TABLE, UPDATE [FULLTEXT]INDEX and DROP.
//
// Each Resolve opens its table (CREATE TABLE and CREATE FULLTEXTINDEX open
// nothing); each Execute finds it again by name and hands the work to the
// local session or the stored table.  ALTER TABLE builds the whole new
// description first: field descriptions from the table's columns and the
// statement's changes, and the kept keys, checks and foreign keys with
// renamed columns renamed in them.  A change that cannot be made is refused
// before the session writes anything.

#include "sql/KdbDdlCommands.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NamedDefs.h"
#include "foundation/Paths.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "sql/KdbSqlCheckDef.h"
#include "sql/KdbSqlDefinitionCommands.h"
#include "sql/KdbSqlExpressions.h"
#include "storage/KdbCalculation.h"
#include "storage/KdbColumnDef.h"

namespace {

// The engine interface's codes these commands return.
constexpr TKdbResult KdbResultCannotOpenTable = -1;
constexpr TKdbResult KdbResultCannotCreateTable = -14;
constexpr TKdbResult KdbResultIndexMissing = -16;

// The relation open flags of Resolve and of the index creation.
constexpr uint16_t DefinitionOpenFlags = 0xF8FF;
constexpr uint16_t DropTableOpenFlags = 0xF9FF;
constexpr uint16_t CreateIndexOpenFlags = 0xFBFF;

// Records engine message Code with Argument; Result.
TKdbResult Report(TKdbLocalSession& Session, int32_t Code, const std::string& Argument, TKdbResult Result) {
  Session.Services().SetError(Code, Argument);
  return Result;
}

// Opens Name without the read-only fallback; a negative result, else 0.
TKdbResult OpenForDefinition(TKdbLocalSession& Session, const std::string& Name, uint16_t Flags, bool OpenLinked) {
  const int32_t handle = Session.FindOrOpenTable(Name, u"", Flags, OpenLinked, true);
  return handle < 0 ? handle : 0;
}

// The stored table open under Name; nil when none is.
TKdbTable* OpenStoredTable(TKdbLocalSession& Session, const std::string& Name) {
  const int32_t handle = Session.FindRelationNo(Name);
  return handle > 0 ? dynamic_cast<TKdbTable*>(Session.GetRelation(handle)) : nullptr;
}

// Runs Body; an engine exception raised inside it is recorded and gives its
// negated code.
TKdbResult RunRecorded(TKdbLocalSession& Session, const std::function<TKdbResult()>& Body) {
  try {
    return Body();
  } catch (const EKdbEngine& e) {
    Session.Services().SetError(e.ErrorCode, e.Description);
    return -e.ErrorCode;
  }
}

// ---------------------------------------------------------------------------
// ALTER TABLE: the new description of the table

// A column list item names Column: a leading "$" and braces aside, without
// regard to case.
bool ItemNamesColumn(std::string Item, const std::string& Column) {
  if (!Item.empty() && Item[0] == '$') Item.erase(0, 1);
  if (Item.size() >= 2 && Item.front() == '{' && Item.back() == '}') Item = Item.substr(1, Item.size() - 2);
  return SameText(Item, Column);
}

// The list item Item with the column name replaced, its "$" kept.
std::string RenamedItem(const std::string& Item, const std::string& OldName, const std::string& NewName) {
  if (!ItemNamesColumn(Item, OldName)) return Item;
  return (!Item.empty() && Item[0] == '$' ? "$" : "") + NewName;
}

bool ListNamesColumn(const TStringList& Items, const std::string& Column) {
  for (int32_t i = 0; i < Items.Count(); ++i)
    if (ItemNamesColumn(Items.Get(i), Column)) return true;
  return false;
}

// The comma text of Items with OldName renamed.
std::string RenamedList(const TStringList& Items, const std::string& OldName, const std::string& NewName) {
  TStringList renamed;
  for (int32_t i = 0; i < Items.Count(); ++i) renamed.Add(RenamedItem(Items.Get(i), OldName, NewName));
  return renamed.GetCommaText();
}

// Text with the column OldName named NewName; a name is found without
// regard to case.  An SQL text also names a column in double quotes, and
// gets the new name as SQL must read it.
std::u16string RenamedInText(const std::u16string& Text, const std::string& OldName, const std::string& NewName,
                             bool Sql) {
  const std::u16string newWide = AnsiToWide(NewName);
  if (Sql) return ReplaceIdentifier(Text, AnsiToWide(OldName), SqlQuoteName(newWide), riIgnoreCase | riQuotedNames);
  return ReplaceIdentifier(Text, AnsiToWide(OldName), newWide, riIgnoreCase);
}

// A condition or id text names Column.
bool TextNamesColumn(const std::u16string& Text, const std::string& Column, bool Sql) {
  return RenamedInText(Text, Column, "\x01", Sql) != Text;
}

// The field descriptions of Table's columns, each taking its own column's
// values.
TKdbFieldSpecList ColumnFieldsOf(TKdbTable& Table) {
  TKdbFieldSpecList fields;
  for (int32_t column = 1; column <= Table.GetColumnCount(); ++column) {
    TKdbFieldSpec field;
    Table.GetColumnInfo(column, field);
    fields.push_back(field);
  }
  return fields;
}

class TAlterTablePlan {
public:
  TAlterTablePlan(TKdbLocalSession& Session, TKdbTable& Table, TKdbSqlAlterTableCommand& Statement)
      : Session(Session), Table(Table), Statement(Statement) {}

  // Builds the description; 0, or the refusal (recorded).
  TKdbResult Build();
  TKdbResult Run(int32_t Handle);

private:
  void KeepTableDefinitions();
  // The index of the field named Name (without regard to case), -1.
  int32_t FindField(const std::string& Name) const;
  TKdbResult ApplyChange(int32_t Index);
  // Field Index takes NewName.
  void Rename(int32_t Index, const std::string& OldName, const std::string& NewName);
  // 0, or message 180 when a kept definition names Column.
  TKdbResult RefuseDropOfNamedColumn(const std::string& Column);
  // A key whose parent is this table names its own columns on both sides.
  bool IsSelfReference(const TKdbForeignKeyDef& Key) const {
    return SameText(ExtractFileNameNoExt(Key.ParentTable()), Table.Name());
  }

  TKdbLocalSession& Session;
  TKdbTable& Table;
  TKdbSqlAlterTableCommand& Statement;
  int16_t Level = 0;
  TKdbFieldSpecList Fields;
  TKdbNamedDefs Keys;
  TKdbNamedDefs Checks;
  TKdbNamedDefs ForeignKeys;
  // The keys into the table itself whose parent columns a rename changed.
  std::vector<std::string> LaterKeys;
  // The index name of the primary key that DROP CONSTRAINT removes.
  std::string DroppedPrimaryKey;
};

TKdbResult TAlterTablePlan::Build() {
  Level = Statement.Level > 0 ? Statement.Level : Table.GetTableLevel();
  Fields = ColumnFieldsOf(Table);
  KeepTableDefinitions();
  for (int32_t i = 0; i < Statement.GetColumnChangeCount(); ++i)
    if (const TKdbResult result = ApplyChange(i); result < 0) return result;
  for (int32_t i = 0; i < Statement.CandidateKeys.GetCount(); ++i)
    Keys.Add(Statement.CandidateKeys.GetDef(i)->Clone());
  for (const auto& check : Statement.Checks) Checks.Add(MakeCheckDef(*check, Level, &Session.Services()));
  for (int32_t i = 0; i < Statement.ForeignKeys.GetCount(); ++i)
    ForeignKeys.Add(Statement.ForeignKeys.GetDef(i)->Clone());
  return 0;
}

// The table's primary key, checks and foreign keys, less the dropped
// constraints.
void TAlterTablePlan::KeepTableDefinitions() {
  if (Table.HasPrimaryKey()) {
    Keys.Add(Table.CreatePrimaryKeyDef());
    for (const std::string& name : Statement.DroppedConstraints)
      if (Keys.FindIndex(name) == 0) DroppedPrimaryKey = Keys.GetDef(0)->Name();
  }
  for (int32_t i = 0; i < Table.GetCheckCount(); ++i)
    if (const TKdbCheckDef* check = Table.GetCheck(i)) Checks.Add(check->Clone());
  for (int32_t i = 0; i < Table.GetForeignKeyCount(); ++i)
    if (const TKdbForeignKeyDef* key = Table.GetForeignKey(i)) ForeignKeys.Add(key->Clone());
  for (const std::string& name : Statement.DroppedConstraints) {
    Keys.DeleteByName(name);
    Checks.DeleteByName(name);
    ForeignKeys.DeleteByName(name);
  }
}

int32_t TAlterTablePlan::FindField(const std::string& Name) const {
  for (size_t i = 0; i < Fields.size(); ++i)
    if (SameText(Fields[i].Name(), Name)) return int32_t(i);
  return -1;
}

TKdbResult TAlterTablePlan::ApplyChange(int32_t Index) {
  const std::string& oldName = Statement.GetColumnName(Index);
  const bool hasDefinition = Statement.ColumnChanges[size_t(Index)] != nullptr;
  if (oldName.empty()) {
    TKdbFieldSpec added;
    Statement.GetColumnSpec(Index, Level, added);
    Fields.push_back(added);
    return 0;
  }
  const int32_t found = FindField(oldName);
  if (found < 0) return Report(Session, KdbErrorNotAColumn, oldName, KdbStatementFailed);
  TKdbFieldSpec& field = Fields[size_t(found)];
  const std::string storedName = field.Name();
  if (!hasDefinition) {
    if (const TKdbResult refused = RefuseDropOfNamedColumn(storedName); refused < 0) return refused;
    Fields.erase(Fields.begin() + found);
  } else if (Statement.GetChangeType(Index) != 0) {
    const int16_t columnNo = field.ColumnNo();
    TKdbFieldSpec modified;
    Statement.GetColumnSpec(Index, Level, modified);
    modified.SetName(storedName);
    modified.SetColumnNo(columnNo);
    field = modified;
  } else {
    Rename(found, storedName, Statement.GetChangeName(Index));
  }
  return 0;
}

// Every kept text and list that names OldName names NewName instead; the
// field takes the new name.
void TAlterTablePlan::Rename(int32_t Index, const std::string& OldName, const std::string& NewName) {
  for (TKdbFieldSpec& field : Fields)
    if (field.Type() == ctRecordId)
      field.SetExtraText(WideToAnsi(RenamedInText(AnsiToWide(field.ExtraText()), OldName, NewName, false)));
  Fields[size_t(Index)].SetName(NewName);

  for (int32_t i = 0; i < Keys.GetCount(); ++i) {
    auto* key = static_cast<TKdbCandidateKeyDef*>(Keys.GetDef(i));
    if (!key || !ListNamesColumn(key->Columns(), OldName)) continue;
    auto renamed = std::make_unique<TKdbCandidateKeyDef>(key->Name(), key->IsPrimary(), "");
    for (int32_t c = 0; c < key->Columns().Count(); ++c)
      renamed->AddColumn(RenamedItem(key->Columns().Get(c), OldName, NewName));
    Keys.SetItem(i, renamed.release());
  }
  for (int32_t i = 0; i < ForeignKeys.GetCount(); ++i) {
    auto* key = static_cast<TKdbForeignKeyDef*>(ForeignKeys.GetDef(i));
    if (!key) continue;
    const bool renamesParent = IsSelfReference(*key) && ListNamesColumn(key->ParentColumns(), OldName);
    const std::string parentColumns =
        renamesParent ? RenamedList(key->ParentColumns(), OldName, NewName) : key->GetParentColumnsText();
    if (renamesParent && std::find(LaterKeys.begin(), LaterKeys.end(), key->Name()) == LaterKeys.end())
      LaterKeys.push_back(key->Name());
    auto renamed = std::make_unique<TKdbForeignKeyDef>(key->Name(), RenamedList(key->Columns(), OldName, NewName),
                                                       key->ParentTable(), parentColumns, key->UpdateAction(),
                                                       key->DeleteAction());
    ForeignKeys.SetItem(i, renamed.release());
  }
  for (int32_t i = 0; i < Checks.GetCount(); ++i) {
    auto* check = static_cast<TKdbCheckDef*>(Checks.GetDef(i));
    const TKdbCondition* condition = check ? check->Condition() : nullptr;
    if (!condition || !TextNamesColumn(condition->Text(), OldName, condition->IsSql())) continue;
    const std::u16string text = RenamedInText(condition->Text(), OldName, NewName, condition->IsSql());
    const int32_t slot = condition->IsSql() ? KdbSqlFactorySlot : KdbKplFactorySlot;
    auto renamed = std::make_unique<TKdbCheckDef>(
        check->Name(), TKdbCondition::CallConditionFactory(slot, condition->Services(), text));
    Checks.SetItem(i, renamed.release());
  }
}

TKdbResult TAlterTablePlan::RefuseDropOfNamedColumn(const std::string& Column) {
  const auto refuse = [&](const std::string& Rule) {
    return Report(Session, KdbErrorIntegrity, Rule.empty() ? Column : Rule, -KdbErrorIntegrity);
  };
  for (int32_t i = 0; i < Keys.GetCount(); ++i) {
    const auto* key = static_cast<TKdbCandidateKeyDef*>(Keys.GetDef(i));
    if (key && ListNamesColumn(key->Columns(), Column)) return refuse(key->Name());
  }
  for (int32_t i = 0; i < ForeignKeys.GetCount(); ++i) {
    const auto* key = static_cast<TKdbForeignKeyDef*>(ForeignKeys.GetDef(i));
    if (!key) continue;
    if (ListNamesColumn(key->Columns(), Column) || (IsSelfReference(*key) && ListNamesColumn(key->ParentColumns(), Column)))
      return refuse(key->Name());
  }
  for (int32_t i = 0; i < Checks.GetCount(); ++i) {
    const auto* check = static_cast<TKdbCheckDef*>(Checks.GetDef(i));
    const TKdbCondition* condition = check ? check->Condition() : nullptr;
    if (condition && TextNamesColumn(condition->Text(), Column, condition->IsSql()))
      return refuse(check->Name());
  }
  return 0;
}

// A key into the table itself is checked against the table as it stands:
// one whose parent columns were renamed can only be added once the table
// has the new names, by a second restructure over its own columns.  Should
// that one fail, the table keeps the new names without those keys, and the
// failure is returned.
TKdbResult TAlterTablePlan::Run(int32_t Handle) {
  const int32_t capacity = Table.DataFile().Capacity();
  const auto alter = [&](const TKdbNamedDefs& ForeignKeyDefs, const TKdbFieldSpecList& Columns) {
    return Session.AlterTable(Handle, WideToAnsi(Statement.Language), TKdbProgressEvent(), &ForeignKeyDefs, &Checks,
                              &Keys, Columns, capacity, Level, Statement.Password, Statement.Encryption);
  };
  TKdbResult result;
  if (LaterKeys.empty()) {
    result = alter(ForeignKeys, Fields);
  } else {
    TKdbNamedDefs first;
    for (int32_t i = 0; i < ForeignKeys.GetCount(); ++i)
      if (const TKdbNamedDef* key = ForeignKeys.GetDef(i);
          key && std::find(LaterKeys.begin(), LaterKeys.end(), key->Name()) == LaterKeys.end())
        first.Add(key->Clone());
    result = alter(first, Fields);
    if (result >= 0) {
      result = alter(ForeignKeys, ColumnFieldsOf(Table));
    }
  }
  if (result < 0 || DroppedPrimaryKey.empty()) return result;
  // The restructure keeps every user index, the former key's too: as a
  // unique index it would still refuse what the dropped key refused.
  const int32_t slot = Table.GetIndexNo(DroppedPrimaryKey);
  return slot >= 0 ? Table.DeleteIndex(slot) : result;
}

// ---------------------------------------------------------------------------
// CREATE

TKdbResult CreateTable(TKdbLocalSession& Session, const TKdbSqlCreateTableCommand& Statement) {
  TKdbNamedDefs checks;
  for (const auto& check : Statement.Checks) checks.Add(MakeCheckDef(*check, Statement.Level, &Session.Services()));
  TKdbFieldSpecList fields(size_t(Statement.GetColumnCount()));
  for (int32_t column = 1; column <= Statement.GetColumnCount(); ++column)
    Statement.GetColumnSpec(column, fields[size_t(column - 1)]);
  const TKdbResult created = Session.CreateTable(
      Statement.TableName, WideToAnsi(Statement.Language), nullptr, true, &Statement.CandidateKeys, &checks,
      &Statement.ForeignKeys, fields, Statement.Capacity, Statement.Level, Statement.Password, Statement.Encryption);
  if (created < 0) return KdbResultCannotCreateTable;
  // A table the catalog does not list would be missing from the database,
  // and its files would refuse a later CREATE TABLE of its name: they go
  // again, and the catalog's failure stays the one reported.
  const int32_t handle = Session.OpenAndCatalogTable(Statement.TableName, false, KdbOpenEverything, Statement.Password);
  if (handle < 0) {
    const int16_t code = Session.Services().ErrorCode();
    const std::string argument = Session.Services().ErrorArg();
    Session.DropTable(Statement.TableName, Statement.Password, {}, 1);
    if (code != 0) Session.Services().SetError(-code, argument);
    return handle;
  }
  if (handle > 0) Session.CloseRelation(handle, true, true);
  return created;
}

// The stored table of CREATE INDEX and CREATE FULLTEXTINDEX, opened
// exclusively; nil after message 50.
TKdbTable* OpenForIndexCreation(TKdbLocalSession& Session, const std::string& Name) {
  const int32_t handle = Session.FindOrOpenTable(Name, u"", CreateIndexOpenFlags, true, true);
  TKdbTable* table = handle > 0 ? dynamic_cast<TKdbTable*>(Session.GetRelation(handle)) : nullptr;
  if (!table) Report(Session, KdbErrorUnknownName, Name, -KdbErrorUnknownName);
  return table;
}

TKdbResult CreateIndex(TKdbLocalSession& Session, const TKdbSqlCreateIndexCommand& Statement) {
  TKdbTable* table = OpenForIndexCreation(Session, Statement.TableName);
  if (!table) return -KdbErrorUnknownName;
  return table->AddIndex(Statement.IndexName, AnsiToWide(Statement.GetIndexText()), TKdbProgressEvent(), 0,
                         Statement.Unique != 0);
}

TKdbResult CreateFulltextIndex(TKdbLocalSession& Session, const TKdbSqlCreateFulltextIndexCommand& Statement) {
  TKdbTable* table = OpenForIndexCreation(Session, Statement.TableName);
  if (!table) return -KdbErrorUnknownName;
  std::string columns;
  for (const std::string& column : Statement.Columns) columns += (columns.empty() ? "" : ",") + column;
  return table->AddFulltextIndex(Statement.IndexName, columns, TKdbProgressEvent(), Statement.Dictionary);
}

}  // namespace

TKdbResult TKdbCreateCommand::Resolve() {
  if (!dynamic_cast<TKdbSqlCreateIndexCommand*>(SyntaxCommand.get())) return 0;
  return OpenForDefinition(*Session, SyntaxCommand->TableName, DefinitionOpenFlags, true);
}

TKdbResult TKdbCreateCommand::Execute() {
  return RunRecorded(*Session, [&] {
    TKdbSqlCommand* syntax = SyntaxCommand.get();
    if (auto* table = dynamic_cast<TKdbSqlCreateTableCommand*>(syntax)) return CreateTable(*Session, *table);
    if (auto* index = dynamic_cast<TKdbSqlCreateIndexCommand*>(syntax)) return CreateIndex(*Session, *index);
    return CreateFulltextIndex(*Session, static_cast<TKdbSqlCreateFulltextIndexCommand&>(*syntax));
  });
}

TKdbResult TKdbAlterTableCommand::Resolve() {
  return OpenForDefinition(*Session, SyntaxCommand->TableName, DefinitionOpenFlags, true);
}

TKdbResult TKdbAlterTableCommand::Execute() {
  return RunRecorded(*Session, [&] {
    const int32_t handle = Session->FindRelationNo(SyntaxCommand->TableName);
    TKdbTable* table = handle > 0 ? dynamic_cast<TKdbTable*>(Session->GetRelation(handle)) : nullptr;
    if (!table) return KdbResultCannotOpenTable;
    TAlterTablePlan plan(*Session, *table, static_cast<TKdbSqlAlterTableCommand&>(*SyntaxCommand));
    const TKdbResult built = plan.Build();
    return built < 0 ? built : plan.Run(handle);
  });
}

TKdbResult TKdbUpdateIndexCommand::Resolve() {
  return OpenForDefinition(*Session, SyntaxCommand->TableName, DefinitionOpenFlags, false);
}

TKdbResult TKdbUpdateIndexCommand::Execute() {
  return RunRecorded(*Session, [&] {
    const auto& statement = static_cast<TKdbSqlUpdateIndexCommand&>(*SyntaxCommand);
    TKdbTable* table = OpenStoredTable(*Session, statement.TableName);
    if (!table) return Report(*Session, KdbErrorTableNotFound, statement.TableName, KdbResultCannotOpenTable);
    if (statement.IndexName == "*") {
      const TKdbResult result =
          statement.Fulltext ? table->RebuildFulltextIndexes() : table->RebuildIndexes(TKdbProgressEvent());
      return result < 0 ? KdbStatementFailed : result;
    }
    if (!statement.Fulltext) {
      if (const int32_t slot = table->GetIndexNo(statement.IndexName); slot >= 0)
        return table->BuildIndex(slot, 0, TKdbProgressEvent(), true) != 0 ? KdbStatementFailed : 0;
    }
    const int32_t n = table->FindFulltextIndex(statement.IndexName);
    if (n <= 0) return Report(*Session, KdbErrorIndexMissing, statement.IndexName, KdbResultIndexMissing);
    return table->RebuildFulltextIndex(n, TKdbProgressEvent()) != 0 ? KdbStatementFailed : 0;
  });
}

TKdbResult TKdbDropCommand::Resolve() {
  const auto& statement = static_cast<TKdbSqlDropCommand&>(*SyntaxCommand);
  return OpenForDefinition(*Session, statement.TableName,
                           statement.IsIndexDrop() ? DefinitionOpenFlags : DropTableOpenFlags, true);
}

TKdbResult TKdbDropCommand::Execute() {
  return RunRecorded(*Session, [&] {
    const auto& statement = static_cast<TKdbSqlDropCommand&>(*SyntaxCommand);
    TKdbTable* table = OpenStoredTable(*Session, statement.TableName);
    if (!table) return KdbResultCannotOpenTable;
    if (!statement.IsIndexDrop()) return Session->DropTable(statement.TableName, u"", {}, 1);
    TKdbResult result;
    if (const int32_t slot = table->GetIndexNo(statement.IndexName); slot >= 0) {
      result = table->DeleteIndex(slot);
    } else {
      const int32_t n = table->FindFulltextIndex(statement.IndexName);
      if (n <= 0) return Report(*Session, KdbErrorIndexMissing, statement.IndexName, KdbResultIndexMissing);
      result = table->DropFulltextIndex(n);
    }
    return result != 0 ? KdbStatementFailed : 0;
  });
}
