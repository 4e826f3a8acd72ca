// Data definition of the local session: creating tables from column
// descriptions and definitions, the relation tables of Relation columns,
// copying a structure, dropping a table with all its files, giving it a new
// name, and the session's temporary tables.
#include <algorithm>

#include "engine/KdbLocalSession.h"
#include "engine/FullTextScanner.h"
#include "engine/FullTextWords.h"
#include "engine/KdbLocalSessionFiles.h"
#include "engine/KdbTable.h"
#include "foundation/Collation.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/LanguageServices.h"
#include "foundation/Memory.h"
#include "foundation/Paths.h"
#include "foundation/TextScan.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Clock.h"
#include "platform/os/FileNames.h"
#include "storage/KdbCalculation.h"
#include "storage/KdbFileNames.h"

namespace {

// Relation columns a table may have.
constexpr int32_t MaxRelationColumns = 10;
// Names of columns and of relation-table columns are cut to this.
constexpr size_t MaxColumnName = 40;
// A temporary table that cannot be created under this many names gives up.
constexpr int32_t TempTableTries = 10;
// CreateTempTable uses this capacity, and CopyTableStructure falls back on it when the copied
// relation has no data file to take one from.
constexpr int32_t TempTableCapacity = 1000000;
constexpr uint16_t TempTableFlags = 0x109;
// All rights, exclusive, linked tables, flags used as given.
constexpr uint16_t DropOpenFlags = 0xFBFF;

// Cuts Text to Field - 1 bytes so that the closing zero always fits: with a Field of 8, a text of
// 10 bytes is stored as 7 bytes and a zero at Offset + 7. Bytes behind the zero stay as they were.
// The only caller, MakeFieldSpec, has refused longer texts before it gets here.
void PutText(TKdbFieldSpec& FieldDef, size_t Offset, size_t Field, std::string_view Text) {
  const size_t n = std::min(Text.size(), Field - 1);
  std::copy_n(Text.begin(), n, FieldDef.Bytes.begin() + ptrdiff_t(Offset));
  FieldDef.Bytes[Offset + n] = 0;
}

std::string WithoutFolder(const std::string& Path) {
  std::string dir, name;
  SplitFilePath(Path, dir, name);
  return name;
}

// The size AddColumn takes for a column of Type.
int32_t ColumnSize(int16_t Type, int32_t Size) {
  // For every type not listed the length in the column description is ignored and 0 is passed on,
  // so a stray length there does no harm.
  switch (Type) {
    case ctString:
    case ctFloat:
    case ctTime:
    case ctWideString:
    case ctRecordId:
      return Size;
    default:
      return 0;
  }
}

// The types whose extra text CreateTable hands to the data file. For other types the text of the
// description is dropped without an error.
bool TakesText(int16_t Type) { return Type == ctEnum || Type == ctLink || Type == ctRelation || Type == ctRecordId; }

// A Relation column of the table being created that needs a relation table.
struct TRelationColumn {
  int32_t Column;
  // The extra text of the column, naming the linked table. CreateRelationTable reads "@" as the
  // owner table itself.
  std::string Linked;
  // Without a folder; CreateTable puts the folder of the new table in front of it.
  std::string TableName;
};

// The language driver loaded again when the scope ends.
class TDriverKeeper {
public:
  // The name is taken at construction, so the keeper has to exist before the driver is unloaded or
  // another one is loaded.
  explicit TDriverKeeper(TKdbServices& Services) : FServices(Services), FName(Services.DriverName()) {}
  // Does nothing while the same driver is still in place. The name "*" is not loaded again: for it
  // the unloaded state is what was there before.
  ~TDriverKeeper() {
    if (FServices.DriverName() == FName) return;
    FServices.UnloadLanguageDriver();
    if (FName != "*") FServices.SetLanguageDriver(FName);
  }
  TDriverKeeper(const TDriverKeeper&) = delete;
  TDriverKeeper& operator=(const TDriverKeeper&) = delete;

private:
  TKdbServices& FServices;
  std::string FName;
};

}  // namespace

