// The catalog of a database: sys_UserTables (one row per table: name, file,
// password) in handle 1 and sys_UserColumns (one row per column) in handle
// 2.  A catalogued database opens every listed table when it opens, and
// lists its tables from the catalog.  Every operation that changes the
// catalog returns its failure, so that catalog and files stay in step.
#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbLocalSession.h"
#include "engine/KdbTable.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/FileSystem.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Paths.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr int32_t TablesHandle = 1;
constexpr int32_t ColumnsHandle = 2;
// Columns of sys_UserTables.
constexpr int32_t TableNameColumn = 1;
constexpr int32_t TableFileColumn = 2;
constexpr int32_t TableKeyColumn = 3;
// Columns of sys_UserColumns.
constexpr int32_t ColumnTableColumn = 1;
constexpr int32_t ColumnNameColumn = 2;
constexpr int32_t ColumnTypeColumn = 3;
// Open flags of the catalog and the tables it lists.
constexpr uint16_t CatalogOpenFlags = 15;

bool IsCatalogName(const std::string& Name) {
  return SameText(Name, KdbCatalogTables) || SameText(Name, KdbCatalogColumns);
}

std::string FieldText(TKdbAccessor& Accessor, int32_t Column) {
  std::u16string text;
  if (Accessor.GetFieldAsWideString(Column, text) < 0) return std::string();
  return WideToAnsi(text);
}

// The record numbers of the rows whose Column equals Name ignoring case,
// in record order; the first failure other than the end of the table.
TKdbResult MatchingRows(TKdbAccessor& Accessor, int32_t Column, const std::string& Name, std::vector<int32_t>& Rows) {
  TKdbResult moved = Accessor.First();
  for (; moved >= 0; moved = Accessor.Next())
    if (CollateCompareStr(FieldText(Accessor, Column), Name) == 0) Rows.push_back(Accessor.RecNo());
  return moved == -KdbErrorRecordNotFound ? 0 : moved;
}

// Deletes the rows, the highest record number first, so that the record a
// delete moves into the gap is never one still to be deleted.
TKdbResult DeleteRows(TKdbAccessor& Accessor, std::vector<int32_t> Rows) {
  std::sort(Rows.rbegin(), Rows.rend());
  for (const int32_t row : Rows) {
    TKdbResult result = Accessor.GotoRecord(row);
    if (result >= 0) result = Accessor.DeleteRecord();
    if (result < 0) return result;
  }
  return 0;
}

TKdbResult SetRows(TKdbAccessor& Accessor, int32_t Column, const std::vector<int32_t>& Rows,
                   const std::string& Value) {
  for (const int32_t row : Rows) {
    TKdbResult result = Accessor.GotoRecord(row);
    if (result >= 0) result = Accessor.ModifyRecord();
    if (result >= 0) result = Accessor.SetFieldAsWideString(Column, AnsiToWide(Value), false);
    if (result >= 0) result = Accessor.Post();
    if (result < 0) {
      Accessor.Cancel();
      return result;
    }
  }
  return 0;
}

