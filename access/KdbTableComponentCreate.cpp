// The table component's structure changes: creating and restructuring
// tables, indexes and keyword indexes, deleting, emptying and renaming.
#include <cstring>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbRecords.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "foundation/TextSearch.h"
#include "platform/classlib/CodePages.h"
#include "platform/data/DatabaseError.h"

namespace KdbDataSet {

namespace {

// The extension of Name, with its dot; empty when none.
std::string ExtensionOf(const std::string& Name) {
  // A dot counts only after the last slash: "Auftrag.dat" gives ".dat", while "data.old/Auftrag"
  // gives nothing because its dot belongs to the folder.
  const size_t Slash = Name.find_last_of("/\\");
  const size_t Dot = Name.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  return Name.substr(Dot);
}

// Indexes the engine makes itself and CreateTable does not make again.
bool IsEngineIndex(const std::string& Name) {
  // The comparison ignores case. ".IN1" to ".IN9" match, but ".ind", which user indexes carry
  // below level 4, does not, since its fourth character is no digit. Such an index is therefore
  // still made by CreateTable.
  const std::string Ext = UpperCase(ExtensionOf(Name));
  if (Ext == ".ID" || Ext == ".INR") return true;
  if (Ext.size() == 4 && Ext.compare(0, 3, ".IN") == 0 && Ext[3] >= '1' && Ext[3] <= '9') return true;
  return Name.size() >= 4 && SameText(std::string_view(Name).substr(0, 4), "sys_");
}

// The records of a table's structure.
struct TTableRecords {
  TKdbTableSpec Table;
  TKdbFieldSpecList Fields;
  // Holds primary indexes only; BuildRecords passes over the others.
  TKdbKeySpecList Keys;
  TKdbCheckSpecList Checks;
  TKdbIntegrityRuleSpecList ForeignKeys;
};

}  // namespace

// Builds the records of CreateTable and AlterTable.
static void BuildRecords(TKdbTable& Table, TTableRecords& R) {
  // Texts are checked before they go into the records, so one that is too long raises here. Both
  // callers run this before their first changing engine call, so a refused definition leaves the
  // table as it was.
  CheckFieldRoom(Table.TableName(), 255);
  CheckFieldRoom(Table.LangDriver(), 3);
  R.Table.SetTableName(Table.TableName());
  R.Table.SetLevel(int16_t(Table.TableLevel()));
  R.Table.SetLanguageDriver(Table.LangDriver());
  R.Table.SetEncryption(Table.SecurityLevel());
  R.Table.SetCapacity(Table.Capacity());

  TKdbFieldDefs& Defs = Table.FieldDefsKdb();
  for (int32_t I = 0; I < Defs.Count(); ++I) {
    TKdbFieldDef* Def = Defs.Items(I);
    TKdbFieldSpec Column;
    // The engine's own number of the field is passed on, not the position in the list.
    Column.SetColumnNo(Def->EngineFieldNo());
    Column.SetName(Def->Name());
    const TKdbDataType DataType = Def->DataTypeKdb();
    uint8_t Flags = 0;
    // Bit 0x01 depends on the expression as well: an internal calculated field without expression
    // text does not get it.
    if (!Def->CalcExpression().empty()) {
      CheckFieldRoom(Def->CalcExpression(), 255);
      if (Def->InternalCalcField()) Flags |= 0x01;
      Column.SetCalcText(Def->CalcExpression());
    }
    // The bit marks the opposite of Required: it is set for a column that may stay empty.
    if (!Def->Required()) Flags |= 0x20;
    const std::string& TypeText = Def->TypeText();
    switch (DataType) {
      case dtString:
      case dtWideString: Column.SetLength(Def->Size()); break;
      case dtFloat:
      // For these two types the length slot carries the precision; for the string types above it
      // carries the size.
      case dtTime: Column.SetLength(Def->Precision()); break;
      case dtEnum:
        if (TypeText.empty())
          throw EDatabaseError(Utf8ToWide("Enumeration field must specify enumeration values in TypeText property."));
        CheckFieldRoom(TypeText, 255);
        Column.SetExtraText(TypeText);
        break;
      case dtAutoInc: {
        // The text is checked after conversion, because the engine form is what gets stored.
        // Unlike enumerations and links, an empty TypeText is not refused here.
        const std::string EngineText = AutoIncSpecToEngine(TypeText);
        CheckFieldRoom(EngineText, 255);
        Column.SetExtraText(EngineText);
        Column.SetLength(1);
        if (Def->IsSpecial()) Flags |= 0x40;
        break;
      }
      case dtLink:
      case dtRelation:
        if (TypeText.empty())
          throw EDatabaseError(Utf8ToWide("Link and relation fields must specify linked table in TypeText property."));
        CheckFieldRoom(TypeText, 255);
        Column.SetExtraText(TypeText);
        // A required link or relation has 0x08 set and 0x20 clear. One that is optional and
        // special ends up with 0x20 and 0x40, that is 0x60.
        if (Def->Required()) Flags |= 0x08;
        if (Def->IsSpecial()) Flags |= 0x40;
        break;
      case dtSmallInt:
      case dtByte:
      case dtBoolean:
      case dtDate:
      case dtMemo:
      case dtBlob:
      case dtInteger:
      case dtDateTime:
      case dtWideMemo:
      case dtLargeInt:
      // These types need neither a length nor an extra text, so the record keeps its defaults for
      // both. They are listed so that default refuses whatever is not named.
      case dtGuid: break;
      default:
        throw EDatabaseError(Utf8ToWide(Format("Data type of field %s is not available with KestrelDB tables.", {Def->Name()})));
    }
    Column.SetType(DataTypeToColumnType(DataType));
    Column.SetFlags(Flags);
    R.Fields.push_back(Column);
  }

  TIndexDefs& Indexes = Table.IndexDefs();
  for (int32_t I = 0; I < Indexes.Count(); ++I) {
    const TIndexDef* Def = Indexes.Items(I);
    // Only primary indexes travel with the table structure. CreateTable makes the others
    // afterwards, one by one, on the finished table.
    if ((Def->Options() & ixPrimary) == 0) continue;
    const std::string Text =
        TKdbTable::IndexDefinitionText(Def->Name(), Def->Fields(), Def->DescFields(), Def->Expression(), Def->Options());
    CheckFieldRoom(Text, 255);
    TKdbKeySpec Key;
    Key.SetName(Def->Name());
    Key.SetColumns(Text);
    Key.SetPrimary(true);
    R.Keys.push_back(Key);
  }

  TCheckConstraints& Constraints = Table.Constraints();
  for (int32_t I = 0; I < Constraints.Count(); ++I) {
    const TCheckConstraint* Constraint = Constraints.Items(I);
    // The room is checked on the converted text, so the limit of 255 counts UTF-16 units and not
    // UTF-8 bytes.
    const std::u16string Condition = Utf8ToWide(Constraint->ImportedConstraint());
    CheckFieldRoom(Condition, 255);
    TKdbCheckSpec Check;
    Check.SetName(Constraint->GetDisplayName());
    Check.SetCondition(Condition);
    R.Checks.push_back(Check);
  }

  TKdbForeignKeyDefs& Keys = Table.ForeignKeyDefs();
  for (int32_t I = 0; I < Keys.Count(); ++I) {
    const TKdbForeignKeyDef* Def = Keys.Items(I);
    CheckFieldRoom(Def->ParentTableName(), 44);
    CheckFieldRoom(Def->ParentFields(), 255);
    CheckFieldRoom(Def->ChildFields(), 255);
    TKdbIntegrityRuleSpec Rule;
    Rule.SetName(Def->Name());
    Rule.SetParentTable(Def->ParentTableName());
    // Field lists are separated by semicolons in the component and by commas in the engine:
    // "Nr;KNr" becomes "Nr,KNr". The length stays the same, so the checks above still hold.
    Rule.SetParentColumns(WithCharReplaced(Def->ParentFields(), ';', ','));
    Rule.SetChildColumns(WithCharReplaced(Def->ChildFields(), ';', ','));
    Rule.SetReportedUpdateAction(0);
    Rule.SetUpdateAction(Def->UpdateAction());
    Rule.SetDeleteAction(Def->DeleteAction());
    R.ForeignKeys.push_back(Rule);
  }
}

namespace {

// Creates one index on Relation.
void CreateOneIndex(TKdbTable& Table, TKdbRelationHandle Relation, const std::string& Name, const std::string& Fields,
                    const std::string& DescFields, const std::string& Expression, TIndexOptions Options) {
  // The definition text is built from the name as given, while the engine call gets the normalized
  // one. ProgressCallback is handed over here, and both callers set up a TKdbProgressScope first.
  const std::string Text = TKdbTable::IndexDefinitionText(Name, Fields, DescFields, Expression, Options);
  const std::string DiskName = Table.NormalizeIndexName(Name);
  CheckFieldRoom(Text, 255);
  CheckFieldRoom(DiskName, 255);
  const TKdbResult Result = KdbCreateIndex(Relation, DiskName.c_str(), Text.c_str(), (Options & ixUnique) ? 1 : 0,
                                           Table.Capacity(), ProgressCallback);
  if (Result < 0) RaiseEngineErrorFmt(Table.SessionHandle(), "Index \"%s\" erzeugen", {Name}, Result);
}

}  // namespace

// Works in two stages: the engine first creates the table with its primary keys, checks and
// foreign keys, then the table is opened by name to add the remaining indexes and the full-text
// indexes. If an index fails in the second stage, the table and the indexes made before it remain,
// as nothing here drops them.
void TKdbTable::CreateTable() {
  CheckInactive();
  TKdbDatabase* Database = GetDatabase();
  TTableRecords R;
  BuildRecords(*this, R);
  const std::u16string Key = FKey;
  const TKdbResult Result =
      KdbCreateTable(Database->SessionHandle(), &R.Table, Key.c_str(), int16_t(R.Fields.size()), R.Fields,
                     int16_t(R.Keys.size()), R.Keys, int16_t(R.Checks.size()), R.Checks,
                     int16_t(R.ForeignKeys.size()), R.ForeignKeys);
  if (Result < 0) RaiseEngineErrorFmt(Database->SessionHandle(), "Erzeugen von Tabelle \"%s\"", {FTableName}, Result);
  // Without index definitions there is no second stage, and the new table is not opened at all.
  if (FIndexDefs->Count() == 0 && FFulltextIndexDefs->Count() == 0) return;
  const TKdbRelationHandle Relation = OpenTableByName();
  try {
    TKdbProgressScope Progress(this);
    for (int32_t I = 0; I < FIndexDefs->Count(); ++I) {
      const TIndexDef* Def = FIndexDefs->Items(I);
      // Primary indexes already went to the engine in R.Keys, and the engine makes its own, so
      // creating either again would be a duplicate.
      if ((Def->Options() & ixPrimary) != 0 || IsEngineIndex(Def->Name())) continue;
      CreateOneIndex(*this, Relation, Def->Name(), Def->Fields(), Def->DescFields(), Def->Expression(),
                     Def->Options());
    }
    for (int32_t I = 0; I < FFulltextIndexDefs->Count(); ++I) {
      const TKdbFulltextIndexDef* Def = FFulltextIndexDefs->Items(I);
      const std::string Columns = WithCharReplaced(Def->Fields(), ';', ',');
      const TKdbResult Code = KdbCreateFulltextIndex(Relation, Def->Name().c_str(), Columns.c_str(),
                                                     Def->Dictionary().c_str(), ProgressCallback);
      if (Code < 0) RaiseEngineErrorFmt(SessionHandle(), "Creating full-text index %s", {Def->Name()}, Code);
    }
  } catch (...) {
    // The relation was opened only for the index stage. It is closed and FRelation cleared on the
    // failing path as on the normal one, so the component stays inactive and holds no stale
    // handle.
    KdbCloseTable(Relation);
    FRelation = 0;
    throw;
  }
  KdbCloseTable(Relation);
  FRelation = 0;
}

void TKdbTable::AlterTable() {
  CheckActive();
  TTableRecords R;
  // Runs while the cursor is still open: a definition that is refused here raises with the dataset
  // untouched.
  BuildRecords(*this, R);
  TKdbProgressScope Progress(this);
  // The cursor goes before the restructuring, while the relation stays open because KdbAlterTable
  // works on FRelation.
  KdbCloseCursor(FCursor);
  FCursor = 0;
  const std::u16string Key = FKey;
  const TKdbResult Result = KdbAlterTable(FRelation, &R.Table, Key.c_str(), int16_t(R.Fields.size()), R.Fields,
                                          int16_t(R.Keys.size()), R.Keys, int16_t(R.Checks.size()), R.Checks,
                                          int16_t(R.ForeignKeys.size()), R.ForeignKeys, ProgressCallback);
  // Open again whether or not the engine changed the table.
  OpenEngineCursor();
  // The full Close and Open cycle makes the dataset take up the structure as it now is. Close
  // follows OpenEngineCursor so that it finds a cursor again.
  Close();
  Open();
  // The result is raised last, so a caller that catches the error has an open dataset again.
  if (Result < 0) RaiseEngineErrorFmt(SessionHandle(), Utf8ToAnsi("Tabelle %s ändern"), {FTableName}, Result);
}

void TKdbTable::AddIndex(const std::string& Name, const std::string& Fields, const std::string& DescFields,
                         TIndexOptions Options) {
  // Refused before anything is opened.
  TKdbTable::IndexDefinitionText(Name, Fields, DescFields, Fields, Options);
  FieldDefs().Update();
  const bool WasActive = Active();
  try {
    // A closed table is opened only for this call and closed again on success and on failure; a
    // table the caller had open stays open.
    if (!WasActive) Open();
    TKdbProgressScope Progress(this);
    // Fields is passed twice, as the field list and as the expression, so a caller can give either
    // form, such as "Word" or "O-Doc".
    CreateOneIndex(*this, FRelation, Name, Fields, DescFields, Fields, Options);
    // Marks the index definitions as out of date, since the list does not yet hold the new index.
    FIndexDefs->SetUpdated(false);
  } catch (...) {
    if (!WasActive) Close();
    throw;
  }
  if (!WasActive) Close();
}

void TKdbTable::DeleteIndex(const std::string& Name) {
  const TKdbRelationHandle Relation = OpenTableByName();
  // Normalized in the same way as on creation, so the name given to AddIndex works here too:
  // "WortIdx" reaches "WortIdx.ind" in a level 3 table. Error messages keep the caller's spelling.
  const std::string DiskName = NormalizeIndexName(Name);
  const TKdbResult Result = KdbDropIndex(Relation, DiskName.c_str());
  if (Result < 0) RaiseEngineErrorFmt(SessionHandle(), Utf8ToAnsi("Löschen von Index \"%s\""), {Name}, Result);
  FIndexDefs->SetUpdated(false);
}

void TKdbTable::RegenerateIndex(const std::string& Name) {
  // Needs an open table, because the engine call works on FRelation; unlike AddIndex, this does
  // not open one itself.
  CheckActive();
  TKdbProgressScope Progress(this);
  const std::string DiskName = NormalizeIndexName(Name);
  const TKdbResult Result = KdbRegenerateIndexes(FRelation, DiskName.c_str(), ProgressCallback);
  if (Result < 0) RaiseEngineErrorFmt(SessionHandle(), "Index %s erneuern", {Name}, Result);
}

void TKdbTable::DeleteTable() {
  CheckInactive();
  TKdbDatabase* Database = GetDatabase();
  // Tables are closed through the database before the drop, and FRelation is cleared so that no
  // handle from before is used afterwards.
  Database->CloseTables();
  FRelation = 0;
  const std::u16string Name = AnsiToWide(FTableName);
  const TKdbResult Result = KdbDropTable(Database->SessionHandle(), Name.c_str(), FKey.c_str());
  if (Result < 0) RaiseEngineErrorFmt(Database->SessionHandle(), Utf8ToAnsi("Löschen von Tabelle \"%s\""), {FTableName}, Result);
}

void TKdbTable::EmptyTable() {
  // Remembered so that a table opened only for the emptying is closed again on both paths.
  const bool WasActive = Active();
  if (!WasActive) Open();
  try {
    CheckBrowseMode();
    const TKdbResult Result = KdbEmptyTable(FCursor);
    if (Result < 0) RaiseEngineErrorFmt(SessionHandle(), Utf8ToAnsi("Tabelle %s löschen"), {FTableName}, Result);
    // The order matters: the buffers still hold records that are gone, so they are cleared and the
    // position reset before the event tells listeners to read again.
    ClearBuffers();
    InternalFirst();
    DataEvent(TDataEvent::deDataSetChange, 0);
  } catch (...) {
    if (!WasActive) Close();
    throw;
  }
  if (!WasActive) Close();
}

void TKdbTable::RenameTable(const std::string& NewName) {
  CheckInactive();
  TKdbDatabase* Database = GetDatabase();
  // Slashes, backslashes and colons are refused before the engine is called, so a new name can
  // carry neither a folder nor a drive.
  if (NewName.find_first_of("/\\:") != std::string::npos)
    throw EDatabaseError(
        Utf8ToWide("Umbennen einer Tabelle kann nicht verschieben. Es kann kein Verzeichnis angegeben werden"));
  const std::u16string Old = AnsiToWide(FTableName);
  const std::u16string New = AnsiToWide(NewName);
  const TKdbResult Result = KdbRenameTable(Database->SessionHandle(), Old.c_str(), New.c_str(), FKey.c_str());
  if (Result < 0) RaiseEngineErrorFmt(Database->SessionHandle(), "Tabelle %s umbenennen", {FTableName}, Result);
  // Taken over only after the engine has renamed the table; after an error the component still
  // names the old one.
  FTableName = NewName;
}

bool TKdbTable::Exists() {
  // An open table exists without asking the engine, and an empty name is answered without needing
  // a database.
  if (Active()) return true;
  if (FTableName.empty()) return false;
  TKdbDatabase* Database = GetDatabase();
  // Compared with 1 because the engine reports errors as negative codes: a failed query counts as
  // "does not exist" and raises nothing.
  return KdbTableExists(Database->SessionHandle(), FTableName.c_str()) == 1;
}

std::string TKdbTable::GetFileName() {
  // An open table reports the name the engine holds for it. A closed one gets a path put together
  // from the database folder and the table name.
  if (Active()) {
    TKdbTableSpec Info;
    const TKdbResult Result = KdbGetTableInfo(FRelation, &Info);
    if (Result < 0) RaiseEngineError(SessionHandle(), "Retrieving table info", Result);
    return Info.TableName();
  }
  std::string Path;
  TableFilePath(DatabaseFolder(), FTableName, Path);
  return Path;
}

std::string TKdbTable::GetBaseName() const {
  std::string Name = FTableName;
  const size_t Slash = Name.find_last_of("/\\");
  if (Slash != std::string::npos) Name.erase(0, Slash + 1);
  // Four is the length of ".dat", the only extension removed: "data/Kunde.dat" gives "KUNDE", but
  // "Worte.rel" gives "WORTE.REL".
  if (SameText(ExtensionOf(Name), ".dat")) Name.resize(Name.size() - 4);
  return UpperCase(Name);
}

void TKdbTable::GetTableUsage(TKdbLockInfo& Info) {
  CheckActive();
  const TKdbResult Result = KdbGetLockInfo(FCursor, &Info);
  if (Result < 0) RaiseEngineError(SessionHandle(), "Retrieving table usage", Result);
}

void TKdbTable::KeywordIndexRecord(const std::string& KeywordTable, const std::string& Fields,
                                   const std::string& RelationFieldName, int32_t FrequencyLimit,
                                   const std::string& StopWordFile, TKdbKeywordIndexSpec& Record) {
  // Table, file and column names are held in Windows-1252.
  const std::u16string Table = AnsiToWide(KeywordTable);
  const std::u16string RelationColumn = AnsiToWide(RelationFieldName);
  const std::u16string StopWords = AnsiToWide(StopWordFile);
  // Each limit is one less than the field, leaving a unit for the closing zero: 44 characters for
  // the table, 40 for the relation column and 255 for the stop word file.
  CheckFieldRoom(Table, TKdbKeywordIndexSpec::KeywordTableField - 1);
  CheckFieldRoom(RelationColumn, TKdbKeywordIndexSpec::RelationColumnField - 1);
  CheckFieldRoom(StopWords, TKdbKeywordIndexSpec::LongField - 1);
  std::vector<std::u16string> Columns;
  // Starts at 1 for the zero that closes the whole list.
  size_t Units = 1;
  std::string Part;
  // The added comma ends the last name, so it needs no handling after the loop. Empty parts, as
  // from "A;;B", are skipped.
  for (char C : WithCharReplaced(Fields, ';', ',') + ",") {
    if (C != ',') {
      Part += C;
      continue;
    }
    if (Part.empty()) continue;
    std::u16string Name = AnsiToWide(Part);
    Part.clear();
    // Names may come with or without the "$": "Titel;$Text" gives "$Titel" and "$Text". The prefix
    // is added before counting because it takes up room as well.
    if (Name[0] != u'$') Name.insert(Name.begin(), u'$');
    Units += Name.size() + 1;
    Columns.push_back(Name);
  }
  // The names, each with its zero, and the closing zero share 256 units.
  if (Units > TKdbKeywordIndexSpec::LongField) CheckFieldRoom(std::string_view(Fields), 0);
  // Reset only after the checks: a refused call leaves Record unchanged, and a reused one keeps
  // nothing from its previous contents.
  Record = TKdbKeywordIndexSpec();
  Record.SetKeywordTable(Table);
  Record.SetRelationColumn(RelationColumn);
  Record.SetColumns(Columns);
  Record.SetWordChars(u"_0123456789");
  Record.SetStopWords(StopWords);
  Record.Bytes[1708] = 1;
  Record.SetKeywordColumn(u"");
  // Stored as a little-endian 32-bit number: a limit of 77 is written as 4D 00 00 00, followed by
  // the 1000 as E8 03 00 00.
  Record.SetFirstSetting(FrequencyLimit);
  Record.SetSecondSetting(1000);
  const uint8_t Options[5] = {0, 1, 0, 0, 0};
  for (size_t I = 0; I < 5; ++I) Record.SetOption(I, Options[I]);
}

void TKdbTable::AddFulltextIndex(const std::string& Fields, const std::string& RelationFieldName,
                                 int32_t FrequencyLimit, const std::string& StopWordFile) {
  CheckActive();
  // Both tables must be open: this one supplies the relation for the engine call, and the keyword
  // table is refreshed afterwards.
  if (!FFullTextTable || !FFullTextTable->Active())
    throw EDatabaseError(
        Utf8ToWide("Um einen Volltextindex zu erstellen, muss FullTextTable zugewiesen und geöffnet sein"));
  TKdbKeywordIndexSpec Record;
  // The base name is used, so the record holds the keyword table without folder or ".dat".
  KeywordIndexRecord(FFullTextTable->GetBaseName(), Fields, RelationFieldName, FrequencyLimit, StopWordFile, Record);
  TKdbProgressScope Progress(this);
  const TKdbResult Result = KdbCreateKeywordIndex(FRelation, &Record, ProgressCallback);
  if (Result < 0)
    RaiseEngineErrorFmt(SessionHandle(), "Erzeugen des Volltext-Index %s", {FFullTextTable->TableName()}, Result);
  // Building the index changes the keyword table's contents too, so both datasets read again;
  // without this the open keyword table would go on showing its old records.
  Refresh();
  FFullTextTable->Refresh();
}

}  // namespace KdbDataSet