bool LevelKeepsDefinitions(int32_t Level, const TKdbNamedDefs* CheckDefs, const TKdbNamedDefs* ForeignKeyDefs) {
  // The data file keeps checks and foreign keys only from level 4: below it
  // they would be gone at the next open.
  const auto any = [](const TKdbNamedDefs* Defs) { return Defs && Defs->GetCount() > 0; };
  // Only levels 1 to 3 can give false, and only with a list that has entries: level 3 with one
  // check is refused, level 3 with an empty or null list passes. Level 0 passes because
  // CreateTable turns it into 5.
  return Level < 1 || Level > 3 || (!any(CheckDefs) && !any(ForeignKeyDefs));
}

// Builds one column description by writing each part at its fixed offset. Errors are raised as
// exceptions here, not returned as a result as the session's methods do, so a caller has to expect
// both.
TKdbFieldSpec MakeFieldSpec(int16_t ColumnNo, std::string_view Name, int16_t Type, int32_t Size, uint8_t Flags,
                            std::string_view Text, std::string_view Calculation) {
  // A name or text that does not fit is refused rather than cut, which
  // would create another column or calculation than the caller asked for.
  if (Name.size() >= TKdbFieldSpec::NameField) RaiseKdbEngineError(KdbErrorInvalidIdentifier, AnsiToWide(Name));
  // A text exactly as long as the field is refused too, since its last byte is needed for the
  // closing zero.
  if (Text.size() >= TKdbFieldSpec::TextField || Calculation.size() >= TKdbFieldSpec::TextField)
    RaiseKdbEngineError(KdbErrorTextTooLong);
  TKdbFieldSpec fieldDef;
  TcvMemory::WriteInt16(fieldDef.Bytes.data(), 0, ColumnNo);
  PutText(fieldDef, TKdbFieldSpec::NameOffset, TKdbFieldSpec::NameField, Name);
  fieldDef.Bytes[TKdbFieldSpec::FlagsOffset] = Flags;
  PutText(fieldDef, TKdbFieldSpec::CalcTextOffset, TKdbFieldSpec::TextField, Calculation);
  PutText(fieldDef, TKdbFieldSpec::ExtraTextOffset, TKdbFieldSpec::TextField, Text);
  TcvMemory::WriteInt16(fieldDef.Bytes.data(), TKdbFieldSpec::TypeOffset, Type);
  TcvMemory::WriteInt32(fieldDef.Bytes.data(), TKdbFieldSpec::LengthOffset, Size);
  return fieldDef;
}

// ---------------------------------------------------------------------------
// Creating tables