// Appends a row whose text columns hold Values, in column order from 1.
TKdbResult AppendRow(TKdbAccessor& Accessor, const std::vector<std::u16string>& Values) {
  TKdbResult result = Accessor.NewRecord();
  for (size_t i = 0; result >= 0 && i < Values.size(); ++i)
    result = Accessor.SetFieldAsWideString(int32_t(i + 1), Values[i], false);
  if (result >= 0) result = Accessor.Post();
  if (result < 0) Accessor.Cancel();
  return result < 0 ? result : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening the catalog

TKdbResult TKdbLocalSession::OpenCatalog() {
  FHasCatalog = false;
  if (!TableFileExists(KdbCatalogTables) || !TableFileExists(KdbCatalogColumns)) return 0;
  const int32_t tables = FindOrOpenTable(KdbCatalogTables, FPassword, CatalogOpenFlags, true, false);
  if (tables < 0) return tables;
  if (TKdbTable* table = GetTable(tables)) {
    FCatalogPassword = table->DataFile().Password();
    FCatalogEncryption = table->DataFile().EncryptionMethod();
  }
  FHasCatalog = true;
  const int32_t columns = OpenTable(KdbCatalogColumns, GetPassword(), CatalogOpenFlags, true, false, false);
  if (columns < 0) {
    FHasCatalog = false;
    return columns;
  }
  TKdbAccessor* accessor = GetAccessor(TablesHandle);
  struct TListed {
    std::string File;
    std::u16string Key;
  };
  std::vector<TListed> listed;
  if (!accessor) return Fail(KdbErrorTableNotFound, KdbCatalogTables);
  TKdbResult moved = accessor->First();
  for (; moved >= 0; moved = accessor->Next()) {
    std::u16string file, key;
    // A row that cannot be read is a damaged catalog, not an empty row.
    if (const TKdbResult read = accessor->GetFieldAsWideString(TableFileColumn, file); read < 0) return read;
    accessor->GetFieldAsWideString(TableKeyColumn, key);
    // The zeros of a file longer than its rows name no table.
    if (!file.empty()) listed.push_back({WideToAnsi(file), key});
  }
  if (moved != -KdbErrorRecordNotFound) return moved;
  // A listed table that cannot be opened stays closed, and is reported.
  for (const TListed& table : listed) {
    const std::string file = CatalogedTablePath(table.File);
    if (OpenTable(file, table.Key, CatalogOpenFlags, true, false, false) < 0)
      FServices->SetError(KdbErrorTableNotFound, file);
  }
  return 0;
}

// A database folder is moved and copied as a whole: a table stored under
// another folder opens from the database's own folder when a file of its
// name is there, else (a table kept elsewhere on purpose) as stored.
std::string TKdbLocalSession::CatalogedTablePath(const std::string& Stored) {
  if (IsSingleFileDatabase()) return Stored;
  const size_t slash = Stored.find_last_of("/\\");
  if (slash == std::string::npos) return Stored;
  const std::string name = Stored.substr(slash + 1);
  const std::string own = ExpandTablePath(name);
  if (own == Stored || !TableFileExists(own)) return Stored;
  return own;
}

TKdbResult TKdbLocalSession::OpenCatalogChecked() {
  try {
    return OpenCatalog();
  } catch (const EKdbEngine& e) {
    return Fail(e.ErrorCode, WideToAnsi(e.Description));
  } catch (const Exception&) {
    // A directory or file of the compound file that is damaged.
    return Fail(KdbErrorFileNotFound, FLocation);
  }
}

// ---------------------------------------------------------------------------
// Catalog rows

int32_t TKdbLocalSession::OpenAndCatalogTable(const std::string& Name, bool Tolerant, uint16_t Flags,
                                              const std::u16string& Password) {
  const int32_t handle = OpenTable(Name, Password, Flags, true, Tolerant, false);
  if (handle <= 0) return handle;
  TKdbTable* table = GetTable(handle);
  if (!table) return handle;
  if (const TKdbResult added = AddToCatalog(*table); added < 0) {
    CloseRelation(handle, true, true);
    return added;
  }
  return handle;
}

TKdbResult TKdbLocalSession::AddToCatalog(TKdbTable& Table) {
  const std::string name = Table.Name();
  if (!FHasCatalog || IsCatalogName(name) || IsCataloged(name)) return 0;
  TKdbAccessor* tables = GetAccessor(TablesHandle);
  TKdbAccessor* columns = GetAccessor(ColumnsHandle);
  if (!tables || !columns) return Fail(KdbErrorTableNotFound, KdbCatalogTables);
  const std::u16string wideName = AnsiToWide(name);
  TKdbResult result = AppendRow(*tables, {wideName, Table.FileName(), Table.DataFile().Password()});
  for (int32_t column = 1; result >= 0 && column <= Table.GetColumnCount(); ++column)
    result = AppendRow(*columns, {wideName, AnsiToWide(Table.GetColumnName(column)),
                                  AnsiToWide(std::to_string(Table.GetColumnType(column)))});
  // A table half in the catalog would be listed without its columns.
  if (result < 0) RemoveFromCatalog(name);
  return result;
}

bool TKdbLocalSession::IsCataloged(const std::string& Name) {
  TKdbAccessor* tables = FHasCatalog ? GetAccessor(TablesHandle) : nullptr;
  if (!tables) return false;
  std::vector<int32_t> rows;
  MatchingRows(*tables, TableNameColumn, Name, rows);
  return !rows.empty();
}

TKdbResult TKdbLocalSession::RemoveFromCatalog(const std::string& Name) {
  if (!FHasCatalog) return 0;
  TKdbAccessor* tables = GetAccessor(TablesHandle);
  TKdbAccessor* columns = GetAccessor(ColumnsHandle);
  if (!tables || !columns) return Fail(KdbErrorTableNotFound, KdbCatalogTables);
  // Names are compared ignoring case, as everywhere else in the catalog:
  // a drop under another case leaves no row behind.
  std::vector<int32_t> rows;
  TKdbResult result = MatchingRows(*tables, TableNameColumn, Name, rows);
  if (result >= 0) result = DeleteRows(*tables, rows);
  if (result < 0) return result;
  rows.clear();
  result = MatchingRows(*columns, ColumnTableColumn, Name, rows);
  return result < 0 ? result : DeleteRows(*columns, rows);
}

TKdbResult TKdbLocalSession::RenameInCatalog(const std::string& OldName, const std::string& NewName) {
  if (!FHasCatalog) return 0;
  TKdbAccessor* tables = GetAccessor(TablesHandle);
  TKdbAccessor* columns = GetAccessor(ColumnsHandle);
  if (!tables || !columns) return Fail(KdbErrorTableNotFound, KdbCatalogTables);
  std::vector<int32_t> rows;
  TKdbResult result = MatchingRows(*tables, TableNameColumn, OldName, rows);
  if (rows.size() > 1) rows.erase(rows.begin() + 1, rows.end());
  if (result >= 0) result = SetRows(*tables, TableNameColumn, rows, NewName);
  if (result < 0) return result;
  // The rows to rename are gathered first, so that a name that still
  // matches after the change (another case) is renamed once.
  rows.clear();
  result = MatchingRows(*columns, ColumnTableColumn, OldName, rows);
  return result < 0 ? result : SetRows(*columns, ColumnTableColumn, rows, NewName);
}

std::vector<std::string> TKdbLocalSession::ListTables() {
  std::vector<std::string> names;
  if (FHasCatalog) {
    TKdbAccessor* tables = GetAccessor(TablesHandle);
    for (TKdbResult moved = tables ? tables->First() : -1; moved >= 0; moved = tables->Next()) {
      std::u16string name;
      // The walk ends at a row that cannot be read.
      if (tables->GetFieldAsWideString(TableNameColumn, name) < 0) break;
      if (!name.empty()) names.push_back(WideToAnsi(name));
    }
    return names;
  }
  TcvFileSystem* fs = FServices ? FServices->DatabaseFileSystem() : nullptr;
  if (!fs) return names;
  TcvFindFileRec found;
  const std::string pattern = IsSingleFileDatabase() ? "\\*.*" : "*.*";
  for (bool more = fs->FindFirst(pattern, 0, found); more; more = fs->FindNext(found)) {
    std::string dir, base, ext;
    SplitShortFileName(found.Name, dir, base, ext);
    if (SameText(ext, ".dat") || SameText(ext, ".rel")) names.push_back(TKdbRelation::TableNameFromFileName(found.Name));
  }
  fs->FindClose(found);
  return names;
}