TKdbResult TKdbLocalSession::CreateTable(const std::string& Path, const std::string& DriverName,
                                         TKdbTable* SourceTable, bool CreateRelationTables,
                                         const TKdbNamedDefs* KeyDefs, const TKdbNamedDefs* CheckDefs,
                                         const TKdbNamedDefs* ForeignKeyDefs, const TKdbFieldSpecList& ColumnSpecs,
                                         int32_t Capacity, int32_t Level, const std::u16string& Password,
                                         int32_t Encryption, bool Volatile) {
  if (const TKdbResult driver = FServices->TestLanguageDriver(DriverName); driver < 0)
    return Fail(-driver, DriverName);
  if (ColumnSpecs.empty()) return Fail(KdbErrorLevelFeature, Path);
  // Levels outside 1 to 5 become 5, so the 0 passed by CreateTempTable creates a level 5 table.
  const int16_t level = int16_t(Level < 1 || Level > 5 ? 5 : Level);
  const std::string name = ExtractFileNameNoExt(Path);
  // From level 4 on any name that is not empty will do. Below it the name must pass
  // IsValidTableName, unless it starts with "~".
  if (name.empty() || (level < 4 && !IsValidTableName(name) && name[0] != '~'))
    return Fail(KdbErrorInvalidIdentifier, name);
  if (FindRelationNo(name) > 0) return Fail(KdbErrorTableAlreadyOpen, name);
  if (!LevelKeepsDefinitions(level, CheckDefs, ForeignKeyDefs)) return Fail(KdbErrorLevelFeature, name);

  // Until AddRelation takes it over, the new table belongs to this pointer, so an early return
  // discards it and leaves nothing registered in the session.
  auto created = std::make_unique<TKdbTable>(*FServices);
  TKdbTable& table = *created;
  InstallSessionCallbacks(table, *this);
  const std::string path = ExpandTablePath(Path);
  table.SetFileName(AnsiToWide(path));
  // The extension alone, in upper or lower case, decides whether the new table counts as a
  // relation table.
  table.SetRelationTable(SameText(SessionExtensionOf(path), ".rel"));
  table.SetVolatile(Volatile);
  TKdbDataFile1& data = table.DataFile();
  data.SetLevel(level);
  // A capacity of 0 or less leaves the data file's own default in place.
  if (Capacity > 0) data.SetCapacity(Capacity);
  data.SetLanguageDriver(DriverName);
  // With Encryption 0 both the password and the method come from the session, and the Password
  // argument is ignored. Any other value uses the two arguments together.
  const std::u16string password = Encryption == 0 ? GetPassword() : Password;
  data.SetEncryptionMethod(TKdbEncryptionMethod(Encryption == 0 ? GetEncryptionType() : Encryption));
  data.SetPassword(password);
  table.SetPassword(password);

  TKdbResult result = 0;
  std::string idText, idColumn;
  bool hasRecordId = false;
  std::vector<TRelationColumn> relationColumns;
  int32_t column = 0;
  for (const TKdbFieldSpec& fieldDef : ColumnSpecs) {
    const int16_t type = fieldDef.Type();
    // Types 14 and 15 and those outside 0 to ctGuid are passed over without an error, and later
    // columns move up: ctString, 14, ctLink gives a table of two columns, with the link as column
    // 2.
    if (type == 14 || type == 15 || type > ctGuid || type < 0) continue;
    ++column;
    const std::string text = TakesText(type) ? fieldDef.ExtraText() : std::string();
    result = data.AddColumn(fieldDef.Name(), uint8_t(type), ColumnSize(type, fieldDef.Length()), fieldDef.Flags(), text,
                            AnsiToWide(fieldDef.CalcText()));
    if (result < 0) break;
    // The text of the record ID can only be compiled once the table has a handle, so it is kept
    // for the step after AddRelation.
    if (type == ctRecordId) {
      hasRecordId = true;
      idText = text;
      idColumn = fieldDef.Name();
    } else if (type == ctRelation) {
      const std::string relationTable = RelationTableFileName(fieldDef.Name(), level);
      // A relation table that the source table already uses is not created again. The column
      // itself has been added by now, and it does not count towards the limit.
      if (SourceTable && TKdbTable::RelationUsesTable(*SourceTable, relationTable)) continue;
      // Tested before the entry is added, so ten relation columns pass and the eleventh is
      // refused.
      if (int32_t(relationColumns.size()) >= MaxRelationColumns) {
        result = Fail(KdbErrorTooManyLinkColumns, fieldDef.Name());
        break;
      }
      relationColumns.push_back({column, text, relationTable});
    }
  }
  if (result < 0) return result;
  // Relation columns need a record ID in their table. Those served by a relation table of the
  // source are not in the list and do not trigger this test.
  if (!relationColumns.empty() && !hasRecordId) return Fail(KdbErrorNoRecordId, name);

  table.InitName();
  // The session owns the table from here on. The references table and data stay usable, because
  // only the pointer moves and not the object. The coder and the calculations below reach the
  // table through this handle.
  const int32_t handle = AddRelation(std::move(created));
  if (handle < 0) return handle;
  // The handle goes again on every path: the caller opens the new table.
  struct THandleRelease {
    TKdbLocalSession& Session;
    int32_t Handle;
    // Runs after the return value is computed, so the new table is still registered while its
    // relation tables are created further down.
    ~THandleRelease() { Session.RemoveRelation(Handle); }
  } release{*this, handle};

  IKdbCoderServices* coder = FServices->Coder();
  if (hasRecordId) {
    // Starts out empty, so a record ID without a text still gets a definition, made from no key
    // parts.
    TKdbKeyPartList parts{};
    if (!idText.empty()) {
      result = coder->BuildOldIndexDefinition(AnsiToWide(idText), int16_t(handle), parts);
      // The message names the auto-number column whose display it refuses.
      if (result < 0)
        return Fail(KdbErrorText, Format("Spalte \"%s\": %s", {idColumn, FServices->GetErrorMessage()}));
    }
    TKdbIndexDef definition{};
    ExpandKeyPartList(definition, parts);
    table.SetIdDefinition(definition);
  }
  // Column numbers start at 1 but Columns() at 0, hence the c - 1: column 1 is described by
  // Columns()[0]. All columns have been added before the first calculation is prepared.
  for (int32_t c = 1; c <= table.GetColumnCount(); ++c) {
    TKdbCalculation* calculation = table.GetColumnDef(c).Calculation();
    // A calculation or default whose language has no factory here would be
    // stored but never computed.
    if (!calculation && ((table.GetColumnDef(c).Flags() & KdbColCalculated) ||
                         !data.Columns()[size_t(c - 1)].CalcText.empty()))
      return Fail(KdbErrorNotSupported, WideToAnsi(data.Columns()[size_t(c - 1)].CalcText));
    if (!calculation) continue;
    // Prepare reports errors by exception. They become an ordinary result here, with the error
    // code and the description kept.
    try {
      calculation->Prepare(int16_t(handle));
    } catch (const EKdbEngine& e) {
      return Fail(e.ErrorCode, WideToAnsi(e.Description));
    }
  }
  // A null list is treated like an empty one, here and in the two loops below, and entries of
  // another class are skipped.
  for (int32_t i = 0; KeyDefs && i < KeyDefs->GetCount(); ++i) {
    auto* key = dynamic_cast<TKdbCandidateKeyDef*>(KeyDefs->GetDef(i));
    if (!key) continue;
    // The compiled definition is written into the caller's key object, where CreateTableFiles
    // finds it when it gets the same list. This loop therefore has to run first.
    result = coder->BuildIndexDefinition(key->GetColumnNames(), int16_t(handle), key->IndexDefinition);
    if (result < 0) return result;
  }
  for (int32_t i = 0; CheckDefs && i < CheckDefs->GetCount(); ++i) {
    auto* check = dynamic_cast<TKdbCheckDef*>(CheckDefs->GetDef(i));
    if (!check) continue;
    // A check whose language has no factory here has no condition: the
    // table would not check what its user defined.
    if (!check->Condition()) return Fail(KdbErrorNotSupported, check->Name());
    try {
      check->Condition()->Prepare(int16_t(handle));
    } catch (const EKdbEngine& e) {
      return Fail(e.ErrorCode, WideToAnsi(e.Description));
    }
    // At level 5 a text without "@" is SQL: a KestrelPL check keeps its mark.
    const bool marked = level > 4 && !check->Condition()->IsSql();
    data.AddConstraint(check->Name(), (marked ? u"@" : u"") + check->Condition()->Text());
  }
  for (int32_t i = 0; ForeignKeyDefs && i < ForeignKeyDefs->GetCount(); ++i) {
    auto* key = dynamic_cast<TKdbForeignKeyDef*>(ForeignKeyDefs->GetDef(i));
    if (!key) continue;
    // Set-null and set-default have no behaviour here: a rule accepted but
    // never acting would mislead its user.
    for (const uint8_t action : {key->UpdateAction(), key->DeleteAction()})
      if (action == KdbFkSetNull || action == KdbFkSetDefault) return Fail(KdbErrorNotSupported, key->Name());
    // The compiled parts are not used afterwards. The two calls only prove that the columns exist
    // and can form a key on both sides, and CreateTableFiles is handed the definitions themselves.
    TKdbKeyPartList parts{};
    result = coder->BuildOldIndexDefinition(key->GetColumnNames(), int16_t(handle), parts);
    if (result < 0) return result;
    // The parent table must be open in this session, because its columns are looked up through its
    // handle.
    const int32_t parent = FindRelationNo(key->ParentTable());
    if (parent <= 0) return Fail(KdbErrorTableNotFound, key->ParentTable());
    result = coder->BuildOldIndexDefinition(key->GetParentColumnNames(), int16_t(parent), parts);
    if (result < 0) return result;
  }
  // Creating the files builds new file objects: data is gone after it.
  const int32_t capacity = data.Capacity() > 0 ? data.Capacity() * 10 : 0;
  result = table.CreateTableFiles(KeyDefs, ForeignKeyDefs);
  if (result < 0) return result;
  table.StructureChanged();
  RebuildLinks(1);

  if (!CreateRelationTables) return 0;
  // With a source table the relation tables carry that table's name in their columns, while their
  // files still go to the folder of the new table.
  const std::string owner = SourceTable ? WideToAnsi(SourceTable->FileName()) : path;
  for (const TRelationColumn& relation : relationColumns) {
    result = CreateRelationTable(owner, relation.Linked, SessionFolderOf(path) + relation.TableName, level, DriverName,
                                 capacity);
    if (result < 0) return result;
  }
  return 0;
}

// A relation table has two link columns, one to each side: owner Orders and linked table Items
// give O-Orders and R-Items. With "@" both point to Orders, and the prefixes keep the two names
// apart. The prefix counts towards the cut, which leaves 38 characters of the table name. Cutting
// comes first because MakeFieldSpec raises an error on a name that is too long.
TKdbResult TKdbLocalSession::CreateRelationTable(const std::string& OwnerName, const std::string& LinkedName,
                                                 const std::string& Path, int32_t Level,
                                                 const std::string& DriverName, int32_t Capacity) {
  if (TableFileExists(Path)) return Fail(KdbErrorTableFileExists, Path);
  const std::string owner = TKdbRelation::TableNameFromFileName(OwnerName);
  const std::string linked = LinkedName == "@" ? owner : TKdbRelation::TableNameFromFileName(LinkedName);
  const TKdbFieldSpecList fieldDefs = {
      MakeFieldSpec(0, ("O-" + owner).substr(0, MaxColumnName), ctLink, 0, 0, owner),
      MakeFieldSpec(0, ("R-" + linked).substr(0, MaxColumnName), ctLink, 0, 0, linked)};
  // Neither column is a Relation column and CreateRelationTables is false, so the call back into
  // CreateTable goes no deeper than this.
  return CreateTable(Path, DriverName, nullptr, false, nullptr, nullptr, nullptr, fieldDefs, Capacity, Level, u"",
                     temNone);
}

// Copies the columns only: no records, and no keys, checks or foreign keys, which are passed as
// null.
TKdbResult TKdbLocalSession::CopyTableStructure(int32_t Handle, const std::string& NewName, int32_t Level,
                                                int32_t RecordIdParam) {
  TKdbRelation* relation = GetRelation(Handle);
  if (!relation) return Fail(KdbErrorTableNotFound, std::to_string(Handle));
  // 0 or less keeps the level of the source, and anything above 5 becomes 5.
  int32_t level = Level <= 0 ? relation->GetTableLevel() : std::min(Level, 5);
  std::string driver = "*";
  int32_t capacity = TempTableCapacity;
  // A relation that is not a table of its own has no data file, so it keeps the driver "*" and the
  // default capacity set above.
  if (TKdbTable* table = GetTable(Handle)) {
    driver = table->DataFile().LanguageDriver();
    capacity = table->DataFile().Capacity();
  }
  TKdbFieldSpecList fieldDefs;
  for (int32_t column = 1; column <= relation->GetColumnCount(); ++column) {
    TKdbFieldSpec fieldDef;
    relation->GetColumnInfo(column, fieldDef);
    // For a record ID the length field carries the caller's parameter. Without this the value of
    // the source table would be copied along.
    if (fieldDef.Type() == ctRecordId) TcvMemory::WriteInt32(fieldDef.Bytes.data(), TKdbFieldSpec::LengthOffset, RecordIdParam);
    fieldDefs.push_back(fieldDef);
  }
  // No source table is passed, so every Relation column of the copy gets a new relation table
  // instead of sharing the existing one.
  return CreateTable(NewName, driver, nullptr, true, nullptr, nullptr, nullptr, fieldDefs, capacity, level, GetPassword(),
                     temNone);
}

// ---------------------------------------------------------------------------
// Dropping tables

TKdbResult TKdbLocalSession::DropTable(const std::string& Name, const std::u16string& Password,
                                       const std::vector<int32_t>& KeptColumns, int32_t DropRelationTables) {
  int32_t handle = FindRelationNo(Name);
  // Dropping needs exclusive access. A table open without it is closed and opened again below,
  // while one already open exclusively is used as it is.
  if (handle > 0 && (GetRelation(handle)->Flags() & KdbOpenExclusive) == 0) {
    if (const TKdbResult closed = CloseRelation(handle, true, true); closed < 0) return closed;
    handle = 0;
  }
  if (handle <= 0) {
    // A table whose language driver is not at hand can be dropped too; the
    // session's driver comes back whatever happens.
    TDriverKeeper keeper(*FServices);
    FServices->UnloadLanguageDriver();
    handle = OpenTable(Name, Password, DropOpenFlags, true, true, true);
    if (handle < 0) return handle;
  }
  // Taken from the open table, since the Name argument may be a path.
  const std::string table = GetRelation(handle)->Name();
  // The catalog comes before the files: if it refuses, the table is closed and its files are
  // untouched.
  if (const TKdbResult removed = RemoveFromCatalog(table); removed < 0) {
    CloseRelation(handle, true, true);
    return removed;
  }
  return DropRelationFiles(handle, DropRelationTables, true, KeptColumns);
}

// RelationTableMode 0 leaves all relation tables alone, 1 drops all of them, and any other value
// spares the columns listed in KeptColumns. With mode 2 and KeptColumns {3}, the relation table of
// column 3 stays. Unless an early check fails, the handle is closed here, so the caller must not
// use it afterwards.
TKdbResult TKdbLocalSession::DropRelationFiles(int32_t Handle, int32_t RelationTableMode, bool FreeHandle,
                                               const std::vector<int32_t>& KeptColumns) {
  TKdbTable* table = GetTable(Handle);
  if (!table) return -KdbErrorDeleteFiles;
  const std::string path = WideToAnsi(table->FileName());
  if (!table->IsExclusive()) return Fail(KdbErrorTableInUse, path);

  const std::string folder = SessionFolderOf(path);
  // The file names and the relation tables must be collected now, because the table object cannot
  // be asked once the relation is closed.
  const std::vector<std::string> files = table->FileNames();
  std::vector<std::string> relationTables;
  for (int32_t column = 1; RelationTableMode != 0 && column <= table->GetColumnCount(); ++column) {
    if (table->GetColumnType(column) != ctRelation) continue;
    if (RelationTableMode != 1 && std::find(KeptColumns.begin(), KeptColumns.end(), column) != KeptColumns.end())
      continue;
    relationTables.push_back(folder + table->GetRelationTableName(table->GetColumnName(column)));
  }

  // Read before the handle leaves the set, as the folder flush below depends on it.
  const bool temporary = IsTemporaryRelation(Handle);
  ByteSetExclude(FTemporarySet, Handle);
  TKdbResult result = CloseRelation(Handle, true, FreeHandle);
  if (result < 0) return result;
  TcvFileSystem* fs = FServices->GetFileSystem(folder);
  // Becomes true only after a successful delete, which also proves that fs is not null when the
  // folder is flushed.
  bool deleted = false;
  for (const std::string& file : files) {
    // A file that is not there is no error; a table need not have all the files in its list.
    if (!fs || !fs->FileExists(file)) continue;
    if (fs->DeleteFile(file)) {
      deleted = true;
      continue;
    }
    // The loop goes on after a failure so that as many files as possible are removed. The result
    // stays negative even if later ones succeed.
    FServices->SetError(KdbErrorDeleteFiles, WithoutFolder(file));
    result = -KdbErrorDeleteFiles;
  }
  // A dropped table must not come back after a crash, in whole or in part;
  // a temporary one would go with its program anyway.
  if (deleted && !temporary && !fs->FlushDirOf(path)) {
    FServices->SetError(KdbErrorDeleteFiles, WithoutFolder(path));
    result = -KdbErrorDeleteFiles;
  }
  // These tables go last, each through a full DropTable with its own catalog entry. Mode 0 stops
  // the recursion there, and one failure does not keep the others from being dropped.
  for (const std::string& relationTable : relationTables)
    if (const TKdbResult dropped = DropTable(relationTable, u"", {}, 0); dropped < 0) result = dropped;
  return result;
}

// ---------------------------------------------------------------------------
// Building a keyword index

TKdbResult TKdbLocalSession::BuildFulltextIndex(const std::string& StopWordFile, int32_t SourceHandle,
                                                const std::string& RelationColumn, int32_t& SourceCount,
                                                int32_t& KeywordCount, TKdbResult& ScanResult,
                                                const std::function<void(int32_t, int32_t)>& Progress,
                                                int32_t MemoryLimit, int16_t Flags, int32_t MaxRecords,
                                                const std::u16string& ExtraChars, const std::u16string& FieldListText) {
  // The work is done outside the class: this method only loads the stop words and passes the
  // session on, and the counts and the scan result are filled in by the called function.
  const TStopWords stopWords = LoadStopWords(StopWordFile);
  return BuildKeywordIndexForTable(*this, SourceHandle, RelationColumn, SourceCount, KeywordCount, ScanResult,
                                   Progress, MemoryLimit, Flags, MaxRecords, stopWords, ExtraChars, FieldListText);
}

// ---------------------------------------------------------------------------
// Renaming tables

TKdbResult TKdbLocalSession::RenameTable(const std::string& OldName, const std::string& NewName,
                                         const std::u16string& Password) {
  int32_t handle = FindRelationNo(OldName);
  // A new name that differs only in case finds the table itself.
  if (const int32_t other = FindRelationNo(NewName); other > 0 && other != handle)
    return Fail(KdbErrorTableAlreadyOpen, NewName);
  // Set only for a table that was open without exclusive access. In the other cases the table is
  // closed when the method ends.
  bool reopen = false;
  uint16_t flags = 0;
  if (handle > 0 && (GetRelation(handle)->Flags() & KdbOpenExclusive) == 0) {
    // The flags have to be read before closing, so that the table can be opened again in the same
    // way.
    flags = GetRelation(handle)->Flags();
    if (const TKdbResult closed = CloseRelation(handle, true, true); closed < 0) return closed;
    reopen = true;
    handle = 0;
  }
  if (handle <= 0) {
    handle = OpenTable(OldName, Password, DropOpenFlags, true, false, false);
    if (handle < 0) return handle;
  }
  TKdbTable* table = GetTable(handle);
  if (!table) {
    CloseRelation(handle, true, true);
    return Fail(KdbErrorTableNotFound, OldName);
  }
  // Kept from before the renaming; both the catalog and the way back need the old name.
  const std::string oldName = table->GetTableName();
  // Pending changes are written while the files still have their old names.
  table->FlushBuffers();
  TKdbResult result = table->RenameFiles(NewName);
  if (result == 0) {
    result = RenameInCatalog(oldName, ExtractFileNameNoExt(NewName));
    // The files follow the catalog: a rename it refused is taken back.
    if (result < 0) table->RenameFiles(oldName);
  }
  // Asked of the table after a possible undo and before it is closed, so it is the new path on
  // success and the old one if the rename was taken back.
  const std::string newPath = WideToAnsi(table->FileName());
  CloseRelation(handle, true, true);
  if (!reopen) return result;
  // The table is opened again even if the rename failed, so the user keeps it under whichever name
  // it now has. The error of the rename takes precedence over one from opening.
  const int32_t opened = OpenTable(newPath, Password, flags, true, false, true);
  if (result < 0) return result;
  // Success is reported as 0, not as the new handle. The caller has to look the table up again,
  // since its number may have changed.
  return opened > 0 ? 0 : opened;
}

// ---------------------------------------------------------------------------
// Temporary tables

int32_t TKdbLocalSession::CreateTempTable(const std::string& BaseName, const TKdbFieldSpecList& ColumnSpecs) {
  std::string path;
  TKdbResult result = 0;
  // A name taken or a write that failed is tried under another name, but
  // not without end: a full or read-only folder fails every name.
  for (int32_t attempt = 0; attempt < TempTableTries; ++attempt) {
    std::string name = BaseName + "_";
    // Eight random letters follow the base name, as in Sort_qhzkwabe, which gives about 209
    // billion names and makes a clash rare.
    for (int32_t i = 0; i < 8; ++i) name.push_back(char('a' + TimeSource().Random(26)));
    path = FServices->PrivateDir() + name;
    result = CreateTable(path, FServices->DriverName(), nullptr, false, nullptr, nullptr, nullptr, ColumnSpecs,
                         TempTableCapacity, 0, u"", temNone, true);
    // Only these three errors can depend on the name or the moment. Any other, such as a bad
    // column, would come back under every name and ends the loop at once, as success does.
    if (result != -KdbErrorTableFileExists && result != -KdbErrorTableAlreadyOpen && result != -KdbErrorWriteFile)
      break;
  }
  if (result < 0) return result;
  // CreateTable has released its own handle, so the table must be opened to get one for the
  // caller.
  const int32_t handle = OpenTable(path, u"", TempTableFlags, true, true, true);
  if (handle <= 0) return Fail(KdbErrorExpressionTooLong, path);
  // The volatile mark given to CreateTable belonged to an object that is gone, so the newly opened
  // one is marked again.
  GetRelation(handle)->SetVolatile(true);
  // Membership in this set is what lets DropRelationFiles skip the folder flush for the table.
  ByteSetInclude(FTemporarySet, handle);
  return handle;
}
